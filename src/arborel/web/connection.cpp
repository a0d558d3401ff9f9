#include "arborel/web/connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "arborel/web/spooled_body.hpp"
#include "arborel/web/web_application.hpp"

namespace arborel::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t CHUNK = std::size_t{64} * 1024;
// Body left unread by the application is read and dropped up to this much to
// keep the connection; beyond, the connection is closed instead.
constexpr std::size_t DRAIN_LIMIT = std::size_t{1024} * 1024;
// Longest wait for a client to take the answer to a request whose body was
// left unread before the connection closes.
constexpr auto LINGER_TIME = std::chrono::seconds(2);

bool has_no_body(int status) { return status == 204 || status == 304 || (status >= 100 && status < 200); }

// A malformed request, as opposed to a client that went away.
bool is_parse_error(const beast::error_code& error) {
  return error.category() == http::make_error_code(http::error::end_of_stream).category() &&
         error != http::error::end_of_stream && error != http::error::partial_message;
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

Connection::Connection(ConnectionHub& hub, tcp::socket socket)
    : hub_(hub),
      stream_(std::move(socket)),
      read_timer_(stream_.get_executor()),
      chunk_(CHUNK, '\0'),
      continue_(http::status::continue_, 11) {}

void Connection::close() {
  beast::error_code ignored;
  read_timer_.cancel();
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
}

void Connection::read_header() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(hub_.options.header_limit));
  parser_->body_limit(boost::none);
  idle_since_ = std::chrono::steady_clock::now();
  stream_.expires_after(first_ ? hub_.options.read_timeout : hub_.options.keep_alive_timeout);
  first_ = false;
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_header(error); });
}

void Connection::on_header(beast::error_code error) {
  target_.clear();
  head_ = false;
  if (error) {
    if (error == http::error::header_limit) {
      // Its request line, when whole, is parsed already: the answer speaks
      // the language of its target.
      target_ = std::string(parser_->get().target());
      reject(HEADERS_TOO_LARGE);
    } else if (is_parse_error(error)) {
      reject(BAD_REQUEST);
    } else {
      finish_connection();
    }
    return;
  }
  if (hub_.stopping) {
    finish_connection();
    return;
  }
  busy_ = true;
  ++hub_.active;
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
  request_->set_body_limit(hub_.options.body_limit);
  beast::error_code ignored;
  auto remote = stream_.socket().remote_endpoint(ignored);
  if (!ignored) request_->set_client(remote.address().to_string() + ":" + std::to_string(remote.port()));
  if (auto answer = hub_.application.screen(*request_)) {
    // A refused request's body is never read: the connection ends with the
    // answer instead.
    if (!parser_->is_done()) keep_alive_ = false;
    send(std::move(*answer));
    return;
  }
  if (!parser_->is_done()) {
    if (auto allowance = hub_.application.body_allowance(*request_)) {
      body_limit_ = hub_.options.body_limit + *allowance;
      spool_ = std::make_shared<SpooledBody>();
      read_body();
      return;
    }
  }
  handle();
}

void Connection::read_body() {
  if (expect_continue_) {
    expect_continue_ = false;
    stream_.expires_after(hub_.options.write_timeout);
    http::async_write(stream_, continue_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) {
        self->finish_connection();
      } else {
        self->read_body();
      }
    });
    return;
  }
  read_body_piece([this] {
    std::size_t count = CHUNK - parser_->get().body().size;
    if (spool_->size() + count > body_limit_) {
      // The rest is dropped as the body of an unread request is (or the
      // connection ends when it is long).
      spool_.reset();
      send(hub_.application.server_answer(CONTENT_TOO_LARGE, target_));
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
void Connection::read_body_piece(Then then) {
  // The reads take what the buffer has room for, 512 bytes at first: without
  // the room of a whole chunk, a large upload costs a read and a timer per
  // 512 bytes.
  buffer_.reserve(CHUNK);
  auto& body = parser_->get().body();
  body.data = chunk_.data();
  body.size = chunk_.size();
  body.more = true;
  stream_.expires_never();
  std::uint64_t generation = ++read_generation_;
  read_timer_.expires_after(hub_.options.read_timeout);
  read_timer_.async_wait([weak = weak_from_this(), generation](beast::error_code error) {
    auto self = weak.lock();
    if (error || !self || self->read_generation_ != generation) return;
    self->read_timed_out_ = true;
    beast::error_code ignored;
    self->stream_.socket().cancel(ignored);
  });
  http::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this(), then = std::move(then)](beast::error_code error, std::size_t) {
                          ++self->read_generation_;
                          self->read_timer_.cancel();
                          if (error == http::error::need_buffer) error = {};
                          // A draining connection's answer is already gone:
                          // nothing more to say after an error or a timeout.
                          const bool answered = self->draining_ && (error || self->read_timed_out_);
                          if (!answered && self->read_timed_out_) {
                            self->read_timed_out_ = false;
                            self->reject(REQUEST_TIMEOUT);
                          } else if (!answered && !error) {
                            then();
                          } else if (!answered && is_parse_error(error)) {
                            self->reject(BAD_REQUEST);
                          } else {
                            self->finish_connection();
                          }
                        });
}

// Runs the application on a worker; its answer comes back to the loop.
void Connection::handle() {
  asio::post(*hub_.workers, [self = shared_from_this(), request = request_]() mutable {
    Response response = self->hub_.application.respond(*request);
    auto executor = self->stream_.get_executor();
    asio::post(executor,
               [self = std::move(self), response = std::move(response)]() mutable { self->send(std::move(response)); });
  });
}

void Connection::send(Response response) {
  response_ = std::move(response);
  keep_ = keep_alive_ && !hub_.stopping;
  // A body that the client has not sent yet (it waits for a 100 that never
  // came) cannot be dropped: the connection ends with the answer.
  if (expect_continue_) keep_ = false;
  start_message();
  const bool no_body = has_no_body(response_.status);
  if (head_ || no_body) {
    write(nullptr, 0, false, [this] { end_answer(); });
  } else if (const auto* text = std::get_if<std::string>(&response_.body)) {
    write(text->data(), text->size(), false, [this] { end_answer(); });
  } else if (const auto* file = std::get_if<FileBody>(&response_.body)) {
    file_ = std::make_unique<std::ifstream>(file->path, std::ios::binary);
    file_->seekg(static_cast<std::streamoff>(file->offset));
    file_left_ = file->length;
    write_header([this] { send_file_piece(); });
  } else {
    source_ = std::make_shared<ChunkSource>(std::move(std::get<ChunkSource>(response_.body)));
    write_header([this] { next_piece(); });
  }
}

// The status line and headers of response_, for Beast to write: the
// application's headers but those of the framing, which follow the body's
// kind and the connection's fate.
void Connection::start_message() {
  const int status = response_.status;
  message_ = Message();
  message_.version(11);
  message_.result(static_cast<unsigned>(status));
  for (const auto& [name, value] : response_.headers.entries()) {
    if (beast::iequals(name, "content-length") || beast::iequals(name, "transfer-encoding") ||
        beast::iequals(name, "connection")) {
      continue;
    }
    message_.insert(name, value);
  }
  const bool streamed = std::holds_alternative<ChunkSource>(response_.body) && !has_no_body(status);
  if (streamed && http10_) keep_ = false;
  if (!has_no_body(status)) {
    if (auto length = response_.content_length()) {
      message_.content_length(*length);
    } else if (streamed && !http10_ && !head_) {
      message_.chunked(true);
    }
  }
  message_.keep_alive(keep_);
  serializer_.emplace(message_);
}

// The file is read on the loop: a local disk answers a piece of 64 KiB in
// far less time than a client takes it.
void Connection::send_file_piece() {
  if (file_left_ == 0) {
    file_.reset();
    write(nullptr, 0, false, [this] { end_answer(); });
    return;
  }
  auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(file_left_, CHUNK));
  if (*file_) file_->read(chunk_.data(), want);
  auto got = file_->gcount();
  if (!*file_ && got <= 0) {
    // The file vanished or shrank after the status line went out.
    finish_connection();
    return;
  }
  file_left_ -= static_cast<std::uintmax_t>(got);
  write(chunk_.data(), static_cast<std::size_t>(got), true, [this] { send_file_piece(); });
}

void Connection::next_piece() {
  asio::post(*hub_.workers, [self = shared_from_this(), source = source_]() mutable {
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

void Connection::on_piece(std::optional<std::string> piece, bool failed) {
  if (failed) {
    // The status line is gone: cutting the connection is the only signal.
    finish_connection();
    return;
  }
  if (!piece) {
    source_.reset();
    write(nullptr, 0, false, [this] { end_answer(); });
    return;
  }
  if (piece->empty()) {
    next_piece();
    return;
  }
  piece_ = std::move(*piece);
  write(piece_.data(), piece_.size(), true, [this] { next_piece(); });
}

// Has Beast write the header alone, then calls `then`: a file or a stream
// starts at once, before its first piece is ready.
template <class Then>
void Connection::write_header(Then then) {
  serializer_->split(true);
  stream_.expires_after(hub_.options.write_timeout);
  http::async_write_header(stream_, *serializer_,
                           [self = shared_from_this(), then = std::move(then)](beast::error_code error, std::size_t) {
                             if (error) {
                               self->finish_connection();
                             } else {
                               then();
                             }
                           });
}

// Hands Beast the next piece of the body and calls `then` once it is
// written, with the header when it is not written yet; `more` says whether
// pieces follow (none: the body ends here). Beast frames the pieces as chunks
// when the answer is chunked, and ends a chunked body when `more` is false.
template <class Then>
void Connection::write(const void* data, std::size_t size, bool more, Then then) {
  auto& body = message_.body();
  body.data = const_cast<void*>(data);
  body.size = size;
  body.more = more;
  stream_.expires_after(hub_.options.write_timeout);
  http::async_write(stream_, *serializer_,
                    [self = shared_from_this(), then = std::move(then)](beast::error_code error, std::size_t) {
                      // The piece is written and Beast waits for the next.
                      if (error == http::error::need_buffer) error = {};
                      if (error) {
                        self->finish_connection();
                      } else {
                        then();
                      }
                    });
}

void Connection::end_answer() {
  serializer_.reset();
  response_ = Response();
  piece_.clear();
  drained_ = 0;
  if (keep_ && !parser_->is_done()) {
    draining_ = true;
    drain();
    return;
  }
  end_request();
  if (keep_ && !hub_.stopping) {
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
void Connection::linger() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(LINGER_TIME);
  drop_input();
}

void Connection::drop_input() {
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
void Connection::drain() {
  read_body_piece([this] {
    drained_ += CHUNK - parser_->get().body().size;
    if (drained_ > DRAIN_LIMIT) {
      finish_connection();
    } else if (!parser_->is_done()) {
      drain();
    } else {
      draining_ = false;
      end_request();
      if (hub_.stopping) {
        finish_connection();
      } else {
        read_header();
      }
    }
  });
}

void Connection::reject(const OwnAnswer& answer) {
  keep_alive_ = false;
  send(hub_.application.server_answer(answer, target_));
}

void Connection::end_request() {
  if (busy_) {
    busy_ = false;
    --hub_.active;
  }
  request_.reset();
  source_.reset();
  file_.reset();
}

void Connection::finish_connection() {
  end_request();
  close();
  hub_.connections.erase(shared_from_this());
}

}  // namespace arborel::web
