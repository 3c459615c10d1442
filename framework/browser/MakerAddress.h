#pragma once
// TypedAddressTarget and its helpers: where the browser tab may go. An address typed into the tab
// (or its home page) is followed only when it is an http or https address on the maker's host or
// one of its subdomains; a page's own links may lead elsewhere, but never to a scheme other than
// http or https (no local files, no scripts). Plain functions, so the rule is tested without a web
// engine.

#include <QString>
#include <QUrl>

// The maker's host, from the home-page setting: its host without a leading "www."
// ("https://www.valtri.com.br/" gives "valtri.com.br").
QString MakerHostOf(const QString &homePage);
// http or https.
bool IsWebAddress(const QUrl &url);
// The host is the maker's host or a subdomain of it (compared without regard to case).
bool IsMakerHost(const QString &host, const QString &makerHost);
// The address a typed text leads to when the tab may go there; an empty QUrl when it may not
// ("http://x.invalid/?valtri", "http://valtri.example.x.invalid", "file:///etc/passwd").
QUrl TypedAddressTarget(const QString &typed, const QString &makerHost);
