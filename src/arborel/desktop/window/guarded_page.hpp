// The window's page, kept on the server's origin. Private to this folder.
//
// The access cookie is kept per host, not per port: a page of another program
// listening on the same loopback address would receive it if the window went
// there. So the window never leaves the server's origin (scheme, host and
// port): a navigation elsewhere (a link, a redirection, a form) opens in the
// system's browser, which never had the cookie, and the window's page stays;
// a frame elsewhere is not loaded; a new window (window.open, a link to
// another target) opens in the browser too.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace arborel::desktop::window {

// Whether `url` lies on the origin of `origin` (scheme, host and port).
bool is_same_origin(const QUrl& url, const QUrl& origin);

// Hands `url` to the system's browser when it is a web or mail address;
// anything else (a file, a script) is dropped.
void open_outside(const QUrl& url);

class GuardedPage : public QWebEnginePage {
 public:
  // `origin`: the server's address.
  GuardedPage(QWebEngineProfile* profile, QUrl origin, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  QUrl origin_;
};

// The page of a window that the page asked for: it loads nothing, hands its
// first address to the system's browser and goes.
class OutsidePage : public QWebEnginePage {
 public:
  OutsidePage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

}  // namespace arborel::desktop::window
