#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "arborel/desktop/window/fullscreen_bridge.hpp"
#include "arborel/desktop/window/guarded_page.hpp"
#include "arborel/desktop/window/window_kits.hpp"

namespace arborel::desktop::window {
namespace {

// The name of the bridge in the web channel and of the page's object.
constexpr const char* PAGE_OBJECT_NAME = "arborel";

// Defines window.arborel before the page's own scripts run. Its one method
// waits for the web channel, so a page may call it at any time; the page may
// also wait for the event "arborelready". The argument is taken by its truth
// value (an empty list or object counts as false, as 0 and "" do).
constexpr const char* PAGE_INTERFACE = R"JS(
(function () {
  'use strict';
  if (window.arborel) return;
  var ready = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) { resolve(channel.objects.arborel); });
  });
  function truth(value) {
    if (Array.isArray(value)) return value.length > 0;
    if (value !== null && typeof value === 'object') return Object.keys(value).length > 0;
    return !!value;
  }
  Object.defineProperty(window, 'arborel', {
    value: Object.freeze({
      set_fullscreen: function (isEnabled) {
        return ready.then(function (bridge) {
          return new Promise(function (resolve) { bridge.set_fullscreen(truth(isEnabled), resolve); });
        });
      }
    })
  });
  ready.then(function () { window.dispatchEvent(new Event('arborelready')); });
})();
)JS";

constexpr const char* NO_DISPLAY_MESSAGE =
    "Aucun affichage pour la fenêtre (ni DISPLAY ni WAYLAND_DISPLAY) : relancez avec --browser.";
constexpr const char* ROOT_MESSAGE =
    "La fenêtre ne s'ouvre pas pour le superutilisateur (root) : relancez avec --browser, ou sous votre propre "
    "compte.";

// The web engine refuses to start as root with its sandbox on, and ends the
// process with an error of its own. Turning the sandbox off is the user's
// choice alone (--no-sandbox in QTWEBENGINE_CHROMIUM_FLAGS, or
// QTWEBENGINE_DISABLE_SANDBOX), never made for them.
bool engine_refuses_user() {
  if (::geteuid() != 0) return false;
  const char* disabled = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
  if (disabled != nullptr && *disabled != '\0' && std::string(disabled) != "0") return false;
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  return flags == nullptr || std::string(flags).find("--no-sandbox") == std::string::npos;
}

// Whether Qt has somewhere to show a window: an X11 or Wayland display, or a
// platform the user chose.
bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

QString channel_library() {
  QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!library.open(QIODevice::ReadOnly)) throw std::runtime_error("qwebchannel.js introuvable");
  return QString::fromUtf8(library.readAll());
}

QWebEngineScript page_interface_script() {
  QWebEngineScript script;
  script.setName(QStringLiteral("arborel-interface"));
  script.setSourceCode(channel_library() + QString::fromUtf8(PAGE_INTERFACE));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

}  // namespace

void run_qt_window(const WindowPlan& plan, InterruptSignal& interrupt) {
  // Without a display the window kit aborts the whole process, and the server
  // would never be stopped: refuse first, as an error of the window step.
  if (!has_display()) throw std::runtime_error(NO_DISPLAY_MESSAGE);
  if (engine_refuses_user()) throw std::runtime_error(ROOT_MESSAGE);
  // The web engine shares OpenGL contexts between its views; Qt wants to know
  // before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int argument_count = 1;
  char program_name[] = "arborel";
  char* arguments[] = {program_name, nullptr};
  // The application object adopts the user's locale for the whole process;
  // the server's threads run meanwhile and read numbers with the C library,
  // which must keep its "." decimal point under a French desktop.
  std::string process_locale = std::setlocale(LC_ALL, nullptr);
  QApplication application(argument_count, arguments);
  std::setlocale(LC_ALL, process_locale.c_str());
  QApplication::setApplicationName(QString::fromStdString(plan.title));
  if (plan.icon) QApplication::setWindowIcon(QIcon(QString::fromStdString(*plan.icon)));

  // A named profile is kept on disk: cookies (the access cookie included) and
  // local storage survive restarts.
  QWebEngineProfile profile(QStringLiteral("arborel"));
  QString storage = QString::fromStdString(plan.storage_directory);
  profile.setPersistentStoragePath(storage);
  profile.setCachePath(storage + QStringLiteral("/cache"));
  profile.setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  profile.scripts()->insert(page_interface_script());

  QWebChannel channel;
  QWebEngineView view;
  // Owned by the view, destroyed before the profile.
  auto* page = new GuardedPage(&profile, QUrl(QString::fromStdString(plan.url)), &view);
  view.setPage(page);
  FullscreenBridge bridge(view);
  channel.registerObject(QString::fromUtf8(PAGE_OBJECT_NAME), &bridge);
  page->setWebChannel(&channel);

  view.setWindowTitle(QString::fromStdString(plan.title));
  view.resize(plan.width, plan.height);
  view.setMinimumSize(plan.minimum_width, plan.minimum_height);
  QObject::connect(page, &QWebEnginePage::windowCloseRequested, &view, &QWidget::close);

  // Once the window is shown, an interrupt closes it as the user would.
  QSocketNotifier interrupts(interrupt.descriptor(), QSocketNotifier::Read);
  QObject::connect(&interrupts, &QSocketNotifier::activated, &view, [&] {
    if (interrupt.take()) view.close();
  });

  interrupt.check();
  view.setUrl(QUrl(QString::fromStdString(plan.url)));
  view.show();
  QApplication::exec();
  page->setWebChannel(nullptr);
}

}  // namespace arborel::desktop::window
