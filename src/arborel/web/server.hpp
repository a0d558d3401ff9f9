// The HTTP/1.1 server: one event-loop thread (the thread that calls `run`)
// reads and writes every connection and runs the application's gates; each
// request is handled on a pool of worker threads, where middleware,
// dependencies and route handlers run as ordinary blocking functions. Only
// handlers hold a worker: a connection waiting for its next request, a body
// arriving slowly and an answer taken slowly by its client hold none. A body
// is read only when a route of the request reads one, and never for a request
// that a gate answers.
//
// At most `max_connections` connections are open at once (fewer when the
// limit of open files, raised to its hard limit at start, is lower): at the
// bound, the connection idle the longest is closed to make room.
//
// Lifecycle: `run` runs the application's lifespan start, binds and listens,
// sets `started()`, serves until `stop()` is called, then stops accepting,
// lets the requests in progress finish (for at most `shutdown_grace`),
// closes every connection, joins the workers, runs the lifespan's shutdown
// and returns. `stop()` and `started()`/`port()` may be called from any
// thread; `run` is called once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace arborel::web {

class Application;

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 0;  // 0: a free port chosen by the system (see port())
  // More than the clients a local user's windows and an assistant open at
  // once: a write waiting for another connection's lock on the file keeps
  // its worker meanwhile, and reads must still find one free.
  std::size_t worker_threads = 160;
  // Longest wait for a request's header or the next piece of its body.
  std::chrono::milliseconds read_timeout{std::chrono::seconds(30)};
  // Longest wait for the next request on an idle keep-alive connection.
  std::chrono::milliseconds keep_alive_timeout{std::chrono::seconds(75)};
  // Longest wait for the client to take a piece of an answer.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(60)};
  std::size_t header_limit = std::size_t{64} * 1024;
  std::size_t max_connections = 2048;
  // The longest body that a route reads whole (JSON); a form may hold its
  // files' declared limits more.
  std::size_t body_limit = std::size_t{64} * 1024 * 1024;
  std::chrono::milliseconds shutdown_grace{std::chrono::seconds(5)};
};

class Server {
 public:
  Server(std::shared_ptr<Application> application, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until stop(). Throws std::system_error when the address cannot be
  // bound (after running the lifespan's shutdown), and whatever the
  // lifespan's hooks throw.
  void run();
  // Asks run() to end. Thread-safe; harmless before run() or twice.
  void stop();
  // True once the server listens (and until run() returns).
  bool started() const { return started_.load(); }
  // The port listened on, once started() (the chosen one when 0 was asked).
  unsigned short port() const { return port_.load(); }

 private:
  struct Impl;
  std::shared_ptr<Application> application_;
  ServerOptions options_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_requested_{false};
  std::atomic<unsigned short> port_{0};
  std::shared_ptr<Impl> impl_;
};

// A server running on a thread of its own, for tests and tools: starts in the
// constructor (waits until it listens, rethrowing a failure to start), stops
// and joins in the destructor.
class ServerThread {
 public:
  explicit ServerThread(std::shared_ptr<Application> application, ServerOptions options = {});
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  unsigned short port() const { return server_.port(); }
  Server& server() { return server_; }
  // Stops the server and waits for its thread (also done by the destructor).
  void stop();

 private:
  Server server_;
  std::thread thread_;
  std::exception_ptr failure_;
  std::atomic<bool> finished_{false};
};

}  // namespace arborel::web
