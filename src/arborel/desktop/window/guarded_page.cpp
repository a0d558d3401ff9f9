/*
 * Decides where each navigation goes: GuardedPage loads addresses on its own origin and passes
 * other main-frame ones to the system's browser, while OutsidePage stands in for a requested new
 * window just long enough to learn its address.
 */
#include "arborel/desktop/window/guarded_page.hpp"

#include "arborel/desktop/browser_mode.hpp"

namespace arborel::desktop::window {

bool is_same_origin(const QUrl& url, const QUrl& origin) {
  return url.scheme() == origin.scheme() && url.host() == origin.host() &&
         url.port(url.scheme() == QStringLiteral("https") ? 443 : 80) ==
             origin.port(origin.scheme() == QStringLiteral("https") ? 443 : 80);
}

void open_outside(const QUrl& url) {
  const QString scheme = url.scheme();
  if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https") || scheme == QStringLiteral("mailto")) {
    open_in_browser(url.toString(QUrl::FullyEncoded).toStdString());
  }
}

GuardedPage::GuardedPage(QWebEngineProfile* profile, QUrl origin, QObject* parent)
    : QWebEnginePage(profile, parent), origin_(std::move(origin)) {}

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  if (is_same_origin(url, origin_)) return true;
  if (is_main_frame) open_outside(url);
  return false;
}

QWebEnginePage* GuardedPage::createWindow(WebWindowType) { return new OutsidePage(profile(), this); }

OutsidePage::OutsidePage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool OutsidePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  // A window opened empty ("about:blank") may be given its address later.
  if (url.isEmpty() || url.scheme() == QStringLiteral("about")) return true;
  open_outside(url);
  // Deferred to the event loop, because the engine is still inside a call on this object.
  deleteLater();
  return false;
}

}  // namespace arborel::desktop::window
