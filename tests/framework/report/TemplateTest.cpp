#include "SampleReport.h"

#include "framework/report/ReportError.h"
#include "framework/report/ReportTemplate.h"

#include <QDir>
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
