#include "framework/report/ReportTemplate.h"
#include "framework/routines/SystemErrors.h"

#include "framework/report/ReportError.h"
#include "framework/routines/SafeFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace report {

// ---------------------------------------------------------------- model helpers

bool PageSetup::paperSize(const QString &paper, double &w, double &h)
{
    if (paper.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0) {
        w = 210; h = 297;
    } else if (paper.compare(QLatin1String("Letter"), Qt::CaseInsensitive) == 0) {
        w = 215.9; h = 279.4;
    } else if (paper.compare(QLatin1String("Legal"), Qt::CaseInsensitive) == 0) {
        w = 215.9; h = 355.6;
    } else {
        return false;
    }
    return true;
}

void PageSetup::applyPaper()
{
    double w = width, h = height;
    if (!paperSize(paper, w, h))
        return;
    if (orientation == Orientation::Landscape)
        std::swap(w, h);
    width = w;
    height = h;
}

Component *Band::component(const QString &name)
{
    for (Component &c : components)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

namespace {

void collectBands(Section &s, std::vector<Band *> &out)
{
    auto add = [&](std::optional<Band> &b) {
        if (!b)
            return;
        out.push_back(&*b);
        for (Section &sub : b->subreports)
            collectBands(sub, out);
    };
    add(s.title);
    for (Group &g : s.groups)
        add(g.header);
    add(s.detail);
    for (auto it = s.groups.rbegin(); it != s.groups.rend(); ++it)
        add(it->footer);
    add(s.summary);
}

void collectSections(Section &s, std::vector<Section *> &out)
{
    out.push_back(&s);
    auto walk = [&](std::optional<Band> &b) {
        if (b)
            for (Section &sub : b->subreports)
                collectSections(sub, out);
    };
    walk(s.title);
    for (Group &g : s.groups) {
        walk(g.header);
        walk(g.footer);
    }
    walk(s.detail);
    walk(s.summary);
}

} // namespace

std::vector<Band *> ReportTemplate::allBands()
{
    std::vector<Band *> out;
    if (pageHeader)
        out.push_back(&*pageHeader);
    collectBands(body, out);
    if (pageFooter)
        out.push_back(&*pageFooter);
    return out;
}

std::vector<Section *> ReportTemplate::allSections()
{
    std::vector<Section *> out;
    collectSections(body, out);
    return out;
}

Component *ReportTemplate::component(const QString &name)
{
    for (Band *b : allBands())
        if (Component *c = b->component(name))
            return c;
    return nullptr;
}

Band *ReportTemplate::band(const QString &name)
{
    for (Band *b : allBands())
        if (!b->name.isEmpty() && b->name.compare(name, Qt::CaseInsensitive) == 0)
            return b;
    return nullptr;
}

// ---------------------------------------------------------------- names used in the file

namespace {

const char *kindTag(Component::Kind k)
{
    switch (k) {
    case Component::Kind::Label: return "label";
    case Component::Kind::Field: return "field";
    case Component::Kind::Variable: return "variable";
    case Component::Kind::Memo: return "memo";
    case Component::Kind::Line: return "line";
    case Component::Kind::Frame: return "frame";
    case Component::Kind::Image: return "image";
    }
    return "label";
}

bool kindFromTag(QStringView tag, Component::Kind &k)
{
    static const std::pair<const char *, Component::Kind> table[] = {
        {"label", Component::Kind::Label}, {"field", Component::Kind::Field},
        {"variable", Component::Kind::Variable}, {"memo", Component::Kind::Memo},
        {"line", Component::Kind::Line}, {"frame", Component::Kind::Frame},
        {"image", Component::Kind::Image}};
    for (auto &[name, kind] : table)
        if (tag == QLatin1String(name)) {
            k = kind;
            return true;
        }
    return false;
}

const std::pair<const char *, Component::Calc> kCalcNames[] = {
    {"sum", Component::Calc::Sum}, {"count", Component::Calc::Count},
    {"handler", Component::Calc::Handler}, {"page", Component::Calc::Page},
    {"pageCount", Component::Calc::PageCount}, {"pageOfPages", Component::Calc::PageOfPages},
    {"date", Component::Calc::Date}, {"dateTime", Component::Calc::DateTime}};

const char *alignName(Align a)
{
    return a == Align::Center ? "center" : a == Align::Right ? "right" : "left";
}

QString templateNumber(double v)
{
    return QString::number(v, 'g', 10);
}

// ---------------------------------------------------------------- reader

QString invalidTemplate(const QString &file, qint64 line, qint64 column, const QString &what)
{
    return QStringLiteral("Modelo de relatório inválido \"%1\" (linha %2, coluna %3): %4")
        .arg(file).arg(line).arg(column).arg(what);
}

class Reader
{
public:
    Reader(const QByteArray &xml, const QString &file) : m_xml(xml), m_file(file) {}

    ReportTemplate read()
    {
        ReportTemplate tpl;
        tpl.fileName = m_file;
        if (!m_xml.readNextStartElement()) {
            finish();
            fail(QStringLiteral("não é um modelo de relatório"));
        }
        if (m_xml.name() != QLatin1String("vtreport"))
            fail(QStringLiteral("não é um modelo de relatório (elemento \"%1\")").arg(m_xml.name()));
        const auto attrs = m_xml.attributes();
        bool ok = false;
        int version = attrs.value(QLatin1String("version")).toInt(&ok);
        if (!ok)
            fail(QStringLiteral("versão do modelo ausente"));
        if (version != ReportTemplate::FormatVersion)
            throw ReportError(QStringLiteral("O modelo de relatório \"%1\" é da versão %2; este sistema lê a versão %3.")
                                  .arg(m_file).arg(version).arg(ReportTemplate::FormatVersion));
        checkAttrs({"version", "name"});
        tpl.name = attrs.value(QLatin1String("name")).toString();

        bool seenBody = false;
        while (m_xml.readNextStartElement()) {
            const auto tag = m_xml.name();
            if (tag == QLatin1String("page")) {
                readPage(tpl.page);
            } else if (tag == QLatin1String("pageHeader")) {
                tpl.pageHeader = readBand(Band::Kind::PageHeader);
            } else if (tag == QLatin1String("pageFooter")) {
                tpl.pageFooter = readBand(Band::Kind::PageFooter);
            } else if (tag == QLatin1String("body")) {
                checkAttrs({"pipeline"});
                tpl.body.pipeline = attr("pipeline");
                readSectionContent(tpl.body);
                seenBody = true;
            } else {
                unknownElement();
            }
        }
        finish();
        if (!seenBody)
            fail(QStringLiteral("falta o elemento \"body\""));
        return tpl;
    }

private:
    [[noreturn]] void fail(const QString &what)
    {
        failAt(m_xml.lineNumber(), m_xml.columnNumber(), what);
    }

    [[noreturn]] void failAt(qint64 line, qint64 column, const QString &what)
    {
        throw ReportError(invalidTemplate(m_file, line, column, what));
    }

    [[noreturn]] void unknownElement()
    {
        fail(QStringLiteral("elemento desconhecido \"%1\"").arg(m_xml.name()));
    }

    void finish()
    {
        if (m_xml.hasError())
            fail(m_xml.errorString());
    }

    void checkAttrs(std::initializer_list<const char *> allowed)
    {
        for (const QXmlStreamAttribute &a : m_xml.attributes()) {
            bool known = false;
            for (const char *name : allowed)
                if (a.name() == QLatin1String(name))
                    known = true;
            if (!known)
                fail(QStringLiteral("atributo desconhecido \"%1\" em \"%2\"").arg(a.name(), m_xml.name()));
        }
    }

    QString attr(const char *name, const QString &def = {})
    {
        const auto attrs = m_xml.attributes();
        return attrs.hasAttribute(QLatin1String(name)) ? attrs.value(QLatin1String(name)).toString() : def;
    }

    double number(const char *name, double def)
    {
        const auto attrs = m_xml.attributes();
        if (!attrs.hasAttribute(QLatin1String(name)))
            return def;
        bool ok = false;
        double v = attrs.value(QLatin1String(name)).toDouble(&ok);
        // toDouble takes "nan" and "inf"; neither is a size or a position.
        if (!ok || !std::isfinite(v) || v < 0 || v > ReportTemplate::MaxNumber)
            fail(QStringLiteral("valor inválido \"%1\" no atributo \"%2\"")
                     .arg(attrs.value(QLatin1String(name)), QLatin1String(name)));
        return v;
    }

    bool boolean(const char *name, bool def)
    {
        const QString v = attr(name);
        if (v.isEmpty())
            return def;
        if (v == QLatin1String("true"))
            return true;
        if (v == QLatin1String("false"))
            return false;
        fail(QStringLiteral("valor inválido \"%1\" no atributo \"%2\"").arg(v, QLatin1String(name)));
    }

    void readPage(PageSetup &p)
    {
        checkAttrs({"paper", "orientation", "width", "height", "left", "top", "right", "bottom"});
        p.paper = attr("paper", QStringLiteral("A4"));
        const QString o = attr("orientation", QStringLiteral("portrait"));
        if (o == QLatin1String("portrait"))
            p.orientation = PageSetup::Orientation::Portrait;
        else if (o == QLatin1String("landscape"))
            p.orientation = PageSetup::Orientation::Landscape;
        else
            fail(QStringLiteral("orientação inválida \"%1\"").arg(o));
        double w, h;
        if (p.paper == QLatin1String("Custom")) {
            p.width = number("width", 0);
            p.height = number("height", 0);
            if (p.width <= 0 || p.height <= 0)
                fail(QStringLiteral("papel \"Custom\" precisa de largura e altura"));
        } else if (!PageSetup::paperSize(p.paper, w, h)) {
            fail(QStringLiteral("papel desconhecido \"%1\"").arg(p.paper));
        } else {
            p.applyPaper();
        }
        p.left = number("left", 10);
        p.top = number("top", 10);
        p.right = number("right", 10);
        p.bottom = number("bottom", 10);
        if (p.left + p.right >= p.width || p.top + p.bottom >= p.height)
            fail(QStringLiteral("margens maiores que o papel"));
        m_xml.skipCurrentElement();
    }

    void readSectionContent(Section &s)
    {
        while (m_xml.readNextStartElement()) {
            const auto tag = m_xml.name();
            if (tag == QLatin1String("title")) {
                s.title = readBand(Band::Kind::Title);
            } else if (tag == QLatin1String("detail")) {
                s.detail = readBand(Band::Kind::Detail);
            } else if (tag == QLatin1String("summary")) {
                s.summary = readBand(Band::Kind::Summary);
            } else if (tag == QLatin1String("group")) {
                checkAttrs({"name", "break", "newPage"});
                Group g;
                g.name = attr("name");
                g.breakField = attr("break");
                g.newPage = boolean("newPage", false);
                if (g.name.isEmpty() || g.breakField.isEmpty())
                    fail(QStringLiteral("grupo sem nome ou sem campo de quebra"));
                while (m_xml.readNextStartElement()) {
                    if (m_xml.name() == QLatin1String("header"))
                        g.header = readBand(Band::Kind::GroupHeader);
                    else if (m_xml.name() == QLatin1String("footer"))
                        g.footer = readBand(Band::Kind::GroupFooter);
                    else
                        unknownElement();
                }
                s.groups.push_back(std::move(g));
            } else if (tag == QLatin1String("link")) {
                if (s.name.isEmpty())
                    unknownElement();
                checkAttrs({"master", "detail"});
                const QString m = attr("master"), d = attr("detail");
                if (m.isEmpty() || d.isEmpty())
                    fail(QStringLiteral("ligação sem campo mestre ou detalhe"));
                s.links.append({m, d});
                m_xml.skipCurrentElement();
            } else {
                unknownElement();
            }
        }
    }

    Band readBand(Band::Kind kind)
    {
        checkAttrs({"name", "height", "visible", "beforePrint", "afterPrint", "beforeGenerate"});
        Band b;
        b.kind = kind;
        b.name = attr("name");
        b.height = number("height", 10);
        b.visible = boolean("visible", true);
        b.beforePrint = attr("beforePrint");
        b.afterPrint = attr("afterPrint");
        b.beforeGenerate = attr("beforeGenerate");
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("subreport")) {
                checkAttrs({"name", "pipeline"});
                if (m_depth >= ReportTemplate::MaxSubreportDepth)
                    fail(QStringLiteral("sub-relatórios aninhados em mais de %1 níveis")
                             .arg(ReportTemplate::MaxSubreportDepth));
                Section sub;
                sub.name = attr("name");
                sub.pipeline = attr("pipeline");
                if (sub.name.isEmpty())
                    fail(QStringLiteral("sub-relatório sem nome"));
                ++m_depth;
                readSectionContent(sub);
                --m_depth;
                b.subreports.push_back(std::move(sub));
                continue;
            }
            Component::Kind k;
            if (!kindFromTag(m_xml.name(), k))
                unknownElement();
            b.components.push_back(readComponent(k));
        }
        return b;
    }

    Component readComponent(Component::Kind k)
    {
        checkAttrs({"name", "x", "y", "width", "height", "font", "size", "bold", "italic", "underline",
                    "align", "visible", "text", "pipeline", "field", "format", "wordWrap", "stretch",
                    "weight", "vertical", "calc", "reset", "onCalc", "onGetText", "onPrint"});
        const qint64 line = m_xml.lineNumber(), column = m_xml.columnNumber();
        Component c;
        c.kind = k;
        c.name = attr("name");
        if (c.name.isEmpty())
            fail(QStringLiteral("componente \"%1\" sem nome").arg(QLatin1String(kindTag(k))));
        if (!m_names.contains(c.name.toLower()))
            m_names.insert(c.name.toLower());
        else
            fail(QStringLiteral("nome de componente repetido \"%1\"").arg(c.name));
        c.x = number("x", 0);
        c.y = number("y", 0);
        c.width = number("width", 0);
        c.height = number("height", 0);
        c.font.family = attr("font", c.font.family);
        c.font.size = number("size", c.font.size);
        c.font.bold = boolean("bold", false);
        c.font.italic = boolean("italic", false);
        c.font.underline = boolean("underline", false);
        const QString a = attr("align", QStringLiteral("left"));
        if (a == QLatin1String("left"))
            c.align = Align::Left;
        else if (a == QLatin1String("center"))
            c.align = Align::Center;
        else if (a == QLatin1String("right"))
            c.align = Align::Right;
        else
            fail(QStringLiteral("alinhamento inválido \"%1\"").arg(a));
        c.visible = boolean("visible", true);
        c.text = attr("text");
        c.pipeline = attr("pipeline");
        c.field = attr("field");
        c.format = attr("format");
        c.wordWrap = boolean("wordWrap", k == Component::Kind::Memo);
        c.stretch = boolean("stretch", false);
        c.weight = number("weight", 0.75);
        c.vertical = boolean("vertical", false);
        c.reset = attr("reset");
        c.onCalc = attr("onCalc");
        c.onGetText = attr("onGetText");
        c.onPrint = attr("onPrint");
        const QString calc = attr("calc");
        if (k == Component::Kind::Variable) {
            bool found = false;
            for (auto &[name, value] : kCalcNames)
                if (calc == QLatin1String(name)) {
                    c.calc = value;
                    found = true;
                }
            if (!found)
                fail(QStringLiteral("variável \"%1\" com cálculo inválido \"%2\"").arg(c.name, calc));
            if (c.calc == Component::Calc::Sum && c.field.isEmpty())
                fail(QStringLiteral("variável \"%1\" soma sem campo").arg(c.name));
            if (c.calc == Component::Calc::Handler && c.onCalc.isEmpty())
                fail(QStringLiteral("variável \"%1\" sem rotina de cálculo").arg(c.name));
        } else if (!calc.isEmpty()) {
            fail(QStringLiteral("\"calc\" só vale para variáveis"));
        }
        if (k == Component::Kind::Field && c.field.isEmpty())
            fail(QStringLiteral("campo \"%1\" sem nome de campo").arg(c.name));

        const QString content = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        finish();
        if (k == Component::Kind::Memo && c.field.isEmpty())
            c.text = content;
        if (c.text.size() > ReportTemplate::MaxTextChars)
            failAt(line, column, QStringLiteral("texto de \"%1\" com mais de %2 caracteres")
                                     .arg(c.name).arg(ReportTemplate::MaxTextChars));
        else if (k == Component::Kind::Image) {
            c.image = QByteArray::fromBase64(content.trimmed().toLatin1());
            if (c.image.isEmpty())
                fail(QStringLiteral("imagem \"%1\" sem dados").arg(c.name));
        }
        return c;
    }

    QXmlStreamReader m_xml;
    QString m_file;
    QSet<QString> m_names;
    int m_depth = 0;   // sub-reports around the one being read
};

// ---------------------------------------------------------------- writer

class Writer
{
public:
    explicit Writer(QByteArray *out) : m_xml(out) { m_xml.setAutoFormatting(true); m_xml.setAutoFormattingIndent(2); }

    void write(const ReportTemplate &t)
    {
        m_xml.writeStartDocument();
        m_xml.writeStartElement(QStringLiteral("vtreport"));
        m_xml.writeAttribute(QStringLiteral("version"), QString::number(ReportTemplate::FormatVersion));
        if (!t.name.isEmpty())
            m_xml.writeAttribute(QStringLiteral("name"), t.name);

        m_xml.writeEmptyElement(QStringLiteral("page"));
        m_xml.writeAttribute(QStringLiteral("paper"), t.page.paper);
        m_xml.writeAttribute(QStringLiteral("orientation"),
                             t.page.orientation == PageSetup::Orientation::Landscape ? QStringLiteral("landscape")
                                                                                     : QStringLiteral("portrait"));
        if (t.page.paper == QLatin1String("Custom")) {
            m_xml.writeAttribute(QStringLiteral("width"), templateNumber(t.page.width));
            m_xml.writeAttribute(QStringLiteral("height"), templateNumber(t.page.height));
        }
        m_xml.writeAttribute(QStringLiteral("left"), templateNumber(t.page.left));
        m_xml.writeAttribute(QStringLiteral("top"), templateNumber(t.page.top));
        m_xml.writeAttribute(QStringLiteral("right"), templateNumber(t.page.right));
        m_xml.writeAttribute(QStringLiteral("bottom"), templateNumber(t.page.bottom));

        if (t.pageHeader)
            band(QStringLiteral("pageHeader"), *t.pageHeader);
        m_xml.writeStartElement(QStringLiteral("body"));
        if (!t.body.pipeline.isEmpty())
            m_xml.writeAttribute(QStringLiteral("pipeline"), t.body.pipeline);
        sectionContent(t.body);
        m_xml.writeEndElement();
        if (t.pageFooter)
            band(QStringLiteral("pageFooter"), *t.pageFooter);
        m_xml.writeEndElement();
        m_xml.writeEndDocument();
    }

private:
    void opt(const char *name, const QString &v)
    {
        if (!v.isEmpty())
            m_xml.writeAttribute(QLatin1String(name), v);
    }
    void flag(const char *name, bool v, bool def)
    {
        if (v != def)
            m_xml.writeAttribute(QLatin1String(name), v ? QStringLiteral("true") : QStringLiteral("false"));
    }

    void sectionContent(const Section &s)
    {
        for (const auto &[m, d] : s.links) {
            m_xml.writeEmptyElement(QStringLiteral("link"));
            m_xml.writeAttribute(QStringLiteral("master"), m);
            m_xml.writeAttribute(QStringLiteral("detail"), d);
        }
        if (s.title)
            band(QStringLiteral("title"), *s.title);
        for (const Group &g : s.groups) {
            m_xml.writeStartElement(QStringLiteral("group"));
            m_xml.writeAttribute(QStringLiteral("name"), g.name);
            m_xml.writeAttribute(QStringLiteral("break"), g.breakField);
            flag("newPage", g.newPage, false);
            if (g.header)
                band(QStringLiteral("header"), *g.header);
            if (g.footer)
                band(QStringLiteral("footer"), *g.footer);
            m_xml.writeEndElement();
        }
        if (s.detail)
            band(QStringLiteral("detail"), *s.detail);
        if (s.summary)
            band(QStringLiteral("summary"), *s.summary);
    }

    void band(const QString &tag, const Band &b)
    {
        m_xml.writeStartElement(tag);
        opt("name", b.name);
        m_xml.writeAttribute(QStringLiteral("height"), templateNumber(b.height));
        flag("visible", b.visible, true);
        opt("beforePrint", b.beforePrint);
        opt("afterPrint", b.afterPrint);
        opt("beforeGenerate", b.beforeGenerate);
        for (const Component &c : b.components)
            component(c);
        for (const Section &sub : b.subreports) {
            m_xml.writeStartElement(QStringLiteral("subreport"));
            m_xml.writeAttribute(QStringLiteral("name"), sub.name);
            opt("pipeline", sub.pipeline);
            sectionContent(sub);
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
    }

    void component(const Component &c)
    {
        m_xml.writeStartElement(QLatin1String(kindTag(c.kind)));
        m_xml.writeAttribute(QStringLiteral("name"), c.name);
        m_xml.writeAttribute(QStringLiteral("x"), templateNumber(c.x));
        m_xml.writeAttribute(QStringLiteral("y"), templateNumber(c.y));
        m_xml.writeAttribute(QStringLiteral("width"), templateNumber(c.width));
        m_xml.writeAttribute(QStringLiteral("height"), templateNumber(c.height));
        const TextFont def;
        if (c.font.family != def.family)
            m_xml.writeAttribute(QStringLiteral("font"), c.font.family);
        if (c.font.size != def.size)
            m_xml.writeAttribute(QStringLiteral("size"), templateNumber(c.font.size));
        flag("bold", c.font.bold, false);
        flag("italic", c.font.italic, false);
        flag("underline", c.font.underline, false);
        if (c.align != Align::Left)
            m_xml.writeAttribute(QStringLiteral("align"), QLatin1String(alignName(c.align)));
        flag("visible", c.visible, true);
        if (c.kind != Component::Kind::Memo || !c.field.isEmpty())
            opt("text", c.text);
        opt("pipeline", c.pipeline);
        opt("field", c.field);
        opt("format", c.format);
        flag("wordWrap", c.wordWrap, c.kind == Component::Kind::Memo);
        flag("stretch", c.stretch, false);
        if ((c.kind == Component::Kind::Line || c.kind == Component::Kind::Frame) && c.weight != 0.75)
            m_xml.writeAttribute(QStringLiteral("weight"), templateNumber(c.weight));
        flag("vertical", c.vertical, false);
        if (c.kind == Component::Kind::Variable)
            for (auto &[name, value] : kCalcNames)
                if (value == c.calc)
                    m_xml.writeAttribute(QStringLiteral("calc"), QLatin1String(name));
        opt("reset", c.reset);
        opt("onCalc", c.onCalc);
        opt("onGetText", c.onGetText);
        opt("onPrint", c.onPrint);
        if (c.kind == Component::Kind::Memo && c.field.isEmpty())
            m_xml.writeCharacters(c.text);
        else if (c.kind == Component::Kind::Image)
            m_xml.writeCharacters(QString::fromLatin1(c.image.toBase64()));
        m_xml.writeEndElement();
    }

    QXmlStreamWriter m_xml;
};

} // namespace

ReportTemplate parseTemplate(const QByteArray &xml, const QString &fileNameForMessages)
{
    if (xml.size() > ReportTemplate::MaxFileBytes) {
        // Said where the bound is passed, as any other fault of the file.
        // (std::count and memrchr: QByteArray's own count and lastIndexOf take a third of a
        // second over 8 MB.)
        const char *begin = xml.constData();
        const char *end = begin + ReportTemplate::MaxFileBytes;
        const auto *lastBreak = static_cast<const char *>(::memrchr(begin, '\n', ReportTemplate::MaxFileBytes));
        throw ReportError(invalidTemplate(fileNameForMessages, std::count(begin, end, '\n') + 1,
                                          end - (lastBreak ? lastBreak + 1 : begin) + 1,
                                          QStringLiteral("o modelo passa de %1 MB")
                                              .arg(ReportTemplate::MaxFileBytes / (1024 * 1024))));
    }
    return Reader(xml, fileNameForMessages).read();
}

ReportTemplate readTemplate(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        throw ReportError(QStringLiteral("Modelo de relatório não encontrado: \"%1\"").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Não foi possível ler o modelo de relatório \"%1\": %2").arg(path, FileErrorText(f)));
    // One byte past the bound is enough to refuse the file; the rest is never read.
    return parseTemplate(f.read(ReportTemplate::MaxFileBytes + 1), path);
}

QByteArray serializeTemplate(const ReportTemplate &tpl)
{
    QByteArray out;
    Writer(&out).write(tpl);
    return out;
}

void writeTemplate(const ReportTemplate &tpl, const QString &path)
{
    try {
        writeFileSafely(path, serializeTemplate(tpl));
    } catch (const FileWriteError &e) {
        throw ReportError(QStringLiteral("Não foi possível gravar o modelo de relatório \"%1\": %2").arg(path, e.reason()));
    }
}

} // namespace report
