#include "fiscal/declarations/SintegraImport.h"
#include "framework/db/ConflictRetry.h"

#include "fiscal/common/ImportProblemList.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/SintegraReader.h"
#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/PersonLookup.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Connection.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/TextRoutines.h"

namespace sintegra {

QString EspecieByModelo(const QString &modelo)
{
    static const QHash<QString, QString> species{
        {"01", "NF"}, {"02", "D"}, {"06", "NEE"}, {"07", "NF"}, {"08", "CTR"}, {"09", "CTA"},
        {"10", "CA"}, {"13", "BPR"}, {"55", "NFE"}, {"57", "CTE"}};
    return species.value(modelo.trimmed(), QStringLiteral("NF"));
}

QString FormatCFOP(const QString &code)
{
    const QString c = code.trimmed();
    if (c.size() < 2)
        return {};
    return c.left(1) + u'.' + c.mid(1);
}

Money AmountOf(const QString &text, int line, const QString &record, const QString &field)
{
    bool ok = !text.isEmpty() && IsAllDigits(text) && text.size() <= 16;
    const qint64 cents = ok ? text.toLongLong(&ok) : 0;
    if (!ok)
        throw SysError(QStringLiteral("Linha %1, registro %2, campo %3: valor \"%4\" inválido")
                           .arg(line).arg(record, field, text));
    return Money::fromScaled(cents, 2);
}

Money TransportRate(Money base, Money tax)
{
    if (base.isZero())
        return {};
    const Money percent = RoundValue(tax.mul(Money::fromInt(100)).div(base), 2);
    // Then to a whole rate, a half going to the even neighbour.
    qint64 whole = percent.raw() / Money::Scale;
    const qint64 rest = percent.raw() % Money::Scale;
    if (rest > Money::Scale / 2 || (rest == Money::Scale / 2 && whole % 2 != 0))
        ++whole;
    return Money::fromInt(whole);
}

} // namespace sintegra

using namespace sintegra;

namespace {

// One record made ready for booking: where it stands in the file, its party as written, and the
// line to post (kind, person, tax and flags are settled when it is booked).
struct ImportLine
{
    QString record;
    int lineNumber = 0;
    QString cnpj, uf, cfop;
    entry::PostingLine p;
};

qint64 numberOf(const QString &text, int line, const QString &record)
{
    bool ok = !text.isEmpty() && IsAllDigits(text);
    const qint64 n = ok ? text.toLongLong(&ok) : 0;
    if (!ok)
        throw SysError(QStringLiteral("Linha %1, registro %2, campo NUMERO: valor \"%3\" inválido")
                           .arg(line).arg(record, text));
    return n;
}

QDate dateOf(const TSintegraDatedRecord &r)
{
    QDate d;
    try {
        d = r.DataEmissao();
    } catch (const SintegraRecordError &e) {
        throw SysError(QStringLiteral("Linha %1, registro %2: %3").arg(r.LineNumber).arg(r.TypeName(), e.message()));
    }
    if (!d.isValid())
        throw SysError(QStringLiteral("Linha %1, registro %2, campo DATA: data em branco").arg(r.LineNumber).arg(r.TypeName()));
    return d;
}

// A field of cents of the record, by its name in the record's table.
Money amountOf(const TSintegraRecord &r, const char *field)
{
    const QString name = QString::fromLatin1(field);
    return AmountOf(r.Field(name), r.LineNumber, r.TypeName(), name);
}

// The ICMS amounts of an invoice (50) or a transport document (70).
void readIcmsAmounts(ImportLine &l, const TSintegraRecord &r)
{
    l.p.base = amountOf(r, "BASE_ICMS");
    l.p.valorImposto = l.p.icms = amountOf(r, "VALOR_ICMS");
    l.p.isentas = amountOf(r, "ISENTA");
    l.p.outras = amountOf(r, "OUTRAS");
}

// The line of a document record: its party, series, number and date as written (checked here).
ImportLine documentLine(const TSintegraDocumentRecord &r, const QString &especie)
{
    ImportLine l{r.TypeName(), r.LineNumber, r.CNPJ(), r.UF(), r.CFOP(), {}};
    l.p.especie = especie;
    l.p.serie = r.Serie();
    l.p.numero = numberOf(r.Numero(), r.LineNumber, r.TypeName());
    l.p.data = dateOf(r);
    return l;
}

} // namespace

struct SintegraImport::Pass
{
    SintegraImport &run;
    entry::PersonLookup persons;
    entry::DocumentPoster poster;
    int centroCusto = 0;

    void book(ImportLine l, int taxId)
    {
        ImportProblemList &problems = run.m_problems;
        const QString doc = QStringLiteral("nota %1 de %2 em %3 (linha %4)")
                                .arg(l.p.numero).arg(l.cnpj, l.p.data.toString(QStringLiteral("dd/MM/yyyy")))
                                .arg(l.lineNumber);
        const QChar digit = l.cfop.isEmpty() ? QChar(u' ') : l.cfop.at(0);
        const entry::DocumentKind *kind = nullptr;
        if (QStringLiteral("123").contains(digit)) {
            kind = &entry::DocumentKind::Purchase();
        } else if (QStringLiteral("567").contains(digit)) {
            kind = &entry::DocumentKind::Sale();
        } else {
            // Neither entry nor exit: the line is not booked, and the user is told so.
            problems.AddMessage(QStringLiteral("cfop:%1").arg(l.lineNumber),
                                QStringLiteral("Registro %1 da %2: CFOP %3 não é de entrada nem de saída; linha não importada")
                                    .arg(l.record, doc, l.cfop),
                                ImportProblemList::Warning);
            return;
        }
        entry::TaxFlags flags;
        MemoryDataSet *table = kind == &entry::DocumentKind::Purchase() ? run.m_fiscal.tbImposto_Entrada
                                                                         : run.m_fiscal.tbImposto_Saida;
        if (!entry::RegimeTaxFlags(*table, taxId, flags)) {
            problems.AddMessage(QString::number(taxId),
                                QStringLiteral("[%1]Código do imposto não existe! No regime Tributário").arg(taxId),
                                ImportProblemList::Error);
            return;
        }
        const QString uf = l.uf.trimmed().toUpper();
        int municipio = 0;
        if (uf == u"BA") {
            municipio = MunicipioBahia;
            if (!persons.MunicipalityExists(municipio)) {
                problems.AddMessage(QStringLiteral("UF:BA"),
                                    QStringLiteral("Município [%1] da UF [BA] não cadastrado !").arg(MunicipioBahia),
                                    ImportProblemList::Error);
                return;
            }
        } else {
            municipio = persons.MunicipalityOfUF(uf);
            if (municipio == 0) {
                problems.AddMessage(QStringLiteral("UF:%1").arg(uf),
                                    QStringLiteral("Nenhum município cadastrado para a UF [%1] !").arg(uf),
                                    ImportProblemList::Error);
                return;
            }
        }
        const entry::PartyNumber number = entry::PersonLookup::Classify(l.cnpj);
        if (number.kind == entry::PartyNumber::Zero || number.kind == entry::PartyNumber::Invalid) {
            problems.AddMessage(QStringLiteral("parte:%1").arg(l.lineNumber),
                                QStringLiteral("Registro %1 da %2: CNPJ/CPF da outra parte inválido !").arg(l.record, doc),
                                ImportProblemList::Error);
            return;
        }
        int pessoa = persons.Locate(number);
        if (pessoa == 0)
            pessoa = persons.Insert(number, municipio);
        else
            persons.Relocate(pessoa, municipio, uf);

        entry::PostingLine &p = l.p;
        p.kind = kind;
        p.pessoa = pessoa;
        p.cfop = FormatCFOP(l.cfop);
        p.imposto = taxId;
        p.centroCusto = centroCusto;
        p.aPrazo = run.aPrazo;
        p.flags = flags;
        switch (poster.Post(p)) {
        case entry::PostResult::AlreadyBooked:
            problems.AddMessage(QStringLiteral("lancada:%1:%2:%3:%4").arg(kind->name).arg(pessoa).arg(p.numero)
                                    .arg(p.data.toString(Qt::ISODate)),
                                QStringLiteral("Nota %1 de %2 em %3 já está lançada !")
                                    .arg(p.numero).arg(number.digits, p.data.toString(QStringLiteral("dd/MM/yyyy"))),
                                ImportProblemList::Error);
            return;
        case entry::PostResult::Created:
            ++run.DocumentsCreated;
            break;
        case entry::PostResult::AddedToDocument:
            break;
        }
        ++run.LinesBooked;
    }
};

SintegraImport::SintegraImport(TsysDataModules_Fiscal &fiscal, ImportProblemList &problems)
    : m_fiscal(fiscal), m_problems(problems)
{
}

SintegraImport::Outcome SintegraImport::Run(const QString &fileName)
{
    DocumentsCreated = 0;
    LinesBooked = 0;
    TLoadSintegra load;
    load.LoadFromFile(fileName);
    if (load.All().empty())
        return Outcome::NoRecords;

    db::Connection &conn = m_fiscal.connection();
    const bool started = !conn.inTransaction();
    if (!started) {
        // Inside the caller's transaction: the caller commits or rolls back, and tries again.
        try {
            book(load);
        } catch (...) {
            DocumentsCreated = LinesBooked = 0;
            throw;
        }
        if (m_problems.ErrorCount() == 0)
            return Outcome::Committed;
        DocumentsCreated = LinesBooked = 0;
        return Outcome::RolledBack;
    }
    // The whole file again after another user's conflicting transaction, from the problems the
    // list held before it.
    struct Refused {};
    const ImportProblemList before = m_problems;
    try {
        db::RunRetryingConflicts(conn, m_fiscal.WriteOptions(), [&] {
            m_problems = before;
            DocumentsCreated = LinesBooked = 0;
            book(load);
            if (m_problems.ErrorCount() != 0)
                throw Refused{};   // rolls the transaction back
        }, m_fiscal.Retry);
    } catch (const Refused &) {
        DocumentsCreated = LinesBooked = 0;
        return Outcome::RolledBack;
    } catch (...) {
        DocumentsCreated = LinesBooked = 0;
        throw;
    }
    return Outcome::Committed;
}

void SintegraImport::book(const TLoadSintegra &load)
{
    db::Connection &conn = m_fiscal.connection();
    // A file of another establishment is refused whole.
    const QString own = OnlyDigits(
        m_fiscal.Get_Filial(empresa, filial, referencia.isValid() ? referencia : QDate::currentDate(),
                            QStringLiteral("FL_CGC"), QString(), true)
            .toString());
    for (const auto &r : load.Registros10()) {
        try {
            r->DataInicial();
            r->DataFinal();
        } catch (const SintegraRecordError &e) {
            throw SysError(QStringLiteral("Linha %1, registro 10: %2").arg(r->LineNumber).arg(e.message()));
        }
        if (OnlyDigits(r->CNPJ()) != own) {
            m_problems.AddMessage(QStringLiteral("10:%1").arg(r->CNPJ()),
                                  QStringLiteral("O arquivo é de outro estabelecimento: CNPJ [%1] no registro 10 da linha %2, "
                                                 "o do estabelecimento é [%3] !")
                                      .arg(r->CNPJ()).arg(r->LineNumber).arg(own),
                                  ImportProblemList::Error);
            return;
        }
    }

    Pass pass{*this, entry::PersonLookup(conn, empresa, usuario, regimeNovos),
              entry::DocumentPoster(conn, empresa, filial, usuario)};
    {
        db::Statement q(conn, QStringLiteral("select first 1 id_custo from centro_custo where id_empresa = :e "
                                             "order by id_custo"));
        q.bind(QStringLiteral("e"), empresa);
        pass.centroCusto = entry::FirstInt(q);
    }

    int tax = m_fiscal.GetImpostoByTipo(QStringLiteral("02"));
    for (const auto &r : load.Registros50()) {
        ImportLine l = documentLine(*r, EspecieByModelo(r->Modelo()));
        readIcmsAmounts(l, *r);
        l.p.aliquota = amountOf(*r, "ALIQUOTA");
        pass.book(l, tax);
    }
    tax = m_fiscal.GetImpostoByTipo(QStringLiteral("03"));
    for (const auto &r : load.Registros51()) {
        ImportLine l = documentLine(*r, QStringLiteral("NF"));
        l.p.valorImposto = l.p.ipi = amountOf(*r, "VALOR_IPI");
        l.p.isentas = amountOf(*r, "ISENTA_IPI");
        l.p.outras = amountOf(*r, "OUTRAS_IPI");
        pass.book(l, tax);
    }
    tax = m_fiscal.GetImpostoByTipo(QStringLiteral("00"));
    for (const auto &r : load.Registros53()) {
        ImportLine l = documentLine(*r, EspecieByModelo(r->Modelo()));
        l.p.base = amountOf(*r, "BASE_ST");
        // The tax retained goes to the substitution total, as a typed document keeps it.
        l.p.valorImposto = l.p.subst = amountOf(*r, "ICMS_RETIDO");
        l.p.outras = amountOf(*r, "DESPESAS");
        pass.book(l, tax);
    }
    // Printer days and consumer notes are not booked, but a bad date or amount among them
    // still stops the run, as it would have stopped their booking.
    for (const auto &r : load.Registros60A()) {
        dateOf(*r);
        amountOf(*r, "VALOR");
    }
    for (const auto &r : load.Registros61()) {
        dateOf(*r);
        amountOf(*r, "ISENTA");
        amountOf(*r, "OUTRAS");
    }
    tax = m_fiscal.GetImpostoByTipo(QStringLiteral("02"));
    for (const auto &r : load.Registros70()) {
        ImportLine l = documentLine(*r, EspecieByModelo(r->Modelo()));
        readIcmsAmounts(l, *r);
        l.p.aliquota = TransportRate(l.p.base, l.p.valorImposto);
        pass.book(l, tax);
    }
    pass.poster.ResetTouchedMonths(m_fiscal);
}
