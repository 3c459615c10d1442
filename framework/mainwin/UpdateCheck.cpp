#include "framework/mainwin/UpdateCheck.h"

#include "framework/config/Configuration.h"
#include "framework/config/IniFile.h"
#include "framework/routines/Errors.h"
#include "framework/routines/TextRoutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The agent name the maker's server sees in the requests.
const char kAgent[] = "Verificar atualização";

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The proxy the desktop is set to use, asked for each request.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Versions and rows

std::optional<ProgramVersion> ProgramVersion::parse(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    ProgramVersion v;
    for (int i = 0; i < 4; ++i) {
        const QString &p = parts[i];
        if (p.isEmpty() || p.size() > 5)
            return std::nullopt;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        const uint n = p.toUInt();
        if (n > 65535)
            return std::nullopt;
        v.numbers[i] = quint16(n);
    }
    return v;
}

QString ProgramVersion::text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]).arg(numbers[3]);
}

bool IsOfferableLink(const QString &link)
{
    if (link.isEmpty() || link.size() > kMaxLinkLength)
        return false;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

UpdateRow InstalledRow(const QString &key, const QString &installed)
{
    UpdateRow row;
    row.key = key;
    row.installed = installed;
    const auto v = ProgramVersion::parse(installed);
    if (!v || *v == ProgramVersion{}) {
        row.installed = ProgramVersion{}.text();
        row.text = text(kRowNotDetected);
        row.enabled = false;
    } else {
        row.text = text(kRowInstalled) + installed;
        row.enabled = true;
    }
    return row;
}

UpdateRow CompareRow(const UpdateRow &installedRow, const QString &listed, const QString &link)
{
    UpdateRow row = installedRow;
    row.link.clear();
    row.enabled = false;
    const auto latest = ProgramVersion::parse(listed);
    const auto installed = ProgramVersion::parse(installedRow.installed).value_or(ProgramVersion{});
    // Compared number by number: compared as texts, an installed 2.5.1.9 would pass for newer
    // than a listed 2.5.1.10 and the update would never be offered.
    if (!latest) {
        // Nothing to compare on either side: a product that is not installed and that the file
        // does not list stays "not detected"; for an installed one the file is at fault.
        const bool unlisted = listed.isEmpty() || listed.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0;
        row.text = text(unlisted && installed == ProgramVersion{} ? kRowNotDetected : kRowInvalid);
    } else if (installed >= *latest) {
        row.text = text(kRowUpToDate);
    } else if (!IsOfferableLink(link)) {
        row.text = text(kRowInvalid);
    } else {
        row.text = text(kRowDownload) + latest->text();
        row.link = link;
        row.enabled = true;
    }
    return row;
}

QList<UpdateRow> CompareUpdateFile(const QList<UpdateRow> &installedRows, const QByteArray &body)
{
    IniFile ini;
    bool valid = true;
    try {
        ini = IniFile::parse(body, QStringLiteral("update.txt"));
    } catch (const IniFileError &) {
        valid = false;
    }
    QList<UpdateRow> rows;
    for (const UpdateRow &r : installedRows) {
        if (valid) {
            rows.append(CompareRow(r, ini.readString(QStringLiteral("update"), r.key),
                                   ini.readString(QStringLiteral("link"), r.key)));
        } else {
            UpdateRow invalid = r;
            invalid.text = text(kRowInvalid);
            invalid.link.clear();
            invalid.enabled = false;
            rows.append(invalid);
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// The check

UpdateCheck::Settings UpdateCheck::DefaultSettings()
{
    Settings s;
    s.updateUrl = QUrl(sysControl ? sysControl->UpdateURL : DefaultUpdateURL());
    s.site = MakerSiteOf(sysControl ? sysControl->HomePage : DefaultHomePage());
    s.programFile = QCoreApplication::applicationFilePath();
    s.systemName = sysControl ? sysControl->SystemName : QString();
    return s;
}

UpdateCheck::UpdateCheck(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_manager(new QNetworkAccessManager(this))
{
    m_manager->setProxyFactory(new SystemProxyFactory);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UpdateCheck::onTimeout);
}

UpdateCheck::~UpdateCheck()
{
    Abort();
}

const QList<UpdateProduct> &UpdateCheck::Products()
{
    static const QList<UpdateProduct> products = {
        {QStringLiteral("kolvar"), QStringLiteral("../Kolvar/VtKolvar")},
        {QStringLiteral("pagon"), QStringLiteral("../Pagon/VtPagon")},
        {QStringLiteral("pelmora"), QStringLiteral("../Pelmora/VtPelmora")},
        {QStringLiteral("zimber"), QStringLiteral("../Zimber/VtZimber")},
    };
    return products;
}

QString UpdateCheck::ProgramFileOf(const UpdateProduct &product) const
{
    if (!m_settings.systemName.isEmpty() && product.key == m_settings.systemName.toLower())
        return m_settings.programFile;
    return QDir::cleanPath(QFileInfo(m_settings.programFile).absolutePath() + QLatin1Char('/') + product.relativeFile);
}

QList<UpdateRow> UpdateCheck::InstalledRows() const
{
    QList<UpdateRow> rows;
    for (const UpdateProduct &p : Products()) {
        quint16 a = 0, b = 0, c = 0, d = 0;
        try {
            GetFileVersionNumbers(ProgramFileOf(p), a, b, c, d);
        } catch (const SysError &) {
            // A file of that name without our version marker is no installed product of ours;
            // it must not keep the guide from opening.
            a = b = c = d = 0;
        }
        rows.append(InstalledRow(p.key, ProgramVersion{{a, b, c, d}}.text()));
    }
    return rows;
}

QString UpdateCheck::SiteMessage() const
{
    return QStringLiteral("Não foi possivel verificar o site de atualização. Por favor, veja no site ") + m_settings.site;
}

QString UpdateCheck::UrlMessage() const
{
    return QStringLiteral("Não foi possivel verificar a URL de atualização. Por favor, veja no site ") + m_settings.site;
}

QString UpdateCheck::UpdateMessage() const
{
    return QStringLiteral("Não foi possivel verificar a atualização. Por favor, veja no site ") + m_settings.site;
}

void UpdateCheck::Start()
{
    Abort();
    m_installed = InstalledRows();
    m_rows = m_installed;
    m_body.clear();
    m_error.clear();
    m_connected = false;

    QNetworkRequest request(m_settings.updateUrl);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromUtf8(kAgent));
    // A fresh read every time: neither a cache of ours nor one on the way may answer.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Pragma", "no-cache");
    // A redirect from https to plain http is refused.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);

    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &UpdateCheck::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateCheck::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateCheck::onFinished);
    m_timer.start(m_settings.timeoutMs);
}

void UpdateCheck::Abort()
{
    m_timer.stop();
    dropReply();
}

void UpdateCheck::dropReply()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void UpdateCheck::markConnected()
{
    if (m_connected)
        return;
    m_connected = true;
    emit StepDone(Connect);
}

void UpdateCheck::onMetaData()
{
    if (!m_reply)
        return;
    m_timer.start(m_settings.timeoutMs);
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const int code = status.toInt();
    // A redirect is followed (or refused) by the manager; an error status ends in onFinished.
    if (code < 200 || code >= 300)
        return;
    markConnected();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_settings.maxBytes)
        fail(UpdateMessage());
}

void UpdateCheck::onReadyRead()
{
    if (!m_reply)
        return;
    m_timer.start(m_settings.timeoutMs);
    m_body += m_reply->readAll();
    if (m_body.size() > m_settings.maxBytes)
        fail(m_connected ? UpdateMessage() : UrlMessage());   // a huge error page is cut short too
}

void UpdateCheck::onTimeout()
{
    if (m_reply)
        fail(m_connected ? UpdateMessage() : SiteMessage());
}

void UpdateCheck::onFinished()
{
    if (!m_reply)
        return;
    m_timer.stop();
    const QNetworkReply::NetworkError error = m_reply->error();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error != QNetworkReply::NoError) {
        if (m_connected) {
            fail(UpdateMessage());   // the answer broke off in the middle
        } else if (status.isValid() || error == QNetworkReply::InsecureRedirectError
                   || error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::ProtocolUnknownError) {
            fail(UrlMessage());      // the server answered, but not with the file
        } else {
            fail(SiteMessage());     // no server answered
        }
        return;
    }
    if (!status.isValid() || status.toInt() < 200 || status.toInt() >= 300) {
        fail(UrlMessage());
        return;
    }
    m_body += m_reply->readAll();
    if (m_body.size() > m_settings.maxBytes) {
        fail(UpdateMessage());
        return;
    }
    markConnected();
    emit StepDone(Download);
    m_rows = CompareUpdateFile(m_installed, m_body);
    emit StepDone(Compare);
    dropReply();
    emit StepDone(Disconnect);
    emit Finished(true);
}

void UpdateCheck::fail(const QString &message)
{
    m_error = message;
    m_timer.stop();
    dropReply();
    emit Finished(false);
}
