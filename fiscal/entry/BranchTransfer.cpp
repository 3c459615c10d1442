#include "fiscal/entry/BranchTransfer.h"

#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/mainwin/CompanySelection.h"
#include "framework/routines/TextRoutines.h"

#include <QSet>

const QString BranchTransfer::IncompatibleCfop = QStringLiteral("Código Fiscal incompatível com o Representante !");
const QString BranchTransfer::NoLine = QStringLiteral("Transferência deve ter no mínimo 1(um) item !");
const QString BranchTransfer::NoExitDate = QStringLiteral("Informe a data de saída!");
const QString BranchTransfer::NoBranch =
    QStringLiteral("Não há outra filial desta empresa em que o usuário possa lançar a transferência!");

namespace {

// A line's value the sale holds, or none when its column is null.
std::optional<Money> moneyOrNone(const QVariant &v)
{
    return v.isValid() && !v.isNull() ? std::optional<Money>(toDbValue(v).toMoney()) : std::nullopt;
}

std::optional<int> idOrNone(const QVariant &v)
{
    return v.isValid() && !v.isNull() ? std::optional<int>(toDbValue(v).toInt32()) : std::nullopt;
}

} // namespace

QList<TransferBranch> BranchTransfer::DestinationBranches(db::Connection &conn, int userId, int empresa, int origin,
                                                          const QDate &exercicio)
{
    QSet<int> allowed;
    for (const BranchRow &b : DatabaseCompanyListSource(conn).Branches(userId, empresa))
        allowed.insert(b.id);
    QList<TransferBranch> out;
    db::Statement q(conn, QStringLiteral("select rid_filial, rfl_nome from sp_locate_filiais(:exercicio)"
                                         " where rid_empresa = :empresa and rid_filial <> :filial order by rid_filial"));
    q.bind(QStringLiteral("exercicio"), exercicio);
    q.bind(QStringLiteral("empresa"), empresa);
    q.bind(QStringLiteral("filial"), origin);
    for (q.open(); q.next();) {
        const int id = int(q.value(0).toInt());
        if (allowed.contains(id))
            out.append({id, q.value(1).toString()});
    }
    return out;
}

int BranchTransfer::PersonOfBranch(db::Connection &conn, int empresa, int branch, const QDate &exercicio)
{
    auto digits = [](const QString &text) {
        QString d;
        for (QChar c : text)
            if (c.isDigit())
                d += c;
        return d;
    };
    QString cnpj;
    {
        db::Statement q(conn, QStringLiteral("select first 1 fl_cgc from filial"
                                             " where id_empresa = :e and id_filial = :f and fl_exercicio <= :d"
                                             " order by fl_exercicio desc"));
        q.bind(QStringLiteral("e"), empresa);
        q.bind(QStringLiteral("f"), branch);
        q.bind(QStringLiteral("d"), exercicio);
        q.open();
        if (q.next())
            cnpj = digits(q.value(0).toString());
        q.close();
    }
    if (cnpj.isEmpty())
        return 0;
    db::Statement q(conn, QStringLiteral("select id_representante, re_cgc from representante"
                                         " where id_empresa = :e and re_tipo in ('0', '1') and re_cgc is not null"
                                         " order by id_representante"));
    q.bind(QStringLiteral("e"), empresa);
    int found = 0;
    for (q.open(); q.next();)
        if (digits(q.value(1).toString()) == cnpj) {
            found = int(q.value(0).toInt());
            break;
        }
    q.close();
    return found;
}

std::optional<Money> BranchTransfer::InterstateRate(db::Connection &conn, const QString &originUf,
                                                    const QString &destinationUf)
{
    db::Statement q(conn, QStringLiteral("select ai_aliquota from v_aliquota_operacao"
                                         " where id_uf_origem = :o and id_uf_destino = :d"));
    q.bind(QStringLiteral("o"), originUf.trimmed());
    q.bind(QStringLiteral("d"), destinationUf.trimmed());
    q.open();
    std::optional<Money> rate;
    if (q.next())
        rate = fromDbValue(q.value(0)).value<Money>();
    q.close();
    return rate;
}

void BranchTransfer::Prepare(const QList<TransferLine> &saleLines, QChar digit)
{
    entryDigit = digit;
    lines.clear();
    for (TransferLine l : saleLines) {
        l.cfop = entry::WithCfopDigit(l.cfop, entryDigit);
        lines.append(l);
    }
}

QString BranchTransfer::CheckLine(const TransferLine &line) const
{
    const QString c = line.cfop.trimmed();
    if (!c.isEmpty() && c.at(0) != entryDigit)
        return IncompatibleCfop;
    return QString();
}

void BranchTransfer::ApplyDestination(const QString &personUf, Money personExternalRate, const QString &branchUf,
                                      Money branchInternalRate, const RegimeTaxes &entryTaxes,
                                      std::optional<Money> pairRate)
{
    entryDigit = entry::CfopDigitFor(personUf, branchUf, entry::EntryDigits);
    const Money rate = entry::PersonDefaultRate(personUf, branchUf, personExternalRate, branchInternalRate, pairRate);
    for (TransferLine &l : lines) {
        l.cfop = entry::WithCfopDigit(l.cfop, entryDigit);
        const auto tax = entryTaxes.constFind(l.taxId);
        if (tax == entryTaxes.cend() || (tax->type != fiscal::taxtype::Icms && tax->type != fiscal::taxtype::Subst))
            continue;
        l.rate = rate;
        l.tax = entry::LineTax(l.base, rate);
    }
    Recompute(entryTaxes);
}

void BranchTransfer::Recompute(const RegimeTaxes &entryTaxes)
{
    for (TransferLine &l : lines) {
        const auto tax = entryTaxes.constFind(l.taxId);
        if (tax != entryTaxes.cend())
            l.contabil = AccountingValueOf(*tax, l.base, l.tax, l.isentas, l.outras);
    }
}

bool BranchTransfer::ApplyTypedContabil(Money typed, const QString &parameter, const RegimeTaxes &entryTaxes,
                                        bool *refused)
{
    Recompute(entryTaxes);
    int first = -1;
    bool outrasCount = false;
    for (int i = 0; i < lines.size() && first < 0; ++i) {
        const auto tax = entryTaxes.constFind(lines[i].taxId);
        if (tax != entryTaxes.cend() && tax->type == entry::taxtype::Icms) {
            first = i;
            outrasCount = fiscal::FlagCountsOnEntries(tax->outras);
        }
    }
    const entry::DifferenceResult d =
        entry::AccountingDifference(parameter, QStringLiteral("E"), typed.inCents(), Totals(entryTaxes).contabil,
                                    first >= 0, first >= 0 ? lines[first].outras : Money(), outrasCount);
    if (refused)
        *refused = d.refused;
    if (!d.change)
        return false;
    lines[first].outras = d.newOutras;
    Recompute(entryTaxes);
    return true;
}

QStringList BranchTransfer::IncompleteLines() const
{
    QStringList out;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].taxId <= 0)
            out << QStringLiteral("Item %1: informe o imposto.").arg(i + 1);
        if (lines[i].cfop.trimmed().isEmpty())
            out << QStringLiteral("Item %1: informe o Código Fiscal.").arg(i + 1);
    }
    return out;
}

TransferTotals BranchTransfer::Totals(const RegimeTaxes &entryTaxes) const
{
    TransferTotals t;
    for (const TransferLine &l : lines) {
        const auto tax = entryTaxes.constFind(l.taxId);
        if (tax == entryTaxes.cend())
            continue;
        t.contabil += l.contabil;
        if (tax->type == fiscal::taxtype::Icms)
            t.icms += l.tax;
        else if (tax->type == fiscal::taxtype::Subst)
            t.subst += l.tax;
        else if (tax->type == fiscal::taxtype::Ipi)
            t.ipi += l.tax;
        else
            t.outro += l.tax;
    }
    return t;
}

int BranchTransfer::WriteEntry(db::Connection &conn, TsysDataModules_Fiscal &fiscal, const TransferSale &sale,
                               const TransferTotals &totals) const
{
    // The entry goes through the poster, as every document the program writes; it is the user's
    // own document, not an import, and keeps the sale's user and time.
    entry::DocumentPoster poster(conn, sale.empresa, destinationBranch, sale.usuario,
                                 {entry::PostingOptions::BlankSeries::Null, false});
    entry::ImportedHeader header;
    header.filialOrigem = sale.filial;
    header.pessoa = destinationPerson;
    header.especie = sale.especie;
    header.serie = sale.serie;
    header.numero = sale.notaInicial;
    header.usuario = sale.usuario;
    header.atualizado = sale.update;
    header.emissao = header.entrada = sale.saida;
    header.tipo = sale.tipo;
    header.totais = {totals.icms, totals.subst, totals.ipi, totals.outro, Money(), totals.contabil};
    const int id = poster.InsertHeader(entry::Book::Entrada, header);
    for (const TransferLine &l : lines) {
        entry::ImportedLine line;
        line.cfop = l.cfop;
        line.imposto = l.taxId;
        line.base = l.base;
        line.aliquota = l.rate;
        line.valorImposto = l.tax;
        line.isentas = l.isentas;
        line.outras = l.outras;
        if (!l.observacao.isEmpty())
            line.observacao = l.observacao;
        line.tva = moneyOrNone(l.tva);
        line.valorIcms = moneyOrNone(l.valorIcms);
        line.detalhe = idOrNone(l.detalheFiscal);
        line.configuracao = idOrNone(l.configuracaoContabil);
        line.custo = idOrNone(l.custo);
        line.contabil = l.contabil;
        poster.InsertLine(entry::Book::Entrada, id, line);
    }
    // The destination's month holds a new document: it must be assessed again.
    fiscal.Set_SituacaoApuracao(sale.empresa, destinationBranch, QDate(sale.saida.year(), sale.saida.month(), 1),
                                QLatin1Char('0'));
    return id;
}
