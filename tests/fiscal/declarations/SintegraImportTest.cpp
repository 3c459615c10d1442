// The SINTEGRA import into a fresh database: parties, documents, tax lines and totals, the
// transaction of the run, and the problems it lists.

#include "database/CompanyDefaults.h"
#include "database/MenuAccessIds.h"
#include "fiscal/common/ImportProblemDialog.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/common/ImportProblemList.h"
#include "fiscal/declarations/SintegraImport.h"
#include "fiscal/declarations/SintegraImportDialog.h"
#include "fiscal/declarations/SintegraLayouts.h"
#include "fiscal/declarations/SintegraReader.h"
#include "framework/routines/Cp1252.h"
#include "tests/fiscal/declarations/SintegraFixture.h"
#include "framework/setup/DatabaseSetup.h"
#include "tests/support/BookedRows.h"
#include "tests/support/TestPaths.h"
#include "fiscal/entry/DocumentKind.h"
#include "fiscal/entry/DocumentPoster.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>

using fixedwidth::Record;

namespace {

// A record built through its table: the file is what a taxpayer's program would write.
QString rec(const fixedwidth::RecordLayout &layout, std::initializer_list<std::pair<QString, fixedwidth::Value>> values)
{
    // Fields are given by the names the layout knows, and the layout alone decides their columns,
    // widths and padding, so no helper here counts columns when it builds a record.
    return layout.write(Record(values));
}

// Record 10 for the given CNPJ, with a March 2024 period and purpose "1". Passing BranchCnpj makes
// the file the branch's own. Passing another CNPJ, such as kCarrier, makes the import refuse it as
// another establishment's file.
QString r10(const QString &cnpj)
{
    return rec(sintegra::Layout10(), {{"TIPO", "10"}, {"CNPJ", cnpj}, {"IE", "12345663"}, {"RAZAO_SOCIAL", "EMPRESA UM"},
                                      {"UF", "BA"}, {"DATA_INICIAL", QDate(2024, 3, 1)}, {"DATA_FINAL", QDate(2024, 3, 31)},
                                      {"CONVENIO", "3"}, {"NATUREZA", "3"}, {"FINALIDADE", "1"}});
}

// Record 11 holds no data the tests check, but it must be present: the "no record 11" case shows
// that a file without it is rolled back.
QString r11()
{
    return rec(sintegra::Layout11(), {{"TIPO", "11"}, {"LOGRADOURO", "AVENIDA SETE DE SETEMBRO"}, {"NUMERO", qint64(1000)},
                                      {"BAIRRO", "CENTRO"}, {"CEP", "40060000"}, {"CONTATO", "MARIA"},
                                      {"TELEFONE", "7133334444"}});
}

// Record 90 of the lines: a pair of type and count per type after 10 and 11, then "99" and all.
QString r90(const QStringList &lines)
{
    // The QMap keeps types in ascending key order, so the pairs come out sorted whatever order the
    // lines are in.
    QMap<QString, int> byType;
    // Records 10 and 11 get no pair of their own. They are still counted in the "99" grand total
    // below.
    for (const QString &l : lines)
        if (l.left(2) != u"10" && l.left(2) != u"11")
            ++byType[l.left(2)];
    QString pairs;
    for (auto it = byType.cbegin(); it != byType.cend(); ++it)
        pairs += it.key() + QStringLiteral("%1").arg(it.value(), 8, 10, QLatin1Char('0'));
    // The grand total is lines.size() + 1 because the record 90 being built counts itself. Four
    // lines give "9900000005".
    pairs += QStringLiteral("99%1").arg(lines.size() + 1, 8, 10, QLatin1Char('0'));
    // The first pair goes into TIPO_TOTALIZADO and TOTAL, and every later pair, "99" included,
    // goes into DEMAIS_TOTAIS. With only records 10 and 11 the map is empty, and the first pair is
    // the "99" total itself. The CNPJ and IE are the ones r10Of writes, so record 90 agrees with
    // record 10.
    return rec(sintegra::Layout90(), {{"TIPO", "90"}, {"CNPJ", "11444777000161"}, {"IE", "12345663"},
                                      {"TIPO_TOTALIZADO", pairs.left(2)}, {"TOTAL", pairs.mid(2, 8)},
                                      {"DEMAIS_TOTAIS", pairs.mid(10)}, {"NUMERO_REGISTROS_90", "1"}});
}

// The lines as a whole file: record 11 after record 10 and record 90 at the end.
QStringList complete(QStringList lines)
{
    // Record 11 goes right after a leading record 10. If the list is empty or starts with
    // something else, it goes first. That is how the "no record 10" case still gets a record 11.
    lines.insert(lines.isEmpty() || !lines.first().startsWith(QStringLiteral("10")) ? 0 : 1, r11());
    // Record 90 is counted after record 11 is inserted, so the "99" total includes it.
    lines.append(r90(lines));
    return lines;
}

// VALOR_TOTAL is derived as base + exempt + other. For month()'s first line this is 100 + 0 + 3 =
// 103, the item value the first test expects at 17%. The date defaults to 5 March 2024 and the
// model to "01".
QString r50(const QString &cnpj, const QString &uf, qint64 numero, const QString &cfop, const char *rate,
            const char *base, const char *tax, const char *exempt = "0", const char *other = "0",
            const QDate &date = QDate(2024, 3, 5), const QString &modelo = "01")
{
    return rec(sintegra::Layout50(),
               {{"TIPO", "50"}, {"CNPJ", cnpj}, {"IE", "ISENTO"}, {"DATA", date}, {"UF", uf}, {"MODELO", modelo},
                {"SERIE", "1"}, {"NUMERO", numero}, {"CFOP", cfop}, {"EMITENTE", "T"},
                {"VALOR_TOTAL", M(base) + M(exempt) + M(other)}, {"BASE_ICMS", M(base)}, {"VALOR_ICMS", M(tax)},
                {"ISENTA", M(exempt)}, {"OUTRAS", M(other)}, {"ALIQUOTA", M(rate)}, {"SITUACAO", "N"}});
}

// The IPI record of a note; it carries the note's key (party, number, date) but no model or total.
QString r51(const QString &cnpj, const QString &uf, qint64 numero, const QString &cfop, const char *ipi)
{
    return rec(sintegra::Layout51(), {{"TIPO", "51"}, {"CNPJ", cnpj}, {"IE", "ISENTO"}, {"DATA", QDate(2024, 3, 5)},
                                      {"UF", uf}, {"SERIE", "1"}, {"NUMERO", numero}, {"CFOP", cfop},
                                      {"VALOR_IPI", M(ipi)}, {"SITUACAO", "N"}});
}

// The substitution record: its base and retained ICMS end up in the note's substitution total, not
// in its value.
QString r53(const QString &cnpj, const QString &uf, qint64 numero, const QString &cfop, const char *base, const char *tax)
{
    return rec(sintegra::Layout53(), {{"TIPO", "53"}, {"CNPJ", cnpj}, {"IE", "ISENTO"}, {"DATA", QDate(2024, 3, 5)},
                                      {"UF", uf}, {"MODELO", "01"}, {"SERIE", "1"}, {"NUMERO", numero}, {"CFOP", cfop},
                                      {"EMITENTE", "T"}, {"BASE_ST", M(base)}, {"ICMS_RETIDO", M(tax)}, {"SITUACAO", "N"}});
}

// A transport record with model "08" and CFOP 1352, dated 8 March in SP. Its total equals its
// base, and its rate comes from tax over base, as TransportRate is tested below.
QString r70(const QString &cnpj, qint64 numero, const char *base, const char *tax)
{
    return rec(sintegra::Layout70(), {{"TIPO", "70"}, {"CNPJ", cnpj}, {"IE", "ISENTO"}, {"DATA", QDate(2024, 3, 8)},
                                      {"UF", "SP"}, {"MODELO", "08"}, {"SERIE", "1"}, {"NUMERO", numero},
                                      {"CFOP", "1352"}, {"VALOR_TOTAL", M(base)}, {"BASE_ICMS", M(base)},
                                      {"VALOR_ICMS", M(tax)}, {"FRETE", "1"}, {"SITUACAO", "N"}});
}

// In month(), neither this record nor record 61 produces a document or a listed problem. The run
// there books five documents and warns once.
QString r60A()
{
    return rec(sintegra::Layout60A(), {{"TIPO", "60"}, {"SUBTIPO", "A"}, {"DATA", QDate(2024, 3, 6)}, {"SERIE", "ABC"},
                                       {"SITUACAO", "1700"}, {"VALOR", M("10")}});
}

QString r61()
{
    return rec(sintegra::Layout61(), {{"TIPO", "61"}, {"DATA", QDate(2024, 3, 6)}, {"MODELO", "02"}, {"SERIE", "D"},
                                      {"NUMERO_INICIAL", qint64(1)}, {"NUMERO_FINAL", qint64(2)}});
}

const QString kSupplier = QStringLiteral("11222333000181");   // known, in SP
// Padded to the field's 14 digits. The import keeps the last 11 as RE_CPF and stores no CGC for
// it.
const QString kCpf = QStringLiteral("00012345678909");        // a CPF
const QString kZeroCnpj = QStringLiteral("00000000000191");   // a CNPJ whose last 11 digits pass as a CPF too
const QString kCarrier = QStringLiteral("33000167000101");    // known, stored in AM

} // namespace

// Fixture on top of SintegraTest that makes a branch 2 beside branch 1. It registers supplier 1 in
// municipality 2, a carrier as person 2, and cost centre 4. It also books a branch-2 document that
// shares note 45's key, so imports into branch 1 can be checked against it.
class SintegraImportTest : public SintegraTest
{
protected:
    void SetUp() override
    {
        SintegraTest::SetUp();
        // Gives the Bahia municipality the fiscal code expects a UF of BA. The file's own parties
        // in BA are placed there.
        testrows::PutMunicipio(conn(), {{"PID_MUNICIPIO", sintegra::MunicipioBahia}, {"PMU_DESCRICAO", "BAHIA"},
                                     {"PID_UF", "BA"}});
        // The second branch exists only to hold a document with the same key as an imported one,
        // which must stay untouched.
        addBranch(1, 2, QStringLiteral("FILIAL"), {{"PID_REGIME", regime}, {"PID_MUNICIPIO", 1}});
        // The supplier is registered as a non-contributor with its own name and address. The first
        // test expects all of these kept after the file mentions the same CNPJ.
        call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", 1}, {"PID_MUNICIPIO", 2},
                                         {"PID_REGIME", regime}, {"PRE_RAZAO_SOCIAL", "FORNECEDOR PAULISTA"},
                                         {"PRE_CGC", kSupplier}, {"PRE_ENDERECO", "RUA A"}, {"PRE_BAIRRO", "SE"},
                                         {"PRE_TIPO", "1"}, {"PRE_CONTRIBUINTE", "N"}});
        person(2, 3, kCarrier, "", "");
        // The persons above took their ids by hand; new ones come from the generator after them.
        exec("set generator gen_representante to 10");
        // The company's only cost centre here. The first test expects every imported exit to carry
        // it.
        exec("insert into centro_custo (id_empresa, id_custo, cu_descricao) values (1, 4, 'GERAL')");
        // Another branch's document with the same party, number and date.
        entry(500, 45, "NF", "1", 1, QDate(2024, 3, 5), "99.00", {{Icms, "1.102", "17", "99", "16.83", "0", "0"}}, 2);
    }

    // Writes the lines as a SINTEGRA file: CRLF after every line (the last included), encoded as
    // CP1252. Each call with the same name overwrites the earlier file, which lets a test import
    // "the same file" twice.
    QString file(const QStringList &lines, const char *name = "s.txt")
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(cp1252::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        return path;
    }

    // One run for company 1, branch 1, March 2024. Persons the run creates get the fixture's
    // regime through regimeNovos.
    SintegraImport::Outcome import(const QString &path)
    {
        // Cleared first, so after a run the list and problemTexts() hold only that run's lines.
        problems.Clear();
        SintegraImport run(*sysDataModules_Fiscal, problems);
        run.empresa = 1;
        run.filial = 1;
        run.usuario = sysControl->UserId;
        run.regimeNovos = regime;
        run.referencia = QDate(2024, 3, 1);
        return run.Run(path);
    }

    // Problem texts in the order the run listed them; several tests compare the first one or
    // search the whole list.
    QStringList problemTexts() const
    {
        QStringList t;
        for (const auto &l : problems.Lines())
            t << l.text;
        return t;
    }

    // Single-value queries converted to int, text or Money. Each takes UTF-8 SQL, which is why
    // Portuguese literals can be used in the expected strings.
    int count(const char *sql) { return int(scalar(QString::fromUtf8(sql)).toInt()); }
    QString text(const char *sql) { return scalar(QString::fromUtf8(sql)).toString(); }
    Money money(const char *sql) { return scalar(QString::fromUtf8(sql)).toMoney(); }

    // A month's file. Note 45 from the supplier has three records 50 (17%, 12% and 7%), one 51 and
    // one 53. There are exits 46 to the CPF and 47 (model 55) to the zero CNPJ, records 60A and
    // 61, and two transports, 88 and 89. A CFOP 9999 line draws the single warning. Five documents
    // result: 45, 46, 47, 88 and 89.
    QStringList month()
    {
        return complete({r10(QString::fromLatin1(BranchCnpj)),
                r50(kSupplier, "SP", 45, "2102", "17", "100", "17", "0", "3"),
                r51(kSupplier, "SP", 45, "2102", "10"),
                r50(kSupplier, "SP", 45, "2102", "12", "50", "6", "4"),
                r50(kSupplier, "SP", 45, "2102", "7", "10", "0.70", "0", "2"),
                r50(kCpf, "BA", 46, "5102", "17", "200", "34"),
                r50(kZeroCnpj, "BA", 47, "5102", "17", "20", "3.40", "0", "0", QDate(2024, 3, 5), "55"),
                r53(kSupplier, "SP", 45, "2102", "200", "20"),
                r60A(), r61(),
                r70(kCarrier, 88, "100", "12.50"),
                r70(kCarrier, 89, "100", "13.50"),
                r50(kSupplier, "SP", 48, "9999", "0", "0", "0", "0", "5")});
    }

    // Holds the files a test writes and is removed with the fixture.
    QTemporaryDir dir;
    // Shared by every run of a test and emptied at the start of each import().
    ImportProblemList problems;
};

TEST_F(SintegraImportTest, BooksTheFileIntoAFreshDatabase)
{
    // Marks March as being in state '2' beforehand, so the run's return of the month to '0' can be
    // seen at the end.
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), u'2');
    ASSERT_EQ(import(file(month())), SintegraImport::Outcome::Committed);
    // The line of CFOP 9.999 is told, and warnings alone keep the booking.
    ASSERT_EQ(problems.Count(), 1);
    // The single problem is a warning, so the outcome stays Committed.
    EXPECT_EQ(problems.WarningCount(), 1);
    EXPECT_TRUE(problemTexts().first().contains(QStringLiteral("CFOP 9999"))) << problemTexts().first().toStdString();

    // Persons: the known supplier kept as registered; the CPF; the CNPJ starting "000".
    EXPECT_EQ(text("select re_razao_social || '|' || id_municipio || '|' || re_contribuinte || '|' || re_tipo || '|' "
                   "|| re_endereco from representante where id_empresa = 1 and id_representante = 1"),
              QStringLiteral("FORNECEDOR PAULISTA|2|N|1|RUA A"));
    // The CPF party is named by its own 11 digits, has an empty CGC, and is placed in the
    // municipality its UF leads to.
    EXPECT_EQ(text("select re_razao_social || '|' || coalesce(re_cgc, '') || '|' || id_municipio from representante "
                   "where re_cpf = '12345678909'"),
              QStringLiteral("12345678909||27400"));
    // The CNPJ whose tail could pass as a CPF is kept whole as a CNPJ, with no CPF, and is named
    // by its number.
    EXPECT_EQ(text("select coalesce(re_cpf, '') || '|' || re_cgc from representante where re_razao_social = '00000000000191'"),
              QStringLiteral("|00000000000191"));
    // The carrier stored in another state moves to the line's state, and keeps its name.
    EXPECT_EQ(text("select r.re_razao_social || '|' || m.id_uf from representante r join municipio m "
                   "on m.id_municipio = r.id_municipio where r.re_cgc = '33000167000101'"),
              QStringLiteral("PESSOA 2|SP"));
    // The two persons registered in SetUp plus the two the file added. The supplier and the
    // carrier were matched, not duplicated.
    EXPECT_EQ(count("select count(*) from representante where id_empresa = 1"), 4);

    // 50 + 51 + 53 of one party, number and date make one document.
    EXPECT_EQ(count("select count(*) from lancamento_entrada where id_filial = 1"), 3);
    // Records 50, 51 and 53 with the same party, number and date all go into this one document.
    const int doc = count("select id_lancamento from lancamento_entrada where id_filial = 1 and la_nota_fiscal = 45");
    EXPECT_EQ(text(QStringLiteral("select la_importacao || la_tipo || trim(la_especie) from lancamento_entrada "
                                  "where id_filial = 1 and id_lancamento = %1").arg(doc).toUtf8().constData()),
              QStringLiteral("S1NF"));
    // Lists the document's lines as tax:rate:base:tax value:accounting value, ordered by tax and
    // rate, so the expected string is stable.
    const QString lines = QStringLiteral(
        "select list(id_imposto || ':' || cast(it_aliquota as numeric(9,2)) || ':' || cast(it_valor_base as numeric(18,2)) "
        "|| ':' || cast(it_valor_imposto as numeric(18,2)) || ':' || cast(it_valor_contabil as numeric(18,2)), ' ') "
        "from (select * from item_lancamento_entrada where id_filial = 1 and id_lancamento = %1 "
        "order by id_imposto, it_aliquota)").arg(doc);
    // Each ICMS line's accounting value is its record 50's total. At 12%, base 50 + exempt 4 = 54.
    // At 7%, 10 + other 2 = 12.
    EXPECT_EQ(scalar(lines).toString().toStdString(),
              "91:7.00:10.00:0.70:12.00 91:12.00:50.00:6.00:54.00 91:17.00:100.00:17.00:103.00 "
              "92:0.00:0.00:10.00:0.00 93:0.00:200.00:20.00:0.00");   // a non-contributor's IPI and ST: no share
    // Totals: ICMS of 50, IPI of 51, retained tax of 53 in LA_TOT_SUBST, every other amount.
    EXPECT_EQ(text(QStringLiteral("select cast(la_tot_icms as numeric(18,2)) || '|' || cast(la_tot_ipi as numeric(18,2)) "
                                  "|| '|' || cast(la_tot_subst as numeric(18,2)) || '|' || cast(la_tot_outro as numeric(18,2)) "
                                  "|| '|' || cast(la_valor_contabil as numeric(18,2)) from lancamento_entrada "
                                  "where id_filial = 1 and id_lancamento = %1").arg(doc).toUtf8().constData()),
              QStringLiteral("23.70|10.00|20.00|5.00|169.00"));
    // The value is the records' totals: the non-contributor's IPI and substitution lines count
    // nothing, and the ICMS lines add up to it.
    EXPECT_EQ(money(QStringLiteral("select sum(it_valor_contabil) from item_lancamento_entrada where id_filial = 1 "
                                   "and id_lancamento = %1 and id_imposto = 91").arg(doc).toUtf8().constData()),
              M("169"));
    // The other branch's document of the same key is untouched.
    EXPECT_EQ(money("select la_valor_contabil from lancamento_entrada where id_filial = 2"), M("99"));
    // The branch-2 document keeps its single line, so the key match is limited to the branch being
    // imported.
    EXPECT_EQ(count("select count(*) from item_lancamento_entrada where id_filial = 2"), 1);

    // Exits carry the run's cost centre and no printer; transport rates 12.5 → 12, 13.5 → 14.
    EXPECT_EQ(text("select list(la_nota_fiscal_inicial || trim(la_especie) || coalesce(id_ecf, 0) || '/' || id_centro_custo, ' ') "
                   "from (select * from lancamento_saida order by la_nota_fiscal_inicial)"),
              QStringLiteral("46NF0/4 47NFE0/4"));
    // Both transports are entries of species CTR, and their rates are derived from tax over base.
    EXPECT_EQ(text("select list(l.la_nota_fiscal || trim(l.la_especie) || ':' || cast(i.it_aliquota as integer), ' ') from "
                   "(select * from lancamento_entrada where la_nota_fiscal in (88, 89) order by la_nota_fiscal) l "
                   "join item_lancamento_entrada i on i.id_empresa = l.id_empresa and i.id_filial = l.id_filial "
                   "and i.id_lancamento = l.id_lancamento"),
              QStringLiteral("88CTR:12 89CTR:14"));

    // The month goes back to assessment.
    EXPECT_EQ(sysDataModules_Fiscal->Get_SituacaoApuracao(1, 1, QDate(2024, 3, 1)), QChar(u'0'));

    // A second import of the same file books nothing and says why.
    const int documents = count("select count(*) from lancamento_entrada") + count("select count(*) from lancamento_saida");
    // Two snapshots of the books, taken to prove the rolled-back second run changed neither the
    // document count nor any base.
    const Money total = money("select sum(it_valor_base) from item_lancamento_entrada");
    // The same file, rewritten under the same name, now finds every note already booked.
    ASSERT_EQ(import(file(month())), SintegraImport::Outcome::RolledBack);
    // Each note names itself by its line and party, and the document the books hold already.
    EXPECT_TRUE(problemTexts().contains(QStringLiteral("Linha 3 (50 de 11222333000181): a nota 45, série 1, espécie NF "
                                                       "já está lançada (lançamento de entrada %1 de 05/03/2024) !").arg(doc)))
        << problemTexts().join(u'\n').toStdString();
    EXPECT_EQ(count("select count(*) from lancamento_entrada") + count("select count(*) from lancamento_saida"), documents);
    EXPECT_EQ(money("select sum(it_valor_base) from item_lancamento_entrada"), total);
}

// A note of the file is booked as the poster books the same line handed to it: the import has no
// writer of its own, and its settling against the record's total leaves a note that adds up as
// it was.
TEST_F(SintegraImportTest, ANoteIsBookedAsThePosterBooksTheSameLine)
{
    // Imports note 44 alone, with 17% on 100 and an other amount of 3, into branch 1.
    ASSERT_EQ(import(file(complete({r10(QString::fromLatin1(BranchCnpj)),
                                    r50(kSupplier, "SP", 44, "2102", "17", "100", "17", "0", "3")}))),
              SintegraImport::Outcome::Committed);
    ASSERT_TRUE(problems.IsEmpty()) << problemTexts().join(u'\n').toStdString();
    // The imported document's id is read back by its number, to compare it row by row with the
    // poster's.
    const int imported = count("select id_lancamento from lancamento_entrada where id_filial = 1 and la_nota_fiscal = 44");

    // Builds by hand the same note the file described, as one PostingLine for the document poster.
    entry::PostingLine p;
    p.kind = &entry::DocumentKind::Purchase();
    p.especie = QStringLiteral("NF");
    p.serie = QStringLiteral("1");
    p.numero = 44;
    p.data = QDate(2024, 3, 5);
    // Person 1 is the supplier registered in SetUp, the same party the file's CNPJ matched.
    p.pessoa = 1;
    p.cfop = QStringLiteral("2.102");
    p.imposto = Icms;
    p.base = M("100");
    p.aliquota = M("17");
    // The line's tax value and its ICMS are the same 17, as in the record.
    p.valorImposto = p.icms = M("17");
    p.outras = M("3");
    // The lowest cost centre of company 1, so the posted row's cost centre can match the imported
    // one.
    p.centroCusto = count("select min(id_custo) from centro_custo where id_empresa = 1");
    // Fills the line's flags from the entry taxes of the loaded regime; the test stops if ICMS is
    // not among them.
    ASSERT_TRUE(entry::RegimeTaxFlags(*sysDataModules_Fiscal->tbImposto_Entrada, Icms, p.flags));
    // Posts into branch 2, so the two documents of the same key do not collide.
    entry::DocumentPoster poster(conn(), 1, 2, sysControl->UserId);
    ASSERT_EQ(poster.Post(p), entry::PostResult::Created);

    // The imported document's rows in both tables; the poster's document in branch 2 must read the
    // same.
    const QStringList booked = BookedRows(conn(), "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", 1, imported);
    ASSERT_EQ(booked.size(), 2);
    EXPECT_EQ(booked, BookedRows(conn(), "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", 2, poster.LastDocument()));
}

TEST_F(SintegraImportTest, AProblemOrABadValueBooksNothing)
{
    const QString own = QString::fromLatin1(BranchCnpj);
    // Persons are counted too, so a party registered by a rolled-back run would show as a change.
    auto booked = [&] {
        return count("select count(*) from lancamento_entrada where id_filial = 1")
             + count("select count(*) from lancamento_saida") + count("select count(*) from representante");
    };
    // A new database knows every municipality: a state left without any stands for a missing one.
    exec("delete from municipio where id_uf = 'RR'");
    const int before = booked();

    struct Case { const char *what; QStringList lines; const char *problem; };
    QString badAmount = r50(kCpf, "BA", 46, "5102", "17", "200", "34");
    // Puts a letter inside the 13 characters from offset 69, which the expected message names as
    // BASE_ICMS.
    badAmount.replace(69, 13, QStringLiteral("00000002A0000"));
    QString badDate = r50(kCpf, "BA", 46, "5102", "17", "200", "34");
    // Overwrites the 8-character date at offset 30 with 30 February, which does not exist.
    badDate.replace(30, 8, QStringLiteral("20240230"));
    // These files are not completed: they lack records 11 and 90. The check therefore only asks
    // that the expected text appear somewhere in the joined list.
    const Case problemsCases[] = {
        {"another establishment", {r10(kCarrier), r50(kCpf, "BA", 46, "5102", "17", "200", "34")},
         "O arquivo é de outro estabelecimento"},
        {"a UF without municipality", {r10(own), r50(kCpf, "BA", 46, "5102", "17", "200", "34"),
                                       r50(kCpf, "RR", 49, "5102", "17", "200", "34")},
         "Nenhum município cadastrado para a UF [RR] !"},
        {"zeros as the party", {r50(QString(14, u'0'), "BA", 46, "5102", "17", "200", "34")},
         "CNPJ/CPF da outra parte inválido"},
    };
    for (const Case &c : problemsCases) {
        // Each case is rolled back and leaves documents, exits and persons as they were.
        EXPECT_EQ(import(file(c.lines)), SintegraImport::Outcome::RolledBack) << c.what;
        EXPECT_TRUE(problemTexts().join(u'\n').contains(QString::fromUtf8(c.problem)))
            << c.what << ": " << problemTexts().join(u'\n').toStdString();
        EXPECT_EQ(booked(), before) << c.what;
    }

    const Case errors[] = {
        {"letters in an amount", {r10(own), r50(kCpf, "BA", 45, "5102", "17", "1", "0"), badAmount},
         "Linha 4, registro 50, campo BASE_ICMS: valor \"00000002A0000\" inválido"},
        {"30 February", {r10(own), r50(kCpf, "BA", 45, "5102", "17", "1", "0"), badDate},
         "Linha 4, registro 50: Campo Data de Emissão ou Recebimento com valor inválido"},
        {"a short line", {r10(own), r50(kCpf, "BA", 45, "5102", "17", "1", "0").left(60)},
         "Linha 3, registro 50: campo SITUACAO em branco"},
    };
    // A value that does not convert is the file's problem, listed with the others.
    for (const Case &c : errors) {
        // A conversion error on one line rolls back the valid line before it as well.
        EXPECT_EQ(import(file(complete(c.lines))), SintegraImport::Outcome::RolledBack) << c.what;
        EXPECT_TRUE(problemTexts().contains(QString::fromUtf8(c.problem)))
            << c.what << ": " << problemTexts().join(u'\n').toStdString();
        EXPECT_EQ(booked(), before) << c.what;
    }

    // A tax the regime lacks (its id is then 0): listed once, nothing booked.
    exec(QStringLiteral("delete from imposto_regime where id_imposto = %1").arg(Ipi));
    sysDataModules_Fiscal->LoadRegimeTaxes(regime, false);
    // The file has two records 51 needing IPI, yet the expected list holds the missing tax exactly
    // once.
    EXPECT_EQ(import(file(complete({r10(own), r50(kCpf, "BA", 46, "5102", "17", "200", "34"),
                                    r50(kSupplier, "SP", 45, "2102", "17", "100", "17"),
                                    r50(kSupplier, "SP", 46, "2102", "17", "100", "17"), r51(kSupplier, "SP", 45, "2102", "10"),
                                    r51(kSupplier, "SP", 46, "2102", "10")}))),
              SintegraImport::Outcome::RolledBack);
    EXPECT_EQ(problemTexts(), QStringList{QStringLiteral("[0]Código do imposto não existe! No regime Tributário")});
    EXPECT_EQ(booked(), before);

    // No SINTEGRA line at all; a missing file.
    EXPECT_EQ(import(file({"linha qualquer", "", "99"})), SintegraImport::Outcome::NoRecords);
    // A missing file is not a listed problem: the run throws.
    EXPECT_THROW(import(dir.filePath("nao_existe.txt")), SysError);
}

// A record's situation, total and party as the file means them: cancelled and voided documents
// are passed over and listed, the record's total is the document's value, a party abroad is the
// company's person abroad; a broken file books nothing and says why.
TEST_F(SintegraImportTest, CancelledVoidedBrokenAbroadAndTotalValue)
{
    const QString own = QString::fromLatin1(BranchCnpj);
    // Overwrites offset 125, the record 50's SITUACAO column (column 126 in the 1-based helper
    // below).
    auto situation = [](QString line, const char *s) { return line.replace(125, 1, QLatin1String(s)); };
    // A sale of 26,50 with no base: what no column holds is another amount.
    QString untaxed = r50(kSupplier, "SP", 63, "2102", "0", "0", "0");
    // Puts 26,50 into the 13 characters from offset 56, the VALOR_TOTAL, while base, exempt and
    // other stay zero.
    untaxed.replace(56, 13, QStringLiteral("0000000002650"));
    QString blankCfop = r50(kSupplier, "SP", 64, "2102", "17", "100", "17");
    // Blanks the 4 characters at offset 51, the CFOP.
    blankCfop.replace(51, 4, QStringLiteral("    "));
    QStringList badCount = complete({r10(own), r50(kSupplier, "SP", 65, "2102", "17", "100", "17")});
    // Offset 32 is the count of the first pair in record 90. Here that pair is type 50, written as
    // 1 and now claiming 3.
    badCount.last().replace(32, 8, QStringLiteral("00000003"));   // three records 50 said, one written

    struct Case
    {
        const char *name;
        QStringList lines;
        SintegraImport::Outcome outcome;
        int documents;
        const char *problem;   // the first line of the list
        int kind;              // its kind
    };
    const Case cases[] = {
        {"cancelled", complete({r10(own), situation(r50(kSupplier, "SP", 60, "2102", "17", "1421.65", "241.68"), "S")}),
         SintegraImport::Outcome::Committed, 0,
         "Nota 60 de 11222333000181 em 05/03/2024 (linha 3) cancelada (situação S): não foi lançada",
         ImportProblemList::Warning},
        {"voided", complete({r10(own), situation(r50(kSupplier, "SP", 61, "2102", "0", "0", "0"), "4")}),
         SintegraImport::Outcome::Committed, 0,
         "Nota 61 de 11222333000181 em 05/03/2024 (linha 3) com numeração inutilizada (situação 4): não foi lançada",
         ImportProblemList::Warning},
        {"abroad", complete({r10(own), r50(QString(14, u'0'), "EX", 62, "3102", "0", "0", "0", "0", "500")}),
         SintegraImport::Outcome::Committed, 1, nullptr, 0},
        {"total without base", complete({r10(own), untaxed}), SintegraImport::Outcome::Committed, 1, nullptr, 0},
        {"no record 11", {r10(own), r50(kSupplier, "SP", 63, "2102", "17", "100", "17")},
         SintegraImport::Outcome::RolledBack, 0, "O arquivo não tem o registro 11 (dados complementares do informante).",
         ImportProblemList::Error},
        {"blank CFOP", complete({r10(own), blankCfop}), SintegraImport::Outcome::RolledBack, 0,
         "Linha 3, registro 50: campo CFOP em branco", ImportProblemList::Error},
        {"record 90 disagrees", badCount, SintegraImport::Outcome::RolledBack, 0,
         "Registro 90: o total de registros 50 é 3, mas o arquivo tem 1.", ImportProblemList::Error},
        {"no record 10", complete({r50(kSupplier, "SP", 66, "2102", "17", "100", "17")}),
         SintegraImport::Outcome::RolledBack, 0,
         "O arquivo não tem o registro 10 (identificação do estabelecimento): não se sabe de quem é o arquivo; nada foi importado.",
         ImportProblemList::Error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only branch 1's entries are cleared between cases; the branch-2 document from SetUp
        // remains.
        exec("delete from lancamento_entrada where id_filial = 1");
        EXPECT_EQ(import(file(c.lines)), c.outcome);
        EXPECT_EQ(count("select count(*) from lancamento_entrada where id_filial = 1"), c.documents);
        if (c.problem) {
            ASSERT_FALSE(problems.IsEmpty());
            EXPECT_EQ(problems.Lines().first().text, QString::fromUtf8(c.problem));
            EXPECT_EQ(problems.Lines().first().kind, c.kind);
        } else {
            EXPECT_TRUE(problems.IsEmpty()) << problemTexts().join(u'\n').toStdString();
        }
    }
    // The document abroad is the company's person abroad's, its value the record's.
    exec("delete from lancamento_entrada where id_filial = 1");
    // Books the abroad case again, so the party and its state can be read back.
    ASSERT_EQ(import(file(cases[2].lines)), SintegraImport::Outcome::Committed);
    EXPECT_EQ(text("select r.re_razao_social || '|' || m.id_uf || '|' || cast(l.la_valor_contabil as numeric(18,2)) "
                   "from lancamento_entrada l join representante r on r.id_empresa = l.id_empresa "
                   "and r.id_representante = l.id_representante join municipio m on m.id_municipio = r.id_municipio "
                   "where l.la_nota_fiscal = 62"),
              QStringLiteral("EXTERIOR|EX|500.00"));
    // A refusal of the database names the line in our words, and the run books nothing.
    exec("alter table lancamento_entrada add constraint ck_test_serie check (la_serie <> '1')");
    exec("delete from lancamento_entrada where id_filial = 1");
    EXPECT_EQ(import(file(cases[3].lines)), SintegraImport::Outcome::RolledBack);
    // The database's refusal comes back as one line of the list, naming the file line, not the
    // constraint.
    EXPECT_EQ(problemTexts(), QStringList{QStringLiteral("Linha 3: valor não permitido em documento de entrada")});
    // Dropped before the next import, which must commit the same file.
    exec("alter table lancamento_entrada drop constraint ck_test_serie");
    // The sale of 26,50 without a base is booked at 26,50, in its line's other amounts.
    exec("delete from lancamento_entrada where id_filial = 1");
    ASSERT_EQ(import(file(cases[3].lines)), SintegraImport::Outcome::Committed);
    EXPECT_EQ(text("select cast(l.la_valor_contabil as numeric(18,2)) || '|' || cast(i.it_valor_outras as numeric(18,2)) "
                   "|| '|' || cast(i.it_valor_contabil as numeric(18,2)) || '|' || cast(l.la_tot_outro as numeric(18,2)) "
                   "from lancamento_entrada l join item_lancamento_entrada i on i.id_empresa = l.id_empresa "
                   "and i.id_filial = l.id_filial and i.id_lancamento = l.id_lancamento where l.la_nota_fiscal = 63"),
              QStringLiteral("26.50|26.50|26.50|26.50"));
}

// A file far above any month's size is refused before it is read, naming the limit.
TEST_F(SintegraImportTest, AnOversizedFileIsRefusedUnread)
{
    const QString path = dir.filePath(QStringLiteral("grande.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r10(QString::fromLatin1(BranchCnpj)).toLatin1());
        // The file is one byte over the limit, yet the expected message shows both sizes as 100
        // MiB, so the size is rounded for display.
        ASSERT_TRUE(f.resize(TLoadSintegra::MaxFileBytes + 1));   // sparse: nothing is written
    }
    try {
        import(path);
        // Reached only if the oversized file was not refused with a SysError.
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("O arquivo grande.txt tem 100 MiB, mais que os 100 MiB aceitos: nenhum "
                                              "arquivo do SINTEGRA de um mês chega perto disso; nada foi importado."));
    }
}

TEST(SintegraImportRules, SpeciesCfopTransportRatesAndAmounts)
{
    // Models not in the table, such as "99", and an empty model both fall back to NF.
    const std::pair<const char *, const char *> species[] = {
        {"01", "NF"}, {"02", "D"}, {"06", "NEE"}, {"07", "NF"}, {"08", "CTR"}, {"09", "CTA"}, {"10", "CA"},
        {"13", "BPR"}, {"55", "NFE"}, {"57", "CTE"}, {"99", "NF"}, {"", "NF"}};
    for (const auto &[model, sp] : species)
        EXPECT_EQ(sintegra::EspecieByModelo(QString::fromLatin1(model)), QString::fromLatin1(sp)) << model;
    EXPECT_EQ(sintegra::FormatCFOP("5102"), QStringLiteral("5.102"));
    // A CFOP shorter than four digits formats to an empty string, not a partial code.
    EXPECT_EQ(sintegra::FormatCFOP("5"), QString());
    // The rate is tax over base as a whole percentage. 51.01 on 300 is 17.003, giving 17, and a
    // base of 0 gives 0, not a division error.
    for (const auto &[base, tax, rate] : {std::tuple{"100", "12.50", "12"}, {"100", "13.50", "14"}, {"0", "5", "0"},
                                          {"100", "17", "17"}, {"300", "51.01", "17"}})
        EXPECT_EQ(sintegra::TransportRate(M(base), M(tax)), M(rate)) << base << " " << tax;
    // The other arguments give the line, record and field for the error's message, as the errors
    // case in the problem test shows. An empty value throws.
    EXPECT_THROW(sintegra::AmountOf("", 4, "50", "ISENTA"), SysError);
    // Thirteen digits with two implied decimals: 0000000012345 reads as 123.45.
    EXPECT_EQ(sintegra::AmountOf("0000000012345", 4, "50", "ISENTA"), M("123.45"));
}

TEST_F(SintegraImportTest, TheWizardTellsTheOutcomeAndShowsTheProblems)
{
    TsysDlgImport_Export_Sintegra dlg;
    dlg.show();
    QApplication::processEvents();
    // The payment choice starts on "A Prazo".
    EXPECT_EQ(dlg.Cbpagamento->currentText(), QStringLiteral("A Prazo"));
    // Importing with no path chosen only shows this message box.
    dlg.SpeedButton2->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Informe o caminho do arquivo!")});

    const QString path = file(month());
    // ChooseFile replaces the file dialog, so SpeedButton1 takes this path without user input.
    TsysDlgImport_Export_Sintegra::ChooseFile = [&](QWidget *) { return path; };
    dlg.SpeedButton1->click();
    EXPECT_EQ(dlg.fleImportExport->text(), path);
    EXPECT_TRUE(SaveScreenshot(&dlg, "sintegra_import_wizard.png"));

    QStringList shown;
    // ShowProblems receives the problem dialog. The hook shows it, saves a screenshot and collects
    // its lines in place of a modal display.
    TsysDlgImport_Export_Sintegra::ShowProblems = [&](QWidget *list) {
        auto *d = static_cast<TsysDlgErroImportacao *>(list);
        d->show();
        QApplication::processEvents();
        EXPECT_TRUE(SaveScreenshot(d, "sintegra_import_problems.png"));
        for (const auto &l : d->List().Lines())
            shown << l.text;
    };
    boxes.shown.clear();
    dlg.SpeedButton2->click();   // one warning: booked, the list shown, and how many were booked
    EXPECT_EQ(shown.size(), 1);
    // The five documents are notes 45, 46 and 47 and transports 88 and 89.
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Integração Concluída !!! 5 documento(s) importado(s).")});
    EXPECT_EQ(count("select count(*) from lancamento_saida"), 2);

    // A file with a single clean exit, note 90 to the CPF, written under a second name.
    const QString clean = file(complete({r10(QString::fromLatin1(BranchCnpj)), r50(kCpf, "BA", 90, "5102", "17", "1", "0.17")}), "b.txt");
    TsysDlgImport_Export_Sintegra::ChooseFile = [&](QWidget *) { return clean; };
    dlg.SpeedButton1->click();
    boxes.shown.clear();
    dlg.SpeedButton2->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Integração Concluída !!! 1 documento(s) importado(s).")});

    // Errors: the list, then the run booked nothing.
    shown.clear();
    boxes.shown.clear();
    // The clean file again: its note is already booked, so the list is shown and the run is rolled
    // back.
    dlg.SpeedButton2->click();   // the same file again: already booked
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("Linha 3 (50 de 12345678909): a nota 90, série 1, espécie NF "
                                                        "já está lançada (lançamento de saída ")))
        << shown.first().toStdString();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Ocorreram erros na importação: nenhum documento foi importado. "
                                                        "Corrija o arquivo e importe-o de novo.")});

    boxes.shown.clear();
    // A path to a file that does not exist: the run throws, and the dialog reports the error in a
    // single box.
    TsysDlgImport_Export_Sintegra::ChooseFile = [&](QWidget *) { return dir.filePath("sumiu.txt"); };
    dlg.SpeedButton1->click();
    dlg.SpeedButton2->click();
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith(QStringLiteral("Ocorreu um erro durante a importação! ")));
    // After that failed run no problem dialog is left behind.
    EXPECT_EQ(sysDlgErroImportacao, nullptr);
}

namespace {

// Record 10 of the branch with its period and purpose.
QString r10Of(const QDate &from, const QDate &to, const char *finalidade)
{
    // Record 10 for the branch with any period and purpose. Its CNPJ and IE are the ones r90
    // writes into record 90.
    return rec(sintegra::Layout10(), {{"TIPO", "10"}, {"CNPJ", "11444777000161"}, {"IE", "12345663"},
                                      {"RAZAO_SOCIAL", "EMPRESA UM"}, {"UF", "BA"}, {"DATA_INICIAL", from},
                                      {"DATA_FINAL", to}, {"CONVENIO", "3"}, {"NATUREZA", "3"}, {"FINALIDADE", finalidade}});
}

// Record 51 with a chosen date, for a note whose records disagree on the day.
QString r51On(const QString &cnpj, qint64 numero, const char *ipi, const QDate &date)
{
    return rec(sintegra::Layout51(), {{"TIPO", "51"}, {"CNPJ", cnpj}, {"IE", "ISENTO"}, {"DATA", date}, {"UF", "SP"},
                                      {"SERIE", "1"}, {"NUMERO", numero}, {"CFOP", "2102"}, {"VALOR_IPI", M(ipi)},
                                      {"SITUACAO", "N"}});
}

// Record 53 with a chosen date, with the same purpose as r51On.
QString r53On(const QString &cnpj, qint64 numero, const char *base, const char *tax, const QDate &date)
{
    return rec(sintegra::Layout53(), {{"TIPO", "53"}, {"CNPJ", cnpj}, {"IE", "ISENTO"}, {"DATA", date}, {"UF", "SP"},
                                      {"MODELO", "01"}, {"SERIE", "1"}, {"NUMERO", numero}, {"CFOP", "2102"},
                                      {"EMITENTE", "T"}, {"BASE_ST", M(base)}, {"ICMS_RETIDO", M(tax)}, {"SITUACAO", "N"}});
}

// Overwrites text.size() characters starting at a 1-based column. For example, replaced(goods, 52,
// "4102") replaces the CFOP held in columns 52 to 55.
QString replaced(QString line, int column, const QString &text) { return line.replace(column - 1, text.size(), text); }

} // namespace

// Damaged files, each with what it books (nothing, or whole notes) and what it says.
TEST_F(SintegraImportTest, DamagedFilesBookWholeNotesOrNothing)
{
    const QString own = QString::fromLatin1(BranchCnpj);
    const QDate march(2024, 3, 1), endOfMarch(2024, 3, 31);
    const QString goods = r50(kSupplier, "SP", 70, "2102", "17", "100", "17");
    const QString ipi = r51(kSupplier, "SP", 70, "2102", "10");
    const QString st = r53(kSupplier, "SP", 70, "2102", "200", "20");
    // A second note, from the carrier in AM, so a file that loses note 70 still has something it
    // could have booked.
    const QString other = r50(kCarrier, "AM", 71, "2102", "12", "50", "6");
    QStringList after90 = complete({r10(own), goods});
    // Appends a record 50 after record 90, which ends the file.
    after90.append(other);
    QStringList signed90 = complete({r10(own), goods});
    // A line after record 90 that the import accepts as a cash register's signature; the case
    // expects note 70 booked.
    signed90.append(QStringLiteral("EAD") + QString(256, u'A'));
    QStringList no99 = complete({r10(own), goods});
    // Record 90 holds the first pair in columns 31 to 40. Blanking columns 41 to 50 removes the
    // "99" pair that follows the 50s.
    no99.last() = replaced(no99.last(), 41, QString(10, u' '));   // the pair "99" after the 50s dropped
    QStringList other90 = complete({r10(own), goods});
    other90.last() = replaced(other90.last(), 3, kCarrier);
    QStringList missingType = complete({r10(own), goods, ipi});
    missingType.last() = replaced(missingType.last(), 41, QStringLiteral("99%1").arg(5, 8, 10, QLatin1Char('0')) + QString(10, u' '));
    // Blanks the record 50's UF in columns 39 and 40 and marks column 126 as voided ("4"). The row
    // is still only warned about.
    const QString voidedBlank = replaced(replaced(r50(kCpf, "BA", 72, "5102", "0", "0", "0"), 39, QStringLiteral("  ")), 126,
                                         QStringLiteral("4"));

    struct Case
    {
        const char *name;
        QStringList lines;
        SintegraImport::Outcome outcome;
        int documents;            // of the branch, entries and exits
        const char *problem;      // a line of the list
        int kind;
    };
    using O = SintegraImport::Outcome;
    const Case cases[] = {
        {"a record 50 repeated", complete({r10(own), goods, goods, other}), O::RolledBack, 0,
         "Linhas 3 e 4: o registro 50 da nota 70 de 11222333000181 (CFOP 2102, alíquota 17,00) está repetido; "
         "o arquivo não foi importado.", ImportProblemList::Error},
        {"a bad CFOP among the note's records", complete({r10(own), replaced(goods, 52, "4102"), ipi, st, other}),
         O::RolledBack, 0,
         "Linha 3: CFOP 4102 não é de entrada nem de saída, e a nota 70 de 11222333000181 tem registros que são (linha 4); "
         "a nota não pode ser lançada em parte.", ImportProblemList::Error},
        {"a date outside the period", complete({r10(own), r50(kSupplier, "SP", 70, "2102", "17", "100", "17", "0", "0",
                                                              QDate(2024, 4, 2)), other}),
         O::RolledBack, 0,
         "Linha 3, registro 50: data 02/04/2024 fora do período do arquivo (01/03/2024 a 31/03/2024, registro 10).",
         ImportProblemList::Error},
        {"records of one note on two dates",
         complete({r10(own), goods, r51On(kSupplier, 70, "10", QDate(2024, 3, 6)), r53On(kSupplier, 70, "200", "20", QDate(2024, 3, 7))}),
         O::Committed, 1,
         "Linha 4, registro 51: data 06/03/2024 diferente da data da nota (05/03/2024); lançado na nota de 05/03/2024.",
         ImportProblemList::Warning},
        {"a file that undoes another", complete({r10Of(march, endOfMarch, "5"), goods}), O::RolledBack, 0,
         "Registro 10 (linha 1): a finalidade do arquivo é 5 (desfazimento, que anula operações de um arquivo anterior; "
         "exclua esses lançamentos em vez de importá-lo): o arquivo não foi importado.", ImportProblemList::Error},
        {"a file that replaces another", complete({r10Of(march, endOfMarch, "2"), goods}), O::RolledBack, 0,
         "Registro 10 (linha 1): a finalidade do arquivo é 2 (retificação total, que substitui o arquivo já entregue do "
         "período; exclua os lançamentos importados do período e importe-o como normal): o arquivo não foi importado.",
         ImportProblemList::Error},
        {"an additive rectification", complete({r10Of(march, endOfMarch, "3"), goods}), O::Committed, 1, nullptr, 0},
        {"a period reversed", complete({r10Of(endOfMarch, march, "1"), goods}), O::RolledBack, 0,
         "Linha 1, registro 10: o período do arquivo começa em 31/03/2024, depois do fim em 01/03/2024.",
         ImportProblemList::Error},
        {"a period of two months", complete({r10Of(march, QDate(2024, 4, 30), "1"), goods}), O::RolledBack, 0,
         "Linha 1, registro 10: o período do arquivo (01/03/2024 a 30/04/2024) passa de um mês; "
         "um arquivo do SINTEGRA é de um mês só.", ImportProblemList::Error},
        {"a record after the 90s", after90, O::RolledBack, 0,
         "Linha 5: registro 50 depois dos registros 90, que encerram o arquivo.", ImportProblemList::Error},
        {"a cash register's signature after the 90s", signed90, O::Committed, 1, nullptr, 0},
        {"no total 99", no99, O::RolledBack, 0, "Registro 90: falta o total geral de registros (tipo 99).",
         ImportProblemList::Error},
        {"record 90 of another establishment", other90, O::RolledBack, 0,
         "Linha 4, registro 90: CNPJ [33000167000101] e IE [12345663] diferentes dos do registro 10 ([11444777000161] e "
         "[12345663]).", ImportProblemList::Error},
        {"record 90 leaves out a type", missingType, O::RolledBack, 0,
         "Registro 90: falta o total dos registros 51, que o arquivo tem (1).", ImportProblemList::Error},
        {"an issuer neither P nor T", complete({r10(own), replaced(goods, 56, "X")}), O::RolledBack, 0,
         "Linha 3, registro 50: emitente \"X\" inválido (P emissão própria, T de terceiros).", ImportProblemList::Error},
        {"a number holding blanks", complete({r10(own), replaced(goods, 46, "  0070")}), O::RolledBack, 0,
         "Linha 3, registro 50: campo numérico NUMERO com brancos ou letras (\"  0070\")", ImportProblemList::Error},
        {"a NUL byte in a field", complete({r10(own), replaced(goods, 20, QString(QChar(0)))}), O::RolledBack, 0,
         "Linha 3: caractere de controle (código 0) no campo IE, coluna 20; um arquivo do SINTEGRA só tem texto.",
         ImportProblemList::Error},
        {"a voided row with blank fields", complete({r10(own), voidedBlank, goods}), O::Committed, 1,
         "Nota 72 de 00012345678909 em 05/03/2024 (linha 3) com numeração inutilizada (situação 4): não foi lançada",
         ImportProblemList::Warning},
    };
    // Counts exits too, since some cases carry notes with exit CFOPs.
    auto documents = [&] {
        return count("select count(*) from lancamento_entrada where id_filial = 1") + count("select count(*) from lancamento_saida");
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec("delete from lancamento_entrada where id_filial = 1");
        exec("delete from lancamento_saida");
        EXPECT_EQ(import(file(c.lines)), c.outcome) << problemTexts().join(u'\n').toStdString();
        EXPECT_EQ(documents(), c.documents);
        if (c.problem) {
            bool found = false;
            for (const auto &l : problems.Lines())
                if (l.text == QString::fromUtf8(c.problem)) {
                    found = true;
                    EXPECT_EQ(l.kind, c.kind);
                }
            EXPECT_TRUE(found) << problemTexts().join(u'\n').toStdString();
        } else {
            // Cases without an expected line may still warn, but none may list an error.
            EXPECT_EQ(problems.ErrorCount(), 0) << problemTexts().join(u'\n').toStdString();
        }
    }

    // The note dated on two days is one document, its IPI and substitution counted once.
    exec("delete from lancamento_entrada where id_filial = 1");
    // The two-dates case: the 51 dated the 6th and the 53 dated the 7th are booked into the note
    // of the 5th.
    ASSERT_EQ(import(file(cases[3].lines)), SintegraImport::Outcome::Committed);
    EXPECT_EQ(text("select la_entrada || '|' || cast(la_tot_ipi as numeric(18,2)) || '|' || cast(la_tot_subst as numeric(18,2)) "
                   "from lancamento_entrada where id_filial = 1"),
              QStringLiteral("2024-03-05|10.00|20.00"));
}

// A note is booked whole or not at all: records that stand on a record 50 (or 70) the file does
// not hold, or a note cancelled in some of its records and not in others, book nothing and name
// the line. A user reported half a note (its IPI and ST) booked without a word.
TEST_F(SintegraImportTest, HalfNotesBookNothingAndNameTheLine)
{
    const QString own = QString::fromLatin1(BranchCnpj);
    const QString goods = r50(kSupplier, "SP", 80, "2102", "17", "100", "17");
    const QString ipi = r51(kSupplier, "SP", 80, "2102", "10");
    const QString st = r53(kSupplier, "SP", 80, "2102", "200", "20");
    // A record 54 item of note 80, which needs that note's record 50 in the file.
    const QString item = rec(sintegra::Layout54(), {{"TIPO", "54"}, {"CNPJ", kSupplier}, {"MODELO", "01"}, {"SERIE", "1"},
                                                    {"NUMERO", qint64(80)}, {"CFOP", "2102"}, {"ITEM", qint64(1)},
                                                    {"PRODUTO", "P1"}, {"QUANTIDADE", M("1")}, {"VALOR_PRODUTO", M("100")}});
    // A record 71 naming note 80 inside transport 88. It needs record 70 of transport 88 in the
    // file.
    const QString cargo = rec(sintegra::Layout71(), {{"TIPO", "71"}, {"CNPJ", kCarrier}, {"IE", "ISENTO"},
                                                     {"DATA", QDate(2024, 3, 8)}, {"UF", "AM"}, {"MODELO", "08"},
                                                     {"SERIE", "1"}, {"NUMERO", qint64(88)}, {"UF_NOTA", "SP"},
                                                     {"CNPJ_NOTA", kSupplier}, {"IE_NOTA", "ISENTO"},
                                                     {"DATA_NOTA", QDate(2024, 3, 2)}, {"MODELO_NOTA", "01"},
                                                     {"SERIE_NOTA", "1"}, {"NUMERO_NOTA", qint64(80)},
                                                     {"VALOR_NOTA", M("100")}});
    // SITUACAO is column 96 in record 53, and column 126 in records 50 and 51.
    auto cancelled = [](const QString &line) { return replaced(line, line.startsWith(u"53") ? 96 : 126, "S"); };
    const QString head = QStringLiteral("Linha 4: ");
    const QString tail = QStringLiteral("o arquivo não foi importado.");

    struct Case
    {
        const char *name;
        QStringList lines;   // after record 10
        const char *problem;   // after "Linha 4: ", before the tail; null: booked or cancelled whole
        int documents;
    };
    // The lone-record cases start with a record 50 of another note, 81 from the carrier, so the
    // file has a record 50, just not note 80's. The cargo case has transport 89, not 88.
    const Case cases[] = {
        {"a record 51 alone", {r50(kCarrier, "AM", 81, "2102", "12", "50", "6"), ipi},
         "registro 51 da nota 80 de 11222333000181 sem o registro 50 da nota; uma nota se lança inteira: ", 0},
        {"a record 53 alone", {r50(kCarrier, "AM", 81, "2102", "12", "50", "6"), st},
         "registro 53 da nota 80 de 11222333000181 sem o registro 50 da nota; uma nota se lança inteira: ", 0},
        {"items without their note", {r50(kCarrier, "AM", 81, "2102", "12", "50", "6"), item},
         "registro 54 da nota 80 de 11222333000181 sem o registro 50 da nota; uma nota se lança inteira: ", 0},
        {"a cargo note without its transport", {r70(kCarrier, 89, "100", "12"), cargo},
         "registro 71 da nota 88 de 33000167000101 sem o registro 70 do conhecimento; uma nota se lança inteira: ", 0},
        {"a cancelled 50 with live 51 and 53", {cancelled(goods), ipi, st},
         "o registro 51 da nota 80 de 11222333000181 tem situação N (normal), e o registro 50 da nota (linha 3) tem "
         "situação S (cancelada); uma nota é cancelada inteira ou não é: ", 0},
        {"a live 50 with a cancelled 51", {goods, cancelled(ipi), st},
         "o registro 51 da nota 80 de 11222333000181 tem situação S (cancelada), e o registro 50 da nota (linha 3) tem "
         "situação N (normal); uma nota é cancelada inteira ou não é: ", 0},
        {"a live 50 with a cancelled 53", {goods, cancelled(st), ipi},
         "o registro 53 da nota 80 de 11222333000181 tem situação S (cancelada), e o registro 50 da nota (linha 3) tem "
         "situação N (normal); uma nota é cancelada inteira ou não é: ", 0},
        {"a note cancelled whole", {cancelled(goods), cancelled(ipi), cancelled(st)}, nullptr, 0},
        {"a whole note with its items and a transport with its cargo", {goods, ipi, st, item, r70(kCarrier, 88, "100", "12"),
                                                                        cargo},
         nullptr, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exec("delete from lancamento_entrada where id_filial = 1");
        // Each file starts with record 10 of the branch; complete() then adds records 11 and 90.
        QStringList lines{r10(own)};
        lines += c.lines;
        const auto outcome = import(file(complete(lines)));
        EXPECT_EQ(count("select count(*) from lancamento_entrada where id_filial = 1"), c.documents);
        if (c.problem) {
            // A broken note rolls back the whole file, including the carrier's note 81 it could
            // have booked.
            EXPECT_EQ(outcome, SintegraImport::Outcome::RolledBack);
            EXPECT_TRUE(problemTexts().contains(head + QString::fromUtf8(c.problem) + tail))
                << problemTexts().join(u'\n').toStdString();
        } else {
            EXPECT_EQ(outcome, SintegraImport::Outcome::Committed) << problemTexts().join(u'\n').toStdString();
            EXPECT_EQ(problems.ErrorCount(), 0);
        }
    }
}

// Fields the import never books do not refuse a file: a real file pads its fax with blanks.
TEST_F(SintegraImportTest, ABlankFaxAndContactImport)
{
    // Blanks the ten columns from 98 of record 10, the fax this test names.
    QString r10blank = replaced(r10(QString::fromLatin1(BranchCnpj)), 98, QString(10, u' '));
    QStringList lines = complete({r10blank, r50(kSupplier, "SP", 82, "2102", "17", "100", "17")});
    // lines[1] is record 11, since complete() inserts it after record 10. Columns 87 to 114 hold
    // the contact.
    lines[1] = replaced(lines[1], 87, QString(28, u' '));   // contact
    lines[1] = replaced(lines[1], 115, QStringLiteral("71 3333 444 "));   // telephone with blanks
    ASSERT_EQ(import(file(lines)), SintegraImport::Outcome::Committed) << problemTexts().join(u'\n').toStdString();
    EXPECT_EQ(count("select count(*) from lancamento_entrada where id_filial = 1 and la_nota_fiscal = 82"), 1);
}

// A database as the set-up tool creates it knows no municipality abroad: the first party abroad
// registers one, and a branch without a CNPJ is told so.
class SintegraImportNewDatabase : public FrameworkDbTest
{
protected:
    // A database filled by DatabaseSetup as a new company would be, with its first user. The
    // session is set to company 1, branch 1, March 2024.
    void SetUp() override
    {
        FrameworkDbTest::SetUp();
        DatabaseSetup setup(DbFixture::scriptsDir(), menuAccessIds());
        setup.SetNewCompanyRoutine(WriteNewCompanyDefaults);
        setup.populate(conn(), {QStringLiteral("COMERCIO NOVO LTDA"), QStringLiteral("MATRIZ"), QStringLiteral("chefe"),
                                QStringLiteral("Senha#24")});
        // The user's id is read back by login, since populate assigns it.
        sysControl->UserId = quint16(scalar(QStringLiteral("select id_usuario from usuario where us_login = 'chefe'")).toInt());
        sysControl->Empresa = 1;
        sysControl->Estabelecimento = 1;
        sysControl->Ano = 2024;
        sysControl->Mes = 3;
    }
    // The fiscal module is created inside the test, after the branch data it reads is set, so it
    // is freed here.
    void TearDown() override
    {
        delete sysDataModules_Fiscal;
        sysDataModules_Fiscal = nullptr;
        FrameworkDbTest::TearDown();
    }
    // Like the other fixture's import but writing its own file. regimeNovos is not set, so new
    // persons take whatever the run defaults to.
    SintegraImport::Outcome import(const QStringList &lines)
    {
        const QString path = dir.filePath(QStringLiteral("s.txt"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(cp1252::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        // Closed before the run, so the whole file is on disk when it is opened again.
        f.close();
        problems.Clear();
        SintegraImport run(*sysDataModules_Fiscal, problems);
        run.empresa = 1;
        run.filial = 1;
        run.usuario = sysControl->UserId;
        run.referencia = QDate(2024, 3, 1);
        return run.Run(path);
    }
    QTemporaryDir dir;
    ImportProblemList problems;
};

TEST_F(SintegraImportNewDatabase, APartyAbroadAndABranchWithoutCnpj)
{
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from municipio where id_uf = 'EX'")).toInt(), 0);
    // Removes the branch's CNPJ before the fiscal module is created, so the module sees the branch
    // without one.
    conn().executeImmediate(QStringLiteral("update filial set fl_cgc = null where id_empresa = 1 and id_filial = 1"));
    CreateFiscalModule();
    const QStringList lines = complete({r10(QString::fromLatin1("11444777000161")),
                                        r50(QString(14, u'0'), "EX", 62, "3102", "0", "0", "0", "0", "500")});
    // The file's record 10 cannot be compared with a blank CNPJ, so the run is refused with that
    // one line.
    EXPECT_EQ(import(lines), SintegraImport::Outcome::RolledBack);
    ASSERT_EQ(problems.Count(), 1);
    EXPECT_EQ(problems.Lines().first().text,
              QStringLiteral("O estabelecimento não tem CNPJ no cadastro; não se sabe se o arquivo (CNPJ [11444777000161] no "
                             "registro 10) é dele. Informe o CNPJ no cadastro da filial."));

    // The branch's books from 2024 on, with its CNPJ, as the companies register sets them.
    conn().executeImmediate(QStringLiteral("update filial set fl_cgc = '11444777000161', fl_exercicio = '2024-01-01' "
                                           "where id_empresa = 1 and id_filial = 1"));
    // Recreated so the module reads the branch's new CNPJ and start of books.
    delete sysDataModules_Fiscal;
    sysDataModules_Fiscal = nullptr;
    CreateFiscalModule();
    ASSERT_EQ(import(lines), SintegraImport::Outcome::Committed) << problems.Lines().value(0).text.toStdString();
    // The first party abroad registers a municipality in EX and a person named EXTERIOR, and the
    // document's value is the record's 500.
    EXPECT_EQ(scalar(QStringLiteral("select m.mu_descricao || '|' || m.id_uf || '|' || m.mu_codigo_ibge || '|' || r.re_razao_social "
                                    "|| '|' || cast(l.la_valor_contabil as numeric(18,2)) from lancamento_entrada l "
                                    "join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
                                    "join municipio m on m.id_municipio = r.id_municipio where l.la_nota_fiscal = 62"))
                  .toString(),
              QStringLiteral("EXTERIOR|EX|9999999|EXTERIOR|500.00"));
    // A second party abroad finds what the first registered.
    ASSERT_EQ(import(complete({r10(QString::fromLatin1("11444777000161")),
                               r50(QString(14, u'0'), "EX", 63, "3102", "0", "0", "0", "0", "40")})),
              SintegraImport::Outcome::Committed);
    // The second abroad note reuses the registered municipality instead of creating another.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from municipio where id_uf = 'EX'")).toInt(), 1);
}
