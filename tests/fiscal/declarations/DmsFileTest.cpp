// The DMS file: a month as the golden file, field by field; the line rules as tables; the
// refusals and the cancel, which leave an earlier file as it was; the screen.

#include "fiscal/declarations/DmsDialog.h"
#include "fiscal/declarations/DmsFile.h"
#include "tests/fiscal/declarations/DeclarationGolden.h"
#include "tests/fiscal/declarations/ServiceFixture.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Picks the fixed-width layout for one line of the file, so the golden comparison can split it
// into fields: any line whose first three characters begin with IN, H or F shares the one IN, H or
// F layout, and every other line is looked up by its three-character tag, such as L01.
const fixedwidth::RecordLayout &dmsLayoutOf(const QString &line)
{
    // Only three characters are taken, so a header line such as H0100002 gives H01, which is why H
    // and F are matched on their first letter alone.
    const QString tag = line.left(3);
    if (tag.startsWith(QLatin1String("IN")))
        return dms::Layout(QStringLiteral("IN"));
    if (tag.startsWith(u'H'))
        return dms::Layout(QStringLiteral("H"));
    if (tag.startsWith(u'F'))
        return dms::Layout(QStringLiteral("F"));
    return dms::Layout(tag);
}

} // namespace

// The fixture adds three people, one with a CNPJ, one with a CPF and one more with a CNPJ, plus
// printer 1 of branch 1, which the ECF document of seedMonth points at.
class DmsFileTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        person(10, 1, "11222333000181", "", "");
        person(11, 2, "", "12345678909", "");
        person(12, 27400, "44555666000181", "", "");
        exec("insert into ecf (id_empresa, id_filial, id_ecf, ecf_descricao, ecf_numero, ecf_serie_fabricacao) "
             "values (1, 1, 1, 'CAIXA 1', '7', 'BE0123')");
    }

    // Options for March 2024, service type SG, written into the temporary folder; the writer
    // chooses the file name itself, and write() reads it back.
    DmsOptions options() const
    {
        DmsOptions o;
        o.empresa = 1;
        o.filial = 1;
        o.ano = 2024;
        o.mes = 3;
        o.folder = dir.path();
        o.tipoServico = QStringLiteral("SG");
        return o;
    }

    // A new writer is built for each call, and keepGoing is passed on empty unless a test gives
    // it. When Write throws, path is never reassigned and still names the last good file, which
    // the refusal checks depend on.
    DmsFile::Result write(const DmsOptions &o, std::function<bool()> keepGoing = {})
    {
        DmsFile w(sysDataModules->conn(), *sysDataModules_Fiscal);
        w.KeepGoing = std::move(keepGoing);
        const auto r = w.Write(o);
        path = w.LastFileName;
        return r;
    }

    // March 2024 holds two notes issued to the CNPJ and CPF people, one taken service with
    // withheld ISS, and one printer document covering numbers 20 to 35; the April note falls
    // outside the month.
    void seedMonth()
    {
        service(false, {.id = 1, .nota = 101, .pessoa = 10, .data = QDate(2024, 3, 4), .tipoNota = "02",
                        .lines = {{Iss, "5", "1000", "50", "0"}}});
        // Cancelled: the observation says so, the rate says nothing.
        service(false, {.id = 2, .nota = 102, .serie = "UNI", .pessoa = 11, .data = QDate(2024, 3, 9),
                        .lines = {{Iss, "5", "200", "10", "0", "NOTA CANCELADA PELO CLIENTE"}}});
        service(true, {.id = 3, .nota = 555, .serie = "1", .pessoa = 12, .data = QDate(2024, 3, 12), .situacao = "R",
                       .tipoNota = "01", .retencao = QDate(2024, 3, 15), .lines = {{IssRetido, "2", "300", "6", "0"}}});
        service(false, {.id = 4, .nota = 20, .especie = "ECF", .pessoa = 10, .data = QDate(2024, 3, 20),
                        .contabil = "80", .ecf = 1, .notaFinal = 35, .lines = {{Iss, "5", "80", "4", "0", "Z=12"}}});
        // Another month and another species of the same month's printer are not declared.
        service(false, {.id = 5, .nota = 103, .pessoa = 10, .data = QDate(2024, 4, 1), .lines = {{Iss, "5", "1", "0", "0"}}});
    }

    QTemporaryDir dir;
    QString path;
};

TEST_F(DmsFileTest, WritesTheMonthAsTheGoldenFileFieldByField)
{
    seedMonth();
    ASSERT_EQ(write(options()), DmsFile::Result::Done);
    // The CGA inscription 1234 is written 001234 in the name and in the IN record.
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("00123400107_032024_SG.DFI"));
    ExpectSameAsGolden(path, QStringLiteral("dms_month.DFI"), FixedWidthFields(dmsLayoutOf));

    const QStringList lines = fixedwidth::readLines(path);
    QStringList tags;
    for (const QString &l : lines)
        tags << (l.startsWith(u'H') || l.startsWith(u'F') ? l : l.left(3));
    // H0100002 heads two L01 lines and H0200001 and H0300001 one line each. F00008 counts the
    // eight lines above it: IN, three headers and four documents.
    EXPECT_EQ(tags, (QStringList{"IN0", "H0100002", "L01", "L01", "H0200001", "L02", "H0300001", "L03", "F00008"}));
    const auto in = dms::Layout("IN").read(lines[0]);
    EXPECT_EQ(in.text("CGA_INSCRICAO"), QStringLiteral("001234"));
    EXPECT_EQ(in.text("CNPJ"), QString::fromLatin1(BranchCnpj));
    const auto cancelled = dms::Layout("L01").read(lines[3]);
    EXPECT_EQ(cancelled.text("SITUACAO"), QStringLiteral("C"));
    // A cancellation found only through the observation gets reason 000000008, as the rules table
    // below shows.
    EXPECT_EQ(cancelled.text("MOTIVO_CANC"), QStringLiteral("000000008"));
    EXPECT_EQ(lines[3].mid(153, 100).trimmed(), QStringLiteral("NOTA CANCELADA PELO CLIENTE"));
    EXPECT_EQ(cancelled.text("DOCUMENTO"), QStringLiteral("123456789000009"));   // a CPF: 9 digits, 0000, 2
    // The series UNI sits right-aligned in a five-column field.
    EXPECT_EQ(lines[3].mid(13, 5), QStringLiteral("  UNI"));
    const auto first = dms::Layout("L01").read(lines[2]);
    // The rate 5 is written with two decimals in four digits: 5.00 gives 0500.
    EXPECT_EQ(lines[2].mid(51, 4), QStringLiteral("0500"));
    EXPECT_EQ(first.text("DOCUMENTO"), QStringLiteral("011222333000181"));
    EXPECT_EQ(lines[7].mid(84, 4), QStringLiteral("0050"));   // the printer's rate over 10
    EXPECT_EQ(lines[5].mid(84, 3), QStringLiteral("SSA"));
}

TEST_F(DmsFileTest, AnEmptyMonthGivesTheIdentificationAndTheClosingRecord)
{
    // Without any document the file still holds the identification record, and F00001 counts that
    // one line.
    ASSERT_EQ(write(options()), DmsFile::Result::Done);
    EXPECT_EQ(fixedwidth::readLines(path),
              (QStringList{QStringLiteral("IN032024") + QString::fromLatin1(BranchCnpj) + QStringLiteral("00123400107SG"),
                           QStringLiteral("F00001")}));
}

// Going by the table, an observation containing CANC in any case gives C with reason 000000008; a
// zero rate or zero tax gives R; a fixed amount gives F; a nonzero exempt amount gives I; anything
// else gives P. A situation given explicitly overrides the observation and keeps its own reason,
// except T, which has none.
TEST(DmsRules, SituationAndReason)
{
    struct Case { const char *situacao, *motivo, *obs, *rate, *tax, *exempt; bool fixo; const char *sit, *reason; };
    const Case cases[] = {
        {"", "", "CANC", "5", "5", "0", false, "C", "000000008"},
        {"", "", "nota cancelada", "5", "5", "0", false, "C", "000000008"},
        {"", "", "", "0", "5", "0", false, "R", ""},
        {"", "", "", "5", "0", "0", false, "R", ""},
        {"", "", "", "5", "5", "0", true, "F", ""},
        {"", "", "", "5", "5", "0", false, "P", ""},
        {"", "", "", "5", "5", "3", false, "I", ""},
        {"C", "000000002", "", "5", "5", "0", false, "C", "000000002"},
        {"E", "000000003", "CANC", "5", "5", "0", false, "E", "000000003"},
        {"T", "000000004", "CANC", "5", "5", "0", false, "T", ""},
    };
    for (const Case &c : cases) {
        // Fields in order: situation, reason, observation, rate, tax, exempt amount.
        const dms::ServiceLine l{c.situacao, c.motivo, c.obs, M(c.rate), M(c.tax), M(c.exempt)};
        EXPECT_EQ(dms::Situation(l, c.fixo), QString::fromLatin1(c.sit)) << c.obs << "/" << c.situacao;
        EXPECT_EQ(dms::CancellationReason(l), QString::fromLatin1(c.reason)) << c.obs << "/" << c.situacao;
    }
}

// A 14-digit CNPJ, with or without punctuation, gets a leading zero to make 15 digits and wins
// over a CPF. A one-digit CGC next to a CPF gives the CPF's document, and two empty values give an
// empty document.
TEST(DmsRules, PersonDocument)
{
    struct Case { const char *cgc, *cpf, *doc; };
    const Case cases[] = {
        {"11222333000181", "", "011222333000181"},
        {"11.222.333/0001-81", "98765432100", "011222333000181"},
        {"", "12345678909", "123456789000009"},
        {"1", "123.456.789-09", "123456789000009"},
        {"", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dms::PersonDocument(1, c.cgc, c.cpf), QString::fromLatin1(c.doc)) << c.cgc << "/" << c.cpf;
    // Any other length would come out garbled: refused, naming the person.
    for (const char *bad : {"1234567", "123456789012345"}) {
        try {
            // The 42 is the person number that the refusal has to quote.
            dms::PersonDocument(42, QString::fromLatin1(bad), {});
            ADD_FAILURE() << bad;
        } catch (const SysError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("[ 42 ]"))) << e.message().toStdString();
        }
    }
}

TEST_F(DmsFileTest, RefusalsAndCancelLeaveTheEarlierFileAsItWas)
{
    seedMonth();
    ASSERT_EQ(write(options()), DmsFile::Result::Done);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The earlier file is kept as bytes, so any change at all, even a single byte, counts as a
    // change.
    const QByteArray earlier = f.readAll();
    f.close();
    auto unchanged = [&] {
        QFile again(path);
        return again.open(QIODevice::ReadOnly) && again.readAll() == earlier;
    };
    auto refused = [&](const QString &expected) {
        try {
            write(options());
            ADD_FAILURE() << "not refused: " << expected.toStdString();
        } catch (const SysError &e) {
            EXPECT_TRUE(e.message().contains(expected)) << e.message().toStdString();
        }
        EXPECT_TRUE(unchanged()) << expected.toStdString();
    };

    // A cancel between documents writes nothing.
    int asked = 0;
    // KeepGoing answers true on the first call and false on the second, so the run stops partway,
    // after one document.
    EXPECT_EQ(write(options(), [&] { return ++asked < 2; }), DmsFile::Result::Cancelled);
    EXPECT_TRUE(unchanged());
    // A cancelled run leaves only the earlier file in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);   // no temporary file left

    // An activity code of 0 counts as missing; 702 puts back the value that the later successful
    // run needs.
    parameter("par_atividade_municipal", "0");
    refused(QStringLiteral("Não foi informado o código de Atividade!!!"));
    parameter("par_atividade_municipal", "702");

    // A negative base.
    exec("update item_lancamento_servico set it_valor_base = -12.50 where id_lancamento = 1");
    // The refusal names the note number, 101, and the record and field that failed.
    refused(QStringLiteral("nota de serviço n. 101: Registro [L01], campo [IT_VALOR_BASE]"));
    exec("update item_lancamento_servico set it_valor_base = 1000 where id_lancamento = 1");

    // Too wide: a base of 10^13 does not fit 15 digits of cents.
    exec("update item_lancamento_servico set it_valor_base = 10000000000000 where id_lancamento = 1");
    // 10^13 is 10^15 cents, which needs sixteen digits, one more than the field holds.
    refused(QStringLiteral("campo [IT_VALOR_BASE]: valor maior que o campo"));
    exec("update item_lancamento_servico set it_valor_base = 1000 where id_lancamento = 1");

    // A taker's document of another length.
    exec("update representante set re_cgc = '1234567' where id_representante = 10");
    sysDataModules_Fiscal->Get_Representante(1, 10, "RE_CGC", QString(), true);
    refused(QStringLiteral("Representante n. [ 10 ]"));
    exec("update representante set re_cgc = '11222333000181' where id_representante = 10");
    sysDataModules_Fiscal->Get_Representante(1, 10, "RE_CGC", QString(), true);

    // The CGA makes the file's name: a part that is not digits never reaches it. Its own file
    // name would differ, so the earlier file is looked at under the good name.
    parameter("par_cga_ordem", "../");
    refused(QStringLiteral("Ordem CGA da filial inválido"));
    parameter("par_cga_ordem", "1");

    // With every value put back, a fresh run writes the same bytes as the first run.
    ASSERT_EQ(write(options()), DmsFile::Result::Done);
    EXPECT_TRUE(unchanged());
}

TEST_F(DmsFileTest, TheScreen)
{
    seedMonth();
    auto *dlg = new TsysDlgDMS;
    dlg->show();
    QApplication::processEvents();
    EXPECT_EQ(dlg->def_cboMes->currentText(), QString::fromUtf8("Março"));
    EXPECT_EQ(dlg->ServiceType(), QStringLiteral("SG"));
    EXPECT_EQ(dlg->cboTipoServico->count(), 5);
    EXPECT_EQ(dlg->EditArquivo->text(), QDir::homePath());
    EXPECT_TRUE(SaveScreenshot(dlg, "dms_dialog.png"));

    dlg->EditArquivo->setText(dir.path());
    // The third service type gives ED, which then appears in the file's name.
    dlg->cboTipoServico->setCurrentIndex(2);
    dlg->btnDMS->click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("DMS gerada com SUCESSO !")});
    EXPECT_TRUE(QFile::exists(dir.filePath("00123400107_032024_ED.DFI")));
    // Once the button's run has ended, the dialog is no longer running.
    EXPECT_FALSE(dlg->Running());
    dlg->close();
    QApplication::processEvents();
}
