// A document's identity (party, model, series, number, access key) and a printer's reduction day,
// across the importers: each case books a first document and then a second one that differs in
// one part of the identity, or in none; the second is booked as a document of its own, or refused
// naming both. Testers found notes of another series merged into one document, a number of
// another model taken for a repeat, and a reduction day booked twice by importing a file again.

#include "fiscal/common/ImportProblemList.h"
#include "fiscal/declarations/SintegraImport.h"
#include "fiscal/declarations/SintegraLayouts.h"
#include "fiscal/exchange/FiscalImport.h"
#include "fiscal/exchange/NfePosting.h"
#include "framework/routines/Cp1252.h"
#include "framework/routines/Errors.h"
#include "tests/fiscal/exchange/ExchangeTestDb.h"
#include "tests/fiscal/exchange/NfeSamples.h"
#include "tests/support/ReferenceRows.h"

#include <QFile>
#include <functional>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace identitytest {

using fixedwidth::Record;

// Matches the fl_cgc the fixture sets on branch 1 of company 1, and appears in the SINTEGRA
// records 10 and 90 and as the NF-e issuer or recipient.
const QString kBranch = QStringLiteral("12345678000195");     // branch 1 of company 1
// Registered by the fixture as representative 6 with this CNPJ before any booking.
const QString kSupplier = QStringLiteral("11222333000181");   // person 6
// Never registered; it is used only as the recipient when the branch issues the NF-e.
const QString kCustomer = QStringLiteral("11444777000161");
// Placed first when the fixture builds the regime's tax order.
constexpr int ICMS = 5;

// What one document differs in from the first one of its case.
struct Variant
{
    // The defaults form the first document of every case; each case's second Variant changes one
    // or two of them.
    qint64 numero = 501;
    QString serie = QStringLiteral("1");
    QString modelo = QStringLiteral("55");   // NF-e and SINTEGRA model; the exchange file's species follows it
    bool keyed = true;                       // NF-e: the file carries its access key
    qint64 keyOf = 0;                        // NF-e: the key of the invoice of that number instead
    QDate reductionDay = QDate(2024, 2, 5);  // a reduction's day
    // The reduction counter. The tests vary it together with reductionDay, or each one alone.
    qint64 contadorZ = 124;
};

// Because ESPECIE is derived from modelo, changing the model also changes the species the exchange
// line carries.
QString especieOf(const QString &modelo)
{
    return sintegra::EspecieByModelo(modelo);
}

// --------------------------------------------------------------- SINTEGRA file

QString sintegraRecord(const fixedwidth::RecordLayout &layout, std::initializer_list<std::pair<QString, fixedwidth::Value>> v)
{
    // Formats the named fields into one fixed-width line of the given layout.
    return layout.write(Record(v));
}

// A minimal SINTEGRA file for March 2024: header 10, address 11, one purchase record 50 carrying
// the variant's model, series and number, and the totals record 90.
QStringList sintegraFile(const Variant &v)
{
    QStringList lines{
        sintegraRecord(sintegra::Layout10(), {{"TIPO", "10"}, {"CNPJ", kBranch}, {"IE", "12345663"},
                                              {"RAZAO_SOCIAL", "EMPRESA UM"}, {"UF", "BA"},
                                              {"DATA_INICIAL", QDate(2024, 3, 1)}, {"DATA_FINAL", QDate(2024, 3, 31)},
                                              {"CONVENIO", "3"}, {"NATUREZA", "3"}, {"FINALIDADE", "1"}}),
        sintegraRecord(sintegra::Layout11(), {{"TIPO", "11"}, {"LOGRADOURO", "AVENIDA SETE DE SETEMBRO"},
                                              {"NUMERO", qint64(1000)}, {"BAIRRO", "CENTRO"}, {"CEP", "40060000"},
                                              {"CONTATO", "MARIA"}, {"TELEFONE", "7133334444"}}),
        sintegraRecord(sintegra::Layout50(), {{"TIPO", "50"}, {"CNPJ", kSupplier}, {"IE", "ISENTO"},
                                              {"DATA", QDate(2024, 3, 5)}, {"UF", "BA"}, {"MODELO", v.modelo},
                                              {"SERIE", v.serie}, {"NUMERO", v.numero}, {"CFOP", "1102"},
                                              {"EMITENTE", "T"}, {"VALOR_TOTAL", M("100")}, {"BASE_ICMS", M("100")},
                                              {"VALOR_ICMS", M("18")}, {"ISENTA", Money()}, {"OUTRAS", Money()},
                                              {"ALIQUOTA", M("18")}, {"SITUACAO", "N"}})};
    // DEMAIS_TOTAIS counts every line including record 90 itself. Three lines exist at this point,
    // so 3 + 1 = 4 gives "9900000004".
    lines << sintegraRecord(sintegra::Layout90(), {{"TIPO", "90"}, {"CNPJ", kBranch}, {"IE", "12345663"},
                                                   {"TIPO_TOTALIZADO", "50"}, {"TOTAL", "00000001"},
                                                   {"DEMAIS_TOTAIS", QStringLiteral("99%1").arg(lines.size() + 1, 8, 10, QLatin1Char('0'))},
                                                   {"NUMERO_REGISTROS_90", "1"}});
    // write joins these lines with CRLF.
    return lines;
}

// ------------------------------------------------------------ the exchange file

QString exchangeHeader()
{
    // The period from 1 January to 31 March 2024 is the same one exchange() sets on the importer,
    // and it covers every document and reduction date used here.
    return importlayout::Header().write(Record{{"SISTEMA", QStringLiteral("PELMORA")}, {"DATA_INICIAL", QDate(2024, 1, 1)},
                                               {"DATA_FINAL", QDate(2024, 3, 31)},
                                               {"EXPORTADOR", QStringLiteral("ZIMBER")}});
}

// One purchase line (MOVIMENTO E) for exchange branch 12 from the supplier, with the variant's
// series and number and the species of its model.
QString exchangeDocument(const Variant &v)
{
    // Worked: left(117) keeps offsets 0–116 and mid(122) resumes at 122, so exactly the five
    // characters at 117–121 become "00001", the cost centre 1 the fixture inserts, and the line
    // keeps its length.
    const QString line = importlayout::Document().write(Record{
        {"TIPO", QStringLiteral("02")}, {"FILIAL", qint64(12)}, {"CNPJ", kSupplier}, {"EMISSAO", QDate(2024, 2, 10)},
        {"ENTRADA_SAIDA", QDate(2024, 2, 12)}, {"SERIE", v.serie}, {"NOTA", v.numero}, {"CFOP1", QStringLiteral("1")},
        {"CFOP3", QStringLiteral("102")}, {"SITUACAO", QStringLiteral("N")}, {"MOVIMENTO", QStringLiteral("E")},
        {"BASE", M("1000")}, {"VALOR_IMPOSTO", M("180")}, {"ALIQUOTA", M("18")}, {"ISENTAS", Money()},
        {"OUTRAS", Money()}, {"TVA", Money()}, {"ICMS_RETIDO", Money()}, {"OBSERVACAO", QStringLiteral("OBS")},
        {"CODIGO", qint64(0)}, {"TIPO_DOCUMENTO", QStringLiteral("1")}, {"ESPECIE", especieOf(v.modelo)},
        {"NUMERO", v.numero}});
    // The cost centre sits in columns the layout leaves to the exporter.
    return line.left(117) + QStringLiteral("00001") + line.mid(122);
}

// A reduction is two lines: record 08 with the day, printer serial and counter, and record 09 with
// one tax total for the same day and serial.
QStringList exchangeReduction(const Variant &v)
{
    return {importlayout::Reduction().write(Record{
                {"TIPO", QStringLiteral("08")}, {"FILIAL", qint64(12)}, {"DATA", v.reductionDay},
                {"SERIE", QStringLiteral("BE0123456789")}, {"NUMERO_ECF", qint64(1)}, {"CUPOM_INICIAL", qint64(10)},
                {"CUPOM_FINAL", qint64(90)}, {"CONTADOR_Z", v.contadorZ}, {"GRANDE_TOTAL", M("10508")},
                {"NAO_USADO", Money()}, {"DESCRICAO", QStringLiteral("CAIXA 1")}}),
            importlayout::ReductionLine().write(Record{
                {"TIPO", QStringLiteral("09")}, {"FILIAL", qint64(12)}, {"DATA", v.reductionDay},
                {"SERIE", QStringLiteral("BE0123456789")}, {"CODIGO", QStringLiteral("1800")}, {"BASE", M("1000")},
                {"VALOR", M("180")}})};
}

// Chooses the path book() sends a Variant through.
enum class Importer { Sintegra, NfeIssuer, NfeRecipient, ExchangeDocuments, ExchangeReductions, ExchangeReductionsOneFile };

// Used only to label failures through SCOPED_TRACE.
const char *nameOf(Importer i)
{
    switch (i) {
    case Importer::Sintegra: return "SINTEGRA";
    case Importer::NfeIssuer: return "NF-e, issuer";
    case Importer::NfeRecipient: return "NF-e, recipient";
    case Importer::ExchangeDocuments: return "exchange documents";
    case Importer::ExchangeReductions: return "exchange reductions";
    case Importer::ExchangeReductionsOneFile: return "exchange reductions, one file";
    }
    // Reached only for a value outside the enum.
    return "";
}

// Fixture whose single database is shared by every case of the test, so the cases empty the
// document tables themselves.
class DocumentIdentity : public ::testing::Test
{
protected:
    // Prepares what the importers book against: a regime of four taxes assigned to branch 1, the
    // branch's identity, cost centre 1, two CFOP configurations, the supplier and a municipality.
    DocumentIdentity()
    {
        // Sets where the representative sequence resumes for parties the importers create.
        t.exec("ALTER SEQUENCE GEN_REPRESENTANTE RESTART WITH 99");
        // Takes the first tax of each type by lookup instead of fixing an id.
        const int subst = t.scalar("select first 1 id_imposto from imposto where im_tipo = '00'").toInt32();
        const int ipi = t.scalar("select first 1 id_imposto from imposto where im_tipo = '03'").toInt32();
        regime = t.addRegime(QStringLiteral("NORMAL"));
        // The four taxes get orders 1 to 4 in the listed sequence.
        int order = 1;
        for (int tax : {ICMS, subst, ipi, ExchangeTestDb::ISS})
            t.addRegimeTax(regime, tax, QStringLiteral("M"), order++);
        t.setBranchRegime(1, 1, regime);
        t.exec("update filial set fl_cgc = '12345678000195', fl_inscricaoestadual = '12345663' "
               "where id_empresa = 1 and id_filial = 1");
        t.exec("insert into centro_custo (id_empresa, id_custo, cu_descricao) values (1, 1, 'GERAL')");
        // Covers the CFOPs the records use: 1.102 for the SINTEGRA and exchange purchases, and
        // 5.102 for the NF-e item.
        for (const char *cfop : {"1.102", "5.102"})
            t.exec(QStringLiteral("insert into configuracao_codigo_fiscal (id_empresa, id_codigo_fiscal, "
                                  "id_configuracao_contabil) values (1, '%1', 1)").arg(QLatin1String(cfop)));
        t.call("SP_INSERT_REPRESENTANTE", {{"PID_EMPRESA", 1}, {"PID_REPRESENTANTE", 6}, {"PID_MUNICIPIO", 1},
                                           {"PRE_RAZAO_SOCIAL", "FORNECEDOR"}, {"PRE_CGC", kSupplier},
                                           {"PRE_INSCRICAO_ESTADUAL", "ISENTO"}, {"PRE_TIPO", "0"},
                                           {"PRE_CONTRIBUINTE", "S"}, {"PRE_CNPJ_ID", 77}});
        testrows::PutMunicipio(t.conn(), {{"PID_MUNICIPIO", sintegra::MunicipioBahia}, {"PMU_DESCRICAO", "BAHIA"},
                                          {"PID_UF", "BA"}});
        // Loaded last, after all four regime taxes have been added.
        t.fiscal->LoadRegimeTaxes(regime, true);
    }

    // The outcome of one import: booked, or the text of its refusal.
    struct Booking
    {
        bool booked = false;
        QString message;   // the refusal, when not booked
    };

    // Each call writes a new file named f1.txt, f2.txt and so on. The files counter is shared with
    // nfe's paths, so no name repeats within a test.
    QString write(const QStringList &lines)
    {
        const QString path = dir.filePath(QStringLiteral("f%1.txt").arg(++files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Lines are separated by CRLF, end with a trailing CRLF, and are encoded as CP1252.
        f.write(cp1252::encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        return path;
    }

    // Joins every problem's text, one per line, so a refusal can be searched for whole phrases.
    static QString texts(const ImportProblemList &problems)
    {
        QStringList out;
        for (const auto &l : problems.Lines())
            out << l.text;
        return out.join(u'\n');
    }

    // Imports a SINTEGRA file into branch 1 of company 1 with March 2024 as the reference month;
    // the booking counts only when the run ends as Committed.
    Booking sintegra(const Variant &v)
    {
        ImportProblemList problems;
        SintegraImport run(*t.fiscal, problems);
        run.empresa = 1;
        run.filial = 1;
        run.usuario = 1;
        run.regimeNovos = regime;
        run.referencia = QDate(2024, 3, 1);
        return {run.Run(write(sintegraFile(v))) == SintegraImport::Outcome::Committed, texts(problems)};
    }

    // With issuer true, the branch issues an invoice to kCustomer; with false, kSupplier issues an
    // invoice to the branch.
    Booking nfe(const Variant &v, bool issuer)
    {
        NfeSample s;
        s.numero = v.numero;
        s.issuer = issuer ? kBranch : kSupplier;
        s.recipient = issuer ? kCustomer : kBranch;
        NfeSampleItem i;
        i.cfop = QStringLiteral("5102");
        i.base = M("100");
        i.rate = M("18");
        i.icms = M("18");
        s.items = {i};
        NfeDocument doc;
        // The sample is parsed first and then series, model and key are overwritten, so only the
        // parsed document, not the XML, carries the variant's series and model.
        const NfeReadResult r = NfeReader::LoadXMLData(s.Xml(), QStringLiteral("nota.xml"), doc);
        EXPECT_TRUE(r.ok) << r.reason.toStdString();
        doc.identificacao.Serie = v.serie;
        doc.identificacao.Modelo = v.modelo;
        // A keyless variant clears the key that the sample's XML carried.
        if (!v.keyed)
            doc.identificacao.Chave.clear();
        // Worked: sameKeyOtherNumber has numero 777 and keyOf 501, so its key is the first
        // invoice's key while its number differs.
        if (v.keyOf) {
            NfeSample other = s;
            other.numero = v.keyOf;
            doc.identificacao.Chave = other.Key();
        }
        TLoadNfe load(*t.fiscal, 1, 1, 1);
        load.regimeNovos = regime;
        try {
            // Each posting gets a new path, and a refusal is expected to mention it through "nota"
            // and ".xml".
            load.PostNfe(doc, QStringLiteral("/tmp/nota%1.xml").arg(++files));
            return {true, QString()};
        } catch (const SysError &e) {
            return {false, e.message()};
        }
    }

    // Imports the header plus the given lines, mapping exchange branch 12 to branch 1; booked
    // means no problem was reported.
    Booking exchange(const QStringList &lines)
    {
        ImportProblemList problems;
        FiscalImport run(*t.fiscal, problems);
        run.empresa = 1;
        run.usuario = 1;
        run.clientePadrao = 1;
        run.regimePadrao = regime;
        run.header.inicio = QDate(2024, 1, 1);
        run.header.fim = QDate(2024, 3, 31);
        run.destination = {{12, 1}};
        // keepValid answers true every time it is asked.
        run.keepValid = [] { return true; };
        run.ImportEntries(write(QStringList{exchangeHeader()} + lines));
        return {problems.IsEmpty(), texts(problems)};
    }

    Booking book(Importer importer, const Variant &v)
    {
        switch (importer) {
        case Importer::Sintegra: return sintegra(v);
        case Importer::NfeIssuer: return nfe(v, true);
        case Importer::NfeRecipient: return nfe(v, false);
        case Importer::ExchangeDocuments: return exchange({exchangeDocument(v)});
        case Importer::ExchangeReductions:
        // Both reduction importers take the same two-line input.
        case Importer::ExchangeReductionsOneFile: return exchange(exchangeReduction(v));
        }
        // Reached only for a value outside the enum.
        return {};
    }

    // Counts the documents in both tables together. Booked reductions are counted here too, as the
    // reduction cases expect.
    int documents()
    {
        return t.count(QStringLiteral("select (select count(*) from lancamento_entrada) + "
                                      "(select count(*) from lancamento_saida) from rdb$database"));
    }
    // The highest entry id across both tables. It is read right after the first booking, giving
    // the id a refusal must name.
    int lastDocument()
    {
        return t.count(QStringLiteral("select max(id_lancamento) from (select id_lancamento from lancamento_entrada "
                                      "union all select id_lancamento from lancamento_saida)"));
    }

    ExchangeTestDb t;
    // Set by the constructor and given to every importer for new parties.
    int regime = 0;
    // The temporary directory holding every file written.
    QTemporaryDir dir;
    // The counter behind the file names in write and nfe.
    int files = 0;
};

} // namespace identitytest

using identitytest::DocumentIdentity;

TEST_F(DocumentIdentity, EachImporterBooksAnotherDocumentAsTwoAndRefusesARepeatNamingBoth)
{
    using namespace identitytest;
    // Builds a Variant from the defaults with one change applied.
    auto with = [](std::function<void(Variant &)> change) {
        Variant v;
        change(v);
        return v;
    };
    const Variant first;
    const Variant otherSeries = with([](Variant &v) { v.serie = QStringLiteral("2"); });
    const Variant otherModel = with([](Variant &v) { v.modelo = QStringLiteral("01"); v.keyed = false; });
    const Variant sameKeyless = with([](Variant &v) { v.keyed = false; });
    const Variant sameKeyOtherNumber = with([](Variant &v) { v.numero = 777; v.keyOf = 501; });
    // otherDay changes both the day and the counter; the next two variants change only one of them
    // each.
    const Variant otherDay = with([](Variant &v) { v.reductionDay = QDate(2024, 2, 6); v.contadorZ = 125; });
    const Variant sameDayOtherCounter = with([](Variant &v) { v.contadorZ = 125; });
    const Variant sameCounterOtherDay = with([](Variant &v) { v.reductionDay = QDate(2024, 2, 6); });

    struct Case
    {
        const char *identity;
        Importer importer;
        Variant second;
        bool two;             // booked as a second document; else refused
        const char *names;    // what the refusal names beside the second line or file
    };
    // The first Variant under another name, for cases that repeat it exactly.
    const Variant &same = first;
    // The NF-e series cases also clear the key. Overwriting the series leaves the parsed key equal
    // to the first invoice's, which would make the second a repeated key.
    const Case cases[] = {
        {"same number, another series", Importer::Sintegra, otherSeries, true, ""},
        {"same number, another model", Importer::Sintegra, otherModel, true, ""},
        {"same series repeated", Importer::Sintegra, same, false, "já está lançada (lançamento"},
        {"same number, another series", Importer::NfeIssuer, with([](Variant &v) { v.serie = "2"; v.keyed = false; }), true, ""},
        {"same number, another model", Importer::NfeIssuer, otherModel, true, ""},
        {"same series repeated, no key", Importer::NfeIssuer, sameKeyless, false, "já está lançada (lançamento"},
        {"access key repeated", Importer::NfeIssuer, sameKeyOtherNumber, false, "já está lançada (lançamento"},
        {"same number, another series", Importer::NfeRecipient, with([](Variant &v) { v.serie = "2"; v.keyed = false; }), true, ""},
        {"same number, another model", Importer::NfeRecipient, otherModel, true, ""},
        {"same series repeated, no key", Importer::NfeRecipient, sameKeyless, false, "já está lançada (lançamento"},
        {"access key repeated", Importer::NfeRecipient, sameKeyOtherNumber, false, "já está lançada (lançamento"},
        {"same number, another series", Importer::ExchangeDocuments, otherSeries, true, ""},
        {"same number, another model", Importer::ExchangeDocuments, otherModel, true, ""},
        {"same series repeated", Importer::ExchangeDocuments, same, false, "Lancamento Duplicado"},
        {"another day", Importer::ExchangeReductions, otherDay, true, ""},
        {"a reduction day repeated", Importer::ExchangeReductions, same, false, "Redução repetida"},
        {"the day's second counter", Importer::ExchangeReductions, sameDayOtherCounter, false, "Redução repetida"},
    };
    // The database is shared, so each case begins by emptying both tables.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.importer)) + ": " + c.identity);
        t.exec("delete from lancamento_entrada");
        t.exec("delete from lancamento_saida");
        // Every case books the default Variant first, and it must be booked for the second outcome
        // to mean anything.
        const Booking a = book(c.importer, first);
        ASSERT_TRUE(a.booked) << a.message.toStdString();
        // Read right after the first booking, so firstId is that document's entry.
        const int before = documents(), firstId = lastDocument();
        const Booking b = book(c.importer, c.second);
        if (c.two) {
            EXPECT_TRUE(b.booked) << b.message.toStdString();
            EXPECT_EQ(documents(), before + 1);
            // A second document that was booked needs no refusal checks.
            continue;
        }
        EXPECT_FALSE(b.booked);
        EXPECT_EQ(documents(), before);
        // Worked: a repeated SINTEGRA document must be refused with text containing "já está
        // lançada (lançamento" and, below, " <firstId> de ".
        EXPECT_TRUE(b.message.contains(QString::fromUtf8(c.names))) << b.message.toStdString();
        // The document booked first is named by its entry in the books, an access key's as well
        // (the exchange file's repeated line by the line's own key).
        if (c.importer != Importer::ExchangeDocuments)
            EXPECT_TRUE(b.message.contains(QStringLiteral(" %1 de ").arg(firstId))) << b.message.toStdString();
        // NF-e refusals must also name the first document's file, the /tmp/notaN.xml path posted
        // for it.
        if (c.importer == Importer::NfeIssuer || c.importer == Importer::NfeRecipient)
            EXPECT_TRUE(b.message.contains(QStringLiteral("nota")) && b.message.contains(QStringLiteral(".xml")))
                << b.message.toStdString();
    }

    // Within one file: the same line twice is refused naming both lines.
    {
        t.exec("delete from lancamento_entrada");
        t.exec("delete from lancamento_saida");
        const Booking b = exchange({exchangeDocument(first), exchangeDocument(first)});
        EXPECT_TRUE(b.message.contains(QStringLiteral("Linha 00003::Lancamento Duplicado")))
            << b.message.toStdString();
        EXPECT_TRUE(b.message.contains(QStringLiteral("Mesmo lançamento da linha 2."))) << b.message.toStdString();
        // The first of the two lines is booked and only the second is refused.
        EXPECT_EQ(documents(), 1);
        // Removes the one booked purchase so the next block starts empty.
        t.exec("delete from lancamento_entrada");
    }

    // Within one file: the printer's day twice, or its counter twice, is refused naming both lines.
    for (const Variant &again : {first, sameCounterOtherDay}) {
        // The first pass repeats both the day and the counter; the second repeats only the counter
        // on another day.
        SCOPED_TRACE(again.reductionDay.toString(Qt::ISODate).toStdString());
        t.exec("delete from lancamento_saida");
        const Booking b = exchange(exchangeReduction(first) + exchangeReduction(again));
        EXPECT_FALSE(b.booked);
        EXPECT_TRUE(b.message.contains(QStringLiteral("Redução repetida"))) << b.message.toStdString();
        EXPECT_TRUE(b.message.contains(QStringLiteral("linha 2")) && b.message.contains(QStringLiteral("linha 4")))
            << b.message.toStdString();
        // The first reduction is booked and the second is refused.
        EXPECT_EQ(documents(), 1);
    }
}
