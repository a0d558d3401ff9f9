// The listening side of the HTTP server: the accept loop, the bound on open
// connections, and the orderly stop. Each connection is connection.hpp's.
#include "arborel/web/server.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "arborel/web/connection.hpp"
#include "arborel/web/web_application.hpp"

namespace arborel::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Descriptors left for databases, files and uploads when the bound on
// connections comes from the limit of open files.
constexpr std::size_t RESERVED_DESCRIPTORS = 128;
// Wait before accepting again after a failure: without it, a lack of
// descriptors makes the accept loop spin on the same error.
constexpr auto ACCEPT_BACKOFF = std::chrono::milliseconds(50);

// Raises the soft limit of open files to the hard one and returns the limit
// in force.
std::size_t raise_open_file_limit() {
  constexpr rlim_t UNBOUNDED_CHOICE = 65536;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? std::max(limit.rlim_cur, UNBOUNDED_CHOICE) : limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? UNBOUNDED_CHOICE : static_cast<std::size_t>(limit.rlim_cur);
}

bool lacks_resources(const beast::error_code& error) {
  if (error.category() != boost::system::system_category()) return false;
  int value = error.value();
  return value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM;
}

}  // namespace

struct Server::Impl : ConnectionHub {
  Impl(Application& application, const ServerOptions& options)
      : ConnectionHub(application, options), acceptor(io), timer(io), accept_timer(io) {}

  asio::io_context io{1};
  tcp::acceptor acceptor;
  asio::steady_timer timer;
  asio::steady_timer accept_timer;
  std::size_t connection_limit = 0;
  std::chrono::steady_clock::time_point stop_deadline;

  void accept();
  void accept_later();
  bool evict_idle();
  void begin_stop();
  void watch_stop();
};

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (stopping) return;
    if (error) {
      // Closing an idle connection frees a descriptor for the next try.
      if (lacks_resources(error)) evict_idle();
      if (error != asio::error::connection_aborted) {
        accept_later();
        return;
      }
    } else if (connections.size() >= connection_limit && !evict_idle()) {
      // Every connection is in the middle of a request: this one waits no
      // better than it would in the backlog.
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      // Answers go out in one or few writes; waiting to merge them with
      // more data (Nagle) only delays each answer.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto connection = std::make_shared<Connection>(*this, std::move(socket));
      connections.insert(connection);
      connection->start();
    }
    accept();
  });
}

void Server::Impl::accept_later() {
  accept_timer.expires_after(ACCEPT_BACKOFF);
  accept_timer.async_wait([this](beast::error_code) {
    if (!stopping) accept();
  });
}

// At the bound, the connection that has waited longest for its next request
// makes room: a client that opens many connections and sends nothing cannot
// lock the others out.
bool Server::Impl::evict_idle() {
  std::shared_ptr<Connection> oldest;
  for (const auto& connection : connections) {
    if (connection->busy()) continue;
    if (!oldest || connection->idle_since() < oldest->idle_since()) oldest = connection;
  }
  if (!oldest) return false;
  oldest->close();
  connections.erase(oldest);
  return true;
}

void Server::Impl::begin_stop() {
  if (stopping) return;
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  accept_timer.cancel();
  // Idle connections go now; busy ones close after their answer.
  for (const auto& connection : std::vector<std::shared_ptr<Connection>>(connections.begin(), connections.end())) {
    if (!connection->busy()) connection->close();
  }
  stop_deadline = std::chrono::steady_clock::now() + options.shutdown_grace;
  watch_stop();
}

void Server::Impl::watch_stop() {
  if (active == 0) {
    for (const auto& connection : connections) connection->close();
    io.stop();
    return;
  }
  if (std::chrono::steady_clock::now() >= stop_deadline) {
    // Cut the connections still busy: their pending reads and writes fail,
    // and their answers, when their handlers end, find them closed.
    for (const auto& connection : connections) connection->close();
  }
  timer.expires_after(std::chrono::milliseconds(20));
  timer.async_wait([this](beast::error_code) { watch_stop(); });
}

Server::Server(std::shared_ptr<Application> application, ServerOptions options)
    : application_(std::move(application)), options_(std::move(options)) {}

Server::~Server() = default;

namespace {
std::mutex& impl_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

void Server::run() {
  application_->startup();
  auto impl = std::make_shared<Impl>(*application_, options_);
  try {
    auto address = asio::ip::make_address(options_.host);
    tcp::endpoint endpoint(address, options_.port);
    impl->acceptor.open(endpoint.protocol());
    impl->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl->acceptor.bind(endpoint);
    impl->acceptor.listen(asio::socket_base::max_listen_connections);
    port_ = impl->acceptor.local_endpoint().port();
  } catch (const boost::system::system_error& error) {
    application_->shutdown();
    throw std::system_error(error.code().value(), std::generic_category(),
                            "cannot listen on " + options_.host + ":" + std::to_string(options_.port));
  } catch (...) {
    application_->shutdown();
    throw;
  }
  std::size_t descriptors = raise_open_file_limit();
  impl->connection_limit = std::max<std::size_t>(
      1, std::min(options_.max_connections,
                  descriptors > 2 * RESERVED_DESCRIPTORS ? descriptors - RESERVED_DESCRIPTORS : descriptors / 2));
  impl->workers = std::make_unique<asio::thread_pool>(options_.worker_threads);
  impl->accept();
  {
    std::lock_guard lock(impl_mutex());
    impl_ = impl;
    started_ = true;
    if (stop_requested_) asio::post(impl->io, [impl] { impl->begin_stop(); });
  }
  impl->io.run();
  impl->workers->join();
  {
    std::lock_guard lock(impl_mutex());
    started_ = false;
    impl->connections.clear();
    impl_.reset();
  }
  application_->shutdown();
}

void Server::stop() {
  std::lock_guard lock(impl_mutex());
  stop_requested_ = true;
  if (impl_) {
    auto impl = impl_;
    asio::post(impl->io, [impl] { impl->begin_stop(); });
  }
}

ServerThread::ServerThread(std::shared_ptr<Application> application, ServerOptions options)
    : server_(std::move(application), std::move(options)) {
  thread_ = std::thread([this] {
    try {
      server_.run();
    } catch (...) {
      failure_ = std::current_exception();
    }
    finished_ = true;
  });
  while (!server_.started() && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!server_.started()) {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    throw std::runtime_error("the server ended before it started");
  }
}

ServerThread::~ServerThread() { stop(); }

void ServerThread::stop() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace arborel::web
