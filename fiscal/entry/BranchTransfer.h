#pragma once
// BranchTransfer: the goods a sale sends to another branch of the company, turned into the
// destination branch's purchase, without windows. The dialog (BranchTransferDialog.h) shows it;
// the sales screen asks for it before its save and writes the entry inside the save.
//
//   Prepare      the sale's lines copied with the entry CFOP digit, the branches the user may
//                work on (never the origin), the sale's person preset;
//   Destination  the destination person's state gives the entry digit and the ICMS rate:
//                abroad "3" at the person's external rate, another state than the destination
//                branch "2" at the same, the branch's own state "1" at the branch's internal rate;
//   Totals       ICMS, substitution, IPI, other and the accounting value of the entry taxes;
//   WriteEntry   sp_insert_lancamento_entrada and sp_insert_item_entrada for the destination,
//                and the destination's month goes back to "not assessed" like any saved document.

#include "fiscal/entry/RegimeTaxes.h"
#include "framework/routines/Money.h"

#include <QChar>
#include <QDate>
#include <QList>
#include <QStringList>
#include <QString>
#include <QVariant>
#include <optional>

namespace db {
class Connection;
}
class TsysDataModules_Fiscal;

struct TransferLine
{
    int taxId = 0;
    QString cfop;
    Money base, rate, tax, isentas, outras, contabil;
    QVariant valorIcms, tva, configuracaoContabil, custo, detalheFiscal;
    QString observacao;
};

struct TransferTotals
{
    Money icms, subst, ipi, outro, contabil;
};

struct TransferBranch
{
    int id = 0;
    QString name;
};

// The sale's header values the entry takes.
struct TransferSale
{
    int empresa = 0, filial = 0;
    QString especie, serie;
    int notaInicial = 0;
    QDate saida;
    QString tipo;
    int usuario = 0;
    QDateTime update;
};

class BranchTransfer
{
public:
    static const QString IncompatibleCfop;   // "Código Fiscal incompatível com o Representante !"
    static const QString NoLine;             // "Transferência deve ter no mínimo 1(um) item !"
    static const QString NoExitDate;         // "Informe a data de saída!"
    static const QString NoBranch;           // no other branch the user may work on

    // The branches of the company existing at the date that the user may work on, less the
    // origin branch.
    static QList<TransferBranch> DestinationBranches(db::Connection &conn, int userId, int empresa, int origin,
                                                     const QDate &exercicio);

    // The person of the company (supplier, or customer and supplier) that stands for a branch in
    // the books of the others: the one registered with the branch's CNPJ at the date (the lowest
    // code when several are); 0 when none is.
    static int PersonOfBranch(db::Connection &conn, int empresa, int branch, const QDate &exercicio);
    // The interstate ICMS rate of goods going from one state to another (unset: the pair has
    // none, as between a state and itself or abroad).
    static std::optional<Money> InterstateRate(db::Connection &conn, const QString &originUf,
                                               const QString &destinationUf);

    // Copies the sale's lines with the entry digit; a line whose CFOP still disagrees is
    // refused with IncompatibleCfop (nothing is kept).
    void Prepare(const QList<TransferLine> &saleLines, QChar entryDigit);
    // "" or IncompatibleCfop.
    QString CheckLine(const TransferLine &line) const;
    // The destination person and branch decide the digit and the ICMS rate of every line:
    // entry taxes of type "02" and "00" take the rate and their tax is recomputed.
    // pairRate: the interstate rate from the person's state to the branch's.
    void ApplyDestination(const QString &personUf, Money personExternalRate, const QString &branchUf,
                          Money branchInternalRate, const RegimeTaxes &entryTaxes,
                          std::optional<Money> pairRate = std::nullopt);
    // Each line's accounting value by its entry tax (a line of another tax keeps its own), so
    // that the entry's lines give the total its header states.
    void Recompute(const RegimeTaxes &entryTaxes);
    // The totals of the lines of entry taxes; the accounting value is the sum of their lines'.
    TransferTotals Totals(const RegimeTaxes &entryTaxes) const;
    // The accounting value typed over the lines: under the destination branch's rule
    // (PAR_DIFERENCA_CONTABIL with "E", as on purchases) the first ICMS line's other value takes
    // the signed difference; otherwise, or when it cannot, the lines stay (refused: told).
    bool ApplyTypedContabil(Money typed, const QString &parameter, const RegimeTaxes &entryTaxes, bool *refused = nullptr);
    // The lines that cannot be written: "Item n: informe o imposto." / "... o Código Fiscal."
    QStringList IncompleteLines() const;
    bool CanFinish() const { return destinationBranch >= 1 && destinationPerson > 0; }

    // Writes the destination's purchase in the caller's transaction; its new document id.
    int WriteEntry(db::Connection &conn, TsysDataModules_Fiscal &fiscal, const TransferSale &sale,
                   const TransferTotals &totals) const;

    QChar entryDigit;
    QList<TransferLine> lines;
    int destinationBranch = 0;
    int destinationPerson = 0;
    // The transfer's cost centre: nothing in the dialog sets it, so the sale stores none.
    int costCentre = 0;
};
