/*
 * Helpers for month-output tests that drive the real entry engine and the declaration writers
 * against a BooksTestDb. PostThroughEngine posts a purchase or a sale line by line and answers the
 * engine's prompts with a MonthPrompts object that is pointed at the current line. Other helpers
 * read results back: PrintedRows joins text runs into printed rows, SintegraLines and DmaLines
 * write a file in a temporary folder and split it into lines, and DmaBalances picks the money
 * fields out of record "15". The DMA path needs the accountant 7 row that SetUpDeclaringBranch
 * inserts.
 */
#include "tests/fiscal/reports/MonthOutputs.h"

#include "fiscal/declarations/DeclarationRecords.h"
#include "fiscal/declarations/DmaFile.h"
#include "fiscal/declarations/SintegraWriter.h"
#include "fiscal/entry/DocumentRecord.h"
#include "fiscal/entry/TaxLineRules.h"
#include "framework/dataset/AccessRights.h"
#include "framework/routines/Errors.h"
#include "framework/db/Statement.h"
#include "framework/routines/Cp1252.h"
#include "tests/support/MoneyText.h"
#include "tests/support/SourceTree.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace monthoutputs {

namespace {

// The engine's questions answered as the documents state them: the automatic calculation of an
// ST line takes the line's margin and own ICMS (a line without a margin keeps its typed tax).
struct MonthPrompts : entry::EntryPrompts
{
    // This is set to each line just before that line is entered, so SubstitutionCalc answers for
    // the right line.
    const EngineLine *line = nullptr;
    bool RedoCfop() override { return false; }
    bool FiscalDetail(const QString &, const QString &, int &) override { return true; }
    bool SubstitutionCalc(Substitution &s) override
    {
        // A line without a margin leaves the engine's proposal untouched, so any typed tax set
        // later stands.
        if (line && line->margin) {
            s.margin = M(line->margin);
            s.ownIcms = M(line->ownIcms);
            s.tax = entry::SubstitutionTax(s.base, s.margin, s.rate, s.ownIcms);
        }
        return true;
    }
    bool RedoInstallments() override { return false; }
    // Any error the engine reports fails the test with its message.
    void Error(const QString &message) override { ADD_FAILURE() << message.toStdString(); }
};

} // namespace

int PostThroughEngine(BooksTestDb &db, int filial, char kind, int number, const QDate &date, int person,
                      std::initializer_list<EngineLine> lines)
{
    // The working branch is switched to the requested one for the posting and put back once the
    // document is saved.
    const quint16 branch = db.ctl.Estabelecimento;
    db.ctl.Estabelecimento = quint16(filial);
    db.fiscal->RefreshBranchData(0);
    MonthPrompts prompts;
    FixedAccessRights rights{31};
    const entry::EntryData data{*db.fiscal, db.dm, db.ctl};
    entry::DocumentRecord r(kind == 'E' ? entry::DocumentKind::Purchase() : entry::DocumentKind::Sale(), data, prompts,
                            &rights);
    // Save retries no longer wait between attempts.
    r.saver->Retry.sleep = [](int) {};
    r.New();
    TSysTable &h = r.table;
    h.fieldByName(QStringLiteral("LA_ESPECIE")).setValue(QStringLiteral("NF"));
    h.fieldByName(QStringLiteral("LA_SERIE")).setValue(QStringLiteral("1"));
    h.fieldByName(QStringLiteral("ID_REPRESENTANTE")).setValue(person);
    // A purchase ('E') carries a single number with emission and entry dates. A sale carries an
    // initial and final number, both set to the same value, with an exit date. Both numbers are
    // offset by 1000.
    if (kind == 'E') {
        h.fieldByName(QStringLiteral("LA_NOTA_FISCAL")).setValue(1000 + number);
        h.fieldByName(QStringLiteral("LA_EMISSAO")).setValue(date);
        h.fieldByName(QStringLiteral("LA_ENTRADA")).setValue(date);
        h.fieldByName(QStringLiteral("LA_TIPO")).setValue(QStringLiteral("0"));
    } else {
        h.fieldByName(QStringLiteral("LA_NOTA_FISCAL_INICIAL")).setValue(1000 + number);
        h.fieldByName(QStringLiteral("LA_NOTA_FISCAL_FINAL")).setValue(1000 + number);
        h.fieldByName(QStringLiteral("LA_SAIDA")).setValue(date);
    }
    for (const EngineLine &l : lines) {
        prompts.line = &l;
        r.lines.append();
        r.lines.fieldByName(QStringLiteral("ID_IMPOSTO")).setValue(l.tax);
        r.lines.fieldByName(QStringLiteral("ID_CODIGO_FISCAL")).setValue(QString::fromLatin1(l.cfop));
        // Without a stated rate, the rate field keeps whatever the engine set.
        if (l.rate)
            r.lines.fieldByName(QStringLiteral("IT_ALIQUOTA")).setValue(QVariant::fromValue(M(l.rate)));
        r.lines.fieldByName(QStringLiteral("IT_VALOR_BASE")).setValue(QVariant::fromValue(M(l.base)));
        r.lines.fieldByName(QStringLiteral("IT_VALOR_ISENTAS")).setValue(QVariant::fromValue(M(l.isentas)));
        r.lines.fieldByName(QStringLiteral("IT_VALOR_OUTRAS")).setValue(QVariant::fromValue(M(l.outras)));
        // An ST line states its margin and the operation's own ICMS: the engine proposes its tax
        // from them.
        if (l.margin) {
            r.lines.fieldByName(QStringLiteral("IT_TVA")).setValue(QVariant::fromValue(M(l.margin)));
            r.lines.fieldByName(QStringLiteral("IT_VALOR_ICMS")).setValue(QVariant::fromValue(M(l.ownIcms)));
        }
        // Leaving the base column makes the engine recalculate the line. The typed tax is set
        // afterwards, so it overrides the engine's result.
        r.entry->ColumnLeft(QStringLiteral("IT_VALOR_BASE"));
        if (l.typedTax)
            r.lines.fieldByName(QStringLiteral("IT_VALOR_IMPOSTO")).setValue(QVariant::fromValue(M(l.typedTax)));
        r.lines.post();
    }
    try {
        // A SilentAbort from Save becomes a test failure listing the record's messages.
        r.Save();
    } catch (const SilentAbort &) {
        ADD_FAILURE() << r.Messages().join(QStringLiteral(" | ")).toStdString();
    }
    db.ctl.Estabelecimento = branch;
    // Returns the new entry's id as read from the header after the save.
    return r.table.fieldByName(QStringLiteral("ID_LANCAMENTO")).asInteger();
}

Money Br(const QString &text)
{
    const QString t = text.trimmed();
    // Blank or space-only text gives a zero amount; anything else is parsed in Brazilian format.
    return t.isEmpty() ? Money() : Money::parseBr(t);
}

// Runs are grouped by line and then by column in ordered maps, so each row joins its runs left to
// right and rows come out in line order. Pages follow one another in a single list, and a line
// with no runs gives no row.
QStringList PrintedRows(const std::vector<textprint::TextPage> &pages)
{
    QStringList rows;
    for (const textprint::TextPage &p : pages) {
        std::map<int, std::map<int, QString>> lines;
        for (const textprint::TextRun &r : p.runs)
            lines[r.line][r.column] += r.text;
        for (const auto &[line, runs] : lines) {
            QString text;
            for (const auto &[column, run] : runs)
                text += run;
            rows << text;
        }
    }
    return rows;
}

// The caller owns the returned database, which is set to company 1 in the given month of 2024.
BooksTestDb *OpenSampleMonth(int month)
{
    auto *db = new BooksTestDb(BooksTestDb::SampleRegime{});
    db->ctl.Reports = SourcePath("/reports/");
    db->ctl.Ano = 2024;
    db->ctl.Mes = month;
    db->ctl.Empresa = 1;
    return db;
}

void SetUpDeclaringBranch(BooksTestDb &db)
{
    db.exec("update filial set fl_cgc = '11444777000161', fl_inscricaoestadual = '12345678', "
            "fl_endereco = 'AVENIDA SETE', fl_bairro = 'CENTRO', fl_cep = '40060000', fl_tel = '7133334444', "
            "fl_exercicio_abertura = '2020-01-01' where id_empresa = 1 and id_filial = 1");
    db.exec("update representante set re_cgc = '11222333000181', re_inscricao_estadual = '1234567' where id_empresa = 1");
    // The accountant with id 7 is the one DmaLines names in the stored declaration.
    db.exec("insert into contador (id_contador, co_nome, id_municipio, co_crc, co_cpf, co_endereco, co_bairro, "
            "co_numero, co_telefone, co_cep) values (7, 'CONTADOR', 1, 'BA12345', '12345678909', 'RUA', 'BAIRRO', "
            "'1', '7133221100', '40020000')");
}

bool IsContributor(BooksTestDb &db, int person)
{
    // A person counts as a contributor only when the flag reads exactly "S".
    return db.scalar(QStringLiteral("select re_contribuinte from representante where id_empresa = 1 "
                                    "and id_representante = :p"),
                     {{QStringLiteral("p"), person}})
               .toString()
           == QLatin1String("S");
}

LineValue ValueAsStated(BooksTestDb &db, int tax, Money base, Money taxAmount, Money isentas, Money outras,
                        bool contributor)
{
    // The tax's type and its four flags for base, tax, exempt and other amounts decide how the
    // four amounts combine into the line's accounting value.
    db::Statement t(db.conn(), QStringLiteral("select im_tipo, im_base, im_imposto, im_isentas, im_outras from imposto "
                                              "where id_imposto = :t"));
    t.bind(QStringLiteral("t"), tax);
    t.open();
    t.next();
    LineValue v;
    v.type = t.value(0).toString().trimmed();
    v.contabil = entry::LineAccountingValue({base, taxAmount, isentas, outras},
                                            {t.value(1).toString(), t.value(2).toString(), t.value(3).toString(),
                                             t.value(4).toString()});
    v.counts = entry::CountsForPerson(v.type, contributor ? QStringLiteral("S") : QStringLiteral("N"));
    return v;
}

guides::GuideOptions MonthGuide(GuideRules::GuideType type, int tax, const QString &taxType, int year, int month,
                                const QDate &due)
{
    guides::GuideOptions o;
    o.typeChosen = true;
    o.type = type;
    o.taxId = tax;
    o.taxType = taxType;
    o.year = year;
    o.startMonth = o.finalMonth = month;
    // The period covers the whole month, for example 1 to 29 February 2024.
    o.perInicial = QDate(year, month, 1);
    o.perFinal = QDate(year, month, o.perInicial.daysInMonth());
    o.vencimento = due;
    o.periodo = QStringLiteral("1");
    o.periodKind = QLatin1Char('M');
    return o;
}

QStringList SintegraLines(BooksTestDb &db, int filial, const QDate &start, const QDate &end)
{
    // The temporary folder and the file inside it are removed when the function returns, after the
    // file has been read.
    QTemporaryDir dir;
    SintegraOptions o;
    o.empresa = 1;
    o.filial = filial;
    o.inicio = start;
    o.fim = end;
    o.fileName = dir.filePath(QStringLiteral("sintegra.txt"));
    SintegraWriter w(db.conn(), *db.fiscal);
    w.Warning = [](const QString &) {};
    const SintegraWriter::Result result = w.Write(o);
    EXPECT_EQ(result, SintegraWriter::Result::Done);
    QFile f(o.fileName);
    if (result != SintegraWriter::Result::Done || !f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no SINTEGRA file";
        return {};
    }
    // Splitting on CRLF keeps the empty string after the last line break, unlike DmaLines.
    return cp1252::decode(f.readAll()).split(QStringLiteral("\r\n"));
}

QStringList DmaLines(BooksTestDb &db, int year, int month)
{
    const QDate first(year, month, 1);
    TDMA node;
    node.IdIcms = db.icms;
    node.IdSubst = db.subst;
    node.Mes = month;
    // The declaration row is filled with defaults and the branch key, then stored, before the file
    // writer reads it.
    DeclarationRecord dma(DmaFields());
    ApplyDmaDefaults(dma, QDate(year, month, first.daysInMonth()));
    for (const auto &k : DmaKey(1, 1, first, QLatin1Char('1')))
        dma.SetValue(k.first, k.second);
    dma.SetValue(QStringLiteral("ID_CONTADOR"), 7);
    StoreDeclaration(db.dm, QStringLiteral("SP_DMA"), dma);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ADMA.TXT"));
    DmaFile(db.dm, *db.fiscal)
        .Write(node, year, LoadDeclarationBranches(*db.fiscal, nullptr, 1, 1, first), LoadAccountants(db.dm), path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no DMA file";
        return {};
    }
    return cp1252::decode(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QList<DmaBalance> DmaBalances(BooksTestDb &db, int year, int month)
{
    QList<DmaBalance> out;
    for (const QString &line : DmaLines(db, year, month)) {
        if (!line.startsWith(QLatin1String("15")))
            continue;
        // Positions are 1-based, and each field is 12 digits in cents: "000000012345" becomes
        // 123,45.
        auto field = [&](int start) { return Money::fromScaled(line.mid(start - 1, 12).toLongLong(), 2); };
        out.append({field(42), field(54), field(66)});
    }
    return out;
}

} // namespace monthoutputs
