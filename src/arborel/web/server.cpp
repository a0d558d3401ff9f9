// The only file that knows Boost.Asio and Boost.Beast on the server side.
#include "arborel/web/server.hpp"

#include <fstream>
#include <future>
#include <mutex>
#include <set>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include "arborel/web/web_application.hpp"
#include "arborel/web/http_error.hpp"

namespace arborel::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t CHUNK = 64 * 1024;
// Body left unread by the application is read and dropped up to this much to
// keep the connection; beyond, the connection is closed instead.
constexpr std::size_t DRAIN_LIMIT = 1024 * 1024;

bool has_no_body(int status) { return status == 204 || status == 304 || (status >= 100 && status < 200); }

}  // namespace

class Connection;

struct Server::Impl {
  Impl(Application& application, const ServerOptions& options)
      : application(application), options(options), acceptor(io), timer(io) {}

  Application& application;
  const ServerOptions& options;
  asio::io_context io{1};
  tcp::acceptor acceptor;
  asio::steady_timer timer;
  std::unique_ptr<asio::thread_pool> workers;
  // Event-loop thread only:
  std::set<std::shared_ptr<Connection>> connections;
  std::size_t active = 0;
  std::atomic<bool> stopping{false};  // read by workers too
  std::chrono::steady_clock::time_point stop_deadline;

  void accept();
  void begin_stop();
  void watch_stop();
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server::Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  void start() { read_header(); }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  bool busy() const { return busy_; }

  // Worker side: the next piece of the body (0 at its end).
  std::size_t read_body(char* buffer, std::size_t size) {
    if (broken_) throw HttpError(400, "Bad Request");
    if (parser_->is_done()) return 0;
    if (expect_continue_) {
      expect_continue_ = false;
      write_all("HTTP/1.1 100 Continue\r\n\r\n");
    }
    while (true) {
      std::promise<std::pair<beast::error_code, std::size_t>> promise;
      auto future = promise.get_future();
      asio::post(stream_.get_executor(), [this, buffer, size, &promise] {
        auto& body = parser_->get().body();
        body.data = buffer;
        body.size = size;
        body.more = true;
        stream_.expires_after(server_.options.read_timeout);
        http::async_read_some(stream_, buffer_, *parser_,
                              [this, size, &promise](beast::error_code error, std::size_t) {
                                if (error == http::error::need_buffer) error = {};
                                promise.set_value({error, size - parser_->get().body().size});
                              });
      });
      auto [error, count] = future.get();
      if (error) {
        broken_ = true;
        if (error == beast::error::timeout) throw HttpError(408, "Request Timeout");
        throw HttpError(400, "Bad Request");
      }
      if (count > 0 || parser_->is_done()) return count;
    }
  }

  bool body_done() const { return parser_->is_done(); }

 private:
  void read_header() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.options.header_limit));
    parser_->body_limit(boost::none);
    stream_.expires_after(first_ ? server_.options.read_timeout : server_.options.keep_alive_timeout);
    first_ = false;
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              self->on_header(error);
                            });
  }

  void on_header(beast::error_code error) {
    if (error) {
      if (error == http::error::header_limit) {
        reject(431, "Request Header Fields Too Large");
      } else if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
                 error != http::error::end_of_stream && error != http::error::partial_message) {
        reject(400, "Bad Request");
      } else {
        finish_connection();
      }
      return;
    }
    if (server_.stopping) {
      finish_connection();
      return;
    }
    busy_ = true;
    ++server_.active;
    const auto& header = parser_->get();
    Headers headers;
    for (const auto& field : header) headers.add(std::string(field.name_string()), std::string(field.value()));
    auto expect = header[http::field::expect];
    expect_continue_ = beast::iequals(expect, "100-continue") && !parser_->is_done();
    keep_alive_ = parser_->keep_alive();
    http10_ = header.version() < 11;
    std::string method(header.method_string());
    std::string target(header.target());
    beast::error_code ignored;
    auto remote = stream_.socket().remote_endpoint(ignored);
    std::string client = ignored ? std::string() : remote.address().to_string() + ":" + std::to_string(remote.port());
    asio::post(*server_.workers, [self = shared_from_this(), method = std::move(method), target = std::move(target),
                                  headers = std::move(headers), client = std::move(client)]() mutable {
      self->serve(std::move(method), std::move(target), std::move(headers), std::move(client));
    });
  }

  class Source : public BodySource {
   public:
    explicit Source(Connection& connection) : connection_(connection) {}
    std::size_t read_some(char* buffer, std::size_t size) override { return connection_.read_body(buffer, size); }

   private:
    Connection& connection_;
  };

  // Worker side: handles one request and writes its answer.
  void serve(std::string method, std::string target, Headers headers, std::string client) {
    bool keep = keep_alive_;
    try {
      Response response;
      try {
        Request request(method, target, std::move(headers), std::make_shared<Source>(*this));
        request.set_body_limit(server_.options.body_limit);
        request.set_client(std::move(client));
        response = server_.application.handle(request);
      } catch (const HttpError& error) {
        response = Response::detail(error.status(), error.detail());
      }
      if (!broken_ && !parser_->is_done()) keep = keep && drain();
      if (broken_ || server_.stopping) keep = false;
      write_response(response, method == "HEAD", keep);
    } catch (...) {
      keep = false;
    }
    asio::post(stream_.get_executor(), [self = shared_from_this(), keep] { self->after_request(keep); });
  }

  // Reads and drops the rest of a body that nobody read; false when it is too
  // long (or broken) to keep the connection.
  bool drain() {
    if (expect_continue_) return false;  // the client has not sent it yet
    char scratch[CHUNK];
    std::size_t total = 0;
    try {
      while (std::size_t count = read_body(scratch, sizeof scratch)) {
        total += count;
        if (total > DRAIN_LIMIT) return false;
      }
    } catch (...) {
      return false;
    }
    return true;
  }

  void write_all(std::string_view data) {
    std::promise<beast::error_code> promise;
    auto future = promise.get_future();
    asio::post(stream_.get_executor(), [this, data, &promise] {
      stream_.expires_after(server_.options.write_timeout);
      asio::async_write(stream_, asio::buffer(data.data(), data.size()),
                        [&promise](beast::error_code error, std::size_t) { promise.set_value(error); });
    });
    if (auto error = future.get()) {
      broken_ = true;
      throw std::system_error(error);
    }
  }

  void write_response(Response& response, bool head, bool& keep) {
    int status = response.status;
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " +
                       std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\n";
    for (const auto& [name, value] : response.headers.entries()) {
      if (beast::iequals(name, "content-length") || beast::iequals(name, "transfer-encoding") ||
          beast::iequals(name, "connection")) {
        continue;
      }
      text += name + ": " + value + "\r\n";
    }
    bool no_body = has_no_body(status);
    bool streamed = std::holds_alternative<ChunkSource>(response.body) && !no_body;
    bool chunked = streamed && !http10_;
    if (streamed && http10_) keep = false;
    if (!no_body) {
      if (auto length = response.content_length()) {
        text += "content-length: " + std::to_string(*length) + "\r\n";
      } else if (chunked && !head) {
        text += "transfer-encoding: chunked\r\n";
      }
    }
    if (!keep) text += "connection: close\r\n";
    text += "\r\n";
    if (head || no_body) {
      write_all(text);
      return;
    }
    if (auto* body = std::get_if<std::string>(&response.body)) {
      if (body->size() <= CHUNK) {
        text += *body;
        write_all(text);
      } else {
        write_all(text);
        write_all(*body);
      }
    } else if (auto* file = std::get_if<FileBody>(&response.body)) {
      write_all(text);
      std::ifstream input(file->path, std::ios::binary);
      if (!input) throw std::runtime_error("file vanished");
      input.seekg(static_cast<std::streamoff>(file->offset));
      std::uintmax_t left = file->length;
      std::string piece(CHUNK, '\0');
      while (left > 0) {
        auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, CHUNK));
        input.read(piece.data(), want);
        auto got = input.gcount();
        if (got <= 0) throw std::runtime_error("file shortened while sent");
        write_all(std::string_view(piece.data(), static_cast<std::size_t>(got)));
        left -= static_cast<std::uintmax_t>(got);
      }
    } else if (streamed) {
      write_all(text);
      auto& source = std::get<ChunkSource>(response.body);
      while (auto piece = source()) {
        if (piece->empty()) continue;
        if (!chunked) {
          write_all(*piece);
          continue;
        }
        char size[32];
        int length = std::snprintf(size, sizeof size, "%zx\r\n", piece->size());
        std::string frame(size, static_cast<std::size_t>(length));
        frame += *piece;
        frame += "\r\n";
        write_all(frame);
      }
      if (chunked) write_all("0\r\n\r\n");
    }
  }

  void after_request(bool keep) {
    busy_ = false;
    --server_.active;
    if (keep && !server_.stopping) {
      read_header();
    } else {
      finish_connection();
    }
  }

  void reject(int status, std::string detail) {
    auto text = std::make_shared<std::string>();
    std::string body = "{\"detail\":\"" + detail + "\"}";
    *text = "HTTP/1.1 " + std::to_string(status) + " " + detail +
            "\r\ncontent-type: application/json\r\ncontent-length: " + std::to_string(body.size()) +
            "\r\nconnection: close\r\n\r\n" + body;
    stream_.expires_after(server_.options.write_timeout);
    asio::async_write(stream_, asio::buffer(*text),
                      [self = shared_from_this(), text](beast::error_code, std::size_t) { self->finish_connection(); });
  }

  void finish_connection() {
    close();
    server_.connections.erase(shared_from_this());
  }

  Server::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  bool first_ = true;
  bool busy_ = false;
  bool keep_alive_ = true;
  bool expect_continue_ = false;
  bool broken_ = false;
  bool http10_ = false;  // no chunked encoding: a streamed body ends with the connection
};

void Server::Impl::accept() {
  acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (stopping) return;
    if (!error) {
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

void Server::Impl::begin_stop() {
  if (stopping) return;
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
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
    // Cut the connections still busy: their workers see the failure at their
    // next read or write and finish.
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
