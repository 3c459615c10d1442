#include "fiscal/declarations/SintegraImport.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "fiscal/core/datamodule/DocumentSpecies.h"
#include "framework/db/ConflictRetry.h"

#include "fiscal/common/ImportProblemList.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/declarations/SintegraImportSurvey.h"
#include "fiscal/declarations/SintegraReader.h"
#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/ImportedDocumentCheck.h"
#include "fiscal/entry/RegimeTaxes.h"
#include "fiscal/entry/TaxLineRules.h"
#include "fiscal/entry/PersonLookup.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/db/Connection.h"
#include "framework/db/DbError.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/TextRoutines.h"
#include "framework/routines/DisplayFormats.h"

#include <QDateTime>
#include <optional>

namespace sintegra {

QString EspecieByModelo(const QString &modelo)
{
    return fiscal::species::OfModel(modelo);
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
    std::optional<Money> total;   // the record's total value (records 50 and 70)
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
    l.total = amountOf(r, "VALOR_TOTAL");
}

// The line of a document record: its party, series, number and date as written (checked here).
ImportLine documentLine(const TSintegraDocumentRecord &r, const QString &especie)
{
    ImportLine l{r.TypeName(), r.LineNumber, r.CNPJ(), r.UF(), r.CFOP(), {}, {}};
    l.p.especie = especie;
    l.p.serie = r.Serie();
    l.p.numero = numberOf(r.Numero(), r.LineNumber, r.TypeName());
    l.p.data = dateOf(r);
    return l;
}

// The fields a document record cannot go without.
QStringList requiredFields(const QString &type)
{
    QStringList f{QStringLiteral("CNPJ"), QStringLiteral("DATA"), QStringLiteral("UF"), QStringLiteral("NUMERO"),
                  QStringLiteral("CFOP"), QStringLiteral("SITUACAO")};
    if (type != u"51")
        f << QStringLiteral("MODELO");
    return f;
}

} // namespace

struct SintegraImport::Pass
{
    SintegraImport &run;
    entry::PersonLookup persons;
    entry::DocumentPoster poster;
    int centroCusto = 0;
    int exterior = -1;   // the company's person abroad; -1 until looked up
    QString parameter;   // the branch's PAR_DIFERENCA_CONTABIL

    // A document this run created: its records' total values, and its first ICMS line, which
    // takes what no column holds.
    struct Doc
    {
        const entry::DocumentKind *kind = nullptr;
        int id = 0, pessoa = 0;
        Money stated;
        bool hasStated = false;
        bool hasFirst = false;
        QString firstCfop;
        Money firstRate;
        int firstTax = 0;
        QString label;
    };
    std::vector<Doc> docs;
    QHash<QPair<const void *, int>, size_t> docIndex;
    // The species of each note's record 50 (by party, series and number): a record 51 has no
    // model of its own and belongs to its note's document, whose identity the model is part of.
    QHash<QString, QString> noteSpecies;
    static QString noteKey(const ImportLine &l)
    {
        return l.cnpj + u'|' + fiscal::IdentityPart(l.p.serie) + u'|' + QString::number(l.p.numero);
    }

    ImportProblemList &problems() { return run.m_problems; }

    // The company's person abroad, registered when it has none.
    int exteriorPerson(int municipio)
    {
        if (exterior >= 0)
            return exterior;
        db::Statement q(run.m_fiscal.connection(), QStringLiteral(
            "select min(r.id_representante + 0) from representante r join municipio m on m.id_municipio = r.id_municipio "
            "where r.id_empresa = :e and m.id_uf = 'EX' and coalesce(trim(r.re_cgc), '') in ('', '00000000000000') "
            "and coalesce(trim(r.re_cpf), '') in ('', '00000000000')"));
        q.bind(QStringLiteral("e"), run.empresa);
        exterior = entry::FirstInt(q);
        if (exterior == 0) {
            entry::PersonDetails d;
            d.razaoSocial = QStringLiteral("EXTERIOR");
            d.municipio = municipio;
            exterior = persons.Insert(entry::PartyNumber{entry::PartyNumber::Zero, QString()}, d, u'N');
        }
        return exterior;
    }

    // The municipality of parties abroad. A new database holds the country's municipalities
    // only: the first party abroad registers one for the pseudo-state "EX" (IBGE's code for
    // abroad, 9999999, as the NF-e writes it).
    int abroadMunicipality()
    {
        return db::callProcedure(run.m_fiscal.connection(), "SP_INSERT_MUNICIPIO",
                                 {{"PID_MUNICIPIO", 0}, {"PMU_DESCRICAO", "EXTERIOR"}, {"PID_UF", "EX"},
                                  {"PMU_CODIGO_IBGE", 9999999}, {"PID_USUARIO", run.usuario},
                                  {"PDT_UPDATE", QDateTime::currentDateTime()}})
            .value("RID_MUNICIPIO")
            .toInt32();
    }

    // The taxes of the passes: ICMS of records 50 and 70, IPI of 51, substitution of 53.
    int icms = 0, ipi = 0, subst = 0;
    const sintegra::FileSurvey *survey = nullptr;

    void error(const QString &key, const QString &text) { problems().AddMessage(key, text, ImportProblemList::Error); }

    // One line of the file, read for booking; the lines the survey judged whole are passed over.
    void take(const TLoadSintegra::Line &line)
    {
        const TSintegraRecord *r = line.record;
        if (!r || line.text.trimmed().isEmpty())
            return;
        const QString type = r->TypeName();
        try {
            if (type == u"60A" || type == u"61")
                checkUnbooked(*r);
            else if (type == u"50" || type == u"51" || type == u"53" || type == u"70")
                takeDocument(static_cast<const TSintegraDocumentRecord &>(*r), line.text);
        } catch (const db::DbError &e) {
            // Another user's hold on the month goes to the retry of the whole run; any other
            // refusal of the database is this line's problem, told in our words.
            if (e.isRetryable())
                throw;
            error(QStringLiteral("db:%1").arg(line.number),
                  entry::RefusalText(QStringLiteral("Linha %1").arg(line.number), e));
        } catch (const SysError &e) {
            if (e.message() == QLatin1String("Operação cancelada pelo usuário !!!"))
                throw;
            // A date or an amount that does not convert: the line's problem.
            error(QStringLiteral("valor:%1").arg(line.number), e.message());
        }
    }

    // Printer days and consumer notes are not booked, but a bad date or amount among them still
    // is a broken file.
    void checkUnbooked(const TSintegraRecord &r)
    {
        dateOf(static_cast<const TSintegraDatedRecord &>(r));
        if (r.TypeName() == u"60A") {
            amountOf(r, "VALOR");
        } else {
            amountOf(r, "ISENTA");
            amountOf(r, "OUTRAS");
        }
    }

    // A voided or cancelled document is no document of the books: passed over and listed, with
    // whatever its other fields hold (a voided number often has them blank).
    void listVoided(const TSintegraDocumentRecord &d, const QString &voided)
    {
        QString number = d.Numero();
        while (number.size() > 1 && number.startsWith(u'0'))
            number.remove(0, 1);
        QString date;
        try {
            date = display::dateText(d.DataEmissao());
        } catch (const SysError &) {
        }
        if (date.isEmpty())
            date = d.Field(QStringLiteral("DATA")).isEmpty() ? QStringLiteral("data em branco") : d.Field(QStringLiteral("DATA"));
        problems().AddMessage(QStringLiteral("cancelada:%1:%2:%3").arg(d.CNPJ(), number, date),
                              QStringLiteral("Nota %1 de %2 em %3 (linha %4) %5 (situação %6): não foi lançada")
                                  .arg(number.isEmpty() ? QStringLiteral("sem número") : number,
                                       d.CNPJ().isEmpty() ? QStringLiteral("CNPJ em branco") : d.CNPJ(), date)
                                  .arg(d.LineNumber)
                                  .arg(voided, d.Field(QStringLiteral("SITUACAO"))),
                              ImportProblemList::Warning);
    }

    // The line to book of a document record, and the tax of its pass.
    ImportLine lineOf(const TSintegraDocumentRecord &d, int &tax)
    {
        const QString type = d.TypeName();
        ImportLine l;
        tax = icms;
        if (type == u"50") {
            const auto &r50 = static_cast<const TSintegraReg50 &>(d);
            l = documentLine(r50, EspecieByModelo(r50.Modelo()));
            readIcmsAmounts(l, r50);
            l.p.aliquota = amountOf(r50, "ALIQUOTA");
        } else if (type == u"51") {
            l = documentLine(d, QStringLiteral("NF"));
            l.p.valorImposto = l.p.ipi = amountOf(d, "VALOR_IPI");
            l.p.isentas = amountOf(d, "ISENTA_IPI");
            l.p.outras = amountOf(d, "OUTRAS_IPI");
            tax = ipi;
        } else if (type == u"53") {
            const auto &r53 = static_cast<const TSintegraReg53 &>(d);
            l = documentLine(r53, EspecieByModelo(r53.Modelo()));
            l.p.base = amountOf(r53, "BASE_ST");
            // The tax retained goes to the substitution total, as a typed document keeps it.
            l.p.valorImposto = l.p.subst = amountOf(r53, "ICMS_RETIDO");
            l.p.outras = amountOf(r53, "DESPESAS");
            tax = subst;
        } else {
            const auto &r70 = static_cast<const TSintegraReg70 &>(d);
            l = documentLine(r70, EspecieByModelo(r70.Modelo()));
            readIcmsAmounts(l, r70);
            l.p.aliquota = TransportRate(l.p.base, l.p.valorImposto);
        }
        return l;
    }

    void takeDocument(const TSintegraDocumentRecord &d, const QString &text)
    {
        const QString type = d.TypeName();
        const QString voided = sintegra::VoidedSituation(d.Field(QStringLiteral("SITUACAO")));
        if (!voided.isEmpty()) {
            listVoided(d, voided);
            return;
        }
        for (const QString &field : requiredFields(type))
            if (d.Field(field).isEmpty()) {
                error(QStringLiteral("branco:%1:%2").arg(d.LineNumber).arg(field),
                      QStringLiteral("Linha %1, registro %2: campo %3 em branco").arg(d.LineNumber).arg(type, field));
                return;
            }
        const QStringList notDigits = sintegra::NonDigitFields(d, text);
        for (const QString &field : notDigits)
            error(QStringLiteral("numerico:%1:%2").arg(d.LineNumber).arg(field),
                  QStringLiteral("Linha %1, registro %2: campo numérico %3 com brancos ou letras (\"%4\")")
                      .arg(d.LineNumber).arg(type, field,
                                             text.mid(d.Layout().field(field)->start - 1, d.Layout().field(field)->width)));
        if (!notDigits.isEmpty())
            return;
        int tax = 0;
        ImportLine l = lineOf(d, tax);
        if (type == u"50")
            noteSpecies.insert(noteKey(l), l.p.especie);
        else if (type == u"51")
            l.p.especie = noteSpecies.value(noteKey(l), l.p.especie);
        // Records 51 and 53 of a note are dated as its record 50: one note, one document.
        const QDate noteDate = survey ? survey->NoteDate(d) : QDate();
        if (noteDate.isValid() && noteDate != l.p.data) {
            problems().AddMessage(QStringLiteral("data:%1").arg(d.LineNumber),
                                  QStringLiteral("Linha %1, registro %2: data %3 diferente da data da nota (%4); "
                                                 "lançado na nota de %4.")
                                      .arg(d.LineNumber)
                                      .arg(type, display::dateText(l.p.data),
                                           display::dateText(noteDate)),
                                  ImportProblemList::Warning);
            l.p.data = noteDate;
        }
        book(l, tax);
    }

    void book(ImportLine l, int taxId)
    {
        const QString doc = QStringLiteral("nota %1 de %2 em %3 (linha %4)")
                                .arg(l.p.numero).arg(l.cnpj, display::dateText(l.p.data))
                                .arg(l.lineNumber);
        const QChar digit = l.cfop.isEmpty() ? QChar(u' ') : l.cfop.at(0);
        const entry::DocumentKind *kind = nullptr;
        if (QStringLiteral("123").contains(digit)) {
            kind = &entry::DocumentKind::Purchase();
        } else if (QStringLiteral("567").contains(digit)) {
            kind = &entry::DocumentKind::Sale();
        } else {
            // Neither entry nor exit: the line is not booked, and the user is told so.
            problems().AddMessage(QStringLiteral("cfop:%1").arg(l.lineNumber),
                                  QStringLiteral("Registro %1 da %2: CFOP %3 não é de entrada nem de saída; linha não importada")
                                      .arg(l.record, doc, l.cfop),
                                  ImportProblemList::Warning);
            return;
        }
        entry::TaxFlags flags;
        MemoryDataSet *table = kind == &entry::DocumentKind::Purchase() ? run.m_fiscal.tbImposto_Entrada
                                                                         : run.m_fiscal.tbImposto_Saida;
        if (!entry::RegimeTaxFlags(*table, taxId, flags)) {
            problems().AddMessage(QString::number(taxId),
                                  QStringLiteral("[%1]Código do imposto não existe! No regime Tributário").arg(taxId),
                                  ImportProblemList::Error);
            return;
        }
        const QString uf = l.uf.trimmed().toUpper();
        int municipio = 0;
        if (uf == u"BA") {
            municipio = MunicipioBahia;
            if (!persons.MunicipalityExists(municipio)) {
                problems().AddMessage(QStringLiteral("UF:BA"),
                                      QStringLiteral("Município [%1] da UF [BA] não cadastrado !").arg(MunicipioBahia),
                                      ImportProblemList::Error);
                return;
            }
        } else {
            municipio = persons.MunicipalityOfUF(uf);
            if (municipio == 0 && uf == u"EX")
                municipio = abroadMunicipality();
            if (municipio == 0) {
                problems().AddMessage(QStringLiteral("UF:%1").arg(uf),
                                      QStringLiteral("Nenhum município cadastrado para a UF [%1] !").arg(uf),
                                      ImportProblemList::Error);
                return;
            }
        }
        const entry::PartyNumber number = entry::PersonLookup::Classify(l.cnpj);
        int pessoa = 0;
        if (number.kind == entry::PartyNumber::Zero && uf == u"EX") {
            // A party abroad has no CNPJ: the file (this system's writer too) puts zeros.
            pessoa = exteriorPerson(municipio);
        } else if (number.kind == entry::PartyNumber::Zero || number.kind == entry::PartyNumber::Invalid) {
            problems().AddMessage(QStringLiteral("parte:%1").arg(l.lineNumber),
                                  QStringLiteral("Registro %1 da %2: CNPJ/CPF da outra parte inválido !").arg(l.record, doc),
                                  ImportProblemList::Error);
            return;
        } else {
            pessoa = persons.Locate(number);
            if (pessoa == 0)
                pessoa = persons.Insert(number, municipio);
            else
                persons.Relocate(pessoa, municipio, uf);
        }

        entry::PostingLine &p = l.p;
        p.kind = kind;
        p.pessoa = pessoa;
        p.cfop = FormatCFOP(l.cfop);
        p.imposto = taxId;
        p.centroCusto = centroCusto;
        p.aPrazo = run.aPrazo;
        p.flags = flags;
        switch (poster.Post(p)) {
        case entry::PostResult::AlreadyBooked: {
            // The note is its party's, species', series' and number's: the books hold it already,
            // from another file or typed.
            const fiscal::DocumentIdentity id{pessoa, p.especie, p.serie, p.numero, QString()};
            problems().AddMessage(QStringLiteral("lancada:%1:%2:%3:%4:%5").arg(kind->name).arg(pessoa).arg(p.numero)
                                      .arg(fiscal::IdentityPart(p.especie), fiscal::IdentityPart(p.serie)),
                                  fiscal::AlreadyBookedText(id, poster.BookedText(*kind, poster.LastDocument()),
                                                            QStringLiteral("Linha %1 (%2 de %3)")
                                                                .arg(l.lineNumber)
                                                                .arg(l.record, number.digits.isEmpty() ? l.cnpj
                                                                                                       : number.digits)),
                                  ImportProblemList::Error);
            return;
        }
        case entry::PostResult::Created:
            ++run.DocumentsCreated;
            break;
        case entry::PostResult::AddedToDocument:
            break;
        }
        ++run.LinesBooked;
        const auto key = qMakePair(static_cast<const void *>(kind), poster.LastDocument());
        auto it = docIndex.find(key);
        if (it == docIndex.end()) {
            Doc d;
            d.kind = kind;
            d.id = poster.LastDocument();
            d.pessoa = pessoa;
            d.label = QStringLiteral("Nota %1 de %2 em %3").arg(p.numero).arg(l.cnpj, display::dateText(p.data));
            docs.push_back(d);
            it = docIndex.insert(key, docs.size() - 1);
        }
        Doc &d = docs[it.value()];
        if (l.total) {
            d.stated += *l.total;
            d.hasStated = true;
            if (!d.hasFirst) {
                d.hasFirst = true;
                d.firstCfop = p.cfop;
                d.firstRate = p.aliquota;
                d.firstTax = taxId;
            }
        }
    }

    // Each document's value is its records' total values; the lines are made to add up to it
    // (what no column holds is another amount of the first ICMS line) and checked under the
    // branch's rule. A document that cannot is an error of the run.
    void settle()
    {
        db::Connection &conn = run.m_fiscal.connection();
        for (const Doc &d : docs) {
            const entry::DocumentKind &kind = *d.kind;
            MemoryDataSet *table = &kind == &entry::DocumentKind::Purchase() ? run.m_fiscal.tbImposto_Entrada
                                                                              : run.m_fiscal.tbImposto_Saida;
            const RegimeTaxes taxes = RegimeTaxesOf(*table);
            struct Row { int imposto; QString cfop; Money aliquota; };
            QVector<Row> rows;
            QVector<entry::CheckedLine> lines;
            db::Statement q(conn, QStringLiteral("select id_imposto, id_codigo_fiscal, it_aliquota, it_valor_base, "
                                                 "it_valor_imposto, it_valor_isentas, it_valor_outras from %1 "
                                                 "where id_empresa = :e and id_filial = :f and id_lancamento = :l")
                                      .arg(kind.lineTable));
            q.bind(QStringLiteral("e"), run.empresa);
            q.bind(QStringLiteral("f"), run.filial);
            q.bind(QStringLiteral("l"), d.id);
            for (q.open(); q.next();) {
                Row r{int(q.value(0).toInt()), q.value(1).toString().trimmed(), q.value(2).toMoney()};
                entry::CheckedLine l{taxes.value(r.imposto), q.value(3).toMoney(), q.value(4).toMoney(),
                                      q.value(5).toMoney(), q.value(6).toMoney(), Money(), r.cfop};
                // The first ICMS line of the file first: the rule's line.
                const bool first = d.hasFirst && r.imposto == d.firstTax && r.cfop == d.firstCfop && r.aliquota == d.firstRate;
                rows.insert(first ? 0 : rows.size(), r);
                lines.insert(first ? 0 : lines.size(), l);
            }
            q.close();
            db::Statement c(conn, QStringLiteral("select re_contribuinte from representante where id_empresa = :e "
                                                 "and id_representante = :p"));
            c.bind(QStringLiteral("e"), run.empresa);
            c.bind(QStringLiteral("p"), d.pessoa);
            QString contribuinte;
            c.open();
            if (c.next())
                contribuinte = c.value(0).toString().trimmed();
            c.close();

            Money outrasBefore;
            for (const entry::CheckedLine &l : lines)
                outrasBefore += l.outras;
            const Money given = entry::ImportedLinesValue(lines, contribuinte);
            Money stated = given;
            if (d.hasStated) {
                stated = d.stated;
                // The record's total holds the invoice's IPI, substitution, freight and charges
                // beyond its base and columns: the rest of it is another amount.
                if (stated > given && !lines.isEmpty() && lines.first().tax.type.trimmed() == entry::taxtype::Icms)
                    lines.first().outras += stated - given;
            }
            // The branch's parameter names entries "E" and exits "S".
            const entry::SettleResult r = entry::CheckHeaderAgainstLines(
                lines, {entry::HeaderCheck::Value::Stated, stated, parameter,
                        &kind == &entry::DocumentKind::Purchase() ? QStringLiteral("E") : QStringLiteral("S"),
                        entry::taxtype::Icms, contribuinte});
            if (!r.ok) {
                problems().AddMessage(QStringLiteral("valor:%1:%2").arg(kind.name).arg(d.id),
                                      d.label + QStringLiteral(": ") + r.message, ImportProblemList::Error);
                continue;
            }
            // The settled lines and header go through the poster, as every value of the books.
            const entry::Book book = entry::BookOf(kind);
            Money outrasAfter;
            for (int i = 0; i < lines.size(); ++i) {
                outrasAfter += lines[i].outras;
                poster.SetLineValues(book, d.id, rows[i].imposto, rows[i].cfop, rows[i].aliquota,
                                     {{"IT_VALOR_OUTRAS", lines[i].outras}, {"IT_VALOR_CONTABIL", lines[i].contabil}});
            }
            poster.UpdateHeader(book, d.id,
                                {{"LA_VALOR_CONTABIL", stated.inCents()}, {"LA_TOT_OUTRO", outrasAfter - outrasBefore, true}});
        }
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
    db::Connection &conn = m_fiscal.connection();
    auto nothing = [this] { DocumentsCreated = LinesBooked = 0; };
    try {
        if (conn.inTransaction()) {
            // Inside the caller's transaction: the caller commits or rolls back, and tries again.
            const Outcome o = runOnce(fileName);
            if (o != Outcome::Committed)
                nothing();
            return o;
        }
        // The whole file again after another user's conflicting transaction, from the problems
        // the list held before it.
        struct Refused { Outcome outcome; };
        const ImportProblemList before = m_problems;
        try {
            db::RunRetryingConflicts(conn, m_fiscal.WriteOptions(), [&] {
                m_problems = before;
                DocumentsCreated = LinesBooked = 0;
                const Outcome o = runOnce(fileName);
                if (o != Outcome::Committed)
                    throw Refused{o};   // rolls the transaction back
            }, m_fiscal.Retry);
        } catch (const Refused &r) {
            nothing();
            return r.outcome;
        }
    } catch (const db::ConflictGiveUp &) {
        nothing();
        throw;
    } catch (const db::DbError &e) {
        nothing();
        throw SysError(entry::RefusalText(QString(), e));
    } catch (...) {
        nothing();
        throw;
    }
    return Outcome::Committed;
}

// The branch's CNPJ in the month of the file.
QString SintegraImport::ownCnpj() const
{
    return OnlyDigits(m_fiscal.Get_Filial(empresa, filial, referencia.isValid() ? referencia : QDate::currentDate(),
                                          QStringLiteral("FL_CGC"), QString(), true)
                          .toString());
}

// Reads the file through, telling the progress: the survey is the first half of the work, the
// booking the second.
void SintegraImport::readFile(const QString &fileName, int half, const std::function<void(const TLoadSintegra::Line &)> &take)
{
    TLoadSintegra::ReadEach(fileName, [&](const TLoadSintegra::Line &line) {
        if (progress && line.number % 100 == 0 && !progress(half * line.size + line.bytesRead, 2 * line.size))
            throw SysError(QStringLiteral("Operação cancelada pelo usuário !!!"));
        take(line);
        return true;
    });
}

SintegraImport::Outcome SintegraImport::runOnce(const QString &fileName)
{
    sintegra::FileSurvey survey(ownCnpj(), m_problems);
    readFile(fileName, 0, [&](const TLoadSintegra::Line &line) { survey.Take(line); });
    survey.Finish();
    if (!survey.AnyRecord())
        return Outcome::NoRecords;
    if (survey.Refused())
        return Outcome::RolledBack;

    Pass pass{*this, entry::PersonLookup(m_fiscal.connection(), empresa, usuario, regimeNovos),
              entry::DocumentPoster(m_fiscal.connection(), empresa, filial, usuario)};
    preparePass(pass);
    pass.survey = &survey;
    readFile(fileName, 1, [&](const TLoadSintegra::Line &line) { pass.take(line); });
    if (m_problems.ErrorCount() == 0) {
        pass.settle();
        pass.poster.ResetTouchedMonths(m_fiscal);
    }
    return m_problems.ErrorCount() == 0 ? Outcome::Committed : Outcome::RolledBack;
}

// What every line of the booking needs: the taxes of the passes, the company's cost centre and
// the branch's rule on the accounting value.
void SintegraImport::preparePass(Pass &pass)
{
    pass.icms = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Icms);
    pass.ipi = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Ipi);
    pass.subst = m_fiscal.GetImpostoByTipo(fiscal::taxtype::Subst);
    db::Statement q(m_fiscal.connection(), QStringLiteral("select min(id_custo + 0) from centro_custo where id_empresa = :e"));
    q.bind(QStringLiteral("e"), empresa);
    pass.centroCusto = entry::FirstInt(q);
    pass.parameter = m_fiscal.Get_ParametroFilial(empresa, filial, QStringLiteral("PAR_DIFERENCA_CONTABIL"), QStringLiteral("N"))
                         .toString();
}
