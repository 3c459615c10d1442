#include "SampleReport.h"

#include "framework/report/ReportError.h"
#include "framework/report/ReportTemplate.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace report;

namespace {

QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ReportError &e) {
        return e.message();
    }
    return {};
}

QByteArray minimal(const QByteArray &body, const QByteArray &version = "1")
{
    return "<?xml version=\"1.0\"?>\n<vtreport version=\"" + version + "\" name=\"t\">\n" + body + "\n</vtreport>\n";
}

} // namespace

TEST(Template, SampleReadsAndRoundTripsThroughTheWriter)
{
    ReportTemplate t = readTemplate(fixturePath(QStringLiteral("usuarios.rtm")));
    EXPECT_EQ(t.name, QStringLiteral("Usuarios"));
    EXPECT_DOUBLE_EQ(t.page.width, 210);
    EXPECT_DOUBLE_EQ(t.page.height, 297);
    ASSERT_TRUE(t.pageHeader && t.pageFooter && t.body.title && t.body.detail && t.body.summary);
    ASSERT_EQ(t.body.groups.size(), 1u);
    EXPECT_EQ(t.body.groups[0].breakField, QStringLiteral("SETOR"));
    EXPECT_TRUE(t.body.groups[0].newPage);
    ASSERT_EQ(t.body.detail->subreports.size(), 1u);
    const Section &sub = t.body.detail->subreports[0];
    EXPECT_EQ(sub.pipeline, QStringLiteral("plAlteracoes"));
    ASSERT_EQ(sub.links.size(), 1);
    EXPECT_EQ(sub.links[0], qMakePair(QStringLiteral("ID"), QStringLiteral("ID_USUARIO")));
    EXPECT_FALSE(sub.summary->visible);

    Component *salario = t.component(QStringLiteral("fldSalario"));
    ASSERT_TRUE(salario);
    EXPECT_EQ(salario->format, QStringLiteral("###,##0.00"));
    EXPECT_EQ(salario->align, Align::Right);
    Component *logo = t.component(QStringLiteral("imgLogo"));
    ASSERT_TRUE(logo);
    EXPECT_FALSE(QImage::fromData(logo->image).isNull());
    Component *memo = t.component(QStringLiteral("memApresentacao"));
    ASSERT_TRUE(memo);
    EXPECT_TRUE(memo->stretch);
    EXPECT_TRUE(memo->text.startsWith(QStringLiteral("Usuários do sistema")));
    EXPECT_EQ(t.component(QStringLiteral("varTotalSetor"))->reset, QStringLiteral("grpSetor"));
    EXPECT_EQ(t.component(QStringLiteral("nãoExiste")), nullptr);

    // Writer and reader agree: what is written reads back to the same document.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copia.rtm"));
    writeTemplate(t, copy);
    ReportTemplate back = readTemplate(copy);
    EXPECT_EQ(serializeTemplate(back), serializeTemplate(t));
    EXPECT_EQ(back.component(QStringLiteral("imgLogo"))->image, logo->image);
    EXPECT_EQ(back.component(QStringLiteral("memApresentacao"))->text, memo->text);
    EXPECT_EQ(back.body.detail->subreports[0].links, sub.links);
}

TEST(Template, BadFilesGiveAMessageNamingTheFile)
{
    QTemporaryDir dir;
    auto file = [&](const QString &name, const QByteArray &bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    struct Case { QString path; const char *expected; };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("falta.rtm")), "Modelo de relatório não encontrado"},
        {file(QStringLiteral("quebrado.rtm"), minimal("<body><detail height=\"5\"></body>")), "linha"},
        {file(QStringLiteral("vazio.rtm"), QByteArray()), "Modelo de relatório inválido"},
        {file(QStringLiteral("outro.rtm"), "<?xml version=\"1.0\"?><relatorio/>"), "não é um modelo de relatório"},
        {file(QStringLiteral("versao.rtm"), minimal("<body/>", "2")), "é da versão 2"},
        {file(QStringLiteral("elemento.rtm"), minimal("<body><detail><botao name=\"b\"/></detail></body>")), "elemento desconhecido \"botao\""},
        {file(QStringLiteral("atributo.rtm"), minimal("<body><detail hieght=\"5\"/></body>")), "atributo desconhecido \"hieght\""},
        {file(QStringLiteral("numero.rtm"), minimal("<body><detail height=\"cinco\"/></body>")), "valor inválido \"cinco\""},
        {file(QStringLiteral("nomes.rtm"), minimal("<body><detail><label name=\"a\"/><label name=\"A\"/></detail></body>")), "nome de componente repetido"},
        {file(QStringLiteral("semcorpo.rtm"), minimal("<page paper=\"A4\"/>")), "falta o elemento \"body\""},
        {file(QStringLiteral("papel.rtm"), minimal("<page paper=\"A9\"/><body/>")), "papel desconhecido"},
    };
    for (const Case &c : cases) {
        const QString msg = errorOf([&] { readTemplate(c.path); });
        EXPECT_TRUE(msg.contains(c.path)) << msg.toStdString();
        EXPECT_TRUE(msg.contains(QString::fromUtf8(c.expected))) << msg.toStdString();
    }
}

// Damaged or hostile files: 5,000 nested sub-reports overflowed the stack, "nan" and "inf"
// passed as sizes, and a 50 MB memo took a minute and gigabytes.
TEST(Template, HostileFilesAreRefusedQuicklyWithLineAndColumn)
{
    auto nested = [](int depth) {
        QByteArray open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<subreport name=\"s" + QByteArray::number(i) + "\"><detail height=\"5\">";
            close += "</detail></subreport>";
        }
        return minimal("<body><detail height=\"5\">" + open + close + "</detail></body>");
    };
    auto memo = [](qsizetype chars) {
        // Built in place: copies of 50 MB would make the test slow, not the reader.
        const QByteArray head = minimal("<body><detail height=\"5\">\n<memo name=\"m\">@</memo></detail></body>");
        const qsizetype at = head.indexOf('@');
        QByteArray out;
        out.reserve(head.size() + chars);
        out.append(head.constData(), at).append(chars, 'a').append(head.constData() + at + 1, head.size() - at - 1);
        return out;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *expected;   // after "(linha L, coluna C): "
    };
    const Case cases[] = {
        {"5,000 nested sub-reports", nested(5000), "sub-relatórios aninhados em mais de 32 níveis"},
        {"one level too deep", nested(ReportTemplate::MaxSubreportDepth + 1), "sub-relatórios aninhados em mais de 32 níveis"},
        {"nan", minimal("<body>\n<detail height=\"nan\"/></body>"), "valor inválido \"nan\" no atributo \"height\""},
        {"inf", minimal("<body><detail><label name=\"l\" x=\"inf\"/></detail></body>"), "valor inválido \"inf\" no atributo \"x\""},
        {"huge", minimal("<body><detail><label name=\"l\" width=\"1e300\"/></detail></body>"), "valor inválido \"1e300\" no atributo \"width\""},
        {"50 MB memo", memo(50 * 1024 * 1024), "o modelo passa de 8 MB"},
        {"memo past its bound", memo(ReportTemplate::MaxTextChars + 1), "texto de \"m\" com mais de 100000 caracteres"},
    };
    const QString path = QStringLiteral("/modelos/RegICMSP9.rtm");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString msg = errorOf([&] { parseTemplate(c.bytes, path); });
        const QRegularExpression form(QStringLiteral("^Modelo de relatório inválido \"%1\" \\(linha [0-9]+, coluna [0-9]+\\): %2$")
                                          .arg(QRegularExpression::escape(path),
                                               QRegularExpression::escape(QString::fromUtf8(c.expected))));
        EXPECT_TRUE(form.match(msg).hasMatch()) << msg.toStdString();
    }
    // Where they are: the "nan" on the line of its element, the memo at its start.
    EXPECT_TRUE(errorOf([&] { parseTemplate(cases[2].bytes, QStringLiteral("x")); }).contains(QStringLiteral("(linha 4, coluna ")));
    EXPECT_TRUE(errorOf([&] { parseTemplate(cases[6].bytes, QStringLiteral("x")); }).contains(QStringLiteral("(linha 4, coluna ")));

    // From a file, no more than the bound is read.
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("grande.rtm"));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(memo(ReportTemplate::MaxFileBytes));
    f.close();
    EXPECT_TRUE(errorOf([&] { readTemplate(big); })
                    .startsWith(QStringLiteral("Modelo de relatório inválido \"%1\" (linha 4, coluna ").arg(big)));

    // Up to the bounds, a template reads.
    EXPECT_NO_THROW(parseTemplate(nested(ReportTemplate::MaxSubreportDepth), QStringLiteral("x")));
    EXPECT_NO_THROW(parseTemplate(memo(ReportTemplate::MaxTextChars), QStringLiteral("x")));
}

TEST(Template, UnwritableFolderLeavesNothingBehind)
{
    ReportTemplate t = readTemplate(fixturePath(QStringLiteral("usuarios.rtm")));
    QTemporaryDir dir;
    // A "folder" that is a plain file cannot take files, whoever runs the test.
    const QString folder = dir.filePath(QStringLiteral("reports"));
    QFile(folder).open(QIODevice::WriteOnly);
    const QString target = folder + QStringLiteral("/Usuarios.rtm");
    const QString msg = errorOf([&] { writeTemplate(t, target); });
    EXPECT_TRUE(msg.contains(target)) << msg.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("reports")});
}
