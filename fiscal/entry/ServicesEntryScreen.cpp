/*
 * Builds the entry screen for a service fiscal document: a "Geral" header tab, a SPED tab built
 * the first time it is shown, a totals box, and detail tabs whose grids show tax lines, service
 * items and, for kinds that have them, withholding parcels. The constructor creates the look-up
 * queries and the detail queries (each with the header table as its master) and hands them to an
 * entry::ServiceEntry engine, which calls back through Prompts and the lambdas it is given.
 * FormCreate runs readOnOpening in one read transaction: the base opening, linking grid models to
 * their rows, query parameters, the engine's start and the look-ups. Header events run the base
 * class first and then the engine. Person captions are cached until the persons' query is reset.
 */
#include "fiscal/entry/ServicesEntryScreen.h"

#include "fiscal/entry/EntryScreenParts.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/TaxGridScreen.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/config/Configuration.h"
#include "framework/datamodule/DataModule.h"
#include "framework/db/DbError.h"
#include "framework/db/Statement.h"
#include "framework/register/EditGrid.h"
#include "framework/register/GridLookups.h"
#include "framework/register/LocateDialog.h"
#include "framework/register/LookupCombo.h"
#include "framework/routines/DisplayFormats.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/TextRoutines.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>


namespace {

// Each pair is the caption shown and the one-letter code stored in LA_SITUACAO; the function-local
// static is built once, on first use, and returned by reference.
const PickList &situations()
{
    static const PickList l = {
        {QStringLiteral("ISS Próprio"), QStringLiteral("P")},
        {QStringLiteral("ISS Retido por Terceiro"), QStringLiteral("R")},
        {QStringLiteral("Cancelada"), QStringLiteral("C")},
        {QStringLiteral("Extraviada"), QStringLiteral("E")},
        {QStringLiteral("Imune/Isento"), QStringLiteral("I")},
        {QStringLiteral("Informada no movimento econômico"), QStringLiteral("M")},
        {QStringLiteral("Retido inf. no movimento econômico"), QStringLiteral("T")},
        {QStringLiteral("Estimativa"), QStringLiteral("S")},
        {QStringLiteral("Alíquota fixa"), QStringLiteral("F")},
        {QStringLiteral("Retido e emitido cupom fiscal"), QStringLiteral("D")},
        {QStringLiteral("Emitido cupom fiscal"), QStringLiteral("A")},
        {QStringLiteral("Não Incidência"), QStringLiteral("N")},
        {QStringLiteral("Simples Nacional"), QStringLiteral("L")},
    };
    return l;
}

// Captions and the two-digit codes stored in LA_TIPO_NOTA, built once like the situations.
const PickList &noteTypes()
{
    static const PickList l = {
        {QStringLiteral("Prestação de Serviços"), QStringLiteral("01")},
        {QStringLiteral("Fatura Prestação Serviço"), QStringLiteral("02")},
        {QStringLiteral("Simplificada de Prestação de Serviços"), QStringLiteral("03")},
        {QStringLiteral("Conjugada com o Estado"), QStringLiteral("04")},
        {QStringLiteral("Fatura Conjugada com o Estado"), QStringLiteral("05")},
        {QStringLiteral("Recibo (Somente alíquota fixa)"), QStringLiteral("06")},
        {QStringLiteral("Prestação de Serviço Avulsa"), QStringLiteral("09")},
        {QStringLiteral("Nota Fiscal Eletrônica de Prestação de Serviços"), QStringLiteral("12")},
    };
    return l;
}

// Only the situations "C" and "E" have reasons; any other code, an empty one included, gets an
// empty list, which SituationChanged loads to clear the reason box. Each reason is stored in
// LA_MOTIVO_CANC as a nine-digit zero-padded code.
PickList reasonsFor(const QString &situation)
{
    if (situation == QLatin1String("C"))
        return {{QStringLiteral("Rasura"), QStringLiteral("000000004")},
                {QStringLiteral("Erro preenchimento"), QStringLiteral("000000005")},
                {QStringLiteral("Findo prazo de validade"), QStringLiteral("000000006")},
                {QStringLiteral("Fora da sequencia numérica e cronológica"), QStringLiteral("000000007")}};
    if (situation == QLatin1String("E"))
        return {{QStringLiteral("Roubo"), QStringLiteral("000000001")},
                {QStringLiteral("Perda"), QStringLiteral("000000002")},
                {QStringLiteral("Acidentes"), QStringLiteral("000000003")},
                {QStringLiteral("Outros"), QStringLiteral("000000009")}};
    return {};
}

// A column's caption, set only when it differs: the details open again after every save, and
// each caption set resets their grids.
void setLabel(DataField &f, const QString &label)
{
    if (f.displayLabel() != label)
        f.setDisplayLabel(label);
}

// The grid's model shows its rows from the end of FormCreate on (see there).
EditGrid *newGrid(QWidget *parent, const char *name)
{
    // The model gets no data set here: readOnOpening or gridOfPage attaches the rows once the
    // details are open. Columns fit their contents and the last one takes the remaining width.
    auto *grid = new EditGrid(nullptr, parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// A cell the person still has to fill: no value, a blank text or a zero amount.
bool emptyValue(const QVariant &v)
{
    // Null or invalid values count as empty, so a cell with no value at all is always a stop for
    // gridKey.
    if (v.isNull() || !v.isValid())
        return true;
    // Money is checked before the built-in types because it is a user type: a zero amount counts
    // as empty.
    if (v.userType() == qMetaTypeId<Money>())
        return v.value<Money>().isZero();
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().isEmpty();
    // Both int widths are checked, so a zero id in either counts as unfilled.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        return v.toLongLong() == 0;
    // Any other type counts as filled, a double or a date included, even when zero.
    return false;
}

} // namespace

// ------------------------------------------------------------------------------- screen

// The engine's questions are the screen's dialogs.
class TDlgServicoBase::Prompts : public entry::ServicePrompts
{
public:
    // Holds the screen by reference; the screen owns it through m_prompts, so it never outlives
    // the screen.
    explicit Prompts(TDlgServicoBase &screen) : m_screen(screen) {}
    void Warning(const QString &message) override { ShowWarning(message); }
    // False when the grand total dialog is cancelled; true when the document has no ISS line or
    // the dialog is accepted.
    bool GrandTotal() override { return m_screen.GrandTotalStep(); }
    void Error(const QString &message) override { ShowError(message); }

private:
    TDlgServicoBase &m_screen;
};

// The order of the steps matters: the queries exist before the engine that receives them,
// buildHeaderControls creates editValorContabil before the engine is given it, and buildDetails
// creates tabDetails and GridItem before buildEnterFlow hands them to the flow.
TDlgServicoBase::TDlgServicoBase(const ServiceDocumentKind &kind, const AccessRights *accessItem, QWidget *parent)
    : TDlgDefault(accessItem, parent), Data{*sysDataModules_Fiscal, *sysDataModules, *sysControl}, m_kind(kind)
{
    setObjectName(kind.objectName);
    setWindowTitle(kind.caption);
    entry::DefineServiceHeader(*defTable, kind);
    defStoredProc_Insert->setStoredProcName(kind.headerInsertProc);
    defTable->KeyGenerator = kind.headerKeyGenerator;
    db::Connection *conn = &Data.data.conn();
    // The kind's person types go into the SQL text as they stand, inside "in (%1)", so they must
    // already be a quoted list; PersonLookup takes its filter values from the same text.
    qryRepresentante = NewLookupQuery(this, QStringLiteral("qryRepresentante"),
                                      QStringLiteral("select id_representante, re_razao_social from representante"
                                                     " where id_empresa = :empresa and re_tipo in (%1)"
                                                     " order by re_razao_social").arg(kind.personTypes));
    // The persons read again (a register saved somewhere): their labels are read afresh too.
    connect(qryRepresentante, &MemoryDataSet::dataReset, this, [this] {
        // The cache is emptied and marked unread, so the next personChanged reads the whole list
        // again through readPersonLabels.
        m_personLabels.clear();
        m_personLabelsRead = false;
    });
    // Its SQL may be replaced in readOnOpening, before it is opened, for kinds that do not offer
    // all taxes.
    qryImposto = NewLookupQuery(this, QStringLiteral("qryImposto"),
                                QStringLiteral("select id_imposto, im_descricao, im_tipo from imposto order by im_descricao"));
    qryECF = NewLookupQuery(this, QStringLiteral("qryECF"),
                            QStringLiteral("select id_ecf, ecf_descricao, ecf_numero, ecf_serie_fabricacao from ecf"
                                           " where id_empresa = :empresa and id_filial = :filial order by ecf_descricao"));
    qryCentroCusto = NewLookupQuery(this, QStringLiteral("qryCentroCusto"),
                                    QStringLiteral("select id_custo, cu_descricao from centro_custo"
                                                   " where id_empresa = :empresa order by cu_descricao"));
    qryConfServico = NewLookupQuery(this, QStringLiteral("qryConfServico"),
                                    QStringLiteral("select id_configuracao_servico, cc_descricao_configuracao from configuracao_servico"
                                                   " where id_empresa = :empresa order by id_configuracao_servico"));
    qryProduto = NewLookupQuery(this, QStringLiteral("qryProduto"), entry::ServiceProductLookupSql(kind));

    // Each detail made here follows the header table as its master and has its edits followed; the
    // lambda is only called within the constructor, so capturing conn by reference is enough.
    auto detail = [&](const char *name, const QString &table, const QStringList &key) {
        auto *q = new TDetailQuery(conn, this);
        entry::SetUpServiceDetailQuery(*q, name, table, key);
        q->MasterSource = defTable;
        FollowRecordEdits(q);
        return q;
    };
    // The tax lines are set up apart from the other details: they have their own insert procedure,
    // and their write errors are noted into m_lineError, which SaveRecord reports.
    qryItem = new TDetailQuery(conn, this);
    spInsertItem = new StoredProc(conn, QString(), this);
    entry::SetUpServiceLineQuery(kind, *qryItem, *spInsertItem);
    qryItem->MasterSource = defTable;
    FollowRecordEdits(qryItem);
    NoteLineWriteErrors(*qryItem, m_lineError);
    qryServicos = detail("qryServicos", kind.itemTable, {QStringLiteral("ID_PRODUTO")});
    // Without a parcel table qryParcela is never created; buildDetails then makes no parcel page
    // and the engine receives no parcel query.
    if (!kind.parcelTable.isEmpty())
        qryParcela = detail("qryParcela", kind.parcelTable, {QStringLiteral("PR_PAGAMENTO")});
    qryRateio = detail("qryRateio", kind.apportionmentTable, {QStringLiteral("ID_CUSTO"), QStringLiteral("LA_VALOR_CONTABIL")});

    // Created before the engine, which takes it by reference.
    m_prompts = std::make_unique<Prompts>(*this);
    // The engine gets the screen as its Qt parent, but the destructor deletes it explicitly before
    // the rest of the screen goes.
    Entry = new entry::ServiceEntry(Data, kind, *defTable, {*qryItem, *qryServicos, qryParcela, qryRateio}, *m_prompts,
                                    this);
    Entry->Lookups = {qryProduto, qryImposto, qryCentroCusto, qryConfServico};
    Entry->EditHeader = [this] { EditMaster(); };
    Entry->Guard = [this](const std::function<void()> &work) { RunGuarded(work); };
    Entry->ControlNamed = [this](const QString &name) { return controlNamed(name); };
    Entry->PersonChanged = [this] { personChanged(); };
    Entry->SituationChanged = [this] { SituationChanged(); };

    buildHeaderControls();
    Entry->AccountingValueControl = editValorContabil;
    buildDetails();
    buildEnterFlow();
    MarkImportedRows(*this);
    FollowImportedCaption(*this, kind.caption);
    resize(980, 680);
}

TDlgServicoBase::~TDlgServicoBase()
{
    // The lines' and the header's handlers hold this screen: they go before any of its parts,
    // and the line being typed is thrown away rather than posted by the grid losing its focus.
    CutHandlers();
    // The engine follows the lines through signals of its own: it goes before the lines do.
    delete Entry;
    // Leaves no pointer to the deleted engine for the remainder of the destruction.
    Entry = nullptr;
}

// The "Geral" page's grid: each control under its caption, a row of captions and controls
// filled from the left.
class TDlgServicoBase::HeaderGrid
{
public:
    // The layout is installed on the page itself; margins and spacing keep each caption tight
    // against its control.
    HeaderGrid(QWidget *page, TDataSource *source) : m_page(page), m_source(source), m_grid(new QGridLayout(page))
    {
        m_grid->setContentsMargins(6, 6, 6, 6);
        m_grid->setHorizontalSpacing(8);
        m_grid->setVerticalSpacing(2);
    }
    QWidget *page() const { return m_page; }
    QGridLayout *layout() const { return m_grid; }
    // The next cells go on the row of captions `row` (their controls under it), from the left.
    void startRow(int row)
    {
        m_row = row;
        m_column = 0;
    }
    // The caption goes on m_row and the control on the row below, both over `span` columns. For
    // example, after startRow(2) the person's code takes column 0, the name columns 1 to 4, the
    // regime 5 and 6, and the state 7.
    void cell(const QString &caption, QWidget *w, int span = 1)
    {
        // The buddy makes the caption's "&" mnemonic move focus to the control; an empty caption
        // still adds an empty label.
        auto *l = new QLabel(caption, m_page);
        l->setBuddy(w);
        m_grid->addWidget(l, m_row, m_column, 1, span);
        m_grid->addWidget(w, m_row + 1, m_column, 1, span);
        m_column += span;
    }
    // Named "edit_" plus the field; a width of zero leaves the maximum width as it is. Some
    // callers rename the edit afterwards.
    FieldEdit *edit(const char *field, int width = 0) const
    {
        auto *e = new FieldEdit(m_source, QString::fromLatin1(field), m_page);
        e->setObjectName(QStringLiteral("edit_") + QString::fromLatin1(field));
        if (width)
            e->setMaximumWidth(width);
        return e;
    }

private:
    QWidget *m_page;
    TDataSource *m_source;
    QGridLayout *m_grid;
    int m_row = 0;
    int m_column = 0;
};

void TDlgServicoBase::buildHeaderControls()
{
    // The main page stacks, from the top, the header tabs, the detail tabs (inserted at index 1 by
    // buildDetails) and the totals box.
    auto *page = new QVBoxLayout(MainPage());
    page->setContentsMargins(6, 6, 6, 6);
    page->setSpacing(4);
    tabHeader = new QTabWidget(MainPage());
    tabHeader->setObjectName(QStringLiteral("tabHeader"));
    page->addWidget(tabHeader);

    // --- "Geral"
    // The page is the tab widget's first, shown (and laid out) as it is added: it is added
    // while still empty, and its controls are laid out once, when the screen is shown.
    auto *geral = new QWidget(tabHeader);
    tabHeader->addTab(geral, QStringLiteral("&Geral"));
    HeaderGrid grid(geral, defDataSource);
    // The payment box is kept for assignCommandControls; it has no member of its own.
    QWidget *comboTipo = buildDocumentRow(grid);
    buildPersonRow(grid);
    buildClassificationRows(grid);
    // Rows 0 to 7 hold the four caption-and-control pairs, so row 8 takes the spare height and
    // keeps the fields at the top.
    grid.layout()->setRowStretch(8, 1);

    // --- "SPED Pis/Cofins": its controls are made the first time the page is shown (buildSpedPage)
    m_spedPage = new QWidget(tabHeader);
    // The page is added empty; its layout's absence is what tells buildSpedPage that the controls
    // still have to be made.
    tabHeader->addTab(m_spedPage, QStringLiteral("&SPED Pis/Cofins"));
    // Every change to the SPED page calls buildSpedPage, which returns at once after the first
    // call.
    connect(tabHeader, &QTabWidget::currentChanged, this, [this](int page) {
        if (tabHeader->widget(page) == m_spedPage)
            buildSpedPage();
    });

    // Added after the header tabs; the detail tabs are later inserted between the two.
    page->addWidget(buildTotalsBox());
    assignCommandControls(comboTipo);
}

// Kind, series and numbers of the document, its date and how it is paid; returns the payment box.
QWidget *TDlgServicoBase::buildDocumentRow(HeaderGrid &grid)
{
    // Row 0 holds captions and row 1 the controls: eight cells from the left, the numbering
    // buttons under an empty caption.
    QWidget *geral = grid.page();
    editEspecie = grid.edit("LA_ESPECIE", 60);
    editSerie = grid.edit("LA_SERIE", 60);
    auto *editSubSerie = grid.edit("LA_SUB_SERIE", 50);
    editNumero_Inicial = grid.edit("LA_NOTA_FISCAL_INICIAL", 100);
    // The number and date edits are renamed from "edit_..." to the names that controlNamed looks
    // them up by.
    editNumero_Inicial->setObjectName(QStringLiteral("editNumero_Inicial"));
    editNumero_Final = grid.edit("LA_NOTA_FISCAL_FINAL", 100);
    editNumero_Final->setObjectName(QStringLiteral("editNumero_Final"));
    // The numbering buttons report their state through SetAutoNumber, which both shows it and
    // tells the engine.
    QWidget *numbering = m_numbering.Create(geral, [this](bool on) { SetAutoNumber(on); });
    btnLancaSolta = m_numbering.btnLancaSolta;
    btnLancaPresa = m_numbering.btnLancaPresa;
    editSaida = grid.edit("LA_SAIDA", 110);
    editSaida->setObjectName(QStringLiteral("editSaida"));
    auto *comboTipo = new FieldComboBox(defDataSource, QStringLiteral("LA_TIPO"), geral);
    // LA_TIPO stores "0" for cash and "1" for payment on term.
    comboTipo->SetItems({{QStringLiteral("À Vista"), QStringLiteral("0")}, {QStringLiteral("À Prazo"), QStringLiteral("1")}});
    const QPair<QString, QWidget *> cells[] = {
        {QStringLiteral("&Espécie"), editEspecie},
        {QStringLiteral("&Série"), editSerie},
        {QStringLiteral("S.Séri&e"), editSubSerie},
        {QStringLiteral("&Número Inicial"), editNumero_Inicial},
        {QStringLiteral("Número Final"), editNumero_Final},
        {QString(), numbering},
        {m_kind.dateCaption, editSaida},
        {QStringLiteral("Forma Pa&gto."), comboTipo},
    };
    grid.startRow(0);
    for (const auto &c : cells)
        grid.cell(c.first, c.second);
    return comboTipo;
}

// The person: code (with its search button), name, regime and state.
void TDlgServicoBase::buildPersonRow(HeaderGrid &grid)
{
    // Both combos use the same look-up and write the same ID_REPRESENTANTE field, one showing the
    // code and the other the company name, so choosing in either updates both.
    QWidget *geral = grid.page();
    comboCodRep = new LookupCombo(geral);
    comboCodRep->setObjectName(QStringLiteral("comboCodRep"));
    comboCodRep->SetLookup(qryRepresentante, QStringLiteral("ID_REPRESENTANTE"), {QStringLiteral("ID_REPRESENTANTE")});
    comboCodRep->Bind(defDataSource, QStringLiteral("ID_REPRESENTANTE"));
    comboNomRep = new LookupCombo(geral);
    comboNomRep->setObjectName(QStringLiteral("comboNomRep"));
    comboNomRep->SetLookup(qryRepresentante, QStringLiteral("ID_REPRESENTANTE"), {QStringLiteral("RE_RAZAO_SOCIAL")});
    comboNomRep->Bind(defDataSource, QStringLiteral("ID_REPRESENTANTE"));
    labRegime = new QLabel(geral);
    labRegime->setObjectName(QStringLiteral("labRegime"));
    labRegime->setFrameShape(QFrame::StyledPanel);
    labUF = new QLabel(geral);
    labUF->setObjectName(QStringLiteral("labUF"));
    labUF->setFrameShape(QFrame::StyledPanel);
    btnCodRep = new QToolButton(geral);
    btnCodRep->setObjectName(QStringLiteral("btnCodRep"));
    btnCodRep->setText(QStringLiteral("..."));
    btnCodRep->setToolTip(QStringLiteral("Representante"));
    // With no focus, Tab and Enter skip the button; buildSpedPage's focus walk skips such widgets
    // too.
    btnCodRep->setFocusPolicy(Qt::NoFocus);
    connect(btnCodRep, &QToolButton::clicked, this, [this] { RunGuarded([this] { PersonLookup(); }); });
    auto *code = new QWidget(geral);
    auto *codeLayout = new QHBoxLayout(code);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(2);
    codeLayout->addWidget(comboCodRep, 1);
    codeLayout->addWidget(btnCodRep);
    // Row 2 for captions and row 3 for controls; the code cell holds the combo and its button side
    // by side.
    grid.startRow(2);
    grid.cell(m_kind.personCodeLabel, code);
    grid.cell(m_kind.personNameLabel, comboNomRep, 4);
    grid.cell(QStringLiteral("Regime"), labRegime, 2);
    grid.cell(QStringLiteral("UF"), labUF);
}

// The note's type and situation, the cost centre, the service setting and, as the kind has
// them, the fiscal printer with the cancellation reason, or the withholding date.
void TDlgServicoBase::buildClassificationRows(HeaderGrid &grid)
{
    // Row 4 holds type, situation and cost centre over two columns each (columns 0 to 5); the
    // later cells depend on the kind.
    QWidget *geral = grid.page();
    comboTipoNota = new FieldComboBox(defDataSource, QStringLiteral("LA_TIPO_NOTA"), geral);
    static_cast<FieldComboBox *>(comboTipoNota)->SetItems(noteTypes());
    comboSituacao = new FieldComboBox(defDataSource, QStringLiteral("LA_SITUACAO"), geral);
    comboSituacao->setObjectName(QStringLiteral("comboSituacao"));
    static_cast<FieldComboBox *>(comboSituacao)->SetItems(situations());
    comboCusto = new LookupCombo(geral);
    comboCusto->setObjectName(QStringLiteral("comboCusto"));
    comboCusto->SetLookup(qryCentroCusto, QStringLiteral("ID_CUSTO"), {QStringLiteral("CU_DESCRICAO")});
    comboCusto->Bind(defDataSource, QStringLiteral("ID_CUSTO"));
    comboConfServico = new LookupCombo(geral);
    comboConfServico->setObjectName(QStringLiteral("comboConfServico"));
    comboConfServico->SetLookup(qryConfServico, QStringLiteral("ID_CONFIGURACAO_SERVICO"), {QStringLiteral("CC_DESCRICAO_CONFIGURACAO")});
    comboConfServico->Bind(defDataSource, QStringLiteral("ID_CONFIGURACAO_SERVICO"));
    grid.startRow(4);
    grid.cell(QStringLiteral("Tipo Nota Fiscal"), comboTipoNota, 2);
    grid.cell(QStringLiteral("Situação da Nota"), comboSituacao, 2);
    grid.cell(QStringLiteral("Centro Custo"), comboCusto, 2);
    // With printer and reason, the fiscal printer takes columns 6 and 7 of row 4, and row 6 holds
    // the reason (0 to 2), publication date (3), occurrence number (4) and service setting (5 and
    // 6).
    if (m_kind.printerAndReason) {
        comboECF = new LookupCombo(geral);
        comboECF->setObjectName(QStringLiteral("comboECF"));
        comboECF->SetLookup(qryECF, QStringLiteral("ID_ECF"), {QStringLiteral("ECF_DESCRICAO")});
        comboECF->Bind(defDataSource, QStringLiteral("ID_ECF"));
        grid.cell(QStringLiteral("ECF"), comboECF, 2);
        grid.startRow(6);
        comboMotivo = new FieldComboBox(defDataSource, QStringLiteral("LA_MOTIVO_CANC"), geral);
        comboMotivo->setObjectName(QStringLiteral("comboMotivo"));
        auto *publicacao = grid.edit("LA_DATA_PUBLICACAO", 110);
        auto *ocorrencia = grid.edit("LA_NUM_OCORRENCIA", 90);
        m_reasonControls = {comboMotivo, publicacao, ocorrencia};
        grid.cell(QStringLiteral("Motivo Cancelamento/Extravio"), comboMotivo, 3);
        grid.cell(QStringLiteral("Data Publicação"), publicacao);
        grid.cell(QStringLiteral("Num. Ocorrencia"), ocorrencia);
        grid.cell(QStringLiteral("Conf. Servico"), comboConfServico, 2);
        // The reason controls start disabled; SituationChanged enables them only for the
        // situations "C" and "E".
        for (QWidget *w : std::as_const(m_reasonControls))
            w->setEnabled(false);
    } else {
        // Without printer and reason, the service setting ends row 4 at columns 6 and 7, and row 6
        // holds only the withholding date.
        grid.cell(QStringLiteral("Conf. Servico"), comboConfServico, 2);
        grid.startRow(6);
        grid.cell(QStringLiteral("Data Retenção"), grid.edit("LA_DATA_RETENCAO", 110));
    }
}

// "Totais": the document's value and its taxes, five to a row, each under its caption.
QGroupBox *TDlgServicoBase::buildTotalsBox()
{
    // Ten fields, five to a row, each row of captions followed by a row of edits.
    auto *totals = new QGroupBox(QStringLiteral("Totais"), MainPage());
    auto *tl = new QGridLayout(totals);
    tl->setVerticalSpacing(2);
    const struct
    {
        const char *field;
        const char *caption;
        bool readOnly;
    } fields[] = {
        {"LA_VALOR_CONTABIL", "&Valor Contábil", false},
        {"LA_TOT_ISS", "Valor ISS", true},
        {"LA_TOT_IRPF", "Valor IRRF Retido", true},
        {"LA_TOT_OUTRO", "Outros", true},
        {"LA_VALOR_PIS_RET", "Valor PIS Retido", false},
        {"LA_VALOR_COFINS_RET", "Valor COFINS Retido", false},
        {"LA_BASE_PIS", "Base PIS", false},
        {"LA_VALOR_PIS", "Valor PIS", false},
        {"LA_BASE_COFINS", "Base COFINS", false},
        {"LA_VALOR_COFINS", "Valor COFINS", false},
    };
    int tc = 0;
    for (const auto &f : fields) {
        auto *e = new FieldEdit(defDataSource, QString::fromLatin1(f.field), totals);
        e->setObjectName(QStringLiteral("edit_") + QString::fromLatin1(f.field));
        e->setAlignment(Qt::AlignRight);
        // Only the accounting value and the PIS and COFINS fields can be typed; ISS, IRRF and the
        // other totals are shown read-only.
        e->setReadOnly(f.readOnly);
        // Each line's and item's post writes the totals again.
        e->SetValueShownLater(true);
        auto *l = new QLabel(QString::fromUtf8(f.caption), totals);
        l->setBuddy(e);
        // The caption's row is tc / 5 * 2 and its column tc % 5. For example, tc = 7
        // (LA_VALOR_PIS) puts the caption on row 2, column 2, and the edit on row 3, column 2.
        tl->addWidget(l, tc / 5 * 2, tc % 5);
        tl->addWidget(e, tc / 5 * 2 + 1, tc % 5);
        // The first field, the accounting value, is kept as editValorContabil and renamed; the
        // engine and the Enter flow both use it.
        if (tc == 0) {
            editValorContabil = e;
            editValorContabil->setObjectName(QStringLiteral("editValorContabil"));
        }
        ++tc;
    }
    return totals;
}

// The header's validation commands (DefineServiceHeader) check their controls; `comboTipo` is
// the payment box.
void TDlgServicoBase::assignCommandControls(QWidget *comboTipo)
{
    // The header's validation commands each name a field; each is pointed at the control that
    // edits it.
    const QPair<const char *, QWidget *> controls[] = {
        {"LA_ESPECIE", editEspecie},       {"LA_SERIE", editSerie},       {"LA_NOTA_FISCAL_INICIAL", editNumero_Inicial},
        {"LA_NOTA_FISCAL_FINAL", editNumero_Final}, {"ID_REPRESENTANTE", comboCodRep}, {"LA_SAIDA", editSaida},
        {"LA_TIPO", comboTipo},            {"LA_TIPO_NOTA", comboTipoNota}, {"LA_SITUACAO", comboSituacao},
    };
    TValidCommands &commands = defTable->Commands();
    // Each field's command is found by its index in the header table's commands.
    for (const auto &[field, control] : controls)
        commands.Items(commands.IndexOfField(defTable, QString::fromLatin1(field))).SetControl(control);
}

void TDlgServicoBase::buildSpedPage()
{
    // Returns when there is no page, or when the page already has a layout because it was built
    // before.
    if (!m_spedPage || m_spedPage->layout())
        return;
    QWidget *sped = m_spedPage;
    auto *sf = new QFormLayout(sped);
    auto *operacao = new FieldComboBox(defDataSource, QStringLiteral("LA_IND_OPERACAO"), sped);
    operacao->SetItems({{QStringLiteral("Serviço Contratado pelo estabelecimento"), QStringLiteral("0")},
                        {QStringLiteral("Serviço Prestado pelo estabelecimento"), QStringLiteral("1")}});
    auto *emitente = new FieldComboBox(defDataSource, QStringLiteral("LA_IND_EMITENTE"), sped);
    emitente->SetItems({{QStringLiteral("Emissão Própria"), QStringLiteral("0")},
                        {QStringLiteral("Emissão Terceiro"), QStringLiteral("1")}});
    sf->addRow(QStringLiteral("Operação"), operacao);
    sf->addRow(QStringLiteral("Emitente"), emitente);
    auto *servico = new FieldEdit(defDataSource, QStringLiteral("LA_DATA_EXE_SERVICO"), sped);
    sf->addRow(QStringLiteral("Data S&erviço"), servico);
    auto *chave = new FieldEdit(defDataSource, QStringLiteral("LA_CHAVE_NFE"), sped);
    sf->addRow(QStringLiteral("Chave NF-e"), chave);
    // Tab and Enter reach them where the page stands, between the general page and the totals.
    QWidget *before = editValorContabil->previousInFocusChain();
    // Starts from the control just before the accounting value in the focus chain, skipping
    // controls that take no focus but stopping at the screen itself.
    while (before && before != this && before->focusPolicy() == Qt::NoFocus)
        before = before->previousInFocusChain();
    // Each setTabOrder puts the next SPED control right after the one before, so Tab runs from the
    // last header control through the four SPED controls and then on to the totals.
    for (QWidget *w : {static_cast<QWidget *>(operacao), static_cast<QWidget *>(emitente),
                       static_cast<QWidget *>(servico), static_cast<QWidget *>(chave)}) {
        if (before && before != this)
            QWidget::setTabOrder(before, w);
        before = w;
    }
    // The flow only watched the controls that existed when it was built, so these four are added
    // now.
    if (EnterFlow)
        EnterFlow->Watch({operacao, emitente, servico, chave});
    // Shown and laid out at once: the page is on screen.
    for (QWidget *w : sped->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        w->show();
    // Activating the layout at once places the controls on a page that is already shown, without
    // waiting for the next layout pass.
    sf->activate();
}

void TDlgServicoBase::buildEnterFlow()
{
    // Needs tabDetails and GridItem, which is why buildDetails runs first.
    EnterFlow = new entry::HeaderEnterFlow(*defTable, *tabDetails, *GridItem, this);
    EnterFlow->Guard = [this](const std::function<void()> &work) { RunGuarded(work); };
    EnterFlow->PersonControls = {comboNomRep, comboCodRep};
    EnterFlow->PersonOrder = {{QStringLiteral("LA_ESPECIE"), editEspecie},
                              {QStringLiteral("LA_SERIE"), editSerie},
                              {QStringLiteral("LA_NOTA_FISCAL_INICIAL"), editNumero_Inicial}};
    EnterFlow->WhenFilled = editNumero_Final;
    EnterFlow->AccountingValue = editValorContabil;
    // The flow's steps are the engine's and the screen's own actions, called through these
    // lambdas.
    EnterFlow->OfferFirstLine = [this] { Entry->OfferFirstLine(); };
    EnterFlow->DropLinesWithoutTax = [this] { Entry->DropLinesWithoutTax(); };
    EnterFlow->Save = [this] { acSaveExecute(); };
    // Every control of the header and of the totals moves on with Enter.
    QList<QWidget *> controls;
    // The second header page is still empty at this point, so it adds nothing; its controls are
    // watched from buildSpedPage. The third source is the totals box.
    for (QWidget *page : {tabHeader->widget(0), tabHeader->widget(1), editValorContabil->parentWidget()})
        for (QWidget *w : page->findChildren<QWidget *>())
            if ((qobject_cast<QLineEdit *>(w) && !qobject_cast<QComboBox *>(w->parentWidget()))
                || qobject_cast<QComboBox *>(w))
                controls << w;
    // A line edit inside a combo box is left out, so an editable combo is watched once, as the
    // combo.
    EnterFlow->Watch(controls);
}

void TDlgServicoBase::buildDetails()
{
    // Inserted at index 1, between the header tabs and the totals, with stretch 1, so it takes the
    // screen's extra height.
    tabDetails = new QTabWidget(MainPage());
    tabDetails->setObjectName(QStringLiteral("tabDetails"));
    static_cast<QVBoxLayout *>(MainPage()->layout())->insertWidget(1, tabDetails, 1);

    GridItem = newGrid(tabDetails, "GridItem");
    // The grid's model is linked to its rows only in readOnOpening; until then the pair waits in
    // m_gridRows.
    m_gridRows.append({GridItem->Model(), qryItem});
    GridItem->Model()->SetLookupColumn(QStringLiteral("ID_IMPOSTO"), qryImposto, QStringLiteral("ID_IMPOSTO"),
                                       QStringLiteral("IM_DESCRICAO"));
    // The hook lets gridKey move Enter and Tab to the next empty cell before the grid handles the
    // key.
    GridItem->KeyHook = [this](QKeyEvent *e) { return gridKey(GridItem, qryItem, e); };
    lineActions(GridItem, qryItem);
    // The title of "Vl. Imposto" discounts the tax of the current line.
    GridItem->SetTitlePicture(QStringLiteral("IT_VALOR_IMPOSTO"), entry::TaxTitlePicture(entry::TaxTitle::RecalcDiscount));
    // Clicking the title of the tax value column asks for a discount for the current line.
    connect(GridItem, &EditGrid::titleClicked, this, [this](const QString &field) {
        if (field == QLatin1String("IT_VALOR_IMPOSTO"))
            RunGuarded([this] { DiscountTax(); });
    });
    // Grids made later in gridOfPage copy this handler.
    GridItem->OnPostError = [](const std::exception &e) { ShowError(QString::fromUtf8(e.what())); };
    // Sets the captions, hides the three key columns, makes the accounting value read-only and
    // applies two decimals.
    qryItem->afterOpenHandler = OncePerFields([](MemoryDataSet &d) {
        for (const auto &[f, l] : {std::pair{"ID_IMPOSTO", "Imposto"}, {"IT_VALOR_BASE", "Base"}, {"IT_ALIQUOTA", "Aliq%"},
                                   {"IT_VALOR_IMPOSTO", "Vl. Imposto"}, {"IT_VALOR_ISENTAS", "Vl. Isentas"},
                                   {"IT_VALOR_OUTRAS", "Vl. Outras"}, {"IT_OBSERVACAO", "Observação"},
                                   {"IT_VALOR_CONTABIL", "Vl.Contabil"}})
            setLabel(d.fieldByName(QLatin1StringView(f)), QString::fromUtf8(l));
        for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
            d.fieldByName(QLatin1StringView(f)).setVisible(false);
        // The line's accounting value is not typed in the grid.
        d.fieldByName(QStringLiteral("IT_VALOR_CONTABIL")).setReadOnly(true);
        TwoDecimals(d);
    });
    tabDetails->addTab(GridItem, QStringLiteral("Impostos"));

    // The pages behind the first hold their grid from the first time they are shown
    // (gridOfPage): until then no grid follows their rows while a document is typed.
    auto lazyPage = [this](const QString &caption) {
        auto *page = new QWidget(tabDetails);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        tabDetails->addTab(page, caption);
        return page;
    };

    // Copied into the handler, so the lambda does not need the screen.
    const QString description = m_kind.itemDescriptionCaption;
    qryServicos->afterOpenHandler = OncePerFields([description](MemoryDataSet &d) {
        for (const auto &[f, l] : {std::pair{"ID_PRODUTO", "Serviço"}, {"IT_VALOR", "Valor Item"},
                                   {"IT_BASE_PIS", "Base PIS"}, {"IT_ALIQ_PIS", "Aliq. PIS"}, {"IT_VALOR_PIS", "Valor PIS"},
                                   {"IT_BASE_COFINS", "Base COFINS"}, {"IT_ALIQ_COFINS", "Aliq. COFINS"},
                                   {"IT_VALOR_COFINS", "Valor COFINS"}, {"IT_SITUACAO_TRIB_PIS", "CST - PIS"},
                                   {"IT_SITUACAO_TRIB_COFINS", "CST - COFINS"}, {"IT_IND_ORIGEM_CREDITO", "Origem Cred."},
                                   {"IT_NAT_BASE_CREDITO", "Nat. Base Crédito"}})
            setLabel(d.fieldByName(QLatin1StringView(f)), QString::fromUtf8(l));
        setLabel(d.fieldByName(QStringLiteral("IT_DESCRICAO_SERVICO")), description);
        TwoDecimals(d);
        for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
            d.fieldByName(QLatin1StringView(f)).setVisible(false);
    });
    // The page holds no grid until gridOfPage builds it.
    m_servicePage = lazyPage(QStringLiteral("Detalhamento Pis/Cofins"));

    // The parcel page exists only for kinds with a parcel table; otherwise m_parcelPage stays
    // unset and gridOfPage finds no page to match.
    if (qryParcela) {
        qryParcela->afterOpenHandler = OncePerFields([](MemoryDataSet &d) {
            setLabel(d.fieldByName(QStringLiteral("PR_PAGAMENTO")), QStringLiteral("Data Pagamento"));
            setLabel(d.fieldByName(QStringLiteral("PR_VALOR")), QStringLiteral("Valor Pago"));
            TwoDecimals(d);
            for (const char *f : {"ID_EMPRESA", "ID_FILIAL", "ID_LANCAMENTO"})
                d.fieldByName(QLatin1StringView(f)).setVisible(false);
        });
        m_parcelPage = lazyPage(QStringLiteral("Parcelamento Retenção"));
    }
    // For the first page gridOfPage matches no lazy page and does nothing.
    connect(tabDetails, &QTabWidget::currentChanged, this, [this](int page) { gridOfPage(tabDetails->widget(page)); });
}

EditGrid *TDlgServicoBase::gridOfPage(QWidget *page)
{
    // Selects which grid member, rows and name belong to the page; a null page matches nothing, so
    // a kind with no parcel page never gets a parcel grid.
    EditGrid **grid = nullptr;
    TDetailQuery *rows = nullptr;
    const char *name = nullptr;
    if (page && page == m_servicePage) {
        grid = &GridServico;
        rows = qryServicos;
        name = "GridServico";
    } else if (page && page == m_parcelPage) {
        grid = &GridParcela;
        rows = qryParcela;
        name = "GridParcela";
    }
    // Returns the existing grid once built, and null for a page with no lazy grid.
    if (!grid || *grid)
        return grid ? *grid : nullptr;
    EditGrid *g = newGrid(page, name);
    *grid = g;
    // Only the service grid shows product names in its ID_PRODUTO column.
    if (rows == qryServicos)
        g->Model()->SetLookupColumn(QStringLiteral("ID_PRODUTO"), qryProduto, QStringLiteral("ID_PRODUTO"),
                                    QStringLiteral("PR_NOME"));
    // The hook captures its own grid and rows, since the grid members are set only when their page
    // is first shown.
    g->KeyHook = [this, g, rows](QKeyEvent *e) { return gridKey(g, rows, e); };
    lineActions(g, rows);
    g->OnPostError = GridItem->OnPostError;
    // After readOnOpening the grid is linked at once; before it the pair waits to be linked there
    // with the others.
    if (m_gridsLinked)
        g->Model()->setDataSet(rows);
    else
        m_gridRows.append({g->Model(), rows});
    // Shown and laid out at once: the page may be on screen already.
    page->layout()->addWidget(g);
    g->show();
    // The page may already be on screen, so the grid is shown and laid out now instead of on the
    // next layout pass.
    page->layout()->activate();
    return g;
}

QWidget *TDlgServicoBase::controlNamed(const QString &name)
{
    // Asking for a lazy grid builds it, so the engine gets the grid even when its page was never
    // shown.
    if (name == QLatin1String("GridServico"))
        return gridOfPage(m_servicePage);
    if (name == QLatin1String("GridParcela"))
        return gridOfPage(m_parcelPage);
    // Any other name is looked up among the screen's children by object name.
    return findChild<QWidget *>(name);
}

void TDlgServicoBase::FormCreate()
{
    // The screen's record, details and look-ups are read in one read transaction: over a
    // server, with no request to start or end a transaction for each of them.
    Data.data.RunRead([this] { readOnOpening(); });
}

void TDlgServicoBase::readOnOpening()
{
    // The base opening opens the header and the details; the grids are linked after it.
    TDlgDefault::FormCreate();
    // The grids take their rows once the details are open: each column the opening defines
    // would otherwise reset a grid and measure all its column titles again.
    for (const auto &[model, rows] : std::as_const(m_gridRows))
        model->setDataSet(rows);
    // From here gridOfPage links new grids at once.
    m_gridsLinked = true;
    const int empresa = Data.control.Empresa;
    const int filial = Data.control.Estabelecimento;
    // Every query with an :empresa parameter gets the company; only the fiscal printer query also
    // takes the branch.
    for (SqlQuery *q : {qryRepresentante, qryECF, qryCentroCusto, qryConfServico, qryProduto})
        q->setParam(QStringLiteral("empresa"), empresa);
    qryECF->setParam(QStringLiteral("filial"), filial);
    // The engine is started before the tax look-up is narrowed: the list of the service's taxes is
    // read from it.
    Entry->Start();
    if (!m_kind.allTaxesOffered) {
        // Taken services offer only their own taxes on a line (the list is read once, so).
        QStringList ids;
        // With no tax ids the list becomes "0", which keeps the "in" clause valid SQL.
        for (int id : Entry->ServiceTaxes().keys())
            ids << QString::number(id);
        // Closed before its SQL is replaced; every look-up is opened together below.
        qryImposto->close();
        qryImposto->setSql(QStringLiteral("select id_imposto, im_descricao, im_tipo from imposto where id_imposto in (%1)"
                                          " order by im_descricao").arg(ids.isEmpty() ? QStringLiteral("0") : ids.join(QLatin1Char(','))));
    }
    for (SqlQuery *q : {qryRepresentante, qryImposto, qryECF, qryCentroCusto, qryConfServico, qryProduto})
        q->open();
}

void TDlgServicoBase::SetAutoNumber(bool on)
{
    // Shows the numbering state on the buttons and tells the engine, which uses AutoNumber when
    // the document is written.
    m_numbering.Show(on);
    Entry->AutoNumber = on;
}

// ------------------------------------------------------------------------------- header

void TDlgServicoBase::defTableAfterInsert()
{
    // The base class runs first, then the engine prepares the new document; the tax lines tab is
    // brought to the front.
    TDlgDefault::defTableAfterInsert();
    Entry->HeaderAfterInsert();
    tabDetails->setCurrentIndex(0);
}

void TDlgServicoBase::defTableBeforeEdit()
{
    // The base class runs first, then the engine.
    TDlgDefault::defTableBeforeEdit();
    Entry->HeaderBeforeEdit();
}

void TDlgServicoBase::personChanged()
{
    // A zero or negative person means none is chosen: both labels are cleared.
    const int person = defTable->fieldByName(QStringLiteral("ID_REPRESENTANTE")).asInteger();
    if (person <= 0) {
        labRegime->clear();
        labUF->clear();
        return;
    }
    // A registered person's description and state are read once (until the persons' list is
    // read again): a month's documents go to a few persons in turn, each read would be a
    // transaction of its own. The first person asked for brings those of the whole list.
    if (!m_personLabelsRead)
        readPersonLabels();
    // A cached person shows its labels with no read at all.
    if (const auto known = m_personLabels.constFind(person); known != m_personLabels.constEnd()) {
        labRegime->setText(known->first);
        labUF->setText(known->second);
        return;
    }
    TsysDataModules_Fiscal &f = Data.fiscal;
    const int empresa = Data.control.Empresa;
    // Read afresh: the data module's own answer may be older than the persons' list.
    const QString description = f.Get_Representante(empresa, person, QStringLiteral("RE_DESCRICAO"), QString(), true).toString();
    labRegime->setText(description);
    // The third read checks that the person exists: the default 0 comes back when it does not, and
    // such a person is not cached. For example, a person 12 not in the list is cached only when
    // the ID read returns a non-zero value.
    const QString uf = f.Get_Representante(empresa, person, QStringLiteral("ID_UF"), QString()).toString();
    labUF->setText(uf);
    // One not registered is asked again next time: it may be registered meanwhile.
    if (f.Get_Representante(empresa, person, QStringLiteral("ID_REPRESENTANTE"), 0).toInt() != 0)
        m_personLabels.insert(person, {description, uf});
}

void TDlgServicoBase::readPersonLabels()
{
    // Marked read before reading, so a failing read is not tried again on each person change.
    m_personLabelsRead = true;
    // The persons of the list (the company's, of the kind's types) with their regime's
    // description and their municipality's state, joined as the person's look-up joins them.
    try {
        db::Statement q(Data.data.conn(),
                        QStringLiteral("select p.id_representante, r.re_descricao, m.id_uf from representante p"
                                       " left join regime_tributario r on r.id_regime = p.id_regime"
                                       " left join municipio m on m.id_municipio = p.id_municipio"
                                       " where p.id_empresa = ? and p.re_tipo in (%1)")
                            .arg(m_kind.personTypes));
        // Only the company is bound; the person types are in the SQL text, as in the persons'
        // look-up.
        q.bind(0, db::Value(Data.control.Empresa));
        q.open();
        // A null regime description or state is stored as an empty string.
        while (q.next())
            m_personLabels.insert(q.value(0).toInt32(), {q.isNull(1) ? QString() : q.value(1).toString(),
                                                       q.isNull(2) ? QString() : q.value(2).toString()});
        q.close();
    } catch (const db::DbError &) {
        // Each person is then read on its own, as one outside the list is.
        m_personLabels.clear();
    }
}

void TDlgServicoBase::SituationChanged()
{
    if (!m_kind.printerAndReason)
        return;
    // For kinds without printer and reason the reason controls do not exist, so nothing is done.
    const QString s = defTable->fieldByName(QStringLiteral("LA_SITUACAO")).asString();
    const bool reason = s == QLatin1String("C") || s == QLatin1String("E");
    // The list changes with the kind of reason only ("C", "E" or none).
    const QString list = reason ? s : QString();
    // The items are only reloaded when the reason list changes. For example, going from "P" to "I"
    // keeps the empty list, while "C" to "E" reloads; the first call always loads.
    if (!m_reasonsShown || *m_reasonsShown != list) {
        static_cast<FieldComboBox *>(comboMotivo)->SetItems(reasonsFor(s));
        m_reasonsShown = list;
    }
    // Enabled only for "C" and "E", and disabled for any other situation.
    for (QWidget *w : m_reasonControls)
        w->setEnabled(reason);
}

void TDlgServicoBase::defTableBeforePost()
{
    // The base class checks first, then the engine.
    TDlgDefault::defTableBeforePost();
    Entry->HeaderBeforePost();
}

void TDlgServicoBase::WriteDelete()
{
    TDlgDefault::WriteDelete();
    // The engine follows up after the base class has written the delete.
    Entry->AfterWriteDelete();
}

void TDlgServicoBase::ApplyDetailUpdates()
{
    // The engine runs the base detail writes inside its own WriteRows.
    Entry->WriteRows([this] { TDlgDefault::ApplyDetailUpdates(); });
}

void TDlgServicoBase::SaveRecord()
{
    // Only a header being edited or inserted is saved.
    if (!defTable->isEditing())
        return;
    // The engine prepares the document before the base save writes it.
    Entry->PrepareSave();
    // A failure while writing a tax line is reported through m_lineError, which
    // NoteLineWriteErrors fills from qryItem.
    SaveTellingLineError([this] { TDlgDefault::SaveRecord(); }, m_lineError);
    // Saved: the document stays shown (and is the one a new document cancelled returns to); the
    // documents saved before it in the session are not kept, they are read again by key when
    // searched for.
    if (defTable->state() == DataSetState::Browse)
        defTable->forgetOtherRows();
}

// ------------------------------------------------------------------------------- questions

bool TDlgServicoBase::GrandTotalStep()
{
    // A document without an ISS line needs no grand total, so the engine goes on.
    if (Entry->FirstIssLine() < 0)
        return true;
    const int ecf = defTable->fieldByName(QStringLiteral("ID_ECF")).asInteger();
    QString description;
    // The printer's description is shown only when the document has a printer and the printer is
    // found in the look-up.
    if (ecf > 0 && qryECF->locate(QStringLiteral("ID_ECF"), ecf))
        description = qryECF->fieldByName(QStringLiteral("ECF_DESCRICAO")).asString();
    // A cancelled dialog answers false to the engine.
    if (AskGrandTotal(GrandTotal, ecf, description, true, defTable->fieldByName(QStringLiteral("LA_VALOR_CONTABIL")).asMoney())
        != QDialog::Accepted)
        return false;
    // The reduction number entered in the dialog goes to the engine.
    Entry->NoteReduction(GrandTotal->Values().reductionZ);
    return true;
}

void TDlgServicoBase::DiscountTax()
{
    // Only while the document is edited and has tax lines.
    if (!defTable->isEditing() || !qryItem->isActive() || qryItem->isEmpty())
        return;
    const QModelIndex current = GridItem->currentIndex();
    // The line under the grid's cursor becomes current, unless a line is being edited, which keeps
    // its row.
    if (!qryItem->isEditing() && current.isValid() && current.row() < qryItem->recordCount())
        qryItem->setCurrentRow(current.row());
    QString text;
    if (!InputQuery(QStringLiteral("Desconto Imposto"), QStringLiteral("Digite o Percentual do Desconto. (apenas valor)"),
                    text))
        return;
    // The tax is computed again; a text that is not a number gives no discount.
    Money percent;
    if (!display::parseAmount(text, percent))
        percent = Money();
    // The engine applies the percentage to the current line.
    Entry->ApplyTaxDiscount(percent);
    // Repaints the grid so the recomputed values show.
    GridItem->viewport()->update();
}

void TDlgServicoBase::PersonLookup()
{
    // The person types are split on single quotes to filter RE_TIPO: a list such as 'A','B' gives
    // "A" from section 1 and "B" from section 3.
    LocateDialog(comboCodRep, qryRepresentante, QStringLiteral("REPRESENTANTE"), false, false, true,
                 {QStringLiteral("ID_REPRESENTANTE")}, {QStringLiteral("ID_REPRESENTANTE")}, {}, {},
                 {QStringLiteral("RE_TIPO"), QStringLiteral("RE_TIPO")},
                 {m_kind.personTypes.section(QLatin1Char('\''), 1, 1), m_kind.personTypes.section(QLatin1Char('\''), 3, 3)},
                 QStringLiteral("RE_RAZAO_SOCIAL"));
}

bool TDlgServicoBase::gridKey(EditGrid *grid, TDetailQuery *detail, QKeyEvent *e)
{
    const int key = e->key();
    // Only Enter or Tab without Shift, outside the parcel grid, and only on a detail that is open
    // with rows.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) && !(e->modifiers() & Qt::ShiftModifier)
        && grid != GridParcela && detail->isActive() && !detail->isEmpty()) {
        // From the first six columns to the next one still empty, up to the eighth.
        const QModelIndex at = grid->currentIndex();
        if (!at.isValid())
            return false;
        // A column with no field counts as filled; emptiness is read from the detail's stored
        // value, not from the grid's text.
        const int next = entry::NextEmptyColumn(at.column(), 5, 7, [&](int column) {
            const DataField *f = grid->Model()->fieldAt(column);
            return f && emptyValue(detail->valueAt(at.row(), f->index()));
        });
        // With no empty column left the key stays with the grid.
        if (next < 0)
            return false;
        // True tells the grid the key is handled, so it does not move on its own.
        grid->setCurrentIndex(grid->Model()->index(at.row(), next));
        return true;
    }
    return false;
}

// Insert, Delete and the grid's context menu: a new line (at its tax on the tax lines), or the
// current one deleted after the question, while the document is being edited.
void TDlgServicoBase::lineActions(EditGrid *grid, TDetailQuery *detail)
{
    // The first action appends a line; for tax lines the cursor then goes to the tax column.
    grid->SetLineActions(
        [this, grid, detail] {
            RunGuarded([&] { AppendDetail(detail); });
            if (detail == qryItem)
                grid->SelectField(QStringLiteral("ID_IMPOSTO"));
        },
        [this, grid, detail] {
            // Deleting needs an edited document and at least one line.
            if (!defTable->isEditing() || detail->isEmpty())
                return;
            const QModelIndex current = grid->currentIndex();
            // The grid's row becomes current before the question, unless a line is being edited.
            if (current.isValid() && !detail->isEditing())
                detail->setCurrentRow(current.row());
            if (!Confirm(QStringLiteral("Excluir registro selecionado?")))
                return;
            // Deleted only after the person confirms.
            RunGuarded([&] { DeleteDetail(detail); });
        });
}
