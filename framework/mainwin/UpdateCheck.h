#pragma once
// UpdateCheck: the update checker without widgets. It reads the versions of the maker's programs
// installed beside this one, downloads the update file from the maker's update server and says,
// for each product, whether a newer version is published and where to download it. The update
// guide (UpdateGuide.h) only shows what it reports.
//
// The update file is an .ini file with two sections, `update` (the latest version of each
// product, four numbers with dots) and `link` (the address of that version's download), keyed
// "kolvar", "pagon", "pelmora" and "zimber".
//
// The download is bounded: it ends with a message when no byte arrives within the time-out and
// when the file grows beyond the size cap, and it is parsed in memory (nothing is written to
// the shared temporary folder, where another user could plant or link the file).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <array>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// A version of four numbers, compared number by number (2.5.1.9 is older than 2.5.1.10).
struct ProgramVersion
{
    std::array<quint16, 4> numbers{};

    // "2.5.1.10"; nullopt for anything that is not four numbers of 0 to 65535 with dots.
    static std::optional<ProgramVersion> parse(const QString &text);
    QString text() const;   // "%d.%d.%d.%d"
    auto operator<=>(const ProgramVersion &) const = default;
};

// A product of the guide, in the guide's order.
struct UpdateProduct
{
    QString key;           // key in the update file
    QString relativeFile;  // its program file, relative to this program's folder
};

// One row of the guide: the product, the installed version and what its link shows.
struct UpdateRow
{
    QString key;
    QString installed;     // "%d.%d.%d.%d"; "0.0.0.0" when the product is not installed
    QString text;          // what the link label shows
    QString link;          // the download address offered, empty when none
    bool enabled = false;  // the link label is enabled
};

// The texts of the rows.
inline constexpr char kRowDetecting[] = "detectando versão do sistema";
inline constexpr char kRowInstalled[] = "Versão atual => ";
inline constexpr char kRowNotDetected[] = "versão atual não detectada !";
inline constexpr char kRowDownload[] = "Clique aqui para baixar a versão ";
inline constexpr char kRowUpToDate[] = "versão não precisa de atualização !";
inline constexpr char kRowInvalid[] = "arquivo de comparação inválido !";

// The longest download address a row offers.
inline constexpr int kMaxLinkLength = 255;

// A link the guide may hand to the desktop: an absolute http or https address with a host, of
// at most 255 characters. Anything else the downloaded file names (a local file, a script, a
// relative path) is never offered.
bool IsOfferableLink(const QString &link);

// A row before the check: "Versão atual => " and the version, enabled; or, for a product not
// installed, "versão atual não detectada !", disabled.
UpdateRow InstalledRow(const QString &key, const QString &installed);
// A row after the check, from the listed version and link of the update file (empty when the
// file lacks the key). A listed version that is not four numbers (missing, "null", "2.5.x"), or
// a newer one with a link that may not be offered, gives "arquivo de comparação inválido !";
// only a product that is not installed and not listed (missing, "null") stays "versão atual não
// detectada !".
UpdateRow CompareRow(const UpdateRow &installedRow, const QString &listed, const QString &link);
// Every row against the update file's bytes. A body that is not an .ini file makes every row
// "arquivo de comparação inválido !".
QList<UpdateRow> CompareUpdateFile(const QList<UpdateRow> &installedRows, const QByteArray &body);

class UpdateCheck : public QObject
{
    Q_OBJECT
public:
    // The steps, in the order of the guide's step labels; each reports done when it ends.
    enum Step { Connect = 0, Download = 1, Compare = 2, Disconnect = 3 };

    struct Settings
    {
        QUrl updateUrl;        // the update file on the maker's update server
        QString site;          // the maker's web address named in the messages
        QString programFile;   // this program's file; the siblings are found beside its folder
        QString systemName;    // the row whose key is this name in lower case reads programFile
        int timeoutMs = 20000; // longest wait for a byte of the answer
        qint64 maxBytes = 64 * 1024;
    };
    // From the context object: the settings UpdateURL and HomePage, this program's file and
    // the system name.
    static Settings DefaultSettings();

    explicit UpdateCheck(Settings settings, QObject *parent = nullptr);
    ~UpdateCheck() override;

    const Settings &settings() const { return m_settings; }
    // The products in the guide's order: accounting, payroll, this system, automation.
    static const QList<UpdateProduct> &Products();
    // The program file a product's row reads.
    QString ProgramFileOf(const UpdateProduct &product) const;
    // The rows before a check, read from the program files now.
    QList<UpdateRow> InstalledRows() const;

    // Starts a check (a running one is dropped first). Steps report through StepDone; the end
    // through Finished, with the rows compared on success or the message on failure.
    void Start();
    // Drops a running check without a report (the guide is closing).
    void Abort();
    bool Running() const { return !m_reply.isNull(); }

    QList<UpdateRow> Rows() const { return m_rows; }
    QString ErrorMessage() const { return m_error; }

    // The messages of the failures, each followed by the maker's web address.
    QString SiteMessage() const;     // the server could not be reached
    QString UrlMessage() const;      // the server did not give the update file
    QString UpdateMessage() const;   // the file did not arrive whole

signals:
    void StepDone(int step);
    void Finished(bool ok);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onTimeout();
    bool connectedOk();
    void fail(const QString &message);
    void markConnected();
    void dropReply();

    Settings m_settings;
    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    QByteArray m_body;
    QList<UpdateRow> m_installed;
    QList<UpdateRow> m_rows;
    QString m_error;
    bool m_connected = false;
};
