#pragma once
// DocumentKind, ServiceDocumentKind: every kind of fiscal document the system books, in one
// place: purchases and sales for the goods engine (DocumentEntry.h), services issued and taken
// for the services engine (ServiceEntry.h). A kind holds its tables and insert procedures (the
// poster reads the procedures here too), booking and emission dates, the persons it offers, the
// CFOP type and first digits, the regime's tax table it shows, the CFOP lists of the derived
// lines, the header totals by tax type, the letter of the accounting-value difference
// parameter, the columns of its lines and products, and the fields of its header.

#include "fiscal/core/datamodule/FiscalRules.h"
#include "fiscal/core/datamodule/FiscalTaxIds.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/dataset/RegisterTable.h"

#include <QDate>
#include <QString>
#include <QStringList>

class QWidget;

namespace entry {

struct DocumentKind
{
    QString name;                  // "Entrada"
    // --- tables and procedures
    QString headerTable;           // LANCAMENTO_ENTRADA
    QString lineTable;             // ITEM_LANCAMENTO_ENTRADA
    QString productTable;          // ITEM_ENTRADA (empty: none)
    QString installmentTable;      // PARCELA_IMOBILIZADO (empty: none)
    QString headerInsertProc;
    QString headerKeyGenerator;    // the header's key when its insert procedure takes none
    QString lineInsertProc;
    QString installmentInsertProc;
    // --- header fields
    QString bookingDateField;      // the date the document is booked and assessed by
    QString emissionDateField;     // empty when the kind has none
    QStringList numberFields;      // the supplier's number(s)
    QString personField = QStringLiteral("ID_REPRESENTANTE");
    QString contabilField = QStringLiteral("LA_VALOR_CONTABIL");
    QStringList personTypes;       // RE_TIPO of the persons offered
    // Header totals by tax type ("02" ICMS, "00" substitution, "03" IPI, the rest "other").
    QString totIcmsField = QStringLiteral("LA_TOT_ICMS");
    QString totSubstField = QStringLiteral("LA_TOT_SUBST");
    QString totIpiField = QStringLiteral("LA_TOT_IPI");
    QString totOutroField = QStringLiteral("LA_TOT_OUTRO");
    // --- CFOPs and taxes
    QString cfopType;              // CF_TIPO of the CFOPs offered ("E")
    CfopDigits digits;
    fiscal::TaxTable taxTable = fiscal::TableEntrada;
    QStringList rateDifferenceCfops;      // an ICMS line of these adds the "01" line
    QStringList anticipationPostCfops;    // an ICMS or IPI line of these adds the "13" line
    QStringList anticipationWalkCfops;    // the walk's anticipation base and credit
    QDate anticipationFrom;               // no anticipation line before this booking date
    // The letter of PAR_DIFERENCA_CONTABIL that turns the typed accounting value's difference on.
    QString differenceLetter;
    // An edited document is walked once more before it is saved.
    bool retotalBeforeEditedSave = true;
    // The line whose note may also go to a fixed tax's ICMS line (0: only the ICMS line of the
    // note's CFOP and rate, as on sales, where no deleted line takes a note away either).
    int icmsNoteTaxId = fiscal::ImpostoIcms;
    // A line of tax type "13" notes its tax as "ANTEC.ICMS " (purchases; sales never do).
    bool anticipationNote = true;
    // Lines of type "01" count as the document's other taxes (sales).
    bool rateDifferenceIsOther = false;
    // The fields of the kind's header and their validation commands.
    void (*defineHeader)(TSysTable &table) = nullptr;
    // --- columns
    QStringList lineColumns;              // in the grid's order
    QStringList lineKeyFields;            // the six columns of a line's key
    QStringList productColumns;
    QStringList productKeyFields;
    QStringList installmentColumns;
    QStringList installmentKeyFields;

    // The purchase (lancamento_entrada) kind.
    static const DocumentKind &Purchase();
    // The sale (lancamento_saida) kind.
    static const DocumentKind &Sale();

    // The statement reading a detail of the document (parameters named after the header's key).
    QString LineSelect() const;
    QString ProductSelect() const;
    QString InstallmentSelect() const;
};

// One field of a document header: stored fields are written by the save; the others are shown
// only (filled by the screen's look-ups) and stay hidden from the grids.
struct HeaderField
{
    const char *name;
    FieldType type;
    int size;
    const char *label;
    bool stored;
};
// Adds the header's fields, then hides the named ones from the grids.
void AddHeaderFields(TSysTable &table, std::initializer_list<HeaderField> fields,
                     std::initializer_list<const char *> hidden);
// Adds a validation command of the header's table on a field.
TValidCommand &AddHeaderCommand(TSysTable &table, const char *field, TValidOptions options, int group = 0);

// The fields of a purchase header and its validation commands (controls are assigned by the
// screen; without them the commands still check the fields).
void DefinePurchaseHeader(TSysTable &table);
// The fields of a sales header and their validation commands: the duplicate of species,
// series and initial number may be ignored; the person is no part of it.
void DefineSaleHeader(TSysTable &table);

} // namespace entry

// The rules that tell issued services from taken ones (ServiceRules.h applies them).
struct ServiceKindRules
{
    QString issType;          // "06" issued, "15" taken
    bool parcels = true;      // withholding parcels (issued only)
    bool printer = true;      // fiscal printer advice and cancellation reason (issued only)
    // The services issued and services taken kinds.
    static const ServiceKindRules &Issued();
    static const ServiceKindRules &Taken();
};

// A kind of service document: its tables and procedures, persons, captions, product columns and
// the rules of ServiceRules.h. The services screen (ServicesEntryScreen.h) and the services
// engine (ServiceEntry.h) read everything that tells issued from taken here.
struct ServiceDocumentKind
{
    ServiceKindRules rules;
    QString objectName;          // "DlgServico"
    QString caption;             // "Notas Fiscais de Serviços Prestados"
    QString headerTable, lineTable, itemTable, parcelTable, apportionmentTable;
    QString headerInsertProc, lineInsertProc;
    QString headerKeyGenerator;  // the header's key when its insert procedure takes none
    QString personTypes;         // "'0', '2'"
    QString personCodeLabel, personNameLabel;
    QString dateCaption;         // caption of LA_SAIDA
    QString itemDescriptionCaption;
    QString productSuffix;       // "S" or "E": the product's PIS/COFINS columns
    bool productUnitValue = true;
    bool printerAndReason = true;
    bool retentionDate = false;
    bool fixedIssParameter = true;   // PAR_ALIQ_FIXA_ISS read
    bool allTaxesOffered = true;     // every tax of IMPOSTO on a line (else the kind's service taxes)
    int taxTable = 0;                // 3 services rendered, 4 services taken (fiscal::TaxTable)

    static const ServiceDocumentKind &Issued();
    static const ServiceDocumentKind &Taken();
};

namespace entry {
// The fields of a service header of the kind and its validation commands, each checking its
// field (the screen gives them their controls).
void DefineServiceHeader(TSysTable &table, const ServiceDocumentKind &kind);
} // namespace entry
