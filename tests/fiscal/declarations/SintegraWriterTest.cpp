// The SINTEGRA file of a small branch month, checked field by field through the record tables
// against a golden file, and the writer's refusals, cancel and filters.

#include "fiscal/common/ImportProblemList.h"
#include "fiscal/declarations/SintegraImport.h"
#include "fiscal/declarations/SintegraLayouts.h"
#include "fiscal/declarations/SintegraMonthReader.h"
#include "fiscal/declarations/SintegraReader.h"
#include "fiscal/declarations/SintegraWriter.h"
#include "fiscal/entry/EcfReductionText.h"
#include "framework/routines/Cp1252.h"
#include "tests/fiscal/declarations/DeclarationGolden.h"
#include "tests/fiscal/declarations/SintegraFixture.h"
#include "tests/fiscal/declarations/DeclarationIdentifiers.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>

namespace {

const fixedwidth::RecordLayout &sintegraLayoutOfLine(const QString &line)
{
    const QString type = line.startsWith(u"60") ? line.left(3) : line.left(2);
    const auto *l = sintegra::LayoutOf(type);
    EXPECT_NE(l, nullptr) << type.toStdString();
    return l ? *l : sintegra::Layout90();
}

// The fields of a line by name, read strictly: every line must be a valid record of its table.
QHash<QString, QString> sintegraFields(const QString &line)
{
    const auto &layout = sintegraLayoutOfLine(line);
    QHash<QString, QString> out;
    EXPECT_EQ(line.size(), 126) << line.toStdString();
    const fixedwidth::Record r = layout.read(line);   // refuses a line that breaks its table
    for (const auto &f : layout.fields())
        out.insert(f.name, line.mid(f.start - 1, f.width));
    Q_UNUSED(r);
    return out;
}

} // namespace

class SintegraWriterTest : public SintegraTest
{
protected:
    void SetUp() override
    {
        SintegraTest::SetUp();
        person(1, 1, "11222333000181", "", "123456748");
        person(2, 2, "", "12345678909", "");
        person(3, 3, "33000167000101", "", "ISENTO");
        person(4, 4, "", "", "999");
        person(5, 1, BranchCnpj, "", "12345663");
        call("SP_INSERT_ECF", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PID_ECF", 1}, {"PECF_DESCRICAO", "CAIXA"},
                               {"PECF_NUMERO", "1"}, {"PECF_SERIE_FABRICACAO", "ABC123"}});
    }

    void seedMonth()
    {
        const QDate d5(2024, 3, 5), d6(2024, 3, 6), d7(2024, 3, 7), d8(2024, 3, 8);
        // 17/12/0 % lines under one CFOP, IPI and ST.
        entry(1, 45, "NF", "1", 1, d5, "210.00",
              {{Icms, "1.102", "17", "100", "17", "0", "0"}, {Icms, "1.102", "12", "50", "6", "0", "0"},
               {Icms, "1.102", "0", "0", "0", "30", "0"}, {Ipi, "1.102", "0", "100", "10", "0", "0"},
               {St, "1.102", "0", "200", "20", "0", "0"}});
        // Another party's note with the same date, series and number.
        entry(2, 45, "NF", "1", 3, d5, "10.00", {{Icms, "1.102", "17", "10", "1.70", "0", "0"}});
        // A 9-digit NF-e issued by the branch itself.
        entry(3, 123456789, "NFE", "1", 5, d6, "1000.00", {{Icms, "1.102", "17", "1000", "170", "0", "0"}});
        // A party abroad, and a 7-digit number.
        entry(4, 1234567, "NF", "1", 4, d7, "5.00", {{Icms, "2.102", "0", "0", "0", "0", "5"}});
        // Transport taken.
        entry(5, 77, "CTR", "1", 1, d8, "100.00", {{Icms, "1.352", "12", "100", "12", "0", "0"}});

        exit(11, 46, 46, "NF", "1", 2, d5, "200.00", {{Icms, "5.102", "17", "200", "34", "0", "0"}});
        // A two-line consumer note and a CF-e.
        exit(12, 10, 20, "NF", "D1", 1, d5, "150.00",
             {{Icms, "5.102", "12", "50", "6", "0", "0"}, {Icms, "5.102", "17", "100", "17", "0", "0"}});
        exit(13, 30, 30, "CFe", "", 1, d6, "80.00", {{Icms, "5.102", "17", "80", "13.60", "0", "0"}});
        // A printer day.
        exit(14, 1000, 1050, "ECF", "", 1, d6, "1000.00",
             {{Icms, "5.102", "17", "700", "119", "0", "0", "DESC.=12,50,ISS.=5,00,GT=1.234.567,89,Z=123"},
              {Icms, "5.102", "0", "0", "0", "200", "100"}},
             1);
        // Transport with and without cargo notes: the first of two tax lines and one note; the
        // second without a note (no record 71); the third carrying a note of a sender abroad.
        exit(15, 88, 88, "CTR", "1", 2, d7, "150.00",
             {{Icms, "5.352", "12", "100", "12", "0", "0"}, {Icms, "5.352", "7", "50", "3.50", "0", "0"}}, 0, 3,
             QDate(2024, 3, 2), "1", 1234567, "500.00");
        exit(16, 89, 89, "CTR", "1", 2, d8, "60.00", {{Icms, "5.352", "12", "60", "7.20", "0", "0"}});
        exit(17, 90, 90, "CTR", "1", 1, d8, "40.00", {{Icms, "5.352", "12", "40", "4.80", "0", "0"}}, 0, 4,
             QDate(2024, 3, 1), "2", 321, "800.00");
    }

    SintegraOptions options(const QString &file)
    {
        SintegraOptions o;
        o.empresa = 1;
        o.filial = 1;
        o.inicio = QDate(2024, 3, 1);
        o.fim = QDate(2024, 3, 31);
        o.fileName = file;
        return o;
    }

    SintegraWriter::Result write(const SintegraOptions &o)
    {
        SintegraWriter w(sysDataModules->conn(), *sysDataModules_Fiscal);
        w.Warning = [this](const QString &m) { warnings << m; };
        w.KeepGoing = keepGoing;
        return w.Write(o);
    }

    QTemporaryDir dir;
    QStringList warnings;
    std::function<bool()> keepGoing;
};

TEST_F(SintegraWriterTest, WritesTheMonthAsTheGoldenFileFieldByField)
{
    seedMonth();
    const QString path = dir.filePath("SINTEGRA.TXT");
    ASSERT_EQ(write(options(path)), SintegraWriter::Result::Done);
    ExpectSameAsGolden(path, QStringLiteral("sintegra_month.txt"), FixedWidthFields(sintegraLayoutOfLine));
    const QStringList got = ReadDeclarationFile(path);
    // Every CNPJ, CPF and registration passes the checks the state's validator applies.
    EXPECT_EQ(SintegraIdentifierFaults(got), QStringList());

    // The rules the golden file holds, said once more in words.
    QList<QHash<QString, QString>> recs;
    for (const QString &l : got)
        recs << sintegraFields(l);
    auto ofType = [&](const char *type) {
        QList<QHash<QString, QString>> out;
        for (const auto &r : recs)
            if ((r.value("TIPO") + r.value("SUBTIPO", QString())).trimmed() == QLatin1String(type))
                out << r;
        return out;
    };
    // Named as the register shows it, not by its column.
    EXPECT_EQ(warnings, QStringList{QStringLiteral("O campo [ Fax da filial ] está em branco !")});
    const auto r10 = ofType("10").value(0);
    EXPECT_EQ(r10.value("CNPJ"), QString::fromLatin1(BranchCnpj));
    EXPECT_EQ(r10.value("RAZAO_SOCIAL"), QStringLiteral("EMPRESA UM COMERCIO DE ALIMENTOS E "));   // cut to 35
    EXPECT_EQ(r10.value("CONVENIO") + r10.value("NATUREZA") + r10.value("FINALIDADE"), QStringLiteral("331"));
    EXPECT_EQ(ofType("11").value(0).value("TELEFONE"), QStringLiteral("007133334444"));

    const auto r50 = ofType("50");
    ASSERT_EQ(r50.size(), 7);
    // A 0 % line is a record of its own, before 12 % and 17 %.
    EXPECT_EQ(r50[0].value("ALIQUOTA") + r50[0].value("ISENTA"), QStringLiteral("00000000000003000"));
    EXPECT_EQ(r50[1].value("ALIQUOTA"), QStringLiteral("1200"));
    EXPECT_EQ(r50[2].value("ALIQUOTA"), QStringLiteral("1700"));
    // The other party's note of the same number keeps its own CNPJ.
    EXPECT_EQ(r50[3].value("CNPJ"), QStringLiteral("33000167000101"));
    EXPECT_EQ(r50[3].value("BASE_ICMS"), QStringLiteral("0000000001000"));
    EXPECT_EQ(r50[0].value("EMITENTE"), QStringLiteral("T"));
    // The NF-e of 9 digits keeps its last six, model 55, issued by the branch.
    EXPECT_EQ(r50[4].value("NUMERO") + r50[4].value("MODELO") + r50[4].value("EMITENTE"), QStringLiteral("45678955P"));
    EXPECT_EQ(r50[5].value("NUMERO"), QStringLiteral("234567"));
    EXPECT_EQ(r50[5].value("IE").trimmed(), QStringLiteral("ISENTO"));   // party abroad
    EXPECT_EQ(r50[5].value("CNPJ"), QString(14, u'0'));
    EXPECT_EQ(r50[6].value("CNPJ"), QStringLiteral("00012345678909"));   // a CPF
    EXPECT_EQ(r50[6].value("EMITENTE"), QStringLiteral("P"));

    const auto r60 = ofType("60M");
    ASSERT_EQ(r60.size(), 1);
    EXPECT_EQ(r60[0].value("SERIE"), QStringLiteral("ABC123              "));
    EXPECT_EQ(r60[0].value("NUMERO_ECF"), QStringLiteral("001"));
    EXPECT_EQ(r60[0].value("CRZ"), QStringLiteral("000123"));
    EXPECT_EQ(r60[0].value("VENDA_BRUTA"), QStringLiteral("0000000000101750"));
    EXPECT_EQ(r60[0].value("GRANDE_TOTAL"), QStringLiteral("0000000123456789"));
    QStringList codes;
    for (const auto &a : ofType("60A"))
        codes << a.value("SITUACAO") + u'=' + a.value("VALOR");
    EXPECT_EQ(codes, (QStringList{"1700=000000070000", "I   =000000020000", "N   =000000010000",
                                  "DESC=000000001250", "ISS =000000000500"}));

    const auto r61 = ofType("61");
    ASSERT_EQ(r61.size(), 3);
    EXPECT_EQ(r61[0].value("VALOR_TOTAL"), QStringLiteral("0000000005000"));   // base + exempt + other
    EXPECT_EQ(r61[1].value("VALOR_TOTAL"), QStringLiteral("0000000010000"));
    EXPECT_EQ(r61[2].value("MODELO") + r61[2].value("VALOR_TOTAL"), QStringLiteral("650000000008000"));

    // A transport of two rates under one CFOP is one record 70, the layout's one per CFOP.
    const auto r70 = ofType("70");
    ASSERT_EQ(r70.size(), 4);
    EXPECT_EQ(r70[1].value("NUMERO") + r70[1].value("BASE_ICMS") + r70[1].value("VALOR_ICMS"),
              QStringLiteral("000088") + QStringLiteral("00000000015000") + QStringLiteral("00000000001550"));

    // One record 71 per cargo note, none for the transport without one; the note's sender by its
    // own state, abroad with zeros and ISENTO.
    const auto r71 = ofType("71");
    ASSERT_EQ(r71.size(), 2);
    EXPECT_EQ(r71[0].value("NUMERO") + r71[0].value("UF_NOTA") + r71[0].value("CNPJ_NOTA") + r71[0].value("NUMERO_NOTA")
                  + r71[0].value("DATA_NOTA") + r71[0].value("VALOR_NOTA"),
              QStringLiteral("000088AM3300016700010123456720240302") + QStringLiteral("00000000050000"));
    EXPECT_EQ(r71[1].value("NUMERO") + r71[1].value("UF_NOTA") + r71[1].value("CNPJ_NOTA") + r71[1].value("IE_NOTA")
                  + r71[1].value("SERIE_NOTA") + r71[1].value("NUMERO_NOTA"),
              QStringLiteral("000090EX00000000000000ISENTO        2  000321"));
    for (const auto &r : r71) {
        EXPECT_NE(r.value("UF_NOTA").trimmed(), QString());
        EXPECT_NE(r.value("DATA_NOTA"), QStringLiteral("00000000"));
    }

    const auto r90 = ofType("90").value(0);
    EXPECT_EQ(r90.value("TIPO_TOTALIZADO") + r90.value("TOTAL") + r90.value("DEMAIS_TOTAIS").trimmed(),
              QStringLiteral("50000000075100000001530000000160000000066100000003700000000471000000029900000027"));
    EXPECT_EQ(got.size(), 27);

    // What the writer writes, the reader reads back.
    TLoadSintegra load;
    load.LoadFromFile(path);
    EXPECT_EQ(int(load.Registros50().size()), 7);
    EXPECT_EQ(load.Registros50()[3]->CNPJ(), QStringLiteral("33000167000101"));
    EXPECT_EQ(load.Registros50()[0]->DataEmissao(), QDate(2024, 3, 5));
    EXPECT_EQ(int(load.Registros60A().size()), 5);
    EXPECT_EQ(load.Count("71"), 2);
}

TEST_F(SintegraWriterTest, FiltersHidesSeriesAndWritesAnEmptyPeriod)
{
    seedMonth();
    const QString path = dir.filePath("S.TXT");

    SintegraOptions o = options(path);
    o.uf = QStringLiteral("SP");
    o.ocultarSerie = true;
    ASSERT_EQ(write(o), SintegraWriter::Result::Done);
    QStringList types;
    for (const QString &l : ReadDeclarationFile(path)) {
        types << (l.startsWith(u"60") ? l.left(3) : l.left(2));
        if (l.startsWith(u"50"))
            EXPECT_EQ(l.mid(42, 3), QStringLiteral("   "));
        if (l.startsWith(u"70") || l.startsWith(u"71"))
            EXPECT_EQ(l.mid(42, 3), QStringLiteral("   "));
    }
    // The SP party's sale and transports; records 71 whatever the filter.
    EXPECT_EQ(types, (QStringList{"10", "11", "50", "70", "70", "71", "71", "90"}));

    o = options(path);
    o.inicio = QDate(2003, 1, 1);
    o.fim = QDate(2003, 1, 31);
    o.retificadora = true;
    ASSERT_EQ(write(o), SintegraWriter::Result::Done);
    const QStringList lines = ReadDeclarationFile(path);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].right(3), QStringLiteral("232"));
    EXPECT_EQ(lines[2].mid(30, 10), QStringLiteral("9900000003"));
    EXPECT_EQ(lines[2].right(1), QStringLiteral("1"));
}

TEST_F(SintegraWriterTest, APrinterDayTellsItsIcmsLinesPerRateInRateOrder)
{
    seedMonth();
    const QDate day(2024, 4, 9);
    // Two lines of one rate (of two CFOPs) are summed, the rates come in order whatever the
    // lines' order, and the IPI line (exempt amounts included) is not the day's.
    exit(20, 2000, 2090, "ECF", "", 1, day, "245.00",
         {{Icms, "5.102", "17", "100", "17", "0", "0", "GT=5.000,00,Z=7"}, {Icms, "5.102", "7", "40", "2.80", "0", "0"},
          {Icms, "5.102", "12", "60", "7.20", "0", "0"}, {Icms, "5.405", "7", "10", "0.70", "0", "0"},
          {Ipi, "5.102", "7", "500", "35", "999", "0"}, {Icms, "5.102", "0", "0", "0", "30", "5"}},
         1);
    SintegraOptions o = options(dir.filePath("ABRIL.TXT"));
    o.inicio = QDate(2024, 4, 1);
    o.fim = QDate(2024, 4, 30);
    ASSERT_EQ(write(o), SintegraWriter::Result::Done);
    QStringList codes;
    for (const QString &l : ReadDeclarationFile(o.fileName))
        if (l.startsWith(u"60A")) {
            const auto f = sintegraFields(l);
            codes << f.value("SITUACAO") + u'=' + f.value("VALOR");
        }
    EXPECT_EQ(codes, (QStringList{"0700=000000005000", "1200=000000006000", "1700=000000010000", "I   =000000003000",
                                  "N   =000000000500"}));
}

TEST_F(SintegraWriterTest, ARefusalOrACancelLeavesTheEarlierFileAsItWas)
{
    seedMonth();
    const QString path = dir.filePath("SINTEGRA.TXT");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("arquivo anterior\r\n");
    f.close();
    auto earlierIntact = [&] { return ReadDeclarationFile(path) == QStringList{"arquivo anterior"} && QDir(dir.path()).count() == 3; };

    // Cancel at every question the writer asks, from the first to the last.
    int asked = 0;
    keepGoing = [&] { ++asked; return true; };
    ASSERT_EQ(write(options(dir.filePath("conta.txt"))), SintegraWriter::Result::Done);
    QFile::remove(dir.filePath("conta.txt"));
    const int questions = asked;
    ASSERT_GT(questions, 40);
    for (int stopAt = 1; stopAt <= questions; ++stopAt) {
        int n = 0;
        keepGoing = [&] { return ++n < stopAt; };
        ASSERT_EQ(write(options(path)), SintegraWriter::Result::Cancelled) << stopAt;
        ASSERT_TRUE(earlierIntact()) << stopAt;
    }
    keepGoing = {};

    // A CNPJ with letters: the record and field are named, and no file changes.
    exec("update representante set re_cgc = '11A22333000181' where id_representante = 1");
    try {
        write(options(path));
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Registro [50], campo [CNPJ]"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("documento 45 de 05/03/2024"))) << e.message().toStdString();
    }
    EXPECT_TRUE(earlierIntact());

    // An unwritable folder.
    EXPECT_THROW(write(options(dir.filePath("nao/existe/SINTEGRA.TXT"))), SysError);

    // A reduction summary whose "GT=" holds no digits stops the run, naming the document.
    exec("update representante set re_cgc = '11222333000181' where id_representante = 1");
    exec("update item_lancamento_saida set it_observacao = 'DESC.=1,00,GT=,Z=1' where id_lancamento = 14 "
         "and it_aliquota = 17");
    try {
        write(options(path));
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("GT="))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("1000 de 06/03/2024"))) << e.message().toStdString();
    }
    EXPECT_TRUE(earlierIntact());

    // A cargo note without its sender or addressee would give a blank UF and a zero CNPJ, which
    // the validator refuses: the run stops, naming the note and the transport document.
    exec("update item_lancamento_saida set it_observacao = null where id_lancamento = 14");
    exec("update lancamento_saida set id_remetente_destinatario = null where id_lancamento = 17");
    try {
        write(options(path));
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Registro [71]: a nota 321 da carga do conhecimento 90 de "
                                                        "08/03/2024")))
            << e.message().toStdString();
    }
    EXPECT_TRUE(earlierIntact());
}

// The lines come from the database in the order of the file, each in the places of the records
// that take it: codes in any case, lines that two records take, documents in date, series,
// number and document order whatever the order they were booked in.
TEST_F(SintegraWriterTest, EachRecordTakesItsLinesInTheFilesOrder)
{
    const QDate d4(2024, 3, 4), d9(2024, 3, 9);
    struct Case
    {
        bool sale;
        qint64 number;
        const char *especie, *serie, *cfop;
        QDate date;
        int nota;                 // a cargo note (sales)
        const char *records;      // the records the document's ICMS line makes, in file order
    };
    const Case cases[] = {
        {true, 901, "nf", "d1", "5.102", d4, 0, "61"},
        {true, 902, "NF", "D1", "5.352", d4, 0, "61 70"},     // a consumer note of class 07
        {true, 903, "cfe", "", "5.102", d4, 0, "61"},
        {true, 904, "nfe", "1", "5.102", d4, 0, "50"},
        {true, 905, "NF", "D", "5.102", d4, 0, ""},           // series D, not a consumer note of D1
        {true, 906, "CTR", "1", "5.102", d9, 4321, "71"},     // a transport outside class 07
        {true, 907, "Ctr", "1", "5.352", d9, 4322, "70 71"},
        {false, 908, "nf", "1", "1.102", d4, 0, "50"},
        // Booked in no order: series "", "1" (numbers 3, 9 and 908 above), "2", "A" of one day,
        // then the 9th.
        {false, 915, "NF", "A", "1.102", d4, 0, "50"},
        {false, 912, "NF", "1", "1.102", d9, 0, "50"},
        {false, 9, "NF", "1", "1.102", d4, 0, "50"},
        {false, 5, "NF", "2", "1.102", d4, 0, "50"},
        {false, 7, "NF", "", "1.102", d4, 0, "50"},
        {false, 3, "NF", "1", "1.102", d4, 0, "50"},
    };
    int id = 40;
    for (const Case &c : cases) {
        const Line icms{Icms, c.cfop, "17", "10", "1.70", "0", "0"};
        if (c.sale)
            exit(++id, c.number, c.number, c.especie, c.serie, 2, c.date, "10.00", {icms}, 0, c.nota ? 1 : 0,
                 c.nota ? c.date : QDate(), "1", c.nota, "5.00");
        else
            entry(++id, c.number, c.especie, c.serie, 1, c.date, "10.00", {icms});
    }
    // A transport whose cargo note comes first but which has no ICMS line: no record 71, and the
    // notes of the others stay theirs.
    exit(++id, 899, 899, "CTR", "1", 2, QDate(2024, 3, 2), "10.00", {{St, "5.352", "0", "10", "1", "0", "0"}}, 0, 1,
         QDate(2024, 3, 2), "1", 4320, "5.00");
    const QString path = dir.filePath("ORDEM.TXT");
    ASSERT_EQ(write(options(path)), SintegraWriter::Result::Done);

    QHash<qint64, QStringList> records;
    QList<qint64> entries50;
    QHash<qint64, QString> notes;
    for (const QString &l : ReadDeclarationFile(path)) {
        const auto f = sintegraFields(l);
        const QString type = f.value("TIPO");
        const qint64 number = f.value(type == u"61" ? "NUMERO_INICIAL" : "NUMERO").toLongLong();
        if (number < 3 || (number > 9 && number < 899))
            continue;   // the month of the other tests
        records[number] << type;
        if (type == u"50" && f.value("EMITENTE") == u"T")
            entries50 << number;
        if (type == u"71")
            notes.insert(number, f.value("NUMERO_NOTA"));
    }
    for (const Case &c : cases)
        EXPECT_EQ(records.value(c.number).join(u' '), QLatin1String(c.records)) << c.number;
    EXPECT_EQ(entries50, (QList<qint64>{7, 3, 9, 908, 5, 915, 912}));
    EXPECT_EQ(records.value(899), QStringList());
    EXPECT_EQ(notes.value(906), QStringLiteral("004321"));
    EXPECT_EQ(notes.value(907), QStringLiteral("004322"));
}

// The documents and their lines are read by two statements side by side, day by day: documents
// without lines, on a day of their own before, between and after the days with lines, or beside
// documents with lines, leave the file as it was, every line with its document.
TEST_F(SintegraWriterTest, DocumentsWithoutLinesLeaveTheFileAsItWas)
{
    seedMonth();
    const QString before = dir.filePath("ANTES.TXT"), after = dir.filePath("DEPOIS.TXT");
    ASSERT_EQ(write(options(before)), SintegraWriter::Result::Done);
    int id = 60;
    for (const QDate &date : {QDate(2024, 3, 1), QDate(2024, 3, 5), QDate(2024, 3, 6), QDate(2024, 3, 7),
                              QDate(2024, 3, 20), QDate(2024, 3, 31)}) {
        ++id;
        exit(id, id, id, "NF", "1", 1, date, "0.00", {});
        exit(id + 100, id, id, "ECF", "", 1, date, "0.00", {}, 1);
        entry(id, id, "NF", "1", 1, date, "0.00", {});
    }
    ASSERT_EQ(write(options(after)), SintegraWriter::Result::Done);
    // Records 60 tell every printer day, with lines or without; the rest are the same lines.
    QStringList was = ReadDeclarationFile(before), is = ReadDeclarationFile(after);
    const auto noPrinterDays = [](QStringList lines) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString &l) { return l.startsWith(u"60") || l.startsWith(u"90"); }),
                    lines.end());
        return lines;
    };
    EXPECT_EQ(noPrinterDays(is), noPrinterDays(was));
    EXPECT_GT(is.size(), was.size());
}

// Records 50 and 51 of a document of two fiscal codes, each with ICMS and IPI: the first ICMS
// record of a code (the lower rate) and its IPI record tell the code's whole value.
TEST_F(SintegraWriterTest, RecordsFiftyAndFiftyOneTellEachFiscalCodesWholeValue)
{
    entry(50, 700, "NF", "1", 1, QDate(2024, 3, 12), "165.00",
          {{Icms, "1.102", "17", "100", "17", "0", "0"}, {Icms, "1.102", "12", "20", "2.40", "0", "0"},
           {Ipi, "1.102", "0", "100", "10", "0", "0"}, {Icms, "2.102", "12", "50", "6", "0", "0"},
           {Ipi, "2.102", "0", "50", "5", "0", "0"}});
    const QString path = dir.filePath("CFOPS.TXT");
    ASSERT_EQ(write(options(path)), SintegraWriter::Result::Done);
    QStringList totals;
    for (const QString &l : ReadDeclarationFile(path)) {
        const auto f = sintegraFields(l);
        if (f.value("TIPO") == u"50" || f.value("TIPO") == u"51")
            totals << f.value("TIPO") + u' ' + f.value("CFOP") + u' ' + f.value("VALOR_TOTAL");
    }
    EXPECT_EQ(totals, (QStringList{"50 1102 0000000003000", "50 1102 0000000010000", "50 2102 0000000005500",
                                   "51 1102 0000000013000", "51 2102 0000000005500"}));
}

// The records after the 50s are held until their turn while the month is read, purchases
// first and then sales: a refusal among them waits for its place, so the run names the first
// refusal of the file, whichever movement brings it first.
TEST_F(SintegraWriterTest, TheRunNamesTheFirstRefusalInTheFilesOrder)
{
    // A transport of the 2nd whose cargo note has no sender (a record 71 refused), and a sale of
    // the 9th to a party whose CNPJ has a letter (a record 50 refused).
    exit(41, 600, 600, "CTR", "1", 2, QDate(2024, 3, 2), "10.00", {{Icms, "5.352", "12", "10", "1.20", "0", "0"}},
         0, 0, QDate(2024, 3, 2), "1", 4321, "5.00");
    exit(42, 601, 601, "NF", "1", 3, QDate(2024, 3, 9), "10.00", {{Icms, "5.102", "17", "10", "1.70", "0", "0"}});
    exec("update representante set re_cgc = '33A00167000101' where id_representante = 3");
    const QString path = dir.filePath("SINTEGRA.TXT");
    const auto refusal = [&] {
        try {
            write(options(path));
        } catch (const SysError &e) {
            return e.message();
        }
        return QString();
    };
    const QString first = refusal();
    EXPECT_TRUE(first.contains(QStringLiteral("Registro [50], campo [CNPJ]"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("documento 601 de 09/03/2024"))) << first.toStdString();
    // With the sale mended, the cargo note's refusal comes in its turn.
    exec("update representante set re_cgc = '33000167000101' where id_representante = 3");
    const QString second = refusal();
    EXPECT_TRUE(second.contains(QStringLiteral("Registro [71]: a nota 4321 da carga do conhecimento 600 de 02/03/2024")))
        << second.toStdString();
    EXPECT_FALSE(QFile::exists(path));
}

// A busy month: the held records outgrow memory and wait in a file; every one of them comes
// back once, in the file's order (date, then number), and record 90 counts them.
TEST_F(SintegraWriterTest, ABusyMonthKeepsEveryHeldRecordInTheFilesOrder)
{
    constexpr int documents = 4500;
    // Booked with numbers falling and dates going round the month, so that neither the
    // booking order nor the number gives the file's order.
    exec(QStringLiteral(
             "execute block as declare k integer = 0; begin while (k < %1) do begin "
             "insert into lancamento_saida (id_empresa, id_filial, id_lancamento, la_nota_fiscal_inicial, "
             " la_nota_fiscal_final, la_especie, la_serie, id_representante, la_saida, la_valor_contabil) "
             " values (1, 1, 1000 + :k, 900000 - :k, 900000 - :k, 'NF', '1', 1, "
             " dateadd(mod(:k * 7, 28) day to date '2024-03-01'), 20); "
             "insert into item_lancamento_saida (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
             " id_codigo_fiscal, it_valor_base, it_valor_imposto, it_valor_isentas, it_valor_outras) "
             " values (1, 1, 1000 + :k, 91, 17, '5.102', 10, 1.70, 0, 0); "
             "insert into item_lancamento_saida (id_empresa, id_filial, id_lancamento, id_imposto, it_aliquota, "
             " id_codigo_fiscal, it_valor_base, it_valor_imposto, it_valor_isentas, it_valor_outras) "
             " values (1, 1, 1000 + :k, 93, 0, '5.102', 10, 1, 0, 0); "
             "k = k + 1; end end")
             .arg(documents));
    const QString path = dir.filePath("MES.TXT");
    ASSERT_EQ(write(options(path)), SintegraWriter::Result::Done);
    QStringList types, order50, order53;
    QString last90;
    for (const QString &l : ReadDeclarationFile(path)) {
        const auto f = sintegraFields(l);
        const QString type = f.value("TIPO");
        if (types.isEmpty() || types.last() != type)
            types << type;
        if (type == u"50")
            order50 << f.value("DATA") + f.value("NUMERO");
        else if (type == u"53")
            order53 << f.value("DATA") + f.value("NUMERO");
        else if (type == u"90")
            last90 = f.value("TIPO_TOTALIZADO") + f.value("TOTAL") + f.value("DEMAIS_TOTAIS");
    }
    EXPECT_EQ(types, (QStringList{"10", "11", "50", "53", "90"}));
    ASSERT_EQ(order53.size(), documents);
    EXPECT_EQ(order53, order50);
    QStringList sorted = order53;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(order53, sorted);
    EXPECT_EQ(QSet<QString>(order53.begin(), order53.end()).size(), documents);
    EXPECT_TRUE(last90.startsWith(QStringLiteral("50%1").arg(documents, 8, 10, QLatin1Char('0'))
                                  + QStringLiteral("53%1").arg(documents, 8, 10, QLatin1Char('0'))))
        << last90.toStdString();
}

// A month of the entries the branch issues itself (an import by NF-e, a customer's return),
// substitution on a margin, IPI at two rates of one CFOP and a transport at two rates.
class SintegraRoundTripTest : public SintegraWriterTest
{
protected:
    // An NF-e key of the branch's own issue: state 29, March 2024, the branch's CNPJ, model 55.
    static QString ownKey(int number)
    {
        return QStringLiteral("2924031144477700016155001%1").arg(number, 9, 10, QLatin1Char('0'))
            + QStringLiteral("1000000010");
    }

    void seedOwnIssues()
    {
        const QDate d11(2024, 3, 11), d12(2024, 3, 12), d13(2024, 3, 13);
        // Goods from abroad: the branch's NF-e of entry, its ICMS base holding the IPI.
        entry(60, 501, "NFE", "1", 4, d11, "1100.00",
              {{Icms, "3.102", "18", "1100", "198", "0", "0"}, {Ipi, "3.102", "10", "1000", "100", "0", "0"}});
        exec("update lancamento_entrada set la_chave_nfe = '" + ownKey(501) + "' where id_lancamento = 60");
        // A customer's return on the branch's own NF-e, and a supplier's NF-e of IPI at two rates.
        entry(61, 502, "NFE", "1", 2, d12, "100.00", {{Icms, "1.102", "17", "100", "17", "0", "0"}});
        exec("update lancamento_entrada set la_chave_nfe = '" + ownKey(502) + "' where id_lancamento = 61");
        entry(62, 503, "NFE", "1", 1, d12, "315.00",
              {{Icms, "1.102", "17", "300", "51", "0", "0"}, {Ipi, "1.102", "5", "100", "5", "0", "0"},
               {Ipi, "1.102", "10", "100", "10", "0", "0"}});
        // A sale under substitution on a margin of 33,33 %: ST base 1.050,03 + 349,97 = 1.400,00.
        exit(63, 504, 504, "NF", "1", 1, d13, "1109.52",
             {{Icms, "5.102", "17", "1050.03", "178.51", "0", "0"}, {St, "5.102", "17", "1050.03", "59.49", "0", "0"}});
        exec("update item_lancamento_saida set it_tva = 33.33 where id_lancamento = 63 and id_imposto = 93");
        PutLineShares(conn());
    }

    // The documents records 50 to 70 carry (no printer days, consumer notes or CF-e), by
    // movement, party, number (its last six digits), date, species and series: their value and
    // their lines' amounts per kind of tax.
    QMap<QString, QString> carried()
    {
        QMap<QString, QString> out;
        for (const bool exits : {false, true}) {
            const QString h = exits ? QStringLiteral("lancamento_saida") : QStringLiteral("lancamento_entrada");
            const QString n = exits ? QStringLiteral("la_nota_fiscal_inicial") : QStringLiteral("la_nota_fiscal");
            const QString d = exits ? QStringLiteral("la_saida") : QStringLiteral("la_entrada");
            db::Statement q(conn(), QStringLiteral(
                "select l.id_lancamento, coalesce(r.re_cgc, '') || '/' || coalesce(r.re_cpf, '') || '|' || mod(l.%2, 1000000) "
                " || '|' || l.%3 || '|' || trim(l.la_especie) || '|' || coalesce(trim(l.la_serie), ''), "
                " cast(l.la_valor_contabil as numeric(18,2)) "
                "from %1 l join representante r on r.id_empresa = l.id_empresa and r.id_representante = l.id_representante "
                "where l.id_filial = 1 and trim(l.la_especie) not in ('ECF', 'CFe', 'PDV', 'PV', 'CF') "
                "and coalesce(l.la_serie, '') not containing 'D'").arg(h, n, d));
            QHash<int, QString> keys;
            for (q.open(); q.next();) {
                const QString key = (exits ? QStringLiteral("S|") : QStringLiteral("E|")) + q.value(1).toString();
                keys.insert(int(q.value(0).toInt()), key);
                out[key] = q.value(2).toString();
            }
            // Record 51 tells no IPI base, and record 53 the ST base with its margin applied: IPI
            // and ST lines are compared by their amounts, not their bases.
            db::Statement t(conn(), QStringLiteral(
                "select i.id_lancamento, trim(m.im_tipo), cast(sum(iif(m.im_tipo = '02', i.it_valor_base, 0)) as numeric(18,2)) "
                " || '/' || cast(sum(i.it_valor_imposto) as numeric(18,2)) || '/' || cast(sum(i.it_valor_isentas) as numeric(18,2)) "
                " || '/' || cast(sum(i.it_valor_outras) as numeric(18,2)) "
                "from %1 i join imposto m on m.id_imposto = i.id_imposto where i.id_filial = 1 "
                "group by i.id_lancamento, m.im_tipo order by 1, 2").arg(exits ? "item_lancamento_saida" : "item_lancamento_entrada"));
            for (t.open(); t.next();) {
                const auto key = keys.constFind(int(t.value(0).toInt()));
                if (key != keys.constEnd())
                    out[*key] += u' ' + t.value(1).toString() + u'=' + t.value(2).toString();
            }
        }
        return out;
    }

    // Writes the month, empties the branch and imports the file back.
    void roundTrip(const char *name)
    {
        SCOPED_TRACE(name);
        const QMap<QString, QString> before = carried();
        ASSERT_FALSE(before.isEmpty());
        const QString path = dir.filePath(QString::fromLatin1(name));
        ASSERT_EQ(write(options(path)), SintegraWriter::Result::Done);
        for (const char *t : {"item_lancamento_entrada", "lancamento_entrada", "item_lancamento_saida", "lancamento_saida"})
            exec(QStringLiteral("delete from %1 where id_filial = 1").arg(QLatin1String(t)));
        ImportProblemList problems;
        SintegraImport run(*sysDataModules_Fiscal, problems);
        run.empresa = 1;
        run.filial = 1;
        run.usuario = sysControl->UserId;
        run.regimeNovos = regime;
        run.referencia = QDate(2024, 3, 1);
        ASSERT_EQ(run.Run(path), SintegraImport::Outcome::Committed) << [&] {
            QStringList t;
            for (const auto &l : problems.Lines())
                t << l.text;
            return t.join(u'\n').toStdString();
        }();
        EXPECT_EQ(problems.ErrorCount(), 0);
        const QMap<QString, QString> after = carried();
        EXPECT_EQ(after.keys(), before.keys());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(after.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
    }
};

// Every file the writer writes, its import reads back as the same documents to the cent: the
// golden month, and a month of own issues with substitution, IPI and transport at two rates.
TEST_F(SintegraRoundTripTest, EveryFileWrittenImportsBackAsTheSameDocuments)
{
    seedMonth();
    roundTrip("golden.txt");
}

TEST_F(SintegraRoundTripTest, OwnIssuesSubstitutionIpiAndTransportImportBack)
{
    seedOwnIssues();
    exit(15, 88, 88, "CTR", "1", 2, QDate(2024, 3, 7), "150.00",
         {{Icms, "5.352", "12", "100", "12", "0", "0"}, {Icms, "5.352", "7", "50", "3.50", "0", "0"}});
    const QString path = dir.filePath("proprias.txt");
    ASSERT_EQ(write(options(path)), SintegraWriter::Result::Done);
    // One record per CFOP of 51, 53 and 70, per CFOP and rate of 50; the branch's own entries
    // written as its own issue ("P"), the supplier's as a third party's.
    QStringList got;
    for (const QString &l : ReadDeclarationFile(path)) {
        const auto f = sintegraFields(l);
        const QString type = f.value("TIPO");
        if (type == u"50" || type == u"53")
            got << type + u' ' + f.value("NUMERO") + u' ' + f.value("CFOP") + u' ' + f.value("EMITENTE")
                    + (type == u"53" ? u' ' + f.value("BASE_ST") : QString());
        else if (type == u"51" || type == u"70")
            got << type + u' ' + f.value("NUMERO") + u' ' + f.value("CFOP") + u' ' + f.value("VALOR_TOTAL");
    }
    EXPECT_EQ(got, (QStringList{"50 000501 3102 P", "50 000502 1102 P", "50 000503 1102 T", "50 000504 5102 P",
                                "51 000501 3102 0000000110000", "51 000503 1102 0000000031500",
                                "53 000504 5102 P 0000000140000", "70 000088 5352 0000000015000"}));
    roundTrip("proprias.txt");
}

// The ST base of record 53: the margin's part rounded once to the cent, as every tax of a
// document is (rounding it to four places first gave 1.400,01 for 1.400,00).
TEST(SintegraRules, TheSubstitutionBaseIsRoundedOnce)
{
    struct Case { const char *base, *margem, *st; };
    const Case cases[] = {
        {"1050.03", "33.33", "1400.00"}, {"100.00", "0", "100.00"}, {"100.00", "40", "140.00"},
        {"0.15", "3.3333", "0.15"},   // 0,0049999 of margin is no cent
        {"10.01", "55.55", "15.57"},  // 5,560555 → 5,56
    };
    for (const Case &c : cases)
        EXPECT_EQ(sintegra::SubstitutionBase(M(c.base), M(c.margem)), M(c.st)) << c.base << " " << c.margem;
    EXPECT_EQ(sintegra::IssuerOfAccessKey(QStringLiteral("29240311444777000161550010000005011000000010")),
              QStringLiteral("11444777000161"));
    EXPECT_EQ(sintegra::IssuerOfAccessKey(QStringLiteral("123")), QString());
}

TEST(SintegraRules, NumbersAndReductionSummariesInEveryForm)
{
    for (const auto &[n, six] : {std::pair<qint64, qint64>{45, 45}, {1234567, 234567}, {123456789, 456789}})
        EXPECT_EQ(sintegra::LastSixDigits(n), six);

    struct Case { const char *text; const char *gt, *desc, *canc, *iss; int z; };
    const Case cases[] = {
        {"DESC.=12,50,ISS.=5,00,GT=1.234.567,89,Z=123", "1234567.89", "12.50", "0", "5.00", 123},
        {" DESC.=5,00,  GT=10.505,00,  Z=124", "10505.00", "5.00", "0", "0", 124},
        {"CANC.=12,50,ISS.=0,00,GT=100,00,Z=7", "100.00", "0", "12.50", "0", 7},   // not 12500
        {"CANC 1000 ISS=500 GT=123456 Z=0045", "1234.56", "0", "10.00", "5.00", 45},
        {"ISS=5,00,GT=10,00,Z=1", "10.00", "0", "0", "5.00", 1},
        {"GT=99,99,Z=1234567", "99.99", "0", "0", "0", 234567},
    };
    for (const Case &c : cases) {
        // The writer reads the day's summary through the system's one reader of it.
        const auto s = ParseEcfText(QString::fromLatin1(c.text));
        EXPECT_EQ(s.grandTotal, M(c.gt)) << c.text;
        EXPECT_EQ(s.discounts, M(c.desc)) << c.text;
        EXPECT_EQ(s.cancellations, M(c.canc)) << c.text;
        EXPECT_EQ(s.iss, M(c.iss)) << c.text;
        EXPECT_EQ(sintegra::LastSixDigits(s.reductionZ), c.z) << c.text;
    }
    EXPECT_THROW(ParseEcfText(QStringLiteral("GT=,Z=1")), SysError);

    EXPECT_TRUE(sintegra::CodeIn(QStringLiteral("PV "), QStringLiteral("PDV_ECF_PV_CMR_BPR")));
    EXPECT_FALSE(sintegra::CodeIn(QStringLiteral("   "), QStringLiteral("PDV_ECF_PV_CMR_BPR")));
    EXPECT_FALSE(sintegra::CodeIn(QStringLiteral("NF "), QStringLiteral("PDV_ECF_PV_CMR_BPR")));
}
