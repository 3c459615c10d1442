#include "fiscal/exchange/NfeReader.h"

#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Access key put into the infNFe Id after the "NFe" prefix; the reader must return it as Chave,
// and the refusal cases show that changing only its last digit makes it rejected.
const char *const Key = "35190511222333000181550010000001231000000121";

// A 4.00 invoice in nfeProc: an ICMS10 item with ST and IPI, a simples item, a service item.
QString invoice400()
{
    // The %KEY%, %SAIENT%, %EMITID% and %VICMS% markers are filled below, so tests can edit the
    // issuer, the exit date or the totals by plain text replacement on the finished string.
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><NFe><infNFe Id="NFe%KEY%" versao="4.00">
<ide><mod>55</mod><serie>1</serie><nNF>123</nNF><dhEmi>2019-05-03T10:00:00-03:00</dhEmi>%SAIENT%</ide>
<emit>%EMITID%<xNome>Fornecedora Alfa Ltda</xNome><enderEmit><xLgr>Rua Um</xLgr><nro>45</nro><xCpl>Sala 2</xCpl>
<xBairro>Centro</xBairro><cMun>3550308</cMun><xMun>Sao Paulo</xMun><UF>SP</UF><CEP>01001000</CEP><fone>1133334444</fone></enderEmit><IE>110042490114</IE></emit>
<dest><CNPJ>11444777000161</CNPJ><xNome>Cliente Beta</xNome><enderDest><xLgr>Av Dois</xLgr><nro>9</nro><cMun>3304557</cMun><UF>RJ</UF></enderDest></dest>
<det nItem="1"><prod><cProd>A</cProd><CFOP>5401</CFOP></prod><imposto><ICMS><ICMS10><orig>0</orig><CST>10</CST>
<vBC>100.00</vBC><pICMS>18.00</pICMS><vICMS>18.00</vICMS><vBCST>150.00</vBCST><pICMSST>18.00</pICMSST><vICMSST>9.00</vICMSST></ICMS10></ICMS>
<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>10.00</pIPI><vIPI>10.00</vIPI></IPITrib></IPI></imposto></det>
<det nItem="2"><prod><CFOP>5102</CFOP></prod><imposto><ICMS><ICMSSN101><orig>0</orig><CSOSN>101</CSOSN><pCredSN>2.00</pCredSN><vCredICMSSN>1.00</vCredICMSSN></ICMSSN101></ICMS></imposto></det>
<det nItem="3"><prod><CFOP>5933</CFOP></prod><imposto><ISSQN><vBC>200.00</vBC><vAliq>5.00</vAliq><vISSQN>10.00</vISSQN></ISSQN></imposto></det>
<total><ICMSTot><vICMS>%VICMS%</vICMS><vST>9.00</vST><vIPI>10.00</vIPI><vOutro>3.50</vOutro></ICMSTot></total>
</infNFe><Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo><nNF>999</nNF></SignedInfo></Signature></NFe></nfeProc>
)")
        .replace(QStringLiteral("%KEY%"), QLatin1String(Key))
        .replace(QStringLiteral("%SAIENT%"), QStringLiteral("<dhSaiEnt>2019-05-04T08:00:00-03:00</dhSaiEnt>"))
        .replace(QStringLiteral("%EMITID%"), QStringLiteral("<CNPJ>11222333000181</CNPJ>"))
        .replace(QStringLiteral("%VICMS%"), QStringLiteral("18.00"));
}

// All in-memory reads pass the same path, so every reason is expected to begin with "Arquivo
// nota.xml: ", which carries the base name only and not the directory.
NfeReadResult read(const QByteArray &xml, NfeDocument &doc)
{
    return NfeReader::LoadXMLData(xml, QStringLiteral("/tmp/nota.xml"), doc);
}

// Checks that every section of a full 4.00 invoice lands in its own part of the document,
// including the tax lists, which are built per item.
TEST(NfeReader, Layout400InNfeProc)
{
    NfeDocument doc;
    const NfeReadResult r = read(invoice400().toUtf8(), doc);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(doc.identificacao.Chave, QLatin1String(Key));
    EXPECT_EQ(doc.identificacao.Modelo, QStringLiteral("55"));
    // The Signature block also holds an nNF of 999, so the reader must take the number from ide
    // and ignore same-named elements outside infNFe.
    EXPECT_EQ(doc.identificacao.Numero, QStringLiteral("123"));  // the signature's nNF is not the invoice's
    EXPECT_EQ(doc.identificacao.DataEmissao, QStringLiteral("2019-05-03"));
    EXPECT_EQ(doc.identificacao.DataEntradaSaida, QStringLiteral("2019-05-04"));
    EXPECT_EQ(doc.emitente.Cnpj, QStringLiteral("11222333000181"));
    // The street number and the complement are stored as the two address parts, while the street
    // name goes to Logradouro.
    EXPECT_EQ(doc.emitente.EnderecoParteA, QStringLiteral("45"));
    EXPECT_EQ(doc.emitente.EnderecoParteB, QStringLiteral("Sala 2"));
    EXPECT_EQ(doc.emitente.CodigoMunicipio, QStringLiteral("3550308"));
    EXPECT_EQ(doc.emitente.InscricaoEstadual, QStringLiteral("110042490114"));
    EXPECT_EQ(doc.destinatario.Cnpj, QStringLiteral("11444777000161"));
    EXPECT_EQ(doc.destinatario.Uf, QStringLiteral("RJ"));
    // The document-level CFOP is the first item's, 5401, even though the items carry three
    // different codes.
    EXPECT_EQ(doc.produtos.CodigoFiscal, QStringLiteral("5401"));
    ASSERT_EQ(doc.produtos.Itens.size(), 3u);

    // Item 2 is an ICMSSN101 entry with no vBC, so only item 1 yields a normal ICMS entry; item 3
    // is a service and has none.
    ASSERT_EQ(doc.icms.IcmsNormal.size(), 1u);  // the simples item carries no ICMS base
    // The static_cast relies on the reader storing TIcmsNormal_Subst objects in both ICMS lists,
    // as dump's dynamic_cast also assumes.
    auto *normal = static_cast<TIcmsNormal_Subst *>(doc.icms.IcmsNormal[0].get());
    EXPECT_EQ(normal->baseCalculo(), Money::fromInt(100));
    // The auxiliary text of a tax entry is the CFOP of the item it came from, 5401 here and 5933
    // for the service below.
    EXPECT_EQ(normal->GetAuxText(), QStringLiteral("5401"));
    ASSERT_EQ(doc.icms.IcmsSubst.size(), 1u);
    auto *st = static_cast<TIcmsNormal_Subst *>(doc.icms.IcmsSubst[0].get());
    EXPECT_EQ(st->valorST(), Money::fromInt(9));
    ASSERT_EQ(doc.ipi.IPI.size(), 1u);
    EXPECT_EQ(static_cast<TImpostosobreProdIndust *>(doc.ipi.IPI[0].get())->valor(), Money::fromInt(10));
    EXPECT_TRUE(doc.issqn.TemIssqn);
    ASSERT_EQ(doc.issqn.ISSQN.size(), 1u);
    auto *iss = static_cast<TISSQN *>(doc.issqn.ISSQN[0].get());
    EXPECT_EQ(iss->valor(), Money::fromInt(10));
    EXPECT_EQ(iss->GetAuxText(), QStringLiteral("5933"));
    // vOutro is 3.50 in the XML and is expected to equal a raw value of 35000, so Money keeps four
    // decimal places in its raw form.
    EXPECT_EQ(doc.totais.totalOutro(), Money::fromRaw(35000));
    EXPECT_EQ(doc.totais.totalIcmsST(), Money::fromInt(9));
}

// Three variants of the good invoice, each read into a fresh document so no state carries over
// between them.
TEST(NfeReader, OlderLayoutsCpfIssuersAndMissingDates)
{
    // 2.00: dEmi with the date alone, no namespace prefix games, root NFe.
    QString v200 = invoice400();
    // Swapping dhEmi for the older date-only dEmi and dropping dhSaiEnt leaves the exit date to be
    // derived.
    v200.replace(QStringLiteral("<dhEmi>2019-05-03T10:00:00-03:00</dhEmi>"), QStringLiteral("<dEmi>2010-02-01</dEmi>"))
        .replace(QStringLiteral("<dhSaiEnt>2019-05-04T08:00:00-03:00</dhSaiEnt>"), QString());
    NfeDocument doc;
    NfeReadResult r = read(v200.toUtf8(), doc);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(doc.identificacao.DataEmissao, QStringLiteral("2010-02-01"));
    // With no exit date present, the reader copies the emission date, so both fields read
    // 2010-02-01.
    EXPECT_EQ(doc.identificacao.DataEntradaSaida, QStringLiteral("2010-02-01"));  // no exit date: the emission's

    QString cpf = invoice400();
    // Only the issuer's CNPJ matches this text, so the recipient keeps its CNPJ while the issuer
    // becomes a CPF holder.
    cpf.replace(QStringLiteral("<CNPJ>11222333000181</CNPJ>"), QStringLiteral("<CPF>12345678909</CPF>"));
    NfeDocument doc2;
    r = read(cpf.toUtf8(), doc2);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(doc2.emitente.Cpf, QStringLiteral("12345678909"));
    // The 11-digit CPF is also placed in Cnpj, left-padded with zeros to 14 digits: 12345678909
    // becomes 00012345678909.
    EXPECT_EQ(doc2.emitente.Cnpj, QStringLiteral("00012345678909"));

    QString sn900 = invoice400();
    // Unlike CSOSN 101, a CSOSN 900 entry carries vBC, pICMS and vICMS, so it becomes a second
    // normal ICMS entry with value 6.00.
    sn900.replace(QStringLiteral("<ICMSSN101><orig>0</orig><CSOSN>101</CSOSN><pCredSN>2.00</pCredSN><vCredICMSSN>1.00</vCredICMSSN></ICMSSN101>"),
                  QStringLiteral("<ICMSSN900><orig>0</orig><CSOSN>900</CSOSN><vBC>50.00</vBC><pICMS>12.00</pICMS><vICMS>6.00</vICMS></ICMSSN900>"));
    NfeDocument doc3;
    r = read(sn900.toUtf8(), doc3);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    ASSERT_EQ(doc3.icms.IcmsNormal.size(), 2u);
    EXPECT_EQ(static_cast<TIcmsNormal_Subst *>(doc3.icms.IcmsNormal[1].get())->valor(), Money::fromInt(6));
}

TEST(NfeReader, BadInputsAreRefusedNamingFileAndCause)
{
    const QString good = invoice400();
    struct Case { const char *name; QByteArray xml; const char *cause; };
    // Each case is the good invoice with one substring replaced; the result is re-encoded to UTF-8
    // bytes for the reader.
    auto with = [&](const char *from, const QString &to) { return QString(good).replace(QLatin1String(from), to).toUtf8(); };
    // The latin-1 case rewrites the two UTF-8 bytes of "ã" as the single Latin-1 byte while the
    // declaration still says UTF-8, so the bytes themselves must be checked; the hand-written
    // cases at the end need no invoice text at all.
    const Case cases[] = {
        {"truncated", good.toUtf8().left(good.size() / 2), "XML inválido"},
        {"other root", with("nfeProc", QStringLiteral("cteProc")), "raiz cteProc"},
        {"latin-1 bytes", with("Sao Paulo", QStringLiteral("S\u00e3o Paulo")).replace("S\xc3\xa3o", "S\xe3o"), "UTF-8"},
        {"declared latin-1", with("encoding=\"UTF-8\"", QStringLiteral("encoding=\"ISO-8859-1\"")), "ISO-8859-1"},
        {"wrong CNPJ digit", with("<CNPJ>11222333000181</CNPJ>", QStringLiteral("<CNPJ>11222333000182</CNPJ>")), "CNPJ do emitente"},
        {"wrong CPF digit", with("<CNPJ>11222333000181</CNPJ>", QStringLiteral("<CPF>12345678900</CPF>")), "CPF do emitente"},
        {"wrong key digit", with(Key, QStringLiteral("35190511222333000181550010000001231000000122")), "chave de acesso"},
        {"letters in an amount", with("<vBC>100.00</vBC>", QStringLiteral("<vBC>1O0.00</vBC>")), "vBC"},
        {"comma amount", with("<vOutro>3.50</vOutro>", QStringLiteral("<vOutro>3,50</vOutro>")), "vOutro"},
        {"text wider than its column", with("Fornecedora Alfa Ltda", QString(61, QLatin1Char('x'))), "xNome"},
        {"series too wide", with("<serie>1</serie>", QStringLiteral("<serie>1234</serie>")), "serie"},
        {"no number", with("<nNF>123</nNF>", QString()), "nNF"},
        {"bad date", with("2019-05-03T10", QStringLiteral("2019-02-31T10")), "data"},
        {"no CFOP", with("<CFOP>5102</CFOP>", QString()), "CFOP"},
        {"no infNFe", with("infNFe", QStringLiteral("infCTe")), "infNFe"},
        {"internal DTD", "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY a \"aaaa\">]><NFe>&a;</NFe>", "DTD"},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE NFe SYSTEM \"file:///etc/passwd\"><NFe/>", "DTD"},
        {"undeclared entity", "<NFe>&a;</NFe>", "XML inválido"},
        {"empty file", "", "XML inválido"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NfeDocument doc;
        const NfeReadResult r = read(c.xml, doc);
        EXPECT_FALSE(r.ok);
        // The reason must both start with the file-name prefix and contain the cause, so a generic
        // parser message alone would fail the check.
        EXPECT_TRUE(r.reason.startsWith(QStringLiteral("Arquivo nota.xml: "))) << r.reason.toStdString();
        EXPECT_TRUE(r.reason.contains(QString::fromUtf8(c.cause))) << r.reason.toStdString();
    }
}

// Each limit is hit by one oversized feature in an otherwise good invoice, and the reason must
// name that limit.
TEST(NfeReader, LimitsOnSizeDepthItemsAndText)
{
    const QString good = invoice400();
    NfeDocument doc;
    QString deep = good;
    // Forty nested empty elements inside prod push the depth past the reader's nesting limit while
    // the document stays well formed.
    deep.replace(QStringLiteral("<cProd>A</cProd>"), QStringLiteral("<a>").repeated(40) + QStringLiteral("</a>").repeated(40));
    EXPECT_TRUE(read(deep.toUtf8(), doc).reason.contains(QStringLiteral("aninhamento")));

    NfeDocument doc2;
    const int start = int(good.indexOf(QStringLiteral("<det nItem=\"2\">")));
    const int end = int(good.indexOf(QStringLiteral("<det nItem=\"3\">")));
    QString many = good;
    // Inserting MaxItems copies of item 2 before item 3 gives MaxItems + 3 items, over the limit,
    // and the message quotes 990 items.
    many.insert(end, good.mid(start, end - start).repeated(NfeReader::MaxItems));
    EXPECT_TRUE(read(many.toUtf8(), doc2).reason.contains(QStringLiteral("990 itens")));

    NfeDocument doc3;
    QString huge = good;
    // One text of 70000 characters exceeds the 64 KiB per-text limit named in the reason.
    huge.replace(QStringLiteral("<cProd>A</cProd>"), QStringLiteral("<cProd>") + QString(70000, QLatin1Char('a')) + QStringLiteral("</cProd>"));
    EXPECT_TRUE(read(huge.toUtf8(), doc3).reason.contains(QStringLiteral("64 KiB")));

    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("grande.xml"));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Resizing an empty file to one byte past MaxFileBytes makes a file that is refused by its
    // size before any XML is read, with this exact message.
    ASSERT_TRUE(f.resize(NfeReader::MaxFileBytes + 1));
    f.close();
    NfeDocument doc4;
    const NfeReadResult r = NfeReader::LoadXML(big, doc4);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, QStringLiteral("Arquivo grande.xml: o arquivo passa de 16 MiB"));
    NfeDocument doc5;
    // A path that does not exist still yields a reason naming the file.
    EXPECT_TRUE(NfeReader::LoadXML(dir.filePath(QStringLiteral("nada.xml")), doc5).reason.contains(QStringLiteral("nada.xml")));
}

// Input no invoice carries: refused naming the element, quickly, before anything is booked.
TEST(NfeReader, HostileInputIsRefusedNamingTheField)
{
    const QString good = invoice400();
    QString attributes = good;
    QString many;
    // One hundred thousand distinct attributes are built once and placed in the opening tag of
    // item 1.
    for (int i = 0; i < 100000; ++i)
        many += QStringLiteral(" a%1=\"x\"").arg(i);
    attributes.replace(QStringLiteral("<det nItem=\"1\">"), QStringLiteral("<det nItem=\"1\"") + many + u'>');
    struct Case { const char *name; QByteArray xml; const char *reason; };
    auto with = [&](const char *from, const char *to) { return QString(good).replace(QLatin1String(from), QLatin1String(to)).toUtf8(); };
    const Case cases[] = {
        {"negative base and tax", with("<vBC>100.00</vBC><pICMS>18.00</pICMS><vICMS>18.00</vICMS>",
                                       "<vBC>-100.00</vBC><pICMS>18.00</pICMS><vICMS>-18.00</vICMS>"),
         "valor negativo no elemento vBC (det/imposto/ICMS/*/vBC): \"-100.00\""},
        {"negative total", with("<vOutro>3.50</vOutro>", "<vOutro>-3.50</vOutro>"), "valor negativo no elemento vOutro"},
        {"year 0001", with("<dhEmi>2019-05-03T10", "<dhEmi>0001-05-03T10"),
         "data fora do período aceito (2006 até o ano que vem) no elemento dhEmi: \"0001-05-03T10:00:00-03:00\""},
        {"year 9999", with("<dhSaiEnt>2019-05-04T08", "<dhSaiEnt>9999-05-04T08"),
         "data fora do período aceito (2006 até o ano que vem) no elemento dhSaiEnt"},
        {"100,000 attributes", attributes.toUtf8(), "a marca da linha 7 tem mais de 16 atributos"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NfeDocument doc;
        const NfeReadResult r = read(c.xml, doc);
        EXPECT_FALSE(r.ok);
        // Compares only the leading part of the reason of length prefix plus expected text, so
        // anything the reader adds afterwards is ignored.
        EXPECT_EQ(r.reason.left(int(qstrlen("Arquivo nota.xml: ")) + int(QString::fromUtf8(c.reason).size())),
                  QStringLiteral("Arquivo nota.xml: ") + QString::fromUtf8(c.reason));
    }
}

// The accepted dates run from 2006 to the end of next year, read against today's year however
// often the check runs.
TEST(NfeReader, AcceptedDatesRunFrom2006ToNextYear)
{
    // The upper bound moves with the current year, so the cases are built from it instead of from
    // fixed years.
    const int year = QDate::currentDate().year();
    const struct { QDate date; bool accepted; } cases[] = {
        {QDate(2005, 12, 31), false}, {QDate(2006, 1, 1), true},         {QDate(year, 6, 15), true},
        {QDate(year + 1, 12, 31), true}, {QDate(year + 2, 1, 1), false}, {QDate(), false},
    };
    // Running the same cases twice shows that repeated calls give the same answers; an invalid
    // QDate is always refused.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &c : cases)
            EXPECT_EQ(NfeReader::acceptedDate(c.date), c.accepted) << c.date.toString(Qt::ISODate).toStdString();
}

// A name the database's code page cannot hold (an emoji, Chinese letters) is read with "?" in
// their place, and the document says where.
TEST(NfeReader, CharactersOutsideCodePage1252BecomeQuestionMarks)
{
    QString xml = invoice400();
    xml.replace(QStringLiteral("Fornecedora Alfa Ltda"), QStringLiteral("Fornecedora 😀 北京 Ltda"));
    NfeDocument doc;
    const NfeReadResult r = read(xml.toUtf8(), doc);
    ASSERT_TRUE(r.ok) << r.reason.toStdString();
    EXPECT_EQ(doc.emitente.RazaoSocial, QStringLiteral("Fornecedora ? ?? Ltda"));
    // textosTrocados lists the path of each field whose text was altered, so the untouched
    // recipient name adds nothing.
    EXPECT_EQ(doc.textosTrocados, QStringList{QStringLiteral("emit/xNome")});
    EXPECT_EQ(doc.destinatario.RazaoSocial, QStringLiteral("Cliente Beta"));
}

TEST(NfeReader, TheProgressIsAskedAndCanStopTheReading)
{
    const QString good = invoice400();
    const int start = int(good.indexOf(QStringLiteral("<det nItem=\"2\">")));
    const int end = int(good.indexOf(QStringLiteral("<det nItem=\"3\">")));
    QString big = good;
    // Four hundred extra copies of item 2 make the file large enough that the reader reports
    // progress several times.
    big.insert(end, good.mid(start, end - start).repeated(400));
    int asked = 0;
    NfeDocument doc;
    // The callback returns false on its third call, so the reading must stop there, report
    // cancelled and ask no more.
    NfeReadResult r = NfeReader::LoadXMLData(big.toUtf8(), QStringLiteral("nota.xml"), doc, [&](qint64 done, qint64 total) {
        EXPECT_LE(done, total);
        return ++asked < 3;
    });
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.reason, QStringLiteral("Arquivo nota.xml: leitura cancelada pelo usuário"));
    NfeDocument whole;
    // The same data with a callback that always agrees is read to the end, so the earlier failure
    // came from the cancellation alone.
    EXPECT_TRUE(NfeReader::LoadXMLData(big.toUtf8(), QStringLiteral("nota.xml"), whole, [](qint64, qint64) { return true; }).ok);
}

// Everything a reading put in the document, nulls told from empty texts.
QString dump(const NfeDocument &d)
{
    // Each field becomes a "name=[text]" line, or "name=<null>" for a null QString, so a null and
    // an empty text compare as different.
    QStringList out;
    auto put = [&](const char *name, const QString &v) {
        out << QString::fromLatin1(name) + (v.isNull() ? QStringLiteral("=<null>") : QStringLiteral("=[") + v + u']');
    };
    // A loop over a single pair keeps ide in the same shape as the other groups; its label goes
    // unused.
    for (const auto &[label, p] : {std::pair{"ide", &d.identificacao}}) {
        (void)label;
        for (const QString *f : {&p->Chave, &p->Modelo, &p->Serie, &p->Numero, &p->DataEmissao, &p->DataEntradaSaida})
            put("ide", *f);
    }
    for (const TIdentificacaoEmitenteNfe *w : {&d.emitente, &d.destinatario})
        for (const QString *f : {&w->Cnpj, &w->Cpf, &w->RazaoSocial, &w->Logradouro, &w->EnderecoParteA, &w->EnderecoParteB,
                                 &w->Bairro, &w->NomeMunicipio, &w->CodigoMunicipio, &w->Cep, &w->Telefone,
                                 &w->InscricaoEstadual, &w->Uf})
            put("party", *f);
    put("cfop", d.produtos.CodigoFiscal);
    for (const auto &i : d.produtos.Itens) {
        // Items are stored as base pointers and read here as TProdutoServicoNFe, the type the
        // reader puts in Itens.
        const auto &p = static_cast<const TProdutoServicoNFe &>(*i);
        for (const QString *f : {&p.CodigoFiscal, &p.NumeroItem, &p.ValorProduto, &p.ValorFrete, &p.ValorSeguro,
                                 &p.ValorDesconto, &p.ValorOutro, &p.ValorII, &p.ValorIpiDevol, &p.SituacaoIcms,
                                 &p.ValorIcmsDeson, &p.ValorFcpSt})
            put("item", *f);
        put("service", p.Servico ? QStringLiteral("S") : QStringLiteral("N"));
    }
    auto taxes = [&](const char *name, const NfeList &list) {
        for (const auto &i : list) {
            const auto &t = static_cast<const TNfeTaxValues &>(*i);
            for (const QString *f : {&t.BaseCalculo, &t.Aliquota, &t.Valor, &t.CodigoFiscal, &t.NumeroItem})
                put(name, *f);
            // Only ICMS entries carry the ST fields, so the dynamic_cast adds them where the
            // object has that type and skips them elsewhere.
            if (const auto *st = dynamic_cast<const TIcmsNormal_Subst *>(&t))
                for (const QString *f : {&st->Tipo, &st->BaseCalculoST, &st->AliquotaST, &st->ValorST})
                    put(name, *f);
        }
    };
    taxes("icms", d.icms.IcmsNormal);
    taxes("st", d.icms.IcmsSubst);
    taxes("ipi", d.ipi.IPI);
    taxes("iss", d.issqn.ISSQN);
    put("issqn", d.issqn.TemIssqn ? QStringLiteral("S") : QStringLiteral("N"));
    const TTotalImposto &t = d.totais;
    for (const QString *f : {&t.TotalIcms, &t.TotalIcmsST, &t.TotalIpi, &t.TotalOutro, &t.TotalBase, &t.TotalBaseST,
                             &t.TotalProdutos, &t.TotalFrete, &t.TotalSeguro, &t.TotalDesconto, &t.TotalII,
                             &t.TotalIcmsDeson, &t.TotalFcpSt, &t.TotalIpiDevol, &t.TotalNota, &t.TotalServicos,
                             &t.TotalBaseIss, &t.TotalIss})
        put("total", *f);
    // The altered-text paths are joined with commas so their order is part of the comparison.
    put("replaced", d.textosTrocados.join(u','));
    return out.join(u'\n');
}

// The reading of a plain invoice must give what the XML reader gives: each file is read as it
// is and with a comment after its declaration, which only the XML reader takes; both readings
// must end alike, with the same document or the same refusal.
TEST(NfeReader, EveryFileReadsAsTheXmlReaderReadsIt)
{
    const QString good = invoice400();
    auto with = [&](const char *from, const QString &to) { return QString(good).replace(QLatin1String(from), to).toUtf8(); };
    // Hand-written variants cover line endings, escaped and non-ASCII text, spacing inside tags,
    // empty elements, namespaces, duplicates, the attribute count either side of the limit,
    // trailing content, control and non-character code points, and a byte order mark.
    QList<QByteArray> files{
        good.toUtf8(),
        QString(good).replace(u'\n', QStringLiteral("\r\n")).toUtf8(),
        with("Fornecedora Alfa Ltda", QStringLiteral("Alfa &amp; Filhos &lt;Ltda&gt; &quot;A&apos;")),
        with("Fornecedora Alfa Ltda", QStringLiteral("Confecções São João 😀 A > B")),
        with("<det nItem=\"1\">", QStringLiteral("<det  nItem = '1' >")),
        with("<xCpl>Sala 2</xCpl>", QStringLiteral("<xCpl/>")),
        with("<xCpl>Sala 2</xCpl>", QStringLiteral("<xCpl></xCpl><xBairro>\r\n \t</xBairro >")),
        with("<xCpl>Sala 2</xCpl>", QStringLiteral("<xCpl>  Sala\r\n2 </xCpl>")),
        with("encoding=\"UTF-8\"?>", QStringLiteral("encoding='utf-8' standalone=\"yes\" ?>")),
        with("<ide>", QStringLiteral("<ide xmlns=\"\">")),
        with("<emit>", QStringLiteral("<emit xmlns=\"urn:outro\">")),
        with("<nfeProc xmlns", QStringLiteral("<nfe:nfeProc xmlns:nfe")),
        with("nfeProc", QStringLiteral("cteProc")),
        with("<vOutro>3.50</vOutro>", QStringLiteral("<vOutro>3,50</vOutro>")),
        with("<vOutro>3.50</vOutro>", QStringLiteral("<vOutro>3.50</vOutro><vOutro>3.50]]></vOutro>")),
        with("<CFOP>5102</CFOP>", QStringLiteral("<CFOP>5102</CFOP ><CFOP>51&#48;2</CFOP>")),
        with("versao=\"4.00\">", QStringLiteral("versao=\"4.00\" versao=\"4.00\">")),
        with("</ide>", QStringLiteral("</ide><x a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" h=\"8\" i=\"9\" j=\"10\" "
                                      "k=\"11\" l=\"12\" m=\"13\" n=\"14\" o=\"15\" p=\"16\" q=\"17\"/>")),
        with("</ide>", QStringLiteral("</ide><x a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" h=\"8\" i=\"9\" j=\"10\" "
                                      "k=\"11\" l=\"12\" m=\"13\" n=\"14\" o=\"15\" p=\"16\"/>")),
        with("</nfeProc>\n", QStringLiteral("</nfeProc>\n<nfeProc/>")),
        with("</nfeProc>\n", QStringLiteral("</nfeProc>\n\n   \t")),
        with("<xBairro>Centro</xBairro>", QStringLiteral("<xBairro>Cen\u0001tro</xBairro>")),
        with("<xBairro>Centro</xBairro>", QStringLiteral("<xBairro>Cen\uFFFEtro</xBairro>")),
        with("<xBairro>Centro</xBairro>", QStringLiteral("<xBairro>Cen\u007F\u0085\u00A0\uFDD0tro\U0010FFFD</xBairro>")),
        with("<xBairro>Centro</xBairro>", QStringLiteral("<xBairro>Cen\uFFFFtro</xBairro>")),
        QByteArray("\xEF\xBB\xBF") + good.toUtf8(),
    };
    // Seeded mutations as well: cut, bytes changed, tags thrown in.
    QRandomGenerator rng(1207);
    // Three hundred seeded mutations rotate between truncation, overwritten bytes and inserted
    // tags; the seed keeps them the same on every run.
    for (int round = 0; round < 300; ++round) {
        QByteArray data = good.toUtf8();
        switch (round % 3) {
        // Keeping the first 40 bytes untouched leaves the 38-byte XML declaration and its line
        // break whole, so the comment placement below still finds "?>".
        case 0: data.truncate(40 + int(rng.bounded(data.size() - 40))); break;
        case 1:
            for (int i = 0; i < 3; ++i)
                data[40 + int(rng.bounded(data.size() - 40))] = "<>/=\"'& \r\nax\x80\xc3"[rng.bounded(15)];
            break;
        case 2: data.insert(40 + int(rng.bounded(data.size() - 40)), QByteArray("<x>").repeated(int(rng.bounded(3)))); break;
        }
        files << data;
    }
    const QByteArray declaration = "encoding=\"UTF-8\"?>";
    int taken = 0;
    for (int n = 0; n < files.size(); ++n) {
        SCOPED_TRACE(n);
        const QByteArray &plain = files[n];
        // The comment goes right after "?>" when that occurs within the first 60 bytes, where only
        // the declaration can be.
        qsizetype at = plain.indexOf("?>");
        if (at < 0 || at > 60)
            at = plain.startsWith("\xEF\xBB\xBF") ? 3 - 2 : -2;
        QByteArray commented = plain;
        commented.insert(at + 2, "<!-- c -->");
        NfeDocument a, b;
        const NfeReadResult ra = read(plain, a), rb = read(commented, b);
        // Both readings must agree on success, on the exact reason and on every dumped field, so a
        // comment must change nothing in the result.
        EXPECT_EQ(ra.ok, rb.ok) << ra.reason.toStdString() << " / " << rb.reason.toStdString();
        EXPECT_EQ(ra.reason, rb.reason);
        EXPECT_EQ(dump(a), dump(b));
        taken += ra.ok ? 1 : 0;
    }
    // Requiring more than 20 successful reads ensures that not only refusals were compared.
    EXPECT_GT(taken, 20) << "files read whole";
}

// Seeded mutations of a good invoice: every one ends in true or in false with a reason (a case
// that never ends is stopped by the test run's time-out).
TEST(NfeReader, MutationsEndWithAnAnswerInBoundedTime)
{
    const QByteArray good = invoice400().toUtf8();
    // Nested entities, each expanding to ten copies of the one before, must be refused without the
    // expansion ever being carried out.
    const QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE NFe [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><NFe>&d;&d;&d;</NFe>";
    QRandomGenerator rng(2026);
    // Six hundred seeded rounds rotate through six kinds of damage, unlike the previous test
    // touching the declaration too.
    for (int round = 0; round < 600; ++round) {
        QByteArray data = good;
        switch (round % 6) {
        case 0: data.truncate(int(rng.bounded(data.size()))); break;
        case 1:
            for (int i = 0; i < 8; ++i)
                data[int(rng.bounded(data.size()))] = char(rng.bounded(256));
            break;
        case 2: data.insert(int(rng.bounded(data.size())), QByteArray("<x>").repeated(int(rng.bounded(60)))); break;
        // Up to 99,999 extra letters are added inside the first xNome, on both sides of the column
        // and text-size limits.
        case 3: data.insert(data.indexOf("</xNome>"), QByteArray(int(rng.bounded(100000)), 'z')); break;
        case 4: data = bomb; break;
        // A DOCTYPE declaring an external entity is placed before the root to check that
        // declarations are refused rather than fetched.
        case 5: data.insert(data.indexOf("<nfeProc"), "<!DOCTYPE nfeProc [<!ENTITY e SYSTEM \"http://127.0.0.1/x\">]>"); break;
        }
        NfeDocument doc;
        const NfeReadResult r = read(data, doc);
        // The only demand is an answer: success, or failure with a non-empty reason.
        EXPECT_TRUE(r.ok || !r.reason.isEmpty()) << round;
    }
}

}  // namespace
