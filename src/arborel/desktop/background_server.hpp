// The desktop program's HTTP server, run on a background thread named
// "arborel-server" while the main thread shows the window or waits on the
// browser.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace arborel::desktop {

// Longest wait for the server to start.
inline constexpr std::chrono::duration<double> STARTUP_TIMEOUT_SECONDS{30.0};
// Pause between two looks at the server's state while it starts.
inline constexpr std::chrono::milliseconds STARTUP_POLL_SECONDS{50};
// Longest wait for the server thread to end after the stop request.
inline constexpr std::chrono::duration<double> SHUTDOWN_TIMEOUT_SECONDS{10.0};

// What the background thread runs: an HTTP server bound to one address.
// `run` is called once, on the background thread; `started` and
// `request_exit` are called from the main thread meanwhile and must be safe
// to call concurrently with `run` (an atomic flag each).
class RunnableServer {
 public:
  virtual ~RunnableServer() = default;
  // Binds, runs the application's start-up, sets the started flag once it
  // accepts connections, serves until asked to exit, finishes the requests in
  // progress, runs the application's shutdown and returns. A server that
  // cannot start returns or throws without setting the started flag.
  virtual void run() = 0;
  virtual bool started() const = 0;
  virtual void request_exit() = 0;
};

// How `start` reads the time and pauses between two looks; replaceable so that
// an interrupt can end the pause, and so that tests need not wait.
struct StartupClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
  };
};

// One server run: built, starting, running, stopping, stopped; never
// restarted. Every operation belongs to the main thread. The thread is a
// background one: a thread still running when `stop` gives up is left behind
// and must not keep the process alive (see has_ended).
class BackgroundServer {
 public:
  // The desktop server: builds the web application over `data_directory`
  // (loopback host names only, and a fresh random access token for this run,
  // from the system's random source) and a server for 127.0.0.1:`port`, on
  // the calling thread. Starts nothing. Errors of the application's
  // construction reach the caller.
  BackgroundServer(const std::filesystem::path& data_directory, int port);

  // A background server around a server already built for 127.0.0.1:`port`,
  // whose application asks for `access_token` (empty: none).
  BackgroundServer(std::shared_ptr<RunnableServer> server, int port, std::string access_token);

  ~BackgroundServer();
  BackgroundServer(const BackgroundServer&) = delete;
  BackgroundServer& operator=(const BackgroundServer&) = delete;

  // Starts the thread and returns once the server has started, looking every
  // STARTUP_POLL_SECONDS. Throws std::runtime_error "Le serveur s'est arrêté
  // pendant son démarrage." (the server's own error nested, when it threw one)
  // when the thread ends first, and "Le serveur n'a pas démarré en 30 s." when
  // the monotonic clock is strictly past the deadline. Whatever `clock.pause`
  // throws (an interrupt) goes out unchanged. Call once.
  void start();
  void start(const StartupClock& clock);

  // Asks the server to exit and waits at most SHUTDOWN_TIMEOUT_SECONDS for its
  // thread. Never throws; call once, after `start` returned.
  void stop();

  // True once the thread has ended (or was never started).
  bool has_ended() const;

  // "http://127.0.0.1:<port>/".
  const std::string url;

  // The address that opens the application with its access token
  // ("<url>?access=<token>"), for the window and the browser only; `url` when
  // the server asks for no token.
  const std::string& access_url() const { return access_url_; }

 private:
  BackgroundServer(int port, const std::string& access_token, const std::filesystem::path& data_directory);

  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::string access_token_;
  std::string access_url_;
  std::thread thread_;
};

// The web application of a desktop run over `data_directory` (what the
// desktop constructor above runs): loopback host names only, `access_token`
// required, served by the HTTP server on 127.0.0.1:`port` once run. Builds the
// application on the calling thread; its errors reach the caller.
std::shared_ptr<RunnableServer> make_desktop_server(const std::filesystem::path& data_directory, int port,
                                                    const std::string& access_token);

}  // namespace arborel::desktop
