// The import file: header and branches, the end of a run (clean, Yes, No, cancel, database
// error), persons, the checks of document lines, totals by record type, reductions, printers,
// reopened months, and a table of bad input (nothing half-posted, the line and field named).

#include "fiscal/common/ImportProblemList.h"
#include "tests/support/ReferenceRows.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "fiscal/entry/DocumentPoster.h"
#include "fiscal/entry/DocumentRecord.h"
#include "framework/dataset/AccessRights.h"
#include "framework/routines/Errors.h"
#include "fiscal/exchange/FiscalImport.h"
#include "tests/support/BookedRows.h"
#include "framework/db/Statement.h"
#include "framework/routines/Cp1252.h"
#include "tests/fiscal/core/datamodule/FiscalTestDb.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using fixedwidth::Record;

namespace {

// The default import period, the first quarter of 2024. The fixture gives the run the same dates,
// so a document booked on 2024-04-01 or emitted on 2023-12-31 falls outside it and is refused by
// the period checks.
const QDate kInicio(2024, 1, 1), kFim(2024, 3, 31);
// kCnpj is registered by the fixture as representante 6, so document lines carrying it find their
// party. kCnpj2 is registered nowhere, so person lines create it and document lines naming it are
// refused as "not found".
const QString kCnpj = QStringLiteral("11222333000181");   // person 6
const QString kCnpj2 = QStringLiteral("11444777000161");  // person 7
// The fixture adds IPI, ST and DIFAL through addTax. ICMS, ISS and ANTEC are taken from the seeded
// database. The record types 02, 03, 04, 05, 06 and 10 post under these ids, as
// RecordTypeFeedsItsTotal checks.
constexpr int IPI = 30, ST = 31, DIFAL = 32, ICMS = 5, ISS = 12, ANTEC = 19;

// Builds the header through the layout's own writer, so its columns always match what the importer
// reads. The defaults give a header the importer accepts: system PELMORA over kInicio..kFim. The
// refusal cases change only the system or overwrite one date column.
QString headerLine(const QString &system = QStringLiteral("PELMORA"), const QDate &a = kInicio, const QDate &b = kFim)
{
    return importlayout::Header().write(Record{{"SISTEMA", system}, {"DATA_INICIAL", a}, {"DATA_FINAL", b},
                                               {"EXPORTADOR", QStringLiteral("ZIMBER")}});
}

// A branch record of type 0. ReadImportHeader lists the branches of the first company in the file
// and captions each one as its five-digit branch number, a dash and this name.
QString branchLine(int empresa, int filial, const QString &nome)
{
    return importlayout::Branch().write(Record{{"TIPO", qint64(0)}, {"EMPRESA", qint64(empresa)}, {"FILIAL", qint64(filial)},
                                               {"EMPRESA_NOME", QStringLiteral("EMPRESA ZIMBER")}, {"FILIAL_NOME", nome}});
}

// Puts text over the columns from `column` (counted from 1).
QString put(QString line, int column, const QString &text)
{
    // Pads with spaces when the line ends before the text would. Example: put(line of 80
    // characters, 200, ten digits) first widens the line to 209 characters, so the digits land in
    // columns 200-209 and not at the line's end.
    if (line.size() < column - 1 + text.size())
        line = line.leftJustified(column - 1 + int(text.size()), u' ');
    // Overwrites exactly text.size() characters starting at index column - 1. A line that needed
    // no padding keeps its length, so the other fields stay in their columns.
    return line.replace(column - 1, text.size(), text);
}

// One document record with defaults that pass every check: an ICMS purchase (type 02, movement E,
// CFOP 1102) at branch 12 from the registered kCnpj, dated inside the period, with base 1000 × 18%
// = 180. Tests change single fields with C++20 designated initializers, which must follow this
// declaration order.
struct Doc
{
    // The record type picks the tax: 02 ICMS, 03 IPI, 04 ST, 05 DIFAL, 06 ANTEC, 07 a service, 10
    // ICMS.
    QString tipo = QStringLiteral("02");
    int filial = 12;
    QString cnpj = kCnpj;
    QDate emissao = QDate(2024, 2, 10), entrada = QDate(2024, 2, 12);
    QString serie = QStringLiteral("1");
    // Written both as NOTA and as NUMERO. The importer pads it in its messages, e.g. "Nota
    // [0000000123]".
    qint64 nota = 123;
    // Split into its first digit and the remaining three. The importer joins them as "1.102", the
    // form the fixture configures for company 1.
    QString cfop = QStringLiteral("1102");
    // Only N, and E, S, T or R, appear in clean lines. "X" and "Q" are the refused cases in
    // ValidateDocumentLineReportsTextAndKey.
    QString situacao = QStringLiteral("N"), movimento = QStringLiteral("E");
    Money base = M("1000"), imposto = M("180"), aliquota = M("18"), isentas = M("0"), outras = M("0");
    // Written as five zero-padded digits. The fixture registers only cost centre 1, so any other
    // number is refused as an unregistered cost centre.
    int custo = 1;
    QString obs = QStringLiteral("OBS");
};

QString docLine(const Doc &d)
{
    // Fills every field of the Document layout. TVA and ICMS_RETIDO are always zero here, and the
    // type-specific columns are laid over the result afterwards.
    QString l = importlayout::Document().write(Record{
        {"TIPO", d.tipo}, {"FILIAL", qint64(d.filial)}, {"CNPJ", d.cnpj}, {"EMISSAO", d.emissao},
        {"ENTRADA_SAIDA", d.entrada}, {"SERIE", d.serie}, {"NOTA", d.nota}, {"CFOP1", d.cfop.left(1)},
        {"CFOP3", d.cfop.mid(1)}, {"SITUACAO", d.situacao}, {"MOVIMENTO", d.movimento}, {"BASE", d.base},
        {"VALOR_IMPOSTO", d.imposto}, {"ALIQUOTA", d.aliquota}, {"ISENTAS", d.isentas}, {"OUTRAS", d.outras},
        {"TVA", Money()}, {"ICMS_RETIDO", Money()}, {"OBSERVACAO", d.obs}, {"CODIGO", qint64(0)},
        {"TIPO_DOCUMENTO", QStringLiteral("1")}, {"ESPECIE", QStringLiteral("NF")}, {"NUMERO", d.nota}});
    // For type 04, column 118 is read as the TVA: a letter there gives "Valor TVA inválido". The
    // cost centre therefore goes to column 136, and the function returns early so nothing is
    // written at 118.
    if (d.tipo == QLatin1String("04"))
        return put(l, 136, QStringLiteral("%1").arg(d.custo, 5, 10, QLatin1Char('0')));
    // Service lines (type 07) get "01N" at column 197, which ServiceLineRenderedAndTaken reads
    // back as note kind 01 and situation N. They then take the cost centre at 118 like the other
    // types.
    if (d.tipo == QLatin1String("07"))
        l = put(l, 197, QStringLiteral("01N"));
    return put(l, 118, QStringLiteral("%1").arg(d.custo, 5, 10, QLatin1Char('0')));
}

// A participant record (type 01). The default IBGE code is the one the fixture gives municipality
// 1, so the person's municipality is found by code. The state registration "12.345.663" is stored
// without its dots, and person type "0" is accepted where "7" and "9" are refused.
QString personLine(const QString &cnpj, const QString &uf = QStringLiteral("BA"), qint64 ibge = 2927408,
                   const QString &municipio = QStringLiteral("SALVADOR"), const QString &cep = QStringLiteral("40000000"),
                   const QString &fone = QStringLiteral("7133334444"), const QString &tipo = QStringLiteral("0"))
{
    return importlayout::Participant().write(Record{
        {"TIPO", QStringLiteral("01")}, {"NOME", QStringLiteral("FORNECEDOR NOVO")}, {"CNPJ", cnpj},
        {"IE", QStringLiteral("12.345.663")}, {"ENDERECO", QStringLiteral("RUA A")}, {"NUMERO", QStringLiteral("12")},
        {"BAIRRO", QStringLiteral("CENTRO")}, {"CEP", cep}, {"TELEFONE", fone}, {"TIPO_PESSOA", tipo},
        {"CONTRIBUINTE", QStringLiteral("S")}, {"UF", uf}, {"CODIGO", qint64(77)}, {"IBGE", ibge},
        {"MUNICIPIO", municipio}});
}

// A Z reduction record (type 08). Its default branch and serial, together with the fixed date of
// reductionItem, are what let reductionItem's lines attach to it. A grand total of zero is
// refused.
QString reductionLine(int filial = 12, const QString &serie = QStringLiteral("BE0123456789"), Money gt = M("10508"),
                      qint64 z = 124, const QString &descricao = QStringLiteral("CAIXA 1"),
                      const QDate &data = QDate(2024, 2, 5))
{
    return importlayout::Reduction().write(Record{
        {"TIPO", QStringLiteral("08")}, {"FILIAL", qint64(filial)}, {"DATA", data}, {"SERIE", serie},
        {"NUMERO_ECF", qint64(1)}, {"CUPOM_INICIAL", qint64(10)}, {"CUPOM_FINAL", qint64(90)}, {"CONTADOR_Z", z},
        {"GRANDE_TOTAL", gt}, {"NAO_USADO", Money()}, {"DESCRICAO", descricao}});
}

// One total of a reduction (type 09), named by its code. A four-digit code is a rate with two
// decimals: "1800" is booked as 18% and "0700" as 7%. The letter codes I, N, F, CANC, DESC, ISS
// and DEV are folded into those items as ReductionBecomesItemsTotalsAndText shows.
QString reductionItem(const QString &code, Money base, Money valor, int filial = 12)
{
    return importlayout::ReductionLine().write(Record{
        {"TIPO", QStringLiteral("09")}, {"FILIAL", qint64(filial)}, {"DATA", QDate(2024, 2, 5)},
        {"SERIE", QStringLiteral("BE0123456789")}, {"CODIGO", code}, {"BASE", base}, {"VALOR", valor}});
}

// Each test gets a fresh seeded database, a fiscal data module over it, and an import run set up
// for company 1. File branches 12 and 13 go to branches 1 and 2, and the run uses the default
// customer and regime.
class FiscalImportTest : public ::testing::Test
{
protected:
    FiscalImportTest()
    {
        db.seedWorld();
        // Restarting the generators at 100 separates rows the import creates from seeded ones.
        // Tests count persons with id_representante >= 100, and MunicipalityChain tells a
        // generated municipality apart by id >= 100.
        db.exec("ALTER SEQUENCE GEN_REPRESENTANTE RESTART WITH 100");
        db.exec("ALTER SEQUENCE GEN_MUNICIPIO RESTART WITH 100");
        // Gives municipality 1 the IBGE code personLine writes by default, so a person's
        // municipality is found by its code before its name is tried.
        db.exec("update municipio set mu_codigo_ibge = 2927408 where id_municipio = 1");
        // The last argument is the tax's accounting flags. "3333" makes IPI count base, tax,
        // exempt and other values into the accounting value, as AccountingValueFollowsTheTaxFlags
        // checks.
        db.addTax(IPI, QStringLiteral("IPI"), QStringLiteral("03"), QStringLiteral("4"), QStringLiteral("3333"));
        db.addTax(ST, QStringLiteral("ICMS ST"), QStringLiteral("00"), QStringLiteral("4"), QStringLiteral("0000"));
        db.addTax(DIFAL, QStringLiteral("DIF. ALIQUOTA"), QStringLiteral("01"), QStringLiteral("4"), QStringLiteral("0000"));
        // The regime the run uses by default. Its six taxes are attached with "M" in this order,
        // and the data module loads them afterwards.
        regime = db.addRegime(QStringLiteral("NORMAL"));
        int order = 1;
        for (int tax : {ICMS, IPI, ST, DIFAL, ANTEC, ISS})
            db.addRegimeTax(regime, tax, QStringLiteral("M"), order++);
        // Branches 1 and 2 of company 1 are the targets of file branches 12 and 13 in
        // run->destination.
        db.addBranch(1, 1, regime);
        db.addBranch(1, 2, regime);
        // Cost centre 1 is the only one, so a document with any other cost centre is refused.
        db.exec("insert into centro_custo (id_empresa, id_custo, cu_descricao) values (1, 1, 'GERAL')");
        // CFOP 5.403 with class "00" and type S. The F (substituted) total of a reduction is
        // booked under it.
        testrows::PutCodigoFiscal(db.conn(), {{"PID_CODIGO_FISCAL", "5.403"}, {"PCF_DESCRICAO", "ST"},
                                            {"PCF_CLASSE_FISCAL", "00"}, {"PCF_TIPO", "S"}});
        // These four CFOPs are the only ones configured for company 1. A line with 1.999 is
        // refused as an unregistered fiscal code.
        for (const char *cfop : {"1.102", "5.102", "5.403", "5.405"})
            db.exec(QStringLiteral("insert into configuracao_codigo_fiscal (id_empresa, id_codigo_fiscal, "
                                   "id_configuracao_contabil) values (1, '%1', 1)").arg(QLatin1String(cfop)));
        // Service configuration 1, which booked service documents carry as
        // id_configuracao_servico.
        db.exec("insert into configuracao_servico (id_empresa, id_configuracao_servico) values (1, 1)");
        // Person 6 holds kCnpj with its own CEP and telephone.
        // KnownPersonKeepsCepAndTelephoneOnlyWhenTheFilesAreZero resets these and checks when the
        // file's values replace them.
        db.call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", 6}, {"PID_MUNICIPIO", 1},
                                            {"PRE_RAZAO_SOCIAL", "FORNECEDOR CNPJ"}, {"PRE_CGC", kCnpj},
                                            {"PRE_CEP", "41000000"}, {"PRE_TELEFONE", "7155556666"},
                                            {"PRE_TIPO", "0"}, {"PRE_CONTRIBUINTE", "S"}, {"PRE_CNPJ_ID", 77}});
        // Person 8 is a CPF without a CNPJ. Its CPF is the cargo party that
        // RecordTypeFeedsItsTotal lays over columns 197-210 of a type-10 line.
        db.call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", 8}, {"PID_MUNICIPIO", 1},
                                            {"PRE_RAZAO_SOCIAL", "TRANSPORTADO CPF"}, {"PRE_CPF", "12345678909"},
                                            {"PRE_TIPO", "1"}, {"PRE_CONTRIBUINTE", "N"}});
        // The module is built only after the seed rows exist.
        // AReductionsDiscountLowersTheDaysValueUnderEveryBranchRule rebuilds it so it reads the
        // branch's rule again.
        fiscal = std::make_unique<TsysDataModules_Fiscal>(nullptr, &db.dm, &db.ctl);
        fiscal->LoadRegimeTaxes(regime, true);
        // The run holds fiscal and problems. Members are destroyed in reverse declaration order,
        // so run goes before the objects it refers to.
        run = std::make_unique<FiscalImport>(*fiscal, problems);
        run->empresa = 1;
        run->usuario = 1;
        run->clientePadrao = 1;
        run->regimePadrao = regime;
        run->header.inicio = kInicio;
        run->header.fim = kFim;
        // Maps file branch to company branch. A line of any unmapped branch, such as 99, is
        // skipped with no problem reported.
        run->destination = {{12, 1}, {13, 2}};
        // Asked at the end of a run that found problems. It returns answerYes, which tests flip to
        // choose between committing the clean lines and rolling back everything.
        run->keepValid = [this] { return answerYes; };
    }

    QString write(const QStringList &lines, const QByteArray &raw = {})
    {
        // Each call writes a new file (f1.exp, f2.exp, …), so a test can import several files
        // without overwriting one still in use.
        const QString path = dir.filePath(QStringLiteral("f%1.exp").arg(++files));
        QFile f(path);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. A failed open is reported and the path is still returned.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Lines are joined with CRLF, given a trailing CRLF, and encoded in code page 1252.
        // Non-empty raw bytes are written as they stand, which lets tests build files the line
        // helpers cannot, such as UTF-8 ones.
        f.write(raw.isEmpty() ? cp1252::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")) : raw);
        return path;
    }

    // Runs the import of the header and the lines.
    FiscalImport::Outcome import(QStringList lines)
    {
        lines.prepend(headerLine());
        return run->ImportEntries(write(lines));
    }

    int count(const QString &sql) { return int(db.scalar(sql).toInt()); }
    Money money(const QString &sql) { return db.scalar(sql).toMoney(); }
    // Returns an empty string when there are no problems, so tests can compare against it
    // unconditionally.
    QString firstProblem() const { return problems.IsEmpty() ? QString() : problems.Lines().first().text; }
    // The sum of all four document tables, as one scalar read through rdb$database, the one-row
    // system table.
    int documents()
    {
        return count("select (select count(*) from lancamento_entrada) + (select count(*) from lancamento_saida) + "
                     "(select count(*) from lancamento_servico) + (select count(*) from lancamento_servico_ent) "
                     "from rdb$database");
    }

    FiscalTestDb db;
    std::unique_ptr<TsysDataModules_Fiscal> fiscal;
    ImportProblemList problems;
    std::unique_ptr<FiscalImport> run;
    int regime = 0;
    // Read by keepValid at the end of a run that had problems.
    bool answerYes = true;
    QTemporaryDir dir;
    // Counts the files written, so each write gets a new name.
    int files = 0;
};

// ------------------------------------------------------------------- header

TEST_F(FiscalImportTest, HeaderNamesTheSystemInAnyCaseAndListsTheFirstCompanysBranches)
{
    // The system name is given in lower case with a trailing space, branch 12 appears twice, and
    // branch 14 belongs to company 2. The header must still yield exactly branches 12 and 13.
    const QString path = write({headerLine(QStringLiteral("pelmora ")), branchLine(1, 12, QStringLiteral("LOJA A")),
                                branchLine(1, 12, QStringLiteral("LOJA A")), branchLine(1, 13, QStringLiteral("LOJA B")),
                                branchLine(2, 14, QStringLiteral("OUTRA EMPRESA"))});
    // The second argument says whether import is the chosen action. HeaderRefusals passes false
    // and expects the file to be refused.
    const ImportHeader h = ReadImportHeader(path, true);
    EXPECT_EQ(h.inicio, kInicio);
    EXPECT_EQ(h.fim, kFim);
    EXPECT_EQ(h.exportador, QStringLiteral("ZIMBER"));
    EXPECT_EQ(h.empresaNome, QStringLiteral("EMPRESA ZIMBER"));
    ASSERT_EQ(h.filiais.size(), 2);
    EXPECT_EQ(h.filiais[0].filial, 12);
    EXPECT_EQ(h.filiais[0].caption, QStringLiteral("00012-LOJA A"));
    EXPECT_EQ(h.filiais[1].caption, QStringLiteral("00013-LOJA B"));
}

TEST_F(FiscalImportTest, HeaderRefusals)
{
    // Each case gives either a header line or raw bytes. Raw bytes, when present, are written in
    // place of the lines.
    const struct { const char *name; QString header; bool importChosen; QByteArray raw; const char *expected; } cases[] = {
        {"another system", headerLine(QStringLiteral("KOLVAR")), true, {}, "Arquivo inválido !!!"},
        {"another action chosen", headerLine(), false, {}, "Arquivo inválido !!!"},
        {"bad date", put(headerLine(), 73, QStringLiteral("31022024")), true, {}, "Período do cabeçalho"},
        {"UTF-8 file", {}, true, (headerLine() + QStringLiteral("\r\n") + personLine(kCnpj2).replace(u'A', QStringLiteral("Ã"))).toUtf8(),
         "UTF-8"},
        {"a file far above a month's", {}, true, QByteArray(), "mais que os 100 MiB aceitos"},
    };
    // Every case must throw SysError whose message contains the expected text. Reaching
    // ADD_FAILURE means the file was accepted.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write({c.header}, c.raw);
        // The size case is recognised by its expected text. Its file is grown to one byte past
        // ImportFile::MaxFileBytes, so only the size check can refuse it.
        if (QString::fromUtf8(c.expected).contains(QStringLiteral("MiB"))) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(ImportFile::MaxFileBytes + 1));   // sparse: nothing is written
        }
        // A SysError that does not contain the expected text fails the EXPECT inside the catch.
        try {
            ReadImportHeader(path, c.importChosen);
            ADD_FAILURE() << "accepted";
        } catch (const SysError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
        }
    }
}

// A code page 1252 file full of accents is read as it is (every byte above 0x7F used to count
// as UTF-8); a real UTF-8 file is refused.
TEST_F(FiscalImportTest, AccentsOfCodePage1252AreReadAndUtf8IsTold)
{
    // The new name is as wide as "FORNECEDOR NOVO", so no column moves. Its trailing spaces do not
    // reach the stored name.
    QString person = personLine(kCnpj2);
    person.replace(QStringLiteral("FORNECEDOR NOVO"), QStringLiteral("JOÃO DA SILVA  "));
    const QStringList lines{headerLine(), branchLine(1, 12, QStringLiteral("FILIAL SÃO JOSÉ")), person};
    const QString path = write(lines);
    // Checks that the accented letters became single bytes, so the file really is in code page
    // 1252 and not UTF-8.
    ASSERT_TRUE(cp1252::encode(lines.join(u'\n')).contains("\xC3O JOS\xC9"));
    const ImportHeader h = ReadImportHeader(path, true);
    ASSERT_EQ(h.filiais.size(), 1);
    EXPECT_EQ(h.filiais[0].caption, QStringLiteral("00012-FILIAL SÃO JOSÉ"));
    // The same code page 1252 file passes the header read and is then imported, creating the
    // kCnpj2 person with its accents intact.
    EXPECT_EQ(run->ImportEntries(path), FiscalImport::Outcome::Committed);
    EXPECT_EQ(db.scalar("select re_razao_social from representante where re_cgc = '11444777000161'").toString(),
              QStringLiteral("JOÃO DA SILVA"));

    // The same lines as UTF-8 bytes must be refused at the header, with the message naming the
    // encoding.
    const QString utf8 = write({}, lines.join(QStringLiteral("\r\n")).toUtf8());
    try {
        ReadImportHeader(utf8, true);
        ADD_FAILURE();
    } catch (const SysError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Arquivo inválido !!! O arquivo está em UTF-8; o arquivo de importação deve "
                                              "estar na página de código 1252 (Windows)."));
    }
    // A UTF-8 accent counts as UTF-8. Code page 1252 accents and plain ASCII do not.
    EXPECT_TRUE(ImportFile::isUtf8(QStringLiteral("JOÃO").toUtf8()));
    EXPECT_FALSE(ImportFile::isUtf8(cp1252::encode(QStringLiteral("JOÃO DA SILVA, SÃO JOSÉ"))));
    EXPECT_FALSE(ImportFile::isUtf8("ASCII ONLY"));
}

// -------------------------------------------------------------- end matrix

// How the bytes are written, told over slices as the file is read: a sequence cut between two
// slices is still UTF-8, and accents of both kinds in one file are told apart from either.
TEST(ImportFileEncoding, TheVerdictOverSlices)
{
    using E = ImportFile::Encoding;
    // In UTF-8 "Ã" is two bytes, so utf8 is J, O, lead byte, continuation byte, O. utf8.left(3)
    // therefore ends on a lone lead byte, and the cut cases are built on that.
    const QByteArray utf8 = QStringLiteral("JOÃO").toUtf8(), cp = cp1252::encode(QStringLiteral("JOSÉ"));
    struct Case { const char *name; QList<QByteArray> slices; E verdict; };
    const Case cases[] = {
        {"ascii", {"ASCII ONLY"}, E::Ascii},
        {"code page 1252", {cp}, E::Cp1252},
        {"UTF-8", {utf8}, E::Utf8},
        {"UTF-8 cut between slices", {utf8.left(3), utf8.mid(3)}, E::Utf8},
        {"byte order mark alone", {"\xEF\xBB", "\xBF" "ABC"}, E::Utf8},
        {"both kinds of accent", {utf8 + "\r\n" + cp}, E::Mixed},
        {"both, in two slices", {cp, utf8}, E::Mixed},
        {"a sequence the file's end cuts", {utf8.left(3)}, E::Cp1252},
    };
    // A fresh scan is used for each case. Slices are fed in order and only the final verdict is
    // checked. A sequence cut between slices still counts as UTF-8, but one cut by the end of the
    // input counts as code page 1252, and the byte order mark is recognised across a slice
    // boundary.
    for (const Case &c : cases) {
        ImportFile::EncodingScan scan;
        for (const QByteArray &slice : c.slices)
            scan.add(slice);
        EXPECT_EQ(scan.verdict(), c.verdict) << c.name;
    }
}

// Lines longer than any record are refused naming the line (they were read as two records); a
// file of mixed encodings is refused (it was booked as mojibake); a file whose lines end in CR
// alone is read line by line (it was one line, and nothing was imported without a word).
TEST_F(FiscalImportTest, FileReadingRefusesWhatItCannotReadAndReadsCrLineEnds)
{
    // All three cases share the same header and the kCnpj2 person. What differs is a line over the
    // length limit, a UTF-8 line after a code page 1252 accent, or CR-only line ends.
    const QString person = personLine(kCnpj2);
    const QByteArray header = cp1252::encode(headerLine());
    struct Case { const char *name; QByteArray bytes; const char *message; };
    const Case cases[] = {
        {"a line over 64 KiB", header + "\r\n" + cp1252::encode(person) + "\r\n" + QByteArray(70000, '9') + "\r\n",
         "A linha 3 do arquivo tem mais de 65.536 caracteres"},
        {"mixed encodings", header + "\r\n" + cp1252::encode(QString(person).replace(QStringLiteral("RUA A"), QStringLiteral("RUA É")))
                                + "\r\n" + QStringLiteral("01 JOÃO").toUtf8() + "\r\n",
         "O arquivo mistura acentos gravados em UTF-8 com acentos da página de código 1252 (Windows)"},
        {"CR line ends", header + "\r" + cp1252::encode(person) + "\r", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the kCnpj2 person, so the CR case's row count is its own and a
        // refused file can be shown to have posted nothing.
        db.exec("delete from representante where re_cgc = '11444777000161'");
        problems.Clear();
        const QString path = write({}, c.bytes);
        // A case without a message must import. LinesPosted of 1 shows the person line was read as
        // its own line and not as part of the header.
        if (!c.message) {
            EXPECT_EQ(ReadImportHeader(path, true).exportador, QStringLiteral("ZIMBER"));
            EXPECT_EQ(run->ImportEntries(path), FiscalImport::Outcome::Committed);
            EXPECT_EQ(run->LinesPosted, 1);
            EXPECT_EQ(count("select count(*) from representante where re_cgc = '11444777000161'"), 1);
            continue;
        }
        try {
            run->ImportEntries(path);
            ADD_FAILURE() << "imported";
        } catch (const SysError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.message().toStdString();
        }
        // A refused file leaves no person behind, whichever check refused it.
        EXPECT_EQ(count("select count(*) from representante where re_cgc = '11444777000161'"), 0);
    }
}

TEST_F(FiscalImportTest, EndOfRunKeepsOnlyCleanLines)
{
    const QStringList lines{personLine(kCnpj2), docLine({}), put(docLine({.nota = 124}), 56, QStringLiteral("X"))};
    struct Case { const char *name; bool withProblem; bool yes; bool cancel; bool dbError;
                  FiscalImport::Outcome outcome; int persons; int docs; const char *error; };
    const Case cases[] = {
        {"clean", false, true, false, false, FiscalImport::Outcome::Committed, 1, 1, nullptr},
        {"problems, Yes", true, true, false, false, FiscalImport::Outcome::Committed, 1, 1, nullptr},
        {"problems, No", true, false, false, false, FiscalImport::Outcome::RolledBack, 0, 0, nullptr},
        {"cancel", false, true, true, false, {}, 0, 0, "Erro: linha 00002:: Operação cancelada pelo usuário !!!"},
        // The database's refusal is the line's problem, in our words; the other lines stay.
        {"database error", false, true, false, true, FiscalImport::Outcome::Committed, 1, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tables are emptied before each case, so every count below belongs to that case
        // alone.
        db.exec("delete from item_lancamento_entrada");
        db.exec("delete from lancamento_entrada");
        db.exec("delete from representante where id_representante >= 100");
        problems.Clear();
        answerYes = c.yes;
        // The lambda captures the loop's own case by reference. It is reassigned each iteration,
        // so it always reads the current case.
        run->cancelled = [&] { return c.cancel; };
        if (c.dbError)
            db.exec("alter table lancamento_entrada add constraint ck_test_serie check (la_serie <> '1')");
        // Takes the first two lines, or all three when the case needs a problem line.
        QStringList l = lines.mid(0, c.withProblem ? 3 : 2);
        try {
            EXPECT_EQ(import(l), c.outcome);
            EXPECT_EQ(c.error, nullptr);
        } catch (const ImportRunError &e) {
            ASSERT_NE(c.error, nullptr) << e.message().toStdString();
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.error))) << e.message().toStdString();
        }
        // The constraint is dropped before the next case, which would otherwise be refused too.
        if (c.dbError) {
            db.exec("alter table lancamento_entrada drop constraint ck_test_serie");
            EXPECT_EQ(firstProblem(), QStringLiteral("Linha 00003::valor não permitido em documento de entrada"));
        }
        EXPECT_EQ(count("select count(*) from representante where id_representante >= 100"), c.persons);
        EXPECT_EQ(count("select count(*) from lancamento_entrada"), c.docs);
        // Each document has a single line, so items equal documents.
        EXPECT_EQ(count("select count(*) from item_lancamento_entrada"), c.docs);
    }
}

TEST_F(FiscalImportTest, BlankLinesAreSkippedAndUnknownRecordsCounted)
{
    // An empty line and a line of spaces are skipped. The branch record is read with the header,
    // and "55XYZ" is the only unknown record type.
    EXPECT_EQ(import({branchLine(1, 12, QStringLiteral("LOJA")), QString(), docLine({}), QStringLiteral("55XYZ"),
                      QStringLiteral("   "), docLine({.nota = 200})}),
              FiscalImport::Outcome::Committed);
    EXPECT_EQ(count("select count(*) from lancamento_entrada"), 2);
    EXPECT_EQ(run->UnknownRecords, 1);   // "55"; the branch record "00" is read with the header
    EXPECT_EQ(run->LinesPosted, 2);
}

TEST_F(FiscalImportTest, UnmappedBranchIsSkippedSilently)
{
    // Branch 99 is not in run->destination. The line is dropped without a problem and nothing is
    // posted.
    EXPECT_EQ(import({docLine({.filial = 99})}), FiscalImport::Outcome::Committed);
    EXPECT_TRUE(problems.IsEmpty());
    EXPECT_EQ(documents(), 0);
}

TEST_F(FiscalImportTest, MissingCompanyDefaultsStopTheRun)
{
    // With no default customer, the first document line stops the whole run with ImportRunError
    // and does not add a line problem.
    run->clientePadrao = 0;
    try {
        import({docLine({})});
        ADD_FAILURE();
    } catch (const ImportRunError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Erro: linha 00002:: Você precisa informar no cadastro de empresa o Cliente "
                                              "Padrão e o Regime Tributário Padrão !!!"));
    }
}

// ------------------------------------------------------------- participants

TEST_F(FiscalImportTest, Participants)
{
    // where is the WHERE clause that must match `rows` persons after the import. The first case's
    // %1 is replaced by the fixture's regime id, which checks that a new person gets the run's
    // default regime.
    struct Case { const char *name; QString line; const char *where; int rows; const char *problem; };
    const Case cases[] = {
        {"CNPJ with its state registration", personLine(kCnpj2),
         "re_cgc = '11444777000161' and re_inscricao_estadual = '12345663' and id_regime = %1 and re_cnpj_id = 77", 1, nullptr},
        {"CPF in columns 4-14", personLine(QStringLiteral("00012345678909")),
         "re_cpf = '12345678909' and re_cgc is null", 1, nullptr},
        {"invalid number", personLine(QStringLiteral("11444777000199")), "re_cgc = '11444777000199' or re_cpf = '44777000199'", 0,
         "Linha 00002::CPF/CNPJ inválido [44777000199] FORNECEDOR NOVO!"},
        {"unregistered UF", personLine(kCnpj2, QStringLiteral("XX"), 0, QStringLiteral("CIDADE NOVA")),
         "re_cgc = '11444777000161'", 0,
         "Linha 00002::UF ou Código do municipio inválido [0000000000] UF [XX] CNPJ [11444777000161]!"},
        {"municipality wider than its column", personLine(kCnpj2, QStringLiteral("BA"), 0, QString(51, u'M')),
         "re_cgc = '11444777000161'", 0, "Linha 00002::Nome do município maior que 50 caracteres"},
        {"person type", personLine(kCnpj2, QStringLiteral("BA"), 2927408, QStringLiteral("SALVADOR"),
                                   QStringLiteral("40000000"), QStringLiteral("7133334444"), QStringLiteral("7")),
         "re_cgc = '11444777000161'", 0, "Linha 00002::Tipo Cliente/Fornecedor inválido! CNPJ/CPF:11444777000161[Tipo:7]"},
        // A NUL inside the name used to cut it where it stood: the line is refused, naming its field.
        {"NUL in the name", put(personLine(kCnpj2), 12, QString(QChar(u'\0'))), "re_cgc = '11444777000161'", 0,
         "Linha 00002::Registro 01, campo NOME (colunas 8-67): caractere de controle (código 0) no texto"},
        {"tab in the address", put(personLine(kCnpj2), 100, QStringLiteral("\t")), "re_cgc = '11444777000161'", 0,
         "Linha 00002::Registro 01, campo ENDERECO (colunas 97-156): caractere de controle (código 9) no texto"},
    };
    // Persons created by the previous case are deleted, so each case's count starts from the
    // seeded rows only.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        db.exec("delete from representante where id_representante >= 100");
        problems.Clear();
        import({c.line});
        // Only the first case's WHERE holds %1. For the others the replace does nothing.
        EXPECT_EQ(count(QStringLiteral("select count(*) from representante where ") + QString::fromUtf8(c.where).replace(QStringLiteral("%1"), QString::number(regime))),
                  c.rows);
        // A case with a problem is checked by prefix, because messages such as the municipality
        // one carry more text after it. A case without one requires an empty list.
        if (c.problem)
            EXPECT_TRUE(firstProblem().startsWith(QString::fromUtf8(c.problem))) << firstProblem().toStdString();
        else
            EXPECT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    }
}

TEST_F(FiscalImportTest, KnownPersonKeepsCepAndTelephoneOnlyWhenTheFilesAreZero)
{
    // The file's CEP and telephone, and what person 6 must hold afterwards. All zeros ("00000000",
    // "0") keep the stored values; anything else replaces them.
    struct Case { QString cep, fone; const char *expectCep, *expectFone; };
    const Case cases[] = {
        {QStringLiteral("00000000"), QStringLiteral("0"), "41000000", "7155556666"},
        // A telephone with its area code and an eleven-digit mobile are kept, however far past a
        // 32-bit integer their digits read.
        {QStringLiteral("40000000"), QStringLiteral("7133334444"), "40000000", "7133334444"},
        {QStringLiteral("40000001"), QStringLiteral("71999998888"), "40000001", "71999998888"},
    };
    for (const Case &c : cases) {
        // Restores person 6's CEP and telephone before each case, so a case never sees values
        // written by the previous one.
        db.exec("update representante set re_cep = '41000000', re_telefone = '7155556666' where id_representante = 6");
        import({personLine(kCnpj, QStringLiteral("BA"), 2927408, QStringLiteral("SALVADOR"), c.cep, c.fone)});
        EXPECT_EQ(db.scalar("select re_cep from representante where id_representante = 6").toString(),
                  QString::fromLatin1(c.expectCep));
        EXPECT_EQ(db.scalar("select re_telefone from representante where id_representante = 6").toString(),
                  QString::fromLatin1(c.expectFone));
        // The name is taken from the file in every case, whether or not the CEP and telephone are
        // kept.
        EXPECT_EQ(db.scalar("select re_razao_social from representante where id_representante = 6").toString(),
                  QStringLiteral("FORNECEDOR NOVO"));
    }
}

TEST_F(FiscalImportTest, MunicipalityChain)
{
    // By IBGE code, then by name, then created through the generator with its state.
    import({personLine(kCnpj2, QStringLiteral("BA"), 2927408, QStringLiteral("NOME QUALQUER"))});
    // The IBGE code matches municipality 1, so that municipality is used although the name given
    // is different.
    EXPECT_EQ(db.scalar("select id_municipio from representante where re_cgc = '11444777000161'").toInt(), 1);
    db.exec("delete from representante where id_representante >= 100");
    import({personLine(kCnpj2, QStringLiteral("SP"), 0, QStringLiteral("SAO PAULO"))});
    EXPECT_EQ(db.scalar("select id_municipio from representante where re_cgc = '11444777000161'").toInt(), 2);
    db.exec("delete from representante where id_representante >= 100");
    // A code and a name no municipality of a new database has.
    import({personLine(kCnpj2, QStringLiteral("rs"), 4399991, QStringLiteral("VILA INVENTADA"))});
    // A new key from the generator (numbers a rolled-back run took are not given again).
    EXPECT_EQ(db.scalar("select m.id_uf || ':' || m.mu_descricao || ':' || m.mu_codigo_ibge || ':' || "
                        "iif(m.id_municipio >= 100, 'gen', 'max') from representante r "
                        "join municipio m on m.id_municipio = r.id_municipio where r.re_cgc = '11444777000161'")
                  .toString(),
              QStringLiteral("RS:VILA INVENTADA:4399991:gen"));
}

// ------------------------------------------------------------ document lines

TEST_F(FiscalImportTest, ValidateDocumentLineReportsTextAndKey)
{
    // text is the problem expected after the line prefix. key is the key the importer files it
    // under. A second report under the same key must not add a row, which shows the key is exactly
    // the one used.
    struct Case { const char *name; QString line; const char *text; const char *key; };
    const Doc d;
    const Case cases[] = {
        {"CNPJ digits", docLine({.cnpj = QStringLiteral("11222333000182")}), "CPF/CNPJ inválido [22333000182] !", "211222333000182"},
        {"emission date", put(docLine(d), 27, QStringLiteral("32012024")), "Data da emissão inválida! Nota [0000000123], CNPJ [11222333000181]", "2DataEmissao"},
        {"exit date", put(docLine(d), 35, QStringLiteral("00000000")), "Data da saída inválida! Nota [0000000123], CNPJ [11222333000181]", "2DataSaída"},
        {"number", put(docLine(d), 46, QStringLiteral("12A456")), "Número da nota inválido! [12A456]! CNPJ [11222333000181]", "2NumeroNota"},
        {"person", docLine({.cnpj = kCnpj2}), "Cliente/Fornecedor não encontrado! Nota [0000000123], CNPJ [11444777000161]", "PS11444777000161"},
        {"series", docLine({.serie = QString()}), "Não foi informado uma série! Nota [0000000123], CNPJ [11222333000181]", "Serie11222333000181"},
        {"situation", docLine({.situacao = QStringLiteral("X")}), "Situação da nota inválida. [X]! Nota [0000000123], CNPJ [11222333000181]", "LX"},
        {"movement", docLine({.movimento = QStringLiteral("Q")}), "Tipo da movimentação inválido. [Q]! Nota [0000000123], CNPJ [11222333000181]", "LQ"},
        {"tax value", put(docLine(d), 72, QStringLiteral("0000000001800A")), "Valor do imposto inválido !", "2ValorImposto"},
        {"rate", put(docLine(d), 86, QStringLiteral("18 0")), "Valor da alíquota inválido !", "2Aliquota"},
        {"exempt", put(docLine(d), 90, QStringLiteral("            ")), "Valor de isentas inválido !", "2ValorIsentas"},
        {"other", put(docLine(d), 104, QStringLiteral("x")), "Valor de outras inválido !", "2ValorOutras"},
        {"TVA of 04", put(docLine({.tipo = QStringLiteral("04")}), 118, QStringLiteral("A")), "Valor TVA inválido !", "2ValidandoTVA"},
        {"entry outside the period", docLine({.entrada = QDate(2024, 4, 1)}), "Data de Entrada/Saída fora do período de seleção. Nota [000123] !", "L0000000123"},
        {"emission outside the period", docLine({.emissao = QDate(2023, 12, 31), .movimento = QStringLiteral("S")}), "Data de emissão fora do período de seleção. Nota [000123] !", "L0000000123"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportProblemList keys;
        problems.Clear();
        import({c.line});
        EXPECT_EQ(firstProblem(), QStringLiteral("Linha 00002::") + QString::fromUtf8(c.text));
        // The key: a second report under it adds nothing.
        const int before = problems.Count();
        problems.AddMessage(QString::fromUtf8(c.key), QStringLiteral("again"), 0);
        EXPECT_EQ(problems.Count(), before) << "key differs";
        // A line refused by its checks posts no document in any book.
        EXPECT_EQ(documents(), 0);
    }
}

TEST_F(FiscalImportTest, ALineTheBooksRefuseLeavesItsDocumentAsTheKeptLinesMadeIt)
{
    // The books refuse a line of rate 99 when it reaches them, after its document is written or found.
    db.exec("create trigger t_recusa_aliquota for item_lancamento_entrada before insert as begin "
            "if (new.it_aliquota = 99) then exception e_fiscal 'recusada'; end");
    const Doc refused{.imposto = M("990"), .aliquota = M("99")};
    import({docLine(refused), docLine({}), docLine(refused), docLine({.tipo = QStringLiteral("03"), .imposto = M("50"), .aliquota = M("5")}),
            docLine({.imposto = M("120"), .aliquota = M("12")}), docLine({.imposto = M("120"), .aliquota = M("12")})});
    EXPECT_EQ(run->LinesRefused, 3);
    EXPECT_EQ(count("select count(*) from lancamento_entrada"), 1);
    EXPECT_EQ(count("select count(*) from item_lancamento_entrada"), 3);
    EXPECT_EQ(money("select la_tot_icms from lancamento_entrada"), M("300"));
    EXPECT_EQ(money("select la_tot_ipi from lancamento_entrada"), M("50"));
    ASSERT_EQ(problems.Count(), 3);
    EXPECT_EQ(problems.Lines().last().text, QStringLiteral("Linha 00007::Lancamento Duplicado [0000000123; 1; 1.102; 5; 12,00]!!! Mesmo lançamento da linha 6."));
}

// Lines go in blocks under one savepoint: a line refused before it wrote leaves its block alone,
// one refused after it wrote takes the block back and the block is written again line by line.
// Either way every clean line is booked once, each refused line is named once, in file order.
TEST_F(FiscalImportTest, LongRunsKeepEveryCleanLineAroundRefusedOnes)
{
    // The trigger refuses any entry item of rate 99 after its document header is written, so the
    // refused line's block has already written.
    db.exec("create trigger t_recusa_aliquota for item_lancamento_entrada before insert as begin "
            "if (new.it_aliquota = 99) then exception e_fiscal 'recusada'; end");
    // The block's writes sent one by one (as in this process) and together (as over a server).
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "together" : "one by one");
        db.exec("delete from item_lancamento_entrada");
        db.exec("delete from lancamento_entrada");
        problems.Clear();
        // The run must give the same rows whether the block's writes go one by one or together.
        run->writesTogether = together;
        QStringList lines;
        QStringList refusedAt;
        // Line i belongs to note 1000 + i/2, giving 35 two-line documents: ICMS on even i, IPI on
        // odd i, at file line i + 2. i = 9 is the IPI line of note 1004, i = 30 the ICMS line of
        // 1015, and i = 51 the IPI line of 1025.
        for (int i = 0; i < 70; ++i) {
            Doc d{.nota = 1000 + i / 2};
            if (i % 2)
                d.tipo = QStringLiteral("03");   // the document's second line, its IPI
            if (i == 9) {
                // 1.999 is not configured for the company, so this line is refused by its own
                // checks before anything is written.
                d.cfop = QStringLiteral("1999");   // refused before anything is written
                refusedAt << QStringLiteral("Linha 00011::");
            } else if (i == 30 || i == 51) {
                d.aliquota = M("99");   // refused by the books after its document was written
                // The file line is i + 2, because of the header and the zero-based i. It is padded
                // to five digits, as in "Linha 00032::".
                refusedAt << QStringLiteral("Linha %1::").arg(i + 2, 5, 10, QLatin1Char('0'));
            }
            lines << docLine(d);
        }
        EXPECT_EQ(import(lines), FiscalImport::Outcome::Committed);
        // 70 lines less the 3 refused give 67. Each of the 35 notes still has one clean line, so
        // every note gets a header.
        EXPECT_EQ(run->LinesPosted, 67);
        EXPECT_EQ(run->LinesRefused, 3);
        ASSERT_EQ(problems.Count(), 3);
        // Problems must come in file order even when a block is taken back and written again line
        // by line.
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(problems.Lines()[k].text.startsWith(refusedAt[k])) << problems.Lines()[k].text.toStdString();
        // Line 31 opened document 1015 and was refused: line 32 opens it again. Line 10's document
        // 1004 still got its first line.
        EXPECT_EQ(count("select count(*) from lancamento_entrada"), 35);
        EXPECT_EQ(run->DocumentsCreated, 35);
        EXPECT_EQ(count("select count(*) from item_lancamento_entrada"), 67);
        EXPECT_EQ(count("select count(*) from item_lancamento_entrada where it_aliquota = 99"), 0);
        // Note 1015 lost its ICMS line and kept only IPI. Note 1025 lost its IPI line and kept
        // only ICMS.
        EXPECT_EQ(count("select count(*) from lancamento_entrada where la_nota_fiscal = 1015 and la_tot_icms = 0 "
                        "and la_tot_ipi > 0"), 1);
        EXPECT_EQ(count("select count(*) from lancamento_entrada where la_nota_fiscal = 1025 and la_tot_icms > 0 "
                        "and la_tot_ipi = 0"), 1);
    }
}

// Headers that wait with their block's lines take their ids from the generator ahead, a few at a
// time, and keep the rest for the next run: an id the generator gave another writer in between is
// never one of theirs, and every line lands under its own header.
TEST_F(FiscalImportTest, HeadersWaitingInABlockNeverTakeAnIdGivenToAnotherWriter)
{
    // Headers are sent together with their block's lines, which is the mode where header ids are
    // taken ahead from the generator.
    run->writesTogether = true;
    // Three consecutive notes starting at `from`, each a one-line ICMS purchase.
    auto notes = [](int from) {
        QStringList lines;
        for (int n = from; n < from + 3; ++n)
            lines << docLine(Doc{.nota = n});
        return lines;
    };
    ASSERT_EQ(import(notes(3000)), FiscalImport::Outcome::Committed);
    // Another writer's header between the two runs.
    const int other = count("select gen_id(gen_lancamento_entrada, 1) from rdb$database");
    ASSERT_EQ(import(notes(3100)), FiscalImport::Outcome::Committed);
    EXPECT_TRUE(problems.IsEmpty());
    EXPECT_EQ(count("select count(*) from lancamento_entrada"), 6);
    EXPECT_EQ(count("select count(distinct id_lancamento) from lancamento_entrada"), 6);
    // No header of the second run may carry the id the other writer was given.
    EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_entrada where id_lancamento = %1").arg(other)), 0);
    // Every item must join a header. Six items joined shows no line landed under a header id it
    // does not own.
    EXPECT_EQ(count("select count(*) from item_lancamento_entrada i join lancamento_entrada l on l.id_empresa = i.id_empresa "
                    "and l.id_filial = i.id_filial and l.id_lancamento = i.id_lancamento"), 6);
}

// A document's lines sum into its header however the file's blocks cut them: lines that follow
// one another, a document that runs over a block's end, one whose lines come apart (another
// document between them), a sale among purchases, and a line the books refuse in the middle of a
// document (its block is written again line by line).
TEST_F(FiscalImportTest, EveryHeaderHoldsTheSumsOfItsLinesWhereverTheBlocksEnd)
{
    // The trigger refuses any entry item of rate 99, which puts one refused line inside document
    // 20.
    db.exec("create trigger t_recusa_aliquota for item_lancamento_entrada before insert as begin "
            "if (new.it_aliquota = 99) then exception e_fiscal 'recusada'; end");
    // The block's writes sent one by one (as in this process) and together (as over a server).
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "together" : "one by one");
        for (const char *table : {"item_lancamento_entrada", "lancamento_entrada", "item_lancamento_saida", "lancamento_saida"})
            db.exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        problems.Clear();
        run->writesTogether = together;
        // Document n is note 2000 + n, every line's other amount n + 1; one in seven is a sale.
        auto line = [](int n, Doc d) {
            d.nota = 2000 + n;
            d.outras = Money::fromScaled(n + 1, 0);
            if (n % 7 == 3) {
                d.movimento = QStringLiteral("S");
                d.cfop = QStringLiteral("5102");
                d.emissao = d.entrada;
            }
            return docLine(d);
        };
        const Doc icms{}, ipi{.tipo = QStringLiteral("03"), .imposto = M("50"), .aliquota = M("5")},
            icms12{.base = M("200"), .imposto = M("24"), .aliquota = M("12")};
        QStringList lines;
        int refused = 0;
        // Each document has an ICMS line, an IPI line and a 12% ICMS line, 135 lines in all.
        // Document 20 gets an extra refused line. Document 32's 12% line comes after document 33's
        // lines. That makes 136 lines, of which 135 are posted.
        for (int n = 0; n < 45; ++n) {
            lines << line(n, icms);
            if (n == 20) {
                lines << line(n, {.aliquota = M("99")});   // refused by the books
                ++refused;
            }
            lines << line(n, ipi);
            if (n != 32)
                lines << line(n, icms12);
            if (n == 33)
                lines << line(32, icms12);   // document 32's last line, after document 33's first two
        }
        ASSERT_EQ(import(lines), FiscalImport::Outcome::Committed);
        ASSERT_EQ(problems.Count(), refused);
        EXPECT_TRUE(firstProblem().startsWith(QStringLiteral("Linha 00063::"))) << firstProblem().toStdString();
        EXPECT_EQ(run->LinesPosted, lines.size() - refused);
        EXPECT_EQ(run->DocumentsCreated, 45);
        EXPECT_EQ(count("select (select count(*) from lancamento_entrada) + (select count(*) from lancamento_saida) "
                        "from rdb$database"), 45);
        EXPECT_EQ(count("select (select count(*) from item_lancamento_entrada) + (select count(*) from "
                        "item_lancamento_saida) from rdb$database"), lines.size() - refused);
        // Counts headers whose ICMS, IPI, other or accounting totals differ from their items'
        // sums. Zero in both books means every header matches its lines.
        for (const char *kind : {"entrada", "saida"}) {
            const QString sums = QStringLiteral(
                "select count(*) from lancamento_%1 l where l.la_tot_icms <> (select coalesce(sum(i.it_valor_imposto), 0) "
                "from item_lancamento_%1 i where i.id_lancamento = l.id_lancamento and i.id_imposto = %2) "
                "or l.la_tot_ipi <> (select coalesce(sum(i.it_valor_imposto), 0) from item_lancamento_%1 i "
                "where i.id_lancamento = l.id_lancamento and i.id_imposto = %3) "
                "or l.la_tot_outro <> (select sum(i.it_valor_outras) from item_lancamento_%1 i "
                "where i.id_lancamento = l.id_lancamento) "
                "or l.la_valor_contabil <> (select sum(i.it_valor_contabil) from item_lancamento_%1 i "
                "where i.id_lancamento = l.id_lancamento)").arg(QLatin1String(kind)).arg(ICMS).arg(IPI);
            EXPECT_EQ(count(sums), 0) << kind;
        }
        // Note 2032 has ICMS 180 + 24. Its other amount is 3 lines × 33 = 99, counting the line
        // that came after document 33.
        EXPECT_EQ(money("select la_tot_icms from lancamento_entrada where la_nota_fiscal = 2032"), M("180") + M("24"));
        EXPECT_EQ(money("select la_tot_outro from lancamento_entrada where la_nota_fiscal = 2032"), M("99"));
        // Note 2020 has the same ICMS as any full document. Its refused rate-99 line added nothing
        // to it.
        EXPECT_EQ(money("select la_tot_icms from lancamento_entrada where la_nota_fiscal = 2020"), M("180") + M("24"));
    }
}

// A new document of a long run is one the books may already hold under the import's key (the
// party, series, number and movement, imported, in the booking month): wherever in the blocks its
// lines fall, its lines join the document held, and a line it already has is a duplicate; a typed
// document or one of another month is no such document.
TEST_F(FiscalImportTest, DocumentsBookedBeforeAreFoundInEveryBlock)
{
    // Sales among these notes (3020 and 3027) are made the way the other tests make them: movement
    // S, CFOP 5102, emission on the entry date.
    const Doc icms{}, ipi{.tipo = QStringLiteral("03"), .imposto = M("50"), .aliquota = M("5")};
    auto line = [](qint64 nota, Doc d) {
        d.nota = nota;
        if (nota == 3020 || nota == 3027) {
            d.movimento = QStringLiteral("S");
            d.cfop = QStringLiteral("5102");
            d.emissao = d.entrada;
        }
        return docLine(d);
    };
    // Booked before: imported purchases 3005 and 3029 and sales 3020 and 3027 of February, an
    // imported purchase 3014 of January, a typed purchase 3011 of February.
    Doc january = icms;
    january.emissao = QDate(2024, 1, 10);
    january.entrada = QDate(2024, 1, 15);
    ASSERT_EQ(import({line(3005, icms), line(3020, icms), line(3014, january), line(3027, icms), line(3029, ipi)}),
              FiscalImport::Outcome::Committed);
    ASSERT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    // 3011 is typed (PLA_IMPORTACAO 'N') with no items, so the import must give that note a
    // document of its own.
    db.call("SP_INSERT_LANCAMENTO_ENTRADA", {{"PID_EMPRESA", 1}, {"PID_FILIAL", 1}, {"PLA_NOTA_FISCAL", 3011},
                                             {"PLA_SERIE", "1"}, {"PID_REPRESENTANTE", 6}, {"PLA_ESPECIE", "NF"},
                                             {"PLA_EMISSAO", QDate(2024, 2, 10)}, {"PLA_ENTRADA", QDate(2024, 2, 12)},
                                             {"PLA_IMPORTACAO", "N"}});

    // Thirty documents of two lines, the ones booked before among them, in blocks of growing size.
    QStringList lines;
    // 60 lines. The four notes held in February (3005, 3020, 3027, 3029) each get one duplicate
    // line and one new line, so 56 are posted. 26 headers are created: 30 notes less those four,
    // with 3014 and 3011 each getting a new header.
    for (qint64 nota = 3000; nota < 3030; ++nota)
        lines << line(nota, icms) << line(nota, ipi);
    ASSERT_EQ(import(lines), FiscalImport::Outcome::Committed);
    EXPECT_EQ(run->LinesPosted, 56);
    EXPECT_EQ(run->DocumentsCreated, 26);
    ASSERT_EQ(problems.Count(), 4);
    for (const auto &p : problems.Lines())
        EXPECT_TRUE(p.text.contains(QStringLiteral("Lancamento Duplicado"))) << p.text.toStdString();
    EXPECT_TRUE(problems.Lines().first().text.startsWith(QStringLiteral("Linha 00012::"))) << firstProblem().toStdString();

    struct Case { qint64 nota; const char *kind; int documents, lines; const char *icms, *ipi; };
    // documents and lines count every header and item under the note. 3014 has its January header
    // of 180 plus a February one with both lines, giving ICMS 360. 3011 has the typed empty header
    // plus the imported one.
    const Case cases[] = {{3005, "entrada", 1, 2, "180", "50"}, {3020, "saida", 1, 2, "180", "50"},
                          {3027, "saida", 1, 2, "180", "50"},   {3029, "entrada", 1, 2, "180", "50"},
                          {3014, "entrada", 2, 3, "360", "50"}, {3011, "entrada", 2, 2, "180", "50"},
                          {3012, "entrada", 1, 2, "180", "50"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nota);
        const QString kind = QLatin1String(c.kind);
        // Purchases are found by la_nota_fiscal. Sales hold the number in la_nota_fiscal_inicial.
        const QString number = kind == QLatin1String("entrada") ? QStringLiteral("la_nota_fiscal")
                                                                : QStringLiteral("la_nota_fiscal_inicial");
        const QString where = QStringLiteral(" from lancamento_%1 l where l.%2 = %3").arg(kind, number).arg(c.nota);
        EXPECT_EQ(count(QStringLiteral("select count(*)") + where), c.documents);
        EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_%1 i join lancamento_%1 l on "
                                       "l.id_empresa = i.id_empresa and l.id_filial = i.id_filial and "
                                       "l.id_lancamento = i.id_lancamento where l.%2 = %3").arg(kind, number).arg(c.nota)),
                  c.lines);
        EXPECT_EQ(money(QStringLiteral("select sum(la_tot_icms)") + where), M(c.icms));
        EXPECT_EQ(money(QStringLiteral("select sum(la_tot_ipi)") + where), M(c.ipi));
    }

    // The first document found is a purchase or a sale, and the last of its block (not written
    // when the block ends).
    for (const bool sale : {false, true}) {
        SCOPED_TRACE(sale ? "sale" : "purchase");
        for (const char *table : {"item_lancamento_entrada", "lancamento_entrada", "item_lancamento_saida", "lancamento_saida"})
            db.exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        problems.Clear();
        auto of = [&](qint64 nota, Doc d) {
            d.nota = nota;
            if (sale && nota == 3011) {
                d.movimento = QStringLiteral("S");
                d.cfop = QStringLiteral("5102");
                d.emissao = d.entrada;
            }
            return docLine(d);
        };
        // Note 3011 alone, as a sale or a purchase depending on the pass.
        ASSERT_EQ(import({of(3011, icms)}), FiscalImport::Outcome::Committed);
        QStringList again;
        for (qint64 nota = 3000; nota < 3012; ++nota)
            again << of(nota, icms) << of(nota, ipi);
        ASSERT_EQ(import(again), FiscalImport::Outcome::Committed);
        EXPECT_EQ(run->DocumentsCreated, 11);
        ASSERT_EQ(problems.Count(), 1);
        EXPECT_TRUE(firstProblem().startsWith(QStringLiteral("Linha 00024::Lancamento Duplicado"))) << firstProblem().toStdString();
        const char *kind = sale ? "saida" : "entrada";
        // As a sale, 3011 is the only sale, with its booked ICMS item and the new IPI item. As a
        // purchase it joins the other eleven: 12 headers, 24 items, IPI 12 × 50 = 600.
        EXPECT_EQ(count(QStringLiteral("select count(*) from lancamento_%1").arg(QLatin1String(kind))), sale ? 1 : 12);
        EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_%1").arg(QLatin1String(kind))), sale ? 2 : 24);
        EXPECT_EQ(money(QStringLiteral("select sum(la_tot_ipi) from lancamento_%1").arg(QLatin1String(kind))),
                  sale ? M("50") : M("600"));
    }
}

TEST_F(FiscalImportTest, RepeatedKeyStillRefusesItsLine)
{
    import({docLine({.situacao = QStringLiteral("X")}), docLine({.nota = 124, .situacao = QStringLiteral("X")}), docLine({.nota = 125})});
    EXPECT_EQ(problems.Count(), 1);
    EXPECT_EQ(run->LinesRefused, 2);
    EXPECT_EQ(count("select count(*) from lancamento_entrada"), 1);
}

TEST_F(FiscalImportTest, MovementsTAndRHaveNoPeriodCheck)
{
    import({docLine({.tipo = QStringLiteral("07"), .entrada = QDate(2024, 5, 2), .movimento = QStringLiteral("T"),
                     .imposto = M("50"), .aliquota = M("5")})});
    EXPECT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    EXPECT_EQ(count("select count(*) from lancamento_servico_ent where la_saida = '2024-05-02' and la_tot_iss = 50"), 1);
}

TEST_F(FiscalImportTest, RecordTypeFeedsItsTotal)
{
    // total is the header column a type feeds. nullptr means the tax posts an item and feeds none
    // of the three totals. Every line carries 7 in other amounts.
    struct Case { const char *tipo; int imposto; const char *total; };
    const Case cases[] = {{"02", ICMS, "la_tot_icms"}, {"03", IPI, "la_tot_ipi"}, {"04", ST, "la_tot_subst"},
                          {"05", DIFAL, nullptr}, {"06", ANTEC, nullptr}, {"10", ICMS, "la_tot_icms"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tipo);
        // The books are emptied per case, so the single header read below is the case's own.
        db.exec("delete from item_lancamento_entrada");
        db.exec("delete from lancamento_entrada");
        problems.Clear();
        QString line = docLine({.tipo = QString::fromLatin1(c.tipo), .outras = M("7")});
        if (QLatin1String(c.tipo) == QLatin1String("10"))
            // The cargo's party (a CPF) lies over species and number columns 197-210.
            line = put(line, 197, QStringLiteral("00012345678909") + QStringLiteral("0000000000NF 000000055505022024") +
                                      QStringLiteral("00000000050000"));
        import({line});
        ASSERT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
        // The document's number is the note's, never digits of the cargo's CNPJ.
        EXPECT_EQ(count("select la_nota_fiscal from lancamento_entrada"), 123);
        EXPECT_EQ(count(QStringLiteral("select count(*) from item_lancamento_entrada where id_imposto = %1").arg(c.imposto)), 1);
        const Money sum = money("select la_tot_icms + la_tot_ipi + la_tot_subst from lancamento_entrada");
        // Types without a total leave ICMS + IPI + ST at zero. The others put exactly the line's
        // 180 in one of them.
        EXPECT_EQ(sum, c.total ? M("180") : Money());
        if (c.total)
            EXPECT_EQ(money(QStringLiteral("select %1 from lancamento_entrada").arg(QLatin1String(c.total))), M("180"));
        EXPECT_EQ(money("select la_tot_outro from lancamento_entrada"), M("7"));
    }
}

TEST_F(FiscalImportTest, TwoTaxesMakeOneDocumentAndTheSameLineTwiceIsADuplicate)
{
    import({docLine({}), docLine({.tipo = QStringLiteral("03"), .imposto = M("50"), .aliquota = M("5")}), docLine({})});
    EXPECT_EQ(count("select count(*) from lancamento_entrada"), 1);
    EXPECT_EQ(count("select count(*) from item_lancamento_entrada"), 2);
    EXPECT_EQ(money("select la_tot_icms from lancamento_entrada"), M("180"));
    EXPECT_EQ(money("select la_tot_ipi from lancamento_entrada"), M("50"));
    ASSERT_EQ(problems.Count(), 1);
    EXPECT_EQ(firstProblem(), QStringLiteral("Linha 00004::Lancamento Duplicado [0000000123; 1; 1.102; 5; 18,00]!!! Mesmo lançamento da linha 2."));
}

// The file's goods document is the poster's document of the same input, under the file's own
// option (a blank series would be booked as "U"; the line's checks refuse it first).
TEST_F(FiscalImportTest, ADocumentIsBookedAsThePosterBooksTheSameInput)
{
    ASSERT_EQ(import({docLine({})}), FiscalImport::Outcome::Committed);
    ASSERT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    // The header the import made in branch 1, read back for comparison.
    const int imported = count("select max(id_lancamento) from lancamento_entrada where id_filial = 1");

    // The poster books into branch 2, so its rows cannot be confused with the import's in branch
    // 1.
    entry::DocumentPoster poster(db.conn(), 1, 2, 1, {entry::PostingOptions::BlankSeries::Unica});
    entry::ImportedHeader header;
    header.numero = 123;
    header.especie = QStringLiteral("NF");
    header.serie = QStringLiteral("1");
    header.pessoa = 6;
    header.emissao = QDate(2024, 2, 10);
    header.entrada = QDate(2024, 2, 12);
    header.tipo = QStringLiteral("1");
    // Header totals for the line below: ICMS 180, and an accounting value of base 1000 with no
    // exempt or other values.
    header.totais.icms = M("180");
    header.totais.contabil = M("1000");
    const int posted = poster.InsertHeader(entry::Book::Entrada, header);
    entry::ImportedLine line;
    line.cfop = QStringLiteral("1.102");
    // The same values docLine's defaults write: tax 5 (ICMS) at 18% over 1000, cost centre 1,
    // configuration 1, observation "OBS".
    line.imposto = ICMS;
    line.base = M("1000");
    line.aliquota = M("18");
    line.valorImposto = M("180");
    line.observacao = QStringLiteral("OBS");
    line.tva = line.valorIcms = Money();
    line.detalhe = 0;
    line.custo = 1;
    line.configuracao = 1;
    line.contabil = M("1000");
    poster.InsertLine(entry::Book::Entrada, posted, line);

    // BookedRows renders the header and item rows of one document. Equal lists mean the import and
    // the poster book the same values for the same input.
    const QStringList booked = BookedRows(db.conn(), "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", 1, imported);
    ASSERT_EQ(booked.size(), 2);
    EXPECT_EQ(booked, BookedRows(db.conn(), "LANCAMENTO_ENTRADA", "ITEM_LANCAMENTO_ENTRADA", 2, posted));
}

TEST_F(FiscalImportTest, AccountingValueFollowsTheTaxFlags)
{
    // ICMS counts base, exempt and other values ("3033"); IPI counts all four ("3333").
    import({docLine({.isentas = M("10"), .outras = M("20")}),
            docLine({.tipo = QStringLiteral("03"), .base = M("100"), .imposto = M("5"), .aliquota = M("5"),
                     .isentas = M("1"), .outras = M("2")})});
    EXPECT_EQ(money("select la_valor_contabil from lancamento_entrada"), M("1030") + M("108"));
    EXPECT_EQ(money("select it_valor_contabil from item_lancamento_entrada where id_imposto = 5"), M("1030"));
}

TEST_F(FiscalImportTest, MonthsReopenedPerBranchAndBookingMonth)
{
    // Every month January to April of both branches starts in situation '2'. The import sets the
    // months it touches back to '0'.
    for (int filial : {1, 2})
        for (int m = 1; m <= 4; ++m)
            fiscal->Set_SituacaoApuracao(1, filial, QDate(2024, m, 1), u'2');
    // Branch 1: an entry booked in March, emitted in January. Branch 2: a sale of February.
    import({docLine({.emissao = QDate(2024, 1, 20), .entrada = QDate(2024, 3, 2)}),
            docLine({.filial = 13, .emissao = QDate(2024, 2, 3), .entrada = QDate(2024, 2, 4),
                     .cfop = QStringLiteral("5102"), .movimento = QStringLiteral("S")})});
    ASSERT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    EXPECT_EQ(fiscal->Get_SituacaoApuracao(1, 1, QDate(2024, 1, 1)), u'2');
    EXPECT_EQ(fiscal->Get_SituacaoApuracao(1, 1, QDate(2024, 2, 1)), u'2');
    EXPECT_EQ(fiscal->Get_SituacaoApuracao(1, 1, QDate(2024, 3, 1)), u'0');
    EXPECT_EQ(fiscal->Get_SituacaoApuracao(1, 2, QDate(2024, 1, 1)), u'2');
    EXPECT_EQ(fiscal->Get_SituacaoApuracao(1, 2, QDate(2024, 2, 1)), u'0');
    // The sale is booked on its emission date, 2024-02-03.
    EXPECT_EQ(count("select count(*) from lancamento_saida where id_filial = 2 and la_saida = '2024-02-03'"), 1);
}

TEST_F(FiscalImportTest, ServiceLineRenderedAndTaken)
{
    import({docLine({.tipo = QStringLiteral("07"), .movimento = QStringLiteral("R"), .imposto = M("50"), .aliquota = M("5")}),
            docLine({.tipo = QStringLiteral("07"), .nota = 9, .movimento = QStringLiteral("T"), .imposto = M("20"), .aliquota = M("2")}),
            put(docLine({.tipo = QStringLiteral("07"), .nota = 10, .movimento = QStringLiteral("R"), .imposto = M("5"),
                         .aliquota = M("5")}), 197, QStringLiteral("02C"))});
    ASSERT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    // Columns 197-199 are the note's kind and situation, not its species.
    EXPECT_EQ(count("select count(*) from lancamento_servico where la_tot_iss = 50 and la_tipo_nota = '01' "
                    "and la_situacao = 'N' and la_especie = 'NFS' and id_configuracao_servico = 1"), 1);
    EXPECT_EQ(count("select count(*) from lancamento_servico where la_nota_fiscal_inicial = 10 and la_tipo_nota = '02' "
                    "and la_situacao = 'C' and la_especie = 'NFS'"), 1);
    EXPECT_EQ(count("select count(*) from item_lancamento_servico_ent where it_valor_imposto = 20"), 1);
}

// --------------------------------------------------------------- reductions

QStringList reductionFixture()
{
    return {reductionItem(QStringLiteral("1800"), M("1000"), M("180")), reductionItem(QStringLiteral("0700"), M("200"), M("14")),
            reductionItem(QStringLiteral("I"), Money(), M("30")), reductionItem(QStringLiteral("N"), Money(), M("40")),
            reductionItem(QStringLiteral("F"), Money(), M("50")), reductionItem(QStringLiteral("CANC"), Money(), M("5")),
            reductionItem(QStringLiteral("DESC"), Money(), M("6")), reductionItem(QStringLiteral("ISS"), Money(), M("7")),
            reductionItem(QStringLiteral("DEV"), Money(), M("100"))};
}

// Renders every sale item with its header's totals, branch, species and series, one ';'-joined row
// each, sorted by CFOP and rate. Two runs can then be compared as plain strings.
QString reductionRows(FiscalTestDb &db)
{
    QString out;
    db::Statement q(db.conn(), QStringLiteral(
        "select i.id_codigo_fiscal, i.it_aliquota, i.it_valor_base, i.it_valor_imposto, i.it_valor_isentas, "
        "i.it_valor_outras, coalesce(i.it_observacao, ''), l.la_tot_icms, l.la_tot_outro, l.la_valor_contabil, "
        "l.id_filial, l.la_especie, l.la_serie from item_lancamento_saida i join lancamento_saida l "
        "on l.id_empresa = i.id_empresa and l.id_filial = i.id_filial and l.id_lancamento = i.id_lancamento "
        "order by 1, 2"));
    q.open();
    while (q.next()) {
        QStringList f;
        for (int c = 0; c < q.columnCount(); ++c)
            f << q.value(c).toString();
        out += f.join(u';') + u'\n';
    }
    return out;
}

TEST_F(FiscalImportTest, ReductionBecomesItemsTotalsAndText)
{
    // The branch puts differences of its exits into the other amounts; the day's discount is no
    // difference: unconditional, it is no part of the ICMS base, and comes off the base of the
    // highest-rate item, so that the items hold the day's value.
    db.exec("update or insert into parametro_filial (id_empresa, id_filial, par_diferenca_contabil) "
            "values (1, 1, 'S') matching (id_empresa, id_filial)");
    // The reduction record comes before its items, as required: an item before any reduction is
    // refused.
    QStringList lines{reductionLine()};
    lines += reductionFixture();
    import(lines);
    ASSERT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    // 18 %: base 1000 less the 100 returned and the discount of 6, tax from the new base (894 x 18 %
    // = 160,92); exempt and not-taxed go to it; ICMS flags "3033": accounting value = bases +
    // exempt + others, and the day's value is its items' (1.214,00).
    EXPECT_EQ(reductionRows(db),
              QStringLiteral("5.102;7.0000;200.0000;14.0000;0.0000;0.0000;;174.9200;90.0000;1214.0000;1;ECF;IF\n"
                             "5.102;18.0000;894.0000;160.9200;30.0000;40.0000;DESC.=6,00,CANC.=5,00,ISS.=7,00,GT=10.508,00,Z=124;"
                             "174.9200;90.0000;1214.0000;1;ECF;IF\n"
                             "5.403;0.0000;0.0000;0.0000;0.0000;50.0000;;174.9200;90.0000;1214.0000;1;ECF;IF\n"));
    // 1214 = 18% item (894 + 30 + 40) + 7% item 200 + 5.403 item 50, equal to the header's
    // accounting value.
    EXPECT_EQ(money("select sum(it_valor_contabil) from item_lancamento_saida"), M("1214"));
    // The reduction's grand total and Z counter are kept as branch 1's "00" balance for February:
    // valor holds 10508 and aliquota holds 124.
    const auto saldo = fiscal->Get_SaldoFilial(1, 1, QStringLiteral("00"), QDate(2024, 2, 1));
    EXPECT_EQ(saldo.valor, M("10508"));
    EXPECT_EQ(saldo.aliquota, M("124"));
    EXPECT_EQ(count("select count(*) from lancamento_saida where id_ecf is not null"), 1);
}

TEST_F(FiscalImportTest, ShuffledReductionLinesGiveTheSameRows)
{
    // The same difference rule as ReductionBecomesItemsTotalsAndText, so the expected rows are
    // those.
    db.exec("update or insert into parametro_filial (id_empresa, id_filial, par_diferenca_contabil) "
            "values (1, 1, 'S') matching (id_empresa, id_filial)");
    QStringList lines{reductionLine()};
    lines += reductionFixture();
    import(lines);
    const QString expected = reductionRows(db);
    // A fixed seed gives the same three orders on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        db.exec("delete from item_lancamento_saida");
        db.exec("delete from lancamento_saida");
        QStringList items = reductionFixture();
        std::shuffle(items.begin(), items.end(), rng);
        // Only the items are shuffled. The reduction is put back in front, because items before
        // any reduction are refused.
        items.prepend(reductionLine());
        import(items);
        EXPECT_EQ(reductionRows(db), expected);
    }
}

// A day's discount lowers the day's value and its item's base, whatever the branch's rule for
// differences: it was refused under every rule (it would have made the item's other amount
// negative, or was no difference the rule may take at all), and the header never parts from its
// items (94,00 over items of 100,00 was refused when the sales screen saved it again).
TEST_F(FiscalImportTest, AReductionsDiscountLowersTheDaysValueUnderEveryBranchRule)
{
    // rule is branch 1's difference rule. Base 100 with a discount of 6 books 94 with no other
    // amount. Adding 10 not taxed books 104 with 10 of other amount, under every rule tried.
    struct Case { const char *rule; QStringList lines; const char *contabil, *outras, *itemContabil; };
    const QStringList rateOnly{reductionLine(), reductionItem(QStringLiteral("1800"), M("100"), M("18")),
                               reductionItem(QStringLiteral("DESC"), Money(), M("6"))};
    const QStringList withNotTaxed = rateOnly + QStringList{reductionItem(QStringLiteral("N"), Money(), M("10"))};
    const Case cases[] = {
        {"N", rateOnly, "94", "0", "94"},        {"S", rateOnly, "94", "0", "94"},
        {"E", rateOnly, "94", "0", "94"},        {"ESI", rateOnly, "94", "0", "94"},
        {"N", withNotTaxed, "104", "10", "104"}, {"S", withNotTaxed, "104", "10", "104"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rule << " " << c.lines.size());
        db.exec("delete from item_lancamento_saida");
        db.exec("delete from lancamento_saida");
        db.exec(QStringLiteral("update or insert into parametro_filial (id_empresa, id_filial, par_diferenca_contabil) "
                               "values (1, 1, '%1') matching (id_empresa, id_filial)").arg(QLatin1String(c.rule)));
        problems.Clear();
        // A fresh data module reads the branch's rule afresh.
        run.reset();
        fiscal = std::make_unique<TsysDataModules_Fiscal>(nullptr, &db.dm, &db.ctl);
        fiscal->LoadRegimeTaxes(regime, true);
        run = std::make_unique<FiscalImport>(*fiscal, problems);
        // company, user and default customer are all 1. The header keeps the period and leaves its
        // other three members empty.
        run->empresa = run->usuario = run->clientePadrao = 1;
        run->regimePadrao = regime;
        run->header = {kInicio, kFim, {}, {}, {}};
        // Only branch 12 is mapped, the branch of every reduction line here.
        run->destination = {{12, 1}};
        ASSERT_EQ(import(c.lines), FiscalImport::Outcome::Committed);
        ASSERT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
        EXPECT_EQ(money("select la_valor_contabil from lancamento_saida"), M(c.contabil));
        EXPECT_EQ(money("select la_tot_outro from lancamento_saida"), M(c.outras));
        EXPECT_EQ(money("select it_valor_outras from item_lancamento_saida"), M(c.outras));
        EXPECT_EQ(money("select it_valor_contabil from item_lancamento_saida"), M(c.itemContabil));
    }
}

// A reduction booked with a discount is saved again through the sales engine as it stands: its
// header is its items' sum (94,00 over items of 100,00 was refused there).
TEST_F(FiscalImportTest, AReductionWithADiscountIsSavedAgainByTheSalesEngine)
{
    // Base 100 at 18% less a discount of 6 books a header of 94.
    const QStringList lines{reductionLine(), reductionItem(QStringLiteral("1800"), M("100"), M("18")),
                            reductionItem(QStringLiteral("DESC"), Money(), M("6"))};
    ASSERT_EQ(import(lines), FiscalImport::Outcome::Committed);
    ASSERT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    // The only sale in the books is the reduction.
    const int id = count("select id_lancamento from lancamento_saida");
    // Company 1, branch 1, February 2024: the branch and month the reduction was booked in.
    db.ctl.Empresa = 1;
    db.ctl.Estabelecimento = 1;
    db.ctl.Ano = 2024;
    db.ctl.Mes = 2;
    // The engine reads the program's modules as a screen does.
    sysControl = &db.ctl;
    sysDataModules = &db.dm;
    sysDataModules_Fiscal = fiscal.get();
    // The scope guard clears the globals however the test ends, including an early return from a
    // failed ASSERT or FAIL, so no later test sees this test's modules.
    const auto restore = qScopeGuard([] {
        sysControl = nullptr;
        sysDataModules = nullptr;
        sysDataModules_Fiscal = nullptr;
    });
    entry::MessageBoxPrompts prompts;
    FixedAccessRights rights{31};
    entry::DocumentRecord r(entry::DocumentKind::Sale(), {*fiscal, db.dm, db.ctl}, prompts, &rights);
    // The retry waits do nothing, so a retried save does not slow the test.
    r.saver->Retry.sleep = [](int) {};
    r.Load(id);
    ASSERT_EQ(r.table.fieldByName(QStringLiteral("LA_VALOR_CONTABIL")).asMoney(), M("94"));
    // Sets the series to "IF", the value it already holds, so the record is saved as it stands.
    r.table.edit();
    r.table.fieldByName(QStringLiteral("LA_SERIE")).setValue(QStringLiteral("IF"));
    // SilentAbort means the engine refused the save. Its messages are shown in the failure.
    try {
        r.Save();
    } catch (const SilentAbort &) {
        FAIL() << r.Messages().join(QStringLiteral(" | ")).toStdString();
    }
    // After the save, header and items still agree at 94.
    EXPECT_EQ(money("select la_valor_contabil from lancamento_saida"), M("94"));
    EXPECT_EQ(money("select sum(it_valor_contabil) from item_lancamento_saida"), M("94"));
}

TEST_F(FiscalImportTest, ReductionProblems)
{
    // Each case must leave exactly this first problem, and no part of the reduction posted.
    struct Case { const char *name; QStringList lines; const char *problem; };
    const Case cases[] = {
        {"line of 164", {reductionLine().left(164), reductionItem(QStringLiteral("1800"), M("10"), M("1.8"))},
         "Linha 00002::Tamanho de linha inválido !"},
        {"09 before any 08", {reductionItem(QStringLiteral("1800"), M("10"), M("1.8"))},
         "Linha 00002::Registro 09 sem a redução Z (registro 08) a que pertence !"},
        {"rate without base", {reductionLine(), reductionItem(QStringLiteral("1800"), Money(), M("1.8"))},
         "Linha 00003::Base de calculo não informada !"},
        {"grand total 0", {reductionLine(12, QStringLiteral("BE1"), Money())}, "Linha 00002::É preciso ser informado o Grande Total (GT) !"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        problems.Clear();
        import(c.lines);
        // Compared whole, so the reduction's problem is the first one reported.
        EXPECT_EQ(firstProblem(), QString::fromUtf8(c.problem));
        // The whole reduction is taken back: no document, no item, no printer.
        EXPECT_EQ(count("select count(*) from lancamento_saida"), 0);
        EXPECT_EQ(count("select count(*) from item_lancamento_saida"), 0);
        EXPECT_EQ(count("select count(*) from ecf"), 0);
    }
}

// The file's twenty characters of a printer's serial are the register's.
TEST_F(FiscalImportTest, AReductionWithTheFilesTwentyCharacterSerialIsBooked)
{
    // Twenty characters, stored whole as the printer's serial.
    const QString serial = QStringLiteral("BE0123456789012345AB");
    import({reductionLine(12, serial), reductionItem(QStringLiteral("1800"), M("10"), M("1.8"))});
    EXPECT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    EXPECT_EQ(db.scalar("select ecf_serie_fabricacao from ecf").toString(), serial);
    EXPECT_EQ(count("select count(*) from lancamento_saida where id_ecf is not null"), 1);
}

TEST_F(FiscalImportTest, FindOrCreateECF)
{
    import({reductionLine(12, QStringLiteral("S1"), M("1"), 1, QStringLiteral("CAIXA")),
            reductionLine(12, QStringLiteral("S2"), M("1"), 1, QStringLiteral("CAIXA")),
            // the printer's next day: one reduction a printer and day
            reductionLine(12, QStringLiteral("S1"), M("1"), 2, QStringLiteral("OUTRO NOME"), QDate(2024, 2, 6)),
            reductionLine(12, QStringLiteral("S3"), M("1"), 1, QString()),
            reductionLine(13, QStringLiteral("S1"), M("1"), 1, QStringLiteral("CAIXA"))});
    ASSERT_TRUE(problems.IsEmpty()) << firstProblem().toStdString();
    QStringList rows;
    db::Statement q(db.conn(), QStringLiteral("select id_filial || ':' || ecf_serie_fabricacao || ':' || ecf_descricao "
                                              "from ecf order by id_filial, ecf_serie_fabricacao"));
    q.open();
    while (q.next())
        rows << q.value(0).toString();
    // A second printer with a taken description gets "_1". A later reduction keeps the first
    // description. A blank one gets the importer's placeholder. The same serial in another branch
    // is another printer.
    EXPECT_EQ(rows, QStringList({QStringLiteral("1:S1:CAIXA"), QStringLiteral("1:S2:CAIXA_1"),
                                 QStringLiteral("1:S3:<Erro sistema exportador, descrição em branco!>"),
                                 QStringLiteral("2:S1:CAIXA")}));
    // Branch 1's four reductions fall on three printers, because S1's two days share one.
    EXPECT_EQ(count("select count(distinct id_ecf) from lancamento_saida where id_filial = 1"), 3);
}

TEST_F(FiscalImportTest, CachesFollowRolledBackLines)
{
    // Line 2 creates the municipality, then is refused for its person type: the municipality
    // goes with the line, and line 3 must create it again instead of using a lost id (a code and a
    // name no municipality of a new database has).
    const QString refused = personLine(kCnpj2, QStringLiteral("RS"), 4399991, QStringLiteral("VILA INVENTADA"),
                                       QStringLiteral("40000000"), QStringLiteral("7133334444"), QStringLiteral("9"));
    const QString good = personLine(kCnpj2, QStringLiteral("RS"), 4399991, QStringLiteral("VILA INVENTADA"));
    EXPECT_EQ(import({refused, good}), FiscalImport::Outcome::Committed);
    // Only the refused line is reported. The good line's person is then found joined to the
    // municipality it created again.
    EXPECT_EQ(problems.Count(), 1);
    EXPECT_EQ(count("select count(*) from representante r join municipio m on m.id_municipio = r.id_municipio "
                    "where r.re_cgc = '11444777000161' and m.mu_descricao = 'VILA INVENTADA'"), 1);
    EXPECT_EQ(count("select count(*) from municipio where mu_descricao = 'VILA INVENTADA'"), 1);
}

// ------------------------------------------------------------ bad input table

TEST_F(FiscalImportTest, BadInputNamesLineAndFieldAndPostsNothing)
{
    // stopsRun cases end the run with ImportRunError ("Erro: linha …"). The others leave a line
    // problem and let the run end normally.
    struct Case { const char *name; QStringList lines; const char *message; bool stopsRun; };
    const Case cases[] = {
        {"truncated line", {docLine({}).left(80)}, "Linha 00002::Valor do imposto inválido !", false},
        {"letters in the base", {put(docLine({}), 58, QStringLiteral("00000000A00000"))},
         "Erro: linha 00002:: Registro 02, campo BASE (colunas 58-71): valor inválido [00000000A00000]", true},
        {"letters in a reduction amount", {reductionLine(), put(reductionItem(QStringLiteral("1800"), M("1"), M("1")), 59, QStringLiteral("X"))},
         "Erro: linha 00003:: Registro 09, campo BASE (colunas 59-72): valor inválido", true},
        {"wrong CPF digits", {docLine({.cnpj = QStringLiteral("00012345678900")})}, "Linha 00002::CPF/CNPJ inválido [12345678900] !", false},
        {"number over its column", {put(docLine({}), 200, QStringLiteral("9999999999"))}, "Linha 00002::Número do documento maior que o permitido", false},
        {"same document twice", {docLine({}), docLine({})}, "Linha 00003::Lancamento Duplicado", false},
        {"unknown cost centre", {docLine({.custo = 7})}, "Linha 00002::Centro de Custo não cadastrado: \"0007\" !!!", false},
        {"unknown CFOP", {docLine({.cfop = QStringLiteral("1999")})}, "Linha 00002::Código Fiscal não cadastrado: \"1.999\" !!!", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Entries are emptied per case, so "same document twice" can be checked for exactly one
        // item.
        db.exec("delete from item_lancamento_entrada");
        db.exec("delete from lancamento_entrada");
        problems.Clear();
        QString message;
        // The message comes from the first problem or from the run's exception, whichever the case
        // produced, so one prefix check serves both kinds.
        try {
            import(c.lines);
            message = firstProblem();
            EXPECT_FALSE(c.stopsRun);
        } catch (const ImportRunError &e) {
            message = e.message();
            EXPECT_TRUE(c.stopsRun) << message.toStdString();
        }
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.message))) << message.toStdString();
        // Only the first of two equal lines stays; nothing else is posted.
        const int expected = QLatin1String(c.name) == QLatin1String("same document twice") ? 1 : 0;
        EXPECT_EQ(count("select count(*) from item_lancamento_entrada"), expected);
        // None of the cases may leave a sale, including the reduction case that stops the run.
        EXPECT_EQ(count("select count(*) from lancamento_saida"), 0);
    }
}

} // namespace
