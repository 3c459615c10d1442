// The DME: its date window, the file of a branch as the golden file (field by field, with the
// record lengths), the figures with and without "Enviar com serviço", a document counted once in
// records 30/31, the refusals that leave an earlier file, and the screen with its report.

#include "fiscal/declarations/DeclarationMonthTree.h"
#include "fiscal/declarations/DmeFile.h"
#include "fiscal/declarations/DmeScreen.h"
#include "framework/report/DocumentExport.h"
#include "framework/report/Report.h"
#include "tests/fiscal/declarations/DeclarationGolden.h"
#include "tests/fiscal/declarations/DmaFixture.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// The expected dates come straight from the table. For example, kind 1 with August 2024 starts on
// 2024-01-01 and ends on 2024-06-30; kind 2 with March starts on 2024-07-01 but ends on
// 2024-03-31; February gives the 29th because 2024 is a leap year; kind 3 gives invalid dates.
TEST(DmeDates, YearStartAndPeriodEnd)
{
    const struct { QDate date; int kind; QDate start, end; } cases[] = {
        {QDate(2024, 12, 1), 2, QDate(2024, 7, 1), QDate(2024, 12, 31)},
        {QDate(2024, 3, 1), 2, QDate(2024, 7, 1), QDate(2024, 3, 31)},
        {QDate(2024, 3, 1), 1, QDate(2024, 1, 1), QDate(2024, 3, 31)},
        {QDate(2024, 8, 1), 1, QDate(2024, 1, 1), QDate(2024, 6, 30)},
        {QDate(2024, 2, 1), 1, QDate(2024, 1, 1), QDate(2024, 2, 29)},
        {QDate(2024, 2, 1), 3, QDate(), QDate()},
    };
    for (const auto &c : cases) {
        // The failure output names the case's date and kind, since a bare mismatch would not show
        // which row failed.
        EXPECT_EQ(YearStart(c.kind, c.date), c.start) << c.date.toString().toStdString() << " " << c.kind;
        EXPECT_EQ(PeriodEnd(c.kind, c.date), c.end) << c.date.toString().toStdString() << " " << c.kind;
    }
}

// DmeTest adds what the DME needs on top of the DMA branch: March assessed, other revenues, a
// stored DME row and three documents. Each `write` then produces the file for that setup.
class DmeTest : public DmaTest
{
protected:
    void SetUp() override
    {
        DmaTest::SetUp();
        // Situation '2' marks March as assessed, and writing requires that;
        // RefusalsLeaveTheEarlierFile sets '1' and expects a refusal.
        sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), QLatin1Char('2'));
        // Fuel 100 plus raw material 20 gives row 2's 120,00 when the service option is on;
        // WithoutServiceRowsTwoAndTenAreZeroAfterARunWithIt shows that row at zero when the option
        // is off.
        exec("insert into outra_receita (id_empresa, id_filial, or_exercicio, or_val_mercadoria, or_val_combustivel, "
             "or_val_materia_prima, or_val_servico1, or_val_irrf) values (1, 1, '2024-03-01', 5000, 100, 20, 300, 12)");
        // The stored DME supplies the password "AB12", the transport flag, the final stock of 2000
        // and accountant 7, which the checks below read back from the file and the screen.
        call("SP_DME", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PDME_EXERCICIO", QDate(2024, 3, 1)},
                        {"PDME_PERIODO", "1"}, {"PID_CONTADOR", 7}, {"PDME_LAYOUT", 2024},
                        {"PDME_BALANCO", QDate(2023, 12, 31)}, {"PDME_REFITICADORA", "N"}, {"PDME_BAIXA", "N"},
                        {"PDME_MUDANCA", "N"}, {"PDME_TRANSPORTE", "S"}, {"PDME_ESTOQUE_INICIAL", M("1234.56")},
                        {"PDME_ESTOQUE_FINAL", M("2000")}, {"PTIPO", "U"}, {"PDME_UNIDADE_PRODUTIVA", "S"},
                        {"PDME_UNIDADE_AUXILIAR", "N"}, {"PDME_SENHA", "AB12"}, {"PDME_SALDO_INICIAL", M("10")},
                        {"PDME_SALDO_FINAL", M("20.5")}});
        person(1, 1, "11222333000181", "", "");   // Salvador, BA
        person(2, 2, "44555666000181", "", "");   // São Paulo: not in records 30/31
        // A document of two ICMS lines counts once.
        entry(1, 45, "NF", "1", 1, QDate(2024, 2, 5), "300.00",
              {{Icms, "1.102", "17", "100", "17", "0", "0"}, {Icms, "1.102", "12", "200", "24", "0", "0"}});
        entry(2, 46, "NF", "1", 2, QDate(2024, 2, 6), "999.00", {{Icms, "2.102", "12", "999", "0", "0", "0"}});
        exit(3, 10, 10, "NF", "1", 1, QDate(2024, 3, 10), "150.00", {{Icms, "5.102", "17", "150", "25.5", "0", "0"}});
    }

    TDME node() const
    {
        TDME n;
        n.IdIcms = Icms;
        n.Mes = 3;
        return n;
    }

    // The branch list is loaded for company 1, branch 1, March 2024, which is the same call
    // DmaReads makes for its screen.
    QList<DeclarationBranch> branches()
    {
        return LoadDeclarationBranches(*sysDataModules_Fiscal, nullptr, 1, 1, QDate(2024, 3, 1));
    }

    // `withService` is the "Enviar com serviço" choice; the file is written from the stored
    // declaration and the accountant list.
    void write(bool withService, const QString &file)
    {
        DmeFile f(*sysDataModules, *sysDataModules_Fiscal);
        f.Write(node(), 2024, withService, branches(), LoadAccountants(*sysDataModules), file);
    }

    QTemporaryDir dir;
};

TEST_F(DmeTest, WritesTheBranchAsTheGoldenFileFieldByField)
{
    const QString path = dir.filePath("ADME.TXT");
    write(true, path);
    // Each line is compared field by field under the layout chosen by its first two characters,
    // its record type.
    ExpectSameAsGolden(path, QStringLiteral("dme_branch.txt"), FixedWidthFields([](const QString &line) -> const fixedwidth::RecordLayout & {
                           return *DmeLayoutOf(line.left(2));
                       }));
    const QStringList lines = fixedwidth::readLines(path);
    QList<int> lengths;
    QStringList types;
    for (const QString &l : lines) {
        lengths << int(l.size());
        types << l.left(2);
    }
    EXPECT_EQ(types, (QStringList{"00", "01", "02", "03", "04", "05", "30", "31", "99"}));
    EXPECT_EQ(lengths, (QList<int>{74, 129, 142, 183, 151, 44, 33, 33, 7}));
    // Two characters of record type, then the year, then the registration zero-padded to nine
    // digits: "2024" + "012345663".
    EXPECT_EQ(lines[1].mid(2, 13), QStringLiteral("2024012345663"));   // year and the registration in nine digits
    // The password fills a seven-character field, padded with spaces on the right.
    EXPECT_EQ(lines[1].mid(122, 7), QStringLiteral("AB12   "));
    // Record 30: the two-line entry once, by its counterpart's municipality.
    EXPECT_EQ(lines[6], QStringLiteral("302024012345663E00001000000030000"));
    EXPECT_EQ(lines.last(), QStringLiteral("9900001"));
    // Row 2 (fuel and raw material) with the service: 120,00.
    EXPECT_EQ(lines[2].mid(39, 12), QStringLiteral("000000012000"));
}

TEST_F(DmeTest, ABahiaBranchOnSeededMunicipalitiesWritesTheStatesCodes)
{
    // The branch in Salvador (seeded: IBGE 2927408, the state's 27400), the supplier in
    // Alagoinhas (IBGE 2900702, the state's 00709).
    exec("update filial set id_municipio = 27400 where id_empresa = 1");
    exec("update representante set id_municipio = 2900702 where id_representante = 1");
    const QString path = dir.filePath("ADME.TXT");
    write(true, path);
    const QStringList lines = fixedwidth::readLines(path);
    ASSERT_GE(lines.size(), 8);
    // Once the branch points at municipality 27400, record 01 carries the state's five-digit code
    // at column 67.
    EXPECT_EQ(lines[1].mid(67, 5), QStringLiteral("27400"));
    EXPECT_EQ(lines[6], QStringLiteral("302024012345663E00709000000030000"));

    // A municipality without the state's code is named, with where to type it; nothing is written.
    exec("update representante set id_municipio = 2910800 where id_representante = 1");
    try {
        write(true, dir.filePath("B.TXT"));
        // Reaching this line means `write` did not throw.
        ADD_FAILURE() << "written without the state's code";
    } catch (const SysError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("O município FEIRA DE SANTANA - BA (código 2910800), de um "
                                                        "fornecedor, não tem o código estadual de 5 dígitos que a DME "
                                                        "informa. Digite-o em Cadastro > Municípios")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("B.TXT")));
}

TEST_F(DmeTest, WithoutServiceRowsTwoAndTenAreZeroAfterARunWithIt)
{
    // The first run fills row 2, column 1 with 120. The second run, without the service, must zero
    // rows 2 and 10 instead of keeping values from the first run.
    write(true, dir.filePath("A.TXT"));
    EXPECT_EQ(LastDmeFigures().at(2, 1), M("120"));
    write(false, dir.filePath("B.TXT"));
    EXPECT_EQ(LastDmeFigures().at(2, 1), Money());
    EXPECT_EQ(LastDmeFigures().at(10, 1), Money());
    const QStringList lines = fixedwidth::readLines(dir.filePath("B.TXT"));
    // In the file, the same zeroes appear in record 02 at column 39 and in record 03 at column 75.
    EXPECT_EQ(lines[2].mid(39, 12), QStringLiteral("000000000000"));
    EXPECT_EQ(lines[3].mid(75, 12), QStringLiteral("000000000000"));
}

TEST_F(DmeTest, RefusalsLeaveTheEarlierFile)
{
    const QString path = dir.filePath("ADME.TXT");
    write(true, path);
    const QStringList earlier = fixedwidth::readLines(path);
    // Each refusal must throw a SysError containing the expected text and leave the earlier file
    // exactly as it was.
    auto refused = [&](const QString &expected) {
        try {
            write(true, path);
            ADD_FAILURE() << expected.toStdString();
        } catch (const SysError &e) {
            EXPECT_TRUE(e.message().contains(expected)) << e.message().toStdString();
        }
        EXPECT_EQ(fixedwidth::readLines(path), earlier);
    };
    // Ten digits would be cut into another taxpayer's registration.
    exec("update filial set fl_inscricaoestadual = '1234567890' where id_empresa = 1");
    refused(QStringLiteral("Registro [01], campo [INSCRICAO_ESTADUAL]: valor maior que o campo"));
    // The valid registration comes back before the next fault is set up, so each refusal isolates
    // a single cause.
    exec("update filial set fl_inscricaoestadual = '12345663' where id_empresa = 1");
    exec("update dme set dme_estoque_final = -12.50");
    refused(QStringLiteral("A Empresa [ (1,1) - EMPRESA UM COMERCIO DE ALIMENTOS E BEBIDAS LTDA EPP ]: Registro [01], campo [DME_ESTOQUE_FINAL]: valor negativo"));
    // The final stock is restored and the accountant is removed, so "DME sem contador !" is the
    // only remaining fault.
    exec("update dme set dme_estoque_final = 2000, id_contador = null");
    refused(QStringLiteral("DME sem contador !"));
    exec("update dme set id_contador = 7");
    sysDataModules_Fiscal->Set_SituacaoApuracao(1, 1, QDate(2024, 3, 1), QLatin1Char('1'));
    refused(QStringLiteral("não está com o mês apurado !"));
}

TEST_F(DmeTest, TheScreenChecksThePasswordWritesAndPrints)
{
    auto *screen = new TRpt_DME;
    screen->show();
    QApplication::processEvents();
    QTreeWidgetItem *march = screen->TreeViewMeses->MonthlyNode(3);
    ASSERT_NE(march, nullptr);
    screen->TreeViewMeses->setCurrentItem(march);
    QApplication::processEvents();
    ASSERT_NE(screen->SelectedNode(), nullptr);
    // The confirmation field is masked and comes filled with the stored password "AB12".
    EXPECT_EQ(screen->edtConfirmaSenha->echoMode(), QLineEdit::Password);
    EXPECT_EQ(screen->edtConfirmaSenha->text(), QStringLiteral("AB12"));
    EXPECT_TRUE(screen->DME_TRANSPORTE->isChecked());
    EXPECT_TRUE(screen->chkServico->isChecked());
    EXPECT_TRUE(SaveScreenshot(screen, "dme_screen.png"));

    screen->EditArquivo->setText(dir.filePath("ADME.TXT"));
    // A typed password that differs from the confirmation stops generation with a message, and no
    // file is written.
    screen->edtSenha->setText(QStringLiteral("ERRADA"));
    screen->def_btnPrinterClick();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Informe a senha Corretamente")});
    EXPECT_FALSE(QFile::exists(dir.filePath("ADME.TXT")));

    // Both empty: the file is written.
    boxes.shown.clear();
    // With both fields empty they match, and the password field of record 01 is written as seven
    // spaces.
    screen->edtConfirmaSenha->setText(QString());
    screen->edtSenha->setText(QString());
    ASSERT_TRUE(screen->StorePending());
    ASSERT_TRUE(screen->GenerateFile());
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("DME gerada com SUCESSO !")});
    EXPECT_EQ(fixedwidth::readLines(dir.filePath("ADME.TXT")).value(1).mid(122, 7), QStringLiteral("       "));

    // The report is prepared from the screen's data before it is generated and exported to PDF.
    screen->PrepareReport();
    report::DocumentPtr doc = screen->ppReport1->generate();
    ASSERT_GE(doc->pageCount(), 1);
    const QString pdf = ScreenshotPath(QStringLiteral("template_dme.pdf"));
    report::exportDocument(*doc, report::Device::PDF, pdf);
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // The PNG conversion at 70 dpi runs only when pdftoppm is installed; without it, only the PDF
    // is left.
    if (!pdftoppm.isEmpty())
        QProcess::execute(pdftoppm, {"-r", "70", "-png", pdf, ScreenshotPath(QStringLiteral("template_dme"))});

    screen->TabSet->setCurrentIndex(1);
    // This edit is left pending on purpose, because closing the screen must store it as 99.9.
    screen->DME_SALDO_FINAL->setText(QStringLiteral("99,90"));
    EXPECT_TRUE(SaveScreenshot(screen, "dme_screen_stock.png"));
    // A pending edit is stored on close.
    screen->close();
    QApplication::processEvents();
    EXPECT_EQ(scalar("select dme_saldo_final from dme").toMoney(), M("99.9"));
}

// A branch of Bahia with a nine-digit registration: every record's head carries it whole, and
// the rest of each record stands where it stands for an eight-digit one.
TEST_F(DmeTest, ANineDigitRegistrationIsWrittenWhole)
{
    const QString eight = dir.filePath("OITO.TXT");
    write(true, eight);
    // The dots typed in this registration do not reach the file, where it appears as "106765432".
    exec("update filial set fl_inscricaoestadual = '106.765.432' where id_empresa = 1");
    const QString nine = dir.filePath("NOVE.TXT");
    write(true, nine);
    const QStringList before = fixedwidth::readLines(eight), after = fixedwidth::readLines(nine);
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        const QString type = after[i].left(2);
        SCOPED_TRACE(type.toStdString());
        // Records 00 and 99 do not carry the registration, so they must match the eight-digit file
        // exactly.
        if (type == u"00" || type == u"99") {
            EXPECT_EQ(after[i], before[i]);
            continue;
        }
        EXPECT_EQ(after[i].mid(2, 13), QStringLiteral("2024106765432"));
        EXPECT_EQ(before[i].mid(2, 13), QStringLiteral("2024012345663"));
        // From column 15 on, every other record is identical, so the ninth digit takes the place
        // of the padding zero and shifts no field.
        EXPECT_EQ(after[i].mid(15), before[i].mid(15));
    }
}
