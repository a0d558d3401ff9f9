// The only file that knows Boost.Asio and Boost.Beast on the server side.
//
// Every read and write of a connection happens on the event-loop thread, as
// asynchronous operations: a slow or silent client costs a timer and a
// buffer, never a worker. A request's body is read whole by the loop (kept in
// memory, or in an unnamed temporary file when large) before its handler is
// posted to the workers, and only when a route of the request would read it;
// the answer comes back to the loop, which writes it; the pieces of a
// streamed answer are made on a worker one at a time, between two writes.
#include "arborel/web/server.hpp"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>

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

#include "arborel/web/http_error.hpp"
#include "arborel/web/spool_file.hpp"
#include "arborel/web/web_application.hpp"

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
// A body is kept in memory up to this size, in a temporary file beyond.
constexpr std::size_t SPOOL_MEMORY = 1024 * 1024;
// Longest wait for a client to take the answer to a request whose body was
// left unread before the connection closes.
constexpr auto LINGER_TIME = std::chrono::seconds(2);
// Descriptors left for databases, files and uploads when the bound on
// connections comes from the limit of open files.
constexpr std::size_t RESERVED_DESCRIPTORS = 128;
// Wait before accepting again after a failure: without it, a lack of
// descriptors makes the accept loop spin on the same error.
constexpr auto ACCEPT_BACKOFF = std::chrono::milliseconds(50);

bool has_no_body(int status) { return status == 204 || status == 304 || (status >= 100 && status < 200); }

// A request body as the event loop reads it, then handed to the worker whole.
class SpooledBody : public BodySource {
 public:
  std::uintmax_t size() const { return size_; }

  ~SpooledBody() {
    file_.reset();
    if (!spool_path_.empty()) remove_spool_file(spool_path_);
  }

  // Throws std::runtime_error (or std::system_error from make_spool_file)
  // when the spool file cannot be made or written.
  void append(const char* data, std::size_t size) {
    if (!file_ && memory_.size() + size > SPOOL_MEMORY) {
      spool_path_ = make_spool_file();
      file_.reset(std::fopen(spool_path_.c_str(), "w+b"));
      if (!file_) throw std::runtime_error("no temporary file for a request body");
      write(memory_.data(), memory_.size());
      std::string().swap(memory_);
    }
    if (file_) {
      write(data, size);
    } else {
      memory_.append(data, size);
    }
    size_ += size;
  }

  void rewind() {
    if (file_) std::rewind(file_.get());
  }

  std::size_t read_some(char* buffer, std::size_t size) override {
    if (file_) return std::fread(buffer, 1, size, file_.get());
    std::size_t count = std::min(size, memory_.size() - position_);
    memory_.copy(buffer, count, position_);
    position_ += count;
    return count;
  }

 private:
  void write(const char* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_.get()) != size) {
      throw std::runtime_error("request body not written");
    }
  }

  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string memory_;
  std::size_t position_ = 0;
  std::unique_ptr<std::FILE, Closer> file_;
  std::filesystem::path spool_path_;  // of file_, removed with this object
  std::uintmax_t size_ = 0;
};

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

// Only a plain "chunked" is read as a body's framing: anything else ("chunked,
// gzip", "identity") would leave the body to be read as the next request.
template <class Header>
bool has_plain_framing(const Header& header) {
  auto [first, last] = header.equal_range(http::field::transfer_encoding);
  if (first == last) return true;
  if (std::next(first) != last) return false;
  std::string_view value(first->value().data(), first->value().size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return beast::iequals(value, "chunked");
}

}  // namespace

class Connection;

struct Server::Impl {
  Impl(Application& application, const ServerOptions& options)
      : application(application), options(options), acceptor(io), timer(io), accept_timer(io) {}

  Application& application;
  const ServerOptions& options;
  asio::io_context io{1};
  tcp::acceptor acceptor;
  asio::steady_timer timer;
  asio::steady_timer accept_timer;
  std::unique_ptr<asio::thread_pool> workers;
  std::size_t connection_limit = 0;
  // Event-loop thread only:
  std::set<std::shared_ptr<Connection>> connections;
  std::size_t active = 0;
  std::atomic<bool> stopping{false};  // read by workers too
  std::chrono::steady_clock::time_point stop_deadline;

  void accept();
  void accept_later();
  bool evict_idle();
  void begin_stop();
  void watch_stop();
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server::Impl& server, tcp::socket socket)
      : server_(server), stream_(std::move(socket)), read_timer_(stream_.get_executor()), chunk_(CHUNK, '\0') {}

  void start() { read_header(); }

  void close() {
    beast::error_code ignored;
    read_timer_.cancel();
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  // True from a request's header to the end of its answer.
  bool busy() const { return busy_; }
  // When the connection began to wait for its next request.
  std::chrono::steady_clock::time_point idle_since() const { return idle_since_; }

 private:
  void read_header() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.options.header_limit));
    parser_->body_limit(boost::none);
    idle_since_ = std::chrono::steady_clock::now();
    stream_.expires_after(first_ ? server_.options.read_timeout : server_.options.keep_alive_timeout);
    first_ = false;
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_header(error); });
  }

  void on_header(beast::error_code error) {
    target_.clear();
    head_ = false;
    if (error) {
      if (error == http::error::header_limit) {
        // Its request line, when whole, is parsed already: the answer speaks
        // the language of its target.
        target_ = std::string(parser_->get().target());
        reject(HEADERS_TOO_LARGE);
      } else if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
                 error != http::error::end_of_stream && error != http::error::partial_message) {
        reject(BAD_REQUEST);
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
    target_ = std::string(header.target());
    if (!has_plain_framing(header)) {
      reject(BAD_REQUEST);
      return;
    }
    // No browser sends two: which one names the server is not guessed.
    if (header.count(http::field::host) > 1) {
      reject(DUPLICATE_HOST);
      return;
    }
    Headers headers;
    for (const auto& field : header) headers.add(std::string(field.name_string()), std::string(field.value()));
    expect_continue_ = beast::iequals(header[http::field::expect], "100-continue") && !parser_->is_done();
    keep_alive_ = parser_->keep_alive();
    http10_ = header.version() < 11;
    head_ = header.method_string() == "HEAD";
    try {
      request_ = std::make_shared<Request>(std::string(header.method_string()), target_, std::move(headers));
    } catch (const HttpError&) {
      reject(BAD_REQUEST);
      return;
    }
    request_->set_body_limit(server_.options.body_limit);
    beast::error_code ignored;
    auto remote = stream_.socket().remote_endpoint(ignored);
    if (!ignored) request_->set_client(remote.address().to_string() + ":" + std::to_string(remote.port()));
    if (auto answer = server_.application.screen(*request_)) {
      // A refused request's body is never read: the connection ends with the
      // answer instead.
      if (!parser_->is_done()) keep_alive_ = false;
      send(std::move(*answer));
      return;
    }
    if (!parser_->is_done()) {
      if (auto allowance = server_.application.body_allowance(*request_)) {
        body_limit_ = server_.options.body_limit + *allowance;
        spool_ = std::make_shared<SpooledBody>();
        read_body();
        return;
      }
    }
    handle();
  }

  void read_body() {
    if (expect_continue_) {
      expect_continue_ = false;
      out_ = "HTTP/1.1 100 Continue\r\n\r\n";
      write(out_, [this] { read_body(); });
      return;
    }
    read_body_piece([this] {
      std::size_t count = CHUNK - parser_->get().body().size;
      if (spool_->size() + count > body_limit_) {
        // The rest is dropped as the body of an unread request is (or the
        // connection ends when it is long).
        spool_.reset();
        send(server_.application.server_answer(CONTENT_TOO_LARGE, target_));
        return;
      }
      try {
        spool_->append(chunk_.data(), count);
      } catch (const std::exception&) {
        reject(INTERNAL_ERROR);
        return;
      }
      if (!parser_->is_done()) {
        read_body();
        return;
      }
      spool_->rewind();
      request_->set_body_source(std::move(spool_));
      handle();
    });
  }

  // Reads the next piece of the body into chunk_, then calls `then`. The wait
  // has its own timer rather than the stream's, which would close the socket
  // and leave no way to send the 408.
  template <class Then>
  void read_body_piece(Then then) {
    auto& body = parser_->get().body();
    body.data = chunk_.data();
    body.size = chunk_.size();
    body.more = true;
    stream_.expires_never();
    std::uint64_t generation = ++read_generation_;
    read_timer_.expires_after(server_.options.read_timeout);
    read_timer_.async_wait([weak = weak_from_this(), generation](beast::error_code error) {
      auto self = weak.lock();
      if (error || !self || self->read_generation_ != generation) return;
      self->read_timed_out_ = true;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
    http::async_read_some(
        stream_, buffer_, *parser_,
        [self = shared_from_this(), then = std::move(then)](beast::error_code error, std::size_t) {
          ++self->read_generation_;
          self->read_timer_.cancel();
          if (error == http::error::need_buffer) error = {};
          if (self->draining_ && (error || self->read_timed_out_)) {
            // Its answer is already gone: nothing more to say.
            self->finish_connection();
          } else if (self->read_timed_out_) {
            self->read_timed_out_ = false;
            self->reject(REQUEST_TIMEOUT);
          } else if (!error) {
            then();
          } else if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
                     error != http::error::end_of_stream && error != http::error::partial_message) {
            self->reject(BAD_REQUEST);
          } else {
            self->finish_connection();
          }
        });
  }

  // Runs the application on a worker; its answer comes back to the loop.
  void handle() {
    asio::post(*server_.workers, [self = shared_from_this(), request = request_] {
      Response response = self->server_.application.respond(*request);
      auto executor = self->stream_.get_executor();
      asio::post(executor, [self = std::move(self), response = std::move(response)]() mutable {
        self->send(std::move(response));
      });
    });
  }

  void send(Response response) {
    response_ = std::move(response);
    keep_ = keep_alive_ && !server_.stopping;
    // A body that the client has not sent yet (it waits for a 100 that never
    // came) cannot be dropped: the connection ends with the answer.
    if (expect_continue_) keep_ = false;
    int status = response_.status;
    out_ = "HTTP/1.1 " + std::to_string(status) + " " +
           std::string(http::obsolete_reason(static_cast<http::status>(status))) + "\r\n";
    for (const auto& [name, value] : response_.headers.entries()) {
      if (beast::iequals(name, "content-length") || beast::iequals(name, "transfer-encoding") ||
          beast::iequals(name, "connection")) {
        continue;
      }
      out_ += name + ": " + value + "\r\n";
    }
    bool no_body = has_no_body(status);
    bool streamed = std::holds_alternative<ChunkSource>(response_.body) && !no_body;
    chunked_ = streamed && !http10_;
    if (streamed && http10_) keep_ = false;
    if (!no_body) {
      if (auto length = response_.content_length()) {
        out_ += "content-length: " + std::to_string(*length) + "\r\n";
      } else if (chunked_ && !head_) {
        out_ += "transfer-encoding: chunked\r\n";
      }
    }
    if (!keep_) out_ += "connection: close\r\n";
    out_ += "\r\n";
    if (head_ || no_body) {
      write(out_, [this] { end_answer(); });
    } else if (auto* text = std::get_if<std::string>(&response_.body)) {
      if (text->size() <= CHUNK) {
        out_ += *text;
        write(out_, [this] { end_answer(); });
      } else {
        write(out_, [this] { write(std::get<std::string>(response_.body), [this] { end_answer(); }); });
      }
    } else if (auto* file = std::get_if<FileBody>(&response_.body)) {
      file_ = std::make_unique<std::ifstream>(file->path, std::ios::binary);
      file_->seekg(static_cast<std::streamoff>(file->offset));
      file_left_ = file->length;
      write(out_, [this] { send_file_piece(); });
    } else {
      source_ = std::make_shared<ChunkSource>(std::move(std::get<ChunkSource>(response_.body)));
      write(out_, [this] { next_piece(); });
    }
  }

  // The file is read on the loop: a local disk answers a piece of 64 KiB in
  // far less time than a client takes it.
  void send_file_piece() {
    if (file_left_ == 0) {
      file_.reset();
      end_answer();
      return;
    }
    auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(file_left_, CHUNK));
    out_.resize(static_cast<std::size_t>(want));
    if (*file_) file_->read(out_.data(), want);
    auto got = file_->gcount();
    if (!*file_ && got <= 0) {
      // The file vanished or shrank after the status line went out.
      finish_connection();
      return;
    }
    out_.resize(static_cast<std::size_t>(got));
    file_left_ -= static_cast<std::uintmax_t>(got);
    write(out_, [this] { send_file_piece(); });
  }

  void next_piece() {
    asio::post(*server_.workers, [self = shared_from_this(), source = source_] {
      std::optional<std::string> piece;
      bool failed = false;
      try {
        piece = (*source)();
      } catch (...) {
        failed = true;
      }
      auto executor = self->stream_.get_executor();
      asio::post(executor, [self = std::move(self), piece = std::move(piece), failed]() mutable {
        self->on_piece(std::move(piece), failed);
      });
    });
  }

  void on_piece(std::optional<std::string> piece, bool failed) {
    if (failed) {
      // The status line is gone: cutting the connection is the only signal.
      finish_connection();
      return;
    }
    if (!piece) {
      source_.reset();
      if (chunked_) {
        out_ = "0\r\n\r\n";
        write(out_, [this] { end_answer(); });
      } else {
        end_answer();
      }
      return;
    }
    if (piece->empty()) {
      next_piece();
      return;
    }
    if (chunked_) {
      char size[32];
      int length = std::snprintf(size, sizeof size, "%zx\r\n", piece->size());
      out_.assign(size, static_cast<std::size_t>(length));
      out_ += *piece;
      out_ += "\r\n";
    } else {
      out_ = std::move(*piece);
    }
    write(out_, [this] { next_piece(); });
  }

  template <class Then>
  void write(std::string_view data, Then then) {
    stream_.expires_after(server_.options.write_timeout);
    asio::async_write(stream_, asio::buffer(data.data(), data.size()),
                      [self = shared_from_this(), then = std::move(then)](beast::error_code error, std::size_t) {
                        if (error) {
                          self->finish_connection();
                        } else {
                          then();
                        }
                      });
  }

  void end_answer() {
    response_ = Response();
    drained_ = 0;
    if (keep_ && !parser_->is_done()) {
      draining_ = true;
      drain();
      return;
    }
    end_request();
    if (keep_ && !server_.stopping) {
      read_header();
    } else if (!parser_->is_done()) {
      linger();
    } else {
      finish_connection();
    }
  }

  // Closing a socket with unread bytes makes the system send a reset, which
  // may destroy the answer before the client reads it: the sending side is
  // shut first, and what the client still sends is dropped for a short while.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(LINGER_TIME);
    drop_input();
  }

  void drop_input() {
    stream_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](beast::error_code error, std::size_t count) {
                              self->drained_ += count;
                              if (error || self->drained_ > DRAIN_LIMIT) {
                                self->finish_connection();
                              } else {
                                self->drop_input();
                              }
                            });
  }

  // Reads and drops the rest of a body that no route reads, to keep the
  // connection; a long one ends it instead.
  void drain() {
    read_body_piece([this] {
      drained_ += CHUNK - parser_->get().body().size;
      if (drained_ > DRAIN_LIMIT) {
        finish_connection();
      } else if (!parser_->is_done()) {
        drain();
      } else {
        draining_ = false;
        end_request();
        if (server_.stopping) {
          finish_connection();
        } else {
          read_header();
        }
      }
    });
  }

  void reject(const OwnAnswer& answer) {
    keep_alive_ = false;
    send(server_.application.server_answer(answer, target_));
  }

  void end_request() {
    if (busy_) {
      busy_ = false;
      --server_.active;
    }
    request_.reset();
    source_.reset();
    file_.reset();
  }

  void finish_connection() {
    end_request();
    close();
    server_.connections.erase(shared_from_this());
  }

  Server::Impl& server_;
  beast::tcp_stream stream_;
  asio::steady_timer read_timer_;
  std::uint64_t read_generation_ = 0;
  bool read_timed_out_ = false;
  bool draining_ = false;
  beast::flat_buffer buffer_;
  std::string chunk_;  // where the pieces of a body land
  std::string out_;    // what is being written
  std::optional<http::request_parser<http::buffer_body>> parser_;
  std::string target_;
  std::shared_ptr<Request> request_;
  std::shared_ptr<SpooledBody> spool_;
  std::uintmax_t body_limit_ = 0;
  Response response_;
  std::shared_ptr<ChunkSource> source_;
  std::unique_ptr<std::ifstream> file_;
  std::uintmax_t file_left_ = 0;
  std::size_t drained_ = 0;
  std::chrono::steady_clock::time_point idle_since_;
  bool first_ = true;
  bool busy_ = false;
  bool keep_alive_ = true;
  bool keep_ = false;
  bool head_ = false;
  bool chunked_ = false;
  bool expect_continue_ = false;
  bool http10_ = false;  // no chunked encoding: a streamed body ends with the connection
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
