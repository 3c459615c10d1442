#include "framework/browser/MakerAddress.h"

QString MakerHostOf(const QString &homePage)
{
    QString host = QUrl::fromUserInput(homePage.trimmed()).host().toLower();
    if (host.startsWith(QLatin1String("www.")))
        host = host.mid(4);
    return host;
}

bool IsWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool IsMakerHost(const QString &host, const QString &makerHost)
{
    const QString h = host.toLower();
    const QString maker = makerHost.toLower();
    if (maker.isEmpty() || h.isEmpty())
        return false;
    // The host itself or a name under it; a name that merely contains the maker's name (or
    // starts with it, "valtri.example.x.invalid") is another site.
    return h == maker || h.endsWith(QLatin1Char('.') + maker);
}

QUrl TypedAddressTarget(const QString &typed, const QString &makerHost)
{
    const QUrl url = QUrl::fromUserInput(typed.trimmed());
    if (!IsWebAddress(url) || !IsMakerHost(url.host(), makerHost))
        return {};
    return url;
}
