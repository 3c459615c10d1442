#pragma once
// ReportTemplate: a report template: page set-up, bands, components and the names they bind to.
// It holds no SQL and no code: data comes from the form's pipelines and behaviour from the
// form's handlers, both named here and looked up when the template is bound.
//
// Positions and sizes are millimetres from the top-left corner of the band; font sizes points.

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

namespace report {

struct PageSetup
{
    enum class Orientation { Portrait, Landscape };
    QString paper = QStringLiteral("A4");   // A4, Letter, Legal or Custom (then width/height)
    Orientation orientation = Orientation::Portrait;
    double width = 210, height = 297;       // mm, of the paper as printed (orientation applied)
    double left = 10, top = 10, right = 10, bottom = 10;

    // Paper size in mm for a paper name ("A4", "Letter", "Legal"); false for an unknown name.
    static bool paperSize(const QString &paper, double &w, double &h);
    void applyPaper();   // sets width/height from paper and orientation (Custom keeps them)
};

struct TextFont
{
    QString family = QStringLiteral("DejaVu Sans");
    double size = 9;
    bool bold = false, italic = false, underline = false;
    bool operator==(const TextFont &) const = default;
};

enum class Align { Left, Center, Right };

struct Component
{
    enum class Kind { Label, Field, Variable, Memo, Line, Frame, Image };
    // What a variable computes. Sum and Count run over the rows of the section that holds it;
    // Handler asks the form's calc handler for each row; the rest are facts of the print.
    enum class Calc { None, Sum, Count, Handler, Page, PageCount, PageOfPages, Date, DateTime };

    Kind kind = Kind::Label;
    QString name;
    double x = 0, y = 0, width = 0, height = 0;
    TextFont font;
    Align align = Align::Left;
    bool visible = true;
    QString text;          // label caption, memo text
    QString pipeline;      // field, memo: empty = the section's own pipeline
    QString field;         // field, memo, sum variable
    QString format;        // display format, for example "###,##0.00"
    bool wordWrap = false; // memo
    bool stretch = false;  // memo: the band grows to fit the text
    double weight = 0.75;  // line, frame: pen width in points
    bool vertical = false; // line: drawn down the left edge instead of along the top
    QByteArray image;      // image: the picture's file bytes (PNG, JPEG...)

    Calc calc = Calc::None;
    QString reset;         // variable: "report" (default), "page" or a group name
    QString onCalc, onGetText, onPrint;   // handler names
};

struct Section;

struct Band
{
    enum class Kind { Title, PageHeader, Detail, Summary, PageFooter, GroupHeader, GroupFooter };
    Kind kind = Kind::Detail;
    QString name;
    double height = 10;
    bool visible = true;
    QString beforePrint, afterPrint, beforeGenerate;   // handler names
    std::vector<Component> components;

    // Sub-reports printed after this band, one run per printed band (master and detail).
    std::vector<Section> subreports;

    Component *component(const QString &name);
};

struct Group
{
    QString name;
    QString breakField;     // a field of the section's pipeline
    bool newPage = false;   // each new value starts on a new page
    std::optional<Band> header, footer;
};

// The bands that run over one pipeline: the report itself, or a sub-report in a band.
struct Section
{
    QString name;           // sub-report name (empty for the report itself)
    QString pipeline;       // empty: no data, the detail prints once
    QList<QPair<QString, QString>> links;   // master field -> detail field (sub-reports)
    std::vector<Group> groups;
    std::optional<Band> title, detail, summary;
};

struct ReportTemplate
{
    static constexpr int FormatVersion = 1;
    // Bounds on what a template file may hold, so a damaged or hostile file gives a message
    // instead of exhausting the stack or the memory: sub-reports nested this deep (each level
    // costs a stack frame in the reader, the engine and the renderer), the whole file, and
    // the text of one label or memo (word-wrapping a huge memo takes minutes).
    static constexpr int MaxSubreportDepth = 32;
    static constexpr qsizetype MaxFileBytes = 8 * 1024 * 1024;
    static constexpr qsizetype MaxTextChars = 100000;
    // Positions and sizes (millimetres, points) past this are no layout but damage.
    static constexpr double MaxNumber = 100000;

    QString fileName;       // where it was read from (for messages)
    QString name;
    PageSetup page;
    Section body;
    std::optional<Band> pageHeader, pageFooter;

    // Every band of the template, sub-reports included, in print order of definition.
    std::vector<Band *> allBands();
    std::vector<Section *> allSections();
    Component *component(const QString &name);
    Band *band(const QString &name);
};

// Reads a template file. Raises ReportError naming the file: missing or unreadable file,
// malformed XML, an unknown element or value, a number that is not finite, a file or a
// text past its bound, sub-reports nested too deep (each with line and column), another
// format version.
ReportTemplate readTemplate(const QString &path);
ReportTemplate parseTemplate(const QByteArray &xml, const QString &fileNameForMessages);
// Writes a template (to a temporary file renamed when complete). Raises ReportError.
void writeTemplate(const ReportTemplate &tpl, const QString &path);
QByteArray serializeTemplate(const ReportTemplate &tpl);

} // namespace report
