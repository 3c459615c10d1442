// The DMA file of two branches checked field by field through the record tables against a golden
// file; the class tables as data; the ICMS assessment arithmetic; the refusals, each leaving the
// earlier file as it was.

#include "DmaFixture.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/books/BookRows.h"
#include "fiscal/declarations/DmaFile.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/FixedWidth.h"
#include "tests/fiscal/declarations/DeclarationGolden.h"
#include "tests/fiscal/declarations/DeclarationIdentifiers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The record table of a line, by its type; a line of no known type fails the test (and is read
// as one field).
const fixedwidth::RecordLayout &layoutOfLine(const QString &line)
{
    static const fixedwidth::RecordLayout unknown(QStringLiteral("?"), {{"LINHA", 1, 1, fixedwidth::Kind::Text}});
    const fixedwidth::RecordLayout *layout = DmaLayoutOf(line.left(2));
    EXPECT_NE(layout, nullptr) << line.toStdString();
    return layout ? *layout : unknown;
}

// The fields of a line by name, read strictly through its record's table.
QHash<QString, QString> fields(const QString &line)
{
    QHash<QString, QString> out;
    const fixedwidth::RecordLayout &layout = layoutOfLine(line);
    EXPECT_EQ(line.size(), layout.length()) << line.toStdString();
    layout.read(line);   // refuses a line that breaks its table
    for (const auto &f : layout.fields())
        out.insert(f.name, line.mid(f.start - 1, f.width));
    return out;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(DmaTables, ClassLinesAndArithmetic)
{
    // Class → line per region, as data: the classes the edge cases name.
    auto lineOf = [](const QList<DmaClassLine> &t, const char *c, int region) {
        for (const DmaClassLine &l : t)
            if (qstrcmp(l.classe, c) == 0)
                return l.line[size_t(region)];
        return 0;
    };
    EXPECT_EQ(DmaClassLines().size(), 12);
    EXPECT_EQ(DmaClassLinesExits().size(), 11);
    EXPECT_EQ(lineOf(DmaClassLinesExits(), "02", 0), 0);   // no "02" among the exits
    const struct { bool entries; const char *cls; int region, line; } cases[] = {
        {true, "11", 2, 6}, {true, "11", 0, 9}, {true, "01", 1, 7}, {true, "01", 2, 4}, {true, "09", 2, 3},
        {false, "11", 2, 4}, {false, "10", 1, 7}, {false, "06", 2, 2}, {false, "00", 0, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(lineOf(c.entries ? DmaClassLines() : DmaClassLinesExits(), c.cls, c.region), c.line)
            << c.cls << " region " << c.region;
    ASSERT_EQ(DmaStockFields().size(), 7);
    EXPECT_STREQ(DmaStockFields()[2].taxed, "ET_PRIMA_TRIBUTADA");

    // debit tax, other debits, credit reversals, credit tax, other credits, debit reversals,
    // ICMS previous balance and balance, DIF. ALIQ. previous balance and value → the record fields.
    const struct {
        const char *name;
        const char *debit, *otherDeb, *credRev, *credit, *otherCred, *debRev, *icmsPrev, *icmsSaldo, *difPrev, *difValue;
        const char *otherDebWritten, *totalDeb, *totalCred, *toPay, *difToPay;
    } rows[] = {
        {"plain month", "1000", "0", "0", "400", "0", "0", "100", "0", "0", "0", "0", "1000", "500", "500", "0"},
        {"credits exceed", "100", "0", "0", "400", "50", "0", "0", "350", "0", "0", "0", "100", "450", "0", "0"},
        {"rate difference in the other debits", "1000", "80", "20", "400", "0", "10", "100", "0", "7", "30", "50",
         "1100", "510", "590", "30"},
        // The credits take ICMS's previous balance, never DIF. ALIQ.'s, also when it was read.
        {"DIF. ALIQ. balance not in the credits", "0", "5", "0", "0", "0", "0", "40", "0", "900", "5", "0", "5",
         "40", "0", "5"},
        {"no other debits: DIF. ALIQ. stays out", "10", "0", "0", "0", "0", "0", "0", "0", "0", "30", "0", "10", "0",
         "10", "30"},
        // Month totals of sub-cent lines (stored before amounts were held in cents): each figure
        // is written in cents, and the balance is debits − credits as written (0,40, not 0,41).
        {"sub-cent totals", "656.7949", "0", "0", "656.3949", "0", "0", "0", "0", "0", "0", "0", "656.79", "656.39",
         "0.40", "0"},
        {"sub-cent adjustments", "100.004", "0.004", "0.004", "0", "0.005", "0", "0.005", "0", "0", "0", "0", "100",
         "0.02", "99.98", "0"},
    };
    for (const auto &r : rows) {
        DmaAssessmentInputs in;
        in.debitTax = M(r.debit);
        in.adjustments.outroDebito = M(r.otherDeb);
        in.adjustments.estornoCredito = M(r.credRev);
        in.creditTax = M(r.credit);
        in.adjustments.outroCredito = M(r.otherCred);
        in.adjustments.estornoDebito = M(r.debRev);
        in.icms.saldoAnterior = M(r.icmsPrev);
        in.icms.saldo = M(r.icmsSaldo);
        in.difAliq.saldoAnterior = M(r.difPrev);
        in.difAliq.valor = M(r.difValue);
        const DmaAssessment a = ComputeDmaAssessment(in);
        EXPECT_EQ(a.otherDebits, M(r.otherDebWritten)) << r.name;
        EXPECT_EQ(a.totalDebits, M(r.totalDeb)) << r.name;
        EXPECT_EQ(a.totalCredits, M(r.totalCred)) << r.name;
        EXPECT_EQ(a.toPay, M(r.toPay)) << r.name;
        EXPECT_EQ(a.difToPay, M(r.difToPay)) << r.name;
        EXPECT_EQ(a.difPrevious, M(r.difPrev)) << r.name;
        EXPECT_EQ(a.icmsBalance, M(r.icmsSaldo)) << r.name;
    }
}

class DmaFileTest : public DmaTest
{
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        const struct { const char *cfop; const char *cls; const char *tipo; } cfops[] = {
            {"2.551", "01", "E"}, {"3.949", "11", "E"}};
        for (const auto &c : cfops)
            testrows::PutCodigoFiscal(conn(), {{"PID_CODIGO_FISCAL", c.cfop}, {"PCF_DESCRICAO", c.cfop},
                                             {"PCF_CLASSE_FISCAL", c.cls}, {"PCF_TIPO", c.tipo}});
        exec("insert into infaz (id_infaz, in_descricao) values (7, 'INFAZ SETE')");
        exec("insert into infaz (id_infaz, in_descricao) values (123, 'INFAZ CENTO E VINTE E TRES')");
        exec("update filial set id_infaz = 7 where id_empresa = 1 and id_filial = 1");
        exec("update parametro_filial set par_atividade_estadual = '6010101' where id_empresa = 1 and id_filial = 1");
        addBranch(1, 2, QStringLiteral("FILIAL LAPA"), {{"PID_REGIME", regime}, {"PID_MUNICIPIO", 1}});
        exec("update filial set fl_inscricaoestadual = '87.654.334', id_infaz = 123, "
             "fl_exercicio_abertura = '2020-01-01' where id_empresa = 1 and id_filial = 2");
        exec("update parametro_filial set par_atividade_estadual = '5010101' where id_empresa = 1 and id_filial = 2");

        person(1, 1, "11222333000181", "", "123456748");   // Salvador BA
        person(2, 2, "22333444000181", "", "110042490114");      // São Paulo SP
        person(3, 3, "33000167000101", "", "222000007");      // Manaus AM
        person(4, 4, "", "", "");                       // abroad
        const QDate d(2024, 3, 10);
        entry(1, 101, "NF", "1", 1, d, "1000", {{Icms, "1.102", "18", "1000", "180", "0", "0"}});
        entry(2, 102, "NF", "1", 2, d, "500", {{Icms, "2.551", "7", "500", "35", "0", "0"}});
        entry(3, 103, "NF", "1", 4, d, "300", {{Icms, "3.949", "0", "0", "0", "0", "300"}});
        entry(4, 104, "NF", "1", 3, d, "200", {{Icms, "2.102", "12", "200", "24", "0", "0"}});
        exit(5, 501, 501, "NF", "1", 1, d, "2000", {{Icms, "5.102", "18", "2000", "360", "0", "0"}});
        exit(6, 502, 502, "NF", "1", 2, d, "800", {{Icms, "6.102", "12", "800", "96", "0", "0"}});
        for (int filial : {1, 2}) {
            sysDataModules_Fiscal->Calcula_Apuracao(1, filial, march);
            sysDataModules_Fiscal->Set_SituacaoApuracao(1, filial, march, QLatin1Char('2'));
        }
        sysDataModules_Fiscal->Gravar_Apuracao(1, 1, Icms, march, QLatin1Char('1'), M("217"), M("0"));

        // The typed figures: both branches name the accountant; branch 1 has one stock value.
        for (int filial : {1, 2}) {
            DeclarationRecord dma(DmaFields());
            ApplyDmaDefaults(dma, QDate(2024, 3, 31));
            for (const auto &k : DmaKey(1, filial, march, QLatin1Char('1')))
                dma.SetValue(k.first, k.second);
            dma.SetValue("ID_CONTADOR", 7);
            if (filial == 1) {
                dma.SetValue("DMA_EMPREGADOS", 12);
                dma.SetValue("DMA_EXPORTA_DIRETA", QVariant::fromValue(M("1234.567")));
            }
            StoreDeclaration(dm(), "SP_DMA", dma);
        }
        DeclarationRecord stock(DmaStockTableFields());
        for (const auto &k : DmaStockKey(1, 1, march, QLatin1Char('1'), QLatin1Char('0')))
            stock.SetValue(k.first, k.second);
        stock.SetValue("ET_PRIMA_ISENTAS", QVariant::fromValue(M("50")));
        StoreDeclaration(dm(), "SP_DMA_ESTOQUE", stock);

        node.IdIcms = Icms;
        node.IdSubst = St;
        node.IdDifAliq = DifAliq;
        node.IdCofins = Cofins;
        node.Mes = 3;
    }

    QList<DeclarationBranch> branches(std::initializer_list<int> filiais)
    {
        QList<DeclarationBranch> list;
        for (int f : filiais)
            list += LoadDeclarationBranches(*sysDataModules_Fiscal, nullptr, 1, f, march);
        return list;
    }

    // Writes over an earlier file and expects a refusal whose message holds `message`; the
    // earlier file stays.
    void expectRefused(const QList<DeclarationBranch> &list, const QString &message)
    {
        const QString path = dir.filePath(QStringLiteral("ADMA.TXT"));
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("EARLIER FILE\r\n");
        old.close();
        DmaFile file(dm(), *sysDataModules_Fiscal);
        try {
            file.Write(node, 2024, list, LoadAccountants(dm()), path);
            ADD_FAILURE() << "no refusal for " << message.toStdString();
        } catch (const SysError &e) {
            EXPECT_TRUE(e.message().contains(message)) << e.message().toStdString();
        }
        EXPECT_EQ(bytesOf(path), QByteArray("EARLIER FILE\r\n"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "a temporary file was left";
    }

    const QDate march{2024, 3, 1};
    TDMA node;
    QTemporaryDir dir;
};

TEST_F(DmaFileTest, TwoBranchesAgainstTheGoldenFile)
{
    const QString path = dir.filePath(QStringLiteral("ADMA.TXT"));
    DmaFile file(dm(), *sysDataModules_Fiscal);
    file.Write(node, 2024, branches({1, 2}), LoadAccountants(dm()), path);
    ExpectSameAsGolden(path, QStringLiteral("dma_two_branches.txt"), FixedWidthFields(layoutOfLine));
    const QStringList got = ReadDeclarationFile(path);
    // The accountant's CPF and both branches' registrations pass the checks of the state's validator.
    EXPECT_EQ(DmaIdentifierFaults(got), QStringList());

    // The rules the golden file holds, said once more in words.
    auto find = [&](const QString &prefix, int from = 0) {
        for (int i = from; i < got.size(); ++i)
            if (got[i].startsWith(prefix))
                return i;
        return -1;
    };
    EXPECT_EQ(got.last(), QStringLiteral("9900002"));
    const int second = find(QStringLiteral("00"), 1);
    ASSERT_GT(second, 0);
    EXPECT_EQ(got.count(QStringLiteral("9900002")), 1);
    // Heads: type, year, month, registration zero-filled to 9 digits (punctuation dropped).
    EXPECT_TRUE(got[1].startsWith(QStringLiteral("01202403012345663")));
    EXPECT_TRUE(got[second + 1].startsWith(QStringLiteral("01202403087654334")));
    // Record 00: accountant's CPF and name, layout year, version.
    const auto h = fields(got[0]);
    EXPECT_EQ(h["CONTADOR_CPF"], QStringLiteral("12345678909"));
    EXPECT_EQ(h["LAYOUT"], QStringLiteral("2000"));
    EXPECT_EQ(h["VERSAO"], QStringLiteral("510w"));
    // INFAZ 7 → 07, 123 → 23.
    EXPECT_EQ(fields(got[1])["INFAZ"], QStringLiteral("07"));
    EXPECT_EQ(fields(got[second + 1])["INFAZ"], QStringLiteral("23"));
    // Class 11 from abroad: record 10 line 06 of region 2, and record 60.
    const int abroad = find(QStringLiteral("10202403012345663E206"));
    ASSERT_GE(abroad, 0);
    EXPECT_EQ(fields(got[abroad])["OUTRAS"], QStringLiteral("000000030000"));
    const int r60 = find(QStringLiteral("60202403012345663"));
    ASSERT_GE(r60, 0);
    EXPECT_EQ(fields(got[r60])["OUTRAS"], QStringLiteral("000000030000"));
    // Class 01 from another state: line 07 of region 1.
    EXPECT_GE(find(QStringLiteral("10202403012345663E107")), 0);
    // 08 by state (AM, SP) and the ZZ total; the branch's own state is left out.
    EXPECT_GE(find(QStringLiteral("08202403012345663AM")), 0);
    const int zz8 = find(QStringLiteral("08202403012345663ZZ"));
    ASSERT_GE(zz8, 0);
    EXPECT_EQ(fields(got[zz8])["BASE"], QStringLiteral("000000070000"));
    EXPECT_EQ(find(QStringLiteral("08202403012345663BA")), -1);
    EXPECT_GE(find(QStringLiteral("09202403012345663ZZ")), 0);
    // Stock: one value writes all seven initial lines, no final ones.
    EXPECT_EQ(got.filter(QRegularExpression(QStringLiteral("^12202403012345663I"))).size(), 7);
    EXPECT_EQ(got.filter(QRegularExpression(QStringLiteral("^12202403012345663F"))).size(), 0);
    // 1.234,567 typed → 000000123457.
    EXPECT_EQ(fields(got[find(QStringLiteral("18202403012345663"))])["DMA_EXPORTA_DIRETA"],
              QStringLiteral("000000123457"));
    // Activity 6010: 30 and 31; the exit to São Paulo counts under the branch's municipality,
    // so Salvador has one exits record with both exits.
    EXPECT_EQ(got.filter(QRegularExpression(QStringLiteral("^31202403012345663"))).size(), 1);
    EXPECT_EQ(fields(got[find(QStringLiteral("31202403012345663"))])["MUNICIPIO"], QStringLiteral("00001"));
    EXPECT_EQ(fields(got[find(QStringLiteral("31202403012345663"))])["BASE"], QStringLiteral("000000280000"));
    EXPECT_EQ(got.filter(QRegularExpression(QStringLiteral("^30202403012345663"))).size(), 4);

    // Branch 2 has no movement: 00, 01, the two "999" records, 13 E and S, 14 to 22, and nothing else.
    QStringList types;
    for (int i = second; i < got.size() - 1; ++i) {
        const QString type = got[i].left(2);
        const bool moved = type == u"10" || type == u"11" || type == u"13";   // "E" or "S" follows the head
        types << (moved ? type + got[i][17] : type);
    }
    EXPECT_EQ(types.join(QLatin1Char(' ')),
              QStringLiteral("00 01 10E 11S 13E 13S 14 15 16 17 18 19 20 21 22"));
    EXPECT_EQ(fields(got[second + 2])["REGIAO"] + fields(got[second + 2])["LINHA"], QStringLiteral("999"));
}

TEST_F(DmaFileTest, ABahiaBranchOnSeededMunicipalitiesWritesTheStatesCodes)
{
    // A distributor in Salvador (seeded: IBGE 2927408, the state's 27400), its accountant in
    // Alagoinhas (IBGE 2900702, the state's 00709), a supplier in Salvador and a customer in
    // Feira de Santana, whose state code nobody typed yet.
    exec("update filial set id_municipio = 27400 where id_empresa = 1");
    exec("update contador set id_municipio = 2900702 where id_contador = 7");
    exec("update representante set id_municipio = 27400 where id_representante = 1");
    const QString path = dir.filePath(QStringLiteral("ADMA.TXT"));
    DmaFile(dm(), *sysDataModules_Fiscal).Write(node, 2024, branches({1}), LoadAccountants(dm()), path);
    const QStringList got = ReadDeclarationFile(path);
    auto record = [&](const QString &prefix) {
        for (const QString &line : got)
            if (line.startsWith(prefix))
                return fields(line);
        ADD_FAILURE() << prefix.toStdString();
        return fields(got.first());
    };
    EXPECT_EQ(record(QStringLiteral("01202403012345663"))["MUNICIPIO"], QStringLiteral("27400"));
    EXPECT_EQ(record(QStringLiteral("22202403012345663"))["CONTADOR_MUNICIPIO"], QStringLiteral("00709"));
    EXPECT_EQ(record(QStringLiteral("22202403012345663"))["MUNICIPIO_NOME"].trimmed(), QStringLiteral("ALAGOINHAS"));
    QStringList entriesBy;
    for (const QString &line : got)
        if (line.startsWith(QLatin1String("30202403012345663")))
            entriesBy << fields(line)["MUNICIPIO"];
    // São Paulo, Manaus and the one abroad as registered by hand (their ids), Salvador by the
    // state's code.
    EXPECT_EQ(entriesBy, (QStringList{"00002", "00003", "00004", "27400"}));

    // Without the state's code the declaration names the municipality and where to type it.
    exec("update representante set id_municipio = 2910800 where id_representante = 1");
    expectRefused(branches({1}), QStringLiteral("O município FEIRA DE SANTANA - BA (código 2910800), de um fornecedor, "
                                                "não tem o código estadual de 5 dígitos que a DMA informa. Digite-o em "
                                                "Cadastro > Municípios, no campo \"Código Estadual\"."));
    // Typed in the register, it is written.
    exec("update municipio set mu_codigo_estadual = 10800 where mu_codigo_ibge = 2910800");
    DmaFile(dm(), *sysDataModules_Fiscal).Write(node, 2024, branches({1}), LoadAccountants(dm()), path);
    entriesBy.clear();
    for (const QString &line : ReadDeclarationFile(path))
        if (line.startsWith(QLatin1String("30202403012345663")))
            entriesBy << fields(line)["MUNICIPIO"];
    EXPECT_TRUE(entriesBy.contains(QStringLiteral("10800"))) << entriesBy.join(QLatin1Char(' ')).toStdString();
}

// Records 30 and 31 (activity 6010) against the books' lists of the month, summed as the state
// asks: the ICMS rows of every class but "02" and "10", by the person's municipality, an exit to
// another state under the branch's own; exempt and other amounts on their own codes, IPI lines
// and lines of classes "02" and "10" left out.
TEST_F(DmaFileTest, MunicipalityRecordsAddUpTheBooksRows)
{
    call("SP_INSERT_MUNICIPIO", {{"PID_MUNICIPIO", 5}, {"PMU_DESCRICAO", "FEIRA DE SANTANA"}, {"PID_UF", "BA"}});
    person(5, 5, "44555666000181", "", "");
    const struct { const char *cfop, *cls, *tipo; } cfops[] = {{"1.551", "02", "E"}, {"5.910", "10", "S"}};
    for (const auto &c : cfops)
        testrows::PutCodigoFiscal(conn(), {{"PID_CODIGO_FISCAL", c.cfop}, {"PCF_DESCRICAO", c.cfop},
                                           {"PCF_CLASSE_FISCAL", c.cls}, {"PCF_TIPO", c.tipo}});
    const QDate d(2024, 3, 20);
    entry(7, 107, "NF", "1", 5, d, "230",
          {{Icms, "1.102", "18", "100", "18", "40", "10"}, {Ipi, "1.102", "10", "100", "10", "0", "0"},
           {Icms, "1.551", "18", "70", "12.6", "0", "0"}});
    entry(8, 108, "NF", "1", 5, d, "25", {{Icms, "1.102", "0", "0", "0", "25", "0"}});
    entry(9, 109, "NF", "1", 1, d, "60", {{Icms, "1.352", "12", "0", "0", "0", "60"}});
    exit(10, 510, 510, "NF", "1", 5, d, "370",
         {{Icms, "5.102", "18", "300", "54", "0", "20"}, {Icms, "5.910", "18", "50", "9", "0", "0"},
          {Ipi, "5.102", "5", "300", "15", "0", "0"}});
    exit(11, 511, 511, "NF", "1", 3, d, "95", {{Icms, "6.102", "12", "90", "10.8", "5", "0"}});
    sysDataModules_Fiscal->Calcula_Apuracao(1, 1, march);
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, march, QLatin1Char('2'));

    // The books' rows as the books read them: one row per code of an entry line (the amount in
    // the base), one per exit line; the ICMS rows of the classes the municipality records take.
    using Sums = QMap<qint64, std::array<Money, 3>>;
    QHash<QString, QString> classOf;
    {
        db::Statement c(conn(), QStringLiteral("select id_codigo_fiscal, cf_classe_fiscal from codigo_fiscal"));
        for (c.open(); c.next();)
            classOf.insert(c.value(0).toString().trimmed(), c.value(1).toString().trimmed());
    }
    auto fromBook = [&](bool entries) {
        Sums sums;
        for (const books::BookRow &row : books::ReadBookMonth(conn(), entries ? books::LedgerKind::Entries
                                                                               : books::LedgerKind::Exits,
                                                              false, 1, 1, march, march.addMonths(1).addDays(-1))) {
            const QString cls = classOf.value(row.cfop.trimmed());
            if (row.icmsIpi.trimmed() != QLatin1String("ICMS") || cls == QLatin1String("02") || cls == QLatin1String("10"))
                continue;
            qint64 municipio = row.municipio;
            if (municipio <= 0 || (!entries && row.uf.trimmed() != QLatin1String("BA")))
                municipio = 1;
            std::array<Money, 3> &s = sums[municipio];
            if (entries) {
                s[size_t(row.cod123.toInt() - 1)] += row.base;
            } else {
                s[0] += row.base;
                s[1] += row.isentas;
                s[2] += row.outras;
            }
        }
        return sums;
    };
    const QString path = dir.filePath(QStringLiteral("ADMA.TXT"));
    DmaFile file(dm(), *sysDataModules_Fiscal);
    file.Write(node, 2024, branches({1}), LoadAccountants(dm()), path);
    Sums written[2];
    for (const QString &line : ReadDeclarationFile(path)) {
        const QString type = line.left(2);
        if (type != u"30" && type != u"31")
            continue;
        const fixedwidth::Record r = DmaLayoutOf(type)->read(line);
        written[type == u"31"] [r.number(QStringLiteral("MUNICIPIO"))] = {
            r.amount(QStringLiteral("BASE")), r.amount(QStringLiteral("ISENTAS")), r.amount(QStringLiteral("OUTRAS"))};
    }
    const Sums expected[2] = {fromBook(true), fromBook(false)};
    for (int exits : {0, 1}) {
        EXPECT_EQ(written[exits].keys(), expected[exits].keys()) << "exits " << exits;
        for (auto it = expected[exits].constBegin(); it != expected[exits].constEnd(); ++it)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(written[exits].value(it.key())[size_t(k)].toString(2), it.value()[size_t(k)].toString(2))
                    << "exits " << exits << " municipality " << it.key() << " amount " << k;
    }
    // Feira de Santana's entries: base 100, exempt 40 + 25, other 10 (the IPI and class "02" lines out).
    ASSERT_TRUE(written[0].contains(5));
    EXPECT_EQ(written[0][5][1], M("65"));
    EXPECT_EQ(written[0][5][2], M("10"));
    // Its exits: the class "10" line out; the sale to Manaus under Salvador.
    EXPECT_EQ(written[1][5][0], M("300"));
    EXPECT_EQ(written[1][1][1], M("5"));
}

TEST_F(DmaFileTest, RefusalsLeaveTheEarlierFile)
{
    // A month not assessed.
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 2, march, QLatin1Char('1'));
    expectRefused(branches({1, 2}), QStringLiteral("A Empresa [ (1,2) - EMPRESA UM COMERCIO DE ALIMENTOS E BEBIDAS "
                                                   "LTDA EPP ] não está com o mês apurado !"));
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 2, march, QLatin1Char('2'));

    // A 10-digit state registration is not cut to another taxpayer's.
    exec("update filial set fl_inscricaoestadual = '1234567890' where id_empresa = 1 and id_filial = 2");
    expectRefused(branches({1, 2}), QStringLiteral("A Empresa [ (1,2) - EMPRESA UM COMERCIO DE ALIMENTOS E BEBIDAS "
                                                   "LTDA EPP ]: Registro [01], campo [INSCRICAO_ESTADUAL]"));
    exec("update filial set fl_inscricaoestadual = '87654334' where id_empresa = 1 and id_filial = 2");

    // A seeded municipality without the state's code is named, with where its code is typed.
    exec("update filial set id_municipio = 2910800 where id_empresa = 1 and id_filial = 2");
    expectRefused(branches({1, 2}), QStringLiteral("O município FEIRA DE SANTANA - BA (código 2910800), da filial, não tem o "
                                                   "código estadual de 5 dígitos que a DMA informa. Digite-o em "
                                                   "Cadastro > Municípios, no campo \"Código Estadual\"."));
    exec("update filial set id_municipio = (select id_municipio from filial where id_empresa = 1 and id_filial = 1) "
         "where id_empresa = 1 and id_filial = 2");

    // A negative typed amount is refused, naming branch, record and field.
    exec("update dma set dma_exporta_indireta = -12.50 where id_filial = 1");
    try {
        DmaFile(dm(), *sysDataModules_Fiscal).Write(node, 2024, branches({1}), LoadAccountants(dm()),
                                                    dir.filePath(QStringLiteral("X.TXT")));
        ADD_FAILURE() << "negative accepted";
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("A Empresa [ (1,1) - ")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("Registro [18], campo [DMA_EXPORTA_INDIRETA]")));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("X.TXT"))));
    // Too wide: 10.000.000.000,00 needs 13 digits.
    exec("update dma set dma_exporta_indireta = 10000000000.00 where id_filial = 1");
    try {
        DmaFile(dm(), *sysDataModules_Fiscal).Write(node, 2024, branches({1}), LoadAccountants(dm()),
                                                    dir.filePath(QStringLiteral("X.TXT")));
        ADD_FAILURE() << "too wide accepted";
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Registro [18], campo [DMA_EXPORTA_INDIRETA]")));
    }
    exec("update dma set dma_exporta_indireta = null");

    // No accountant.
    exec("update dma set id_contador = null where id_filial = 2");
    expectRefused(branches({1, 2}), QStringLiteral("DMA sem contador !"));

    // A folder that cannot be written.
    EXPECT_THROW(DmaFile(dm(), *sysDataModules_Fiscal)
                     .Write(node, 2024, branches({1}), LoadAccountants(dm()),
                            QStringLiteral("/nonexistent-folder/ADMA.TXT")),
                 SysError);
    EXPECT_TRUE(DefaultDmaFileName().endsWith(QStringLiteral("/ADMA.TXT")));
}
