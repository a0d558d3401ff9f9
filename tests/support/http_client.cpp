/*
 * Writes HTTP/1.1 requests as text on one blocking TCP socket, parses the answers with Boost.Beast
 * and unpacks gzip bodies with zlib. A full request goes through send_raw and read_answer, which a
 * test can also call itself to send odd bytes or to read late. Socket and receive buffer belong
 * together: bytes read past one answer wait in the buffer for the next, and a new connection
 * empties it.
 */
#include "support/http_client.hpp"

#include <poll.h>

#include <optional>
#include <stdexcept>

#include <zlib.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/parse.hpp>

namespace arborel::test {

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {
bool same_name(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(left[i])) != std::tolower(static_cast<unsigned char>(right[i]))) {
      return false;
    }
  }
  return true;
}
}  // namespace

std::string HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return "";
}

bool HttpAnswer::has_header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return true;
  }
  return false;
}

std::string HttpAnswer::text() const { return header("content-encoding") == "gzip" ? gunzip(body) : body; }

boost::json::value HttpAnswer::json() const { return boost::json::parse(text()); }

struct HttpClient::Impl {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  // Bytes received but not yet parsed; they may be the start of the next answer.
  boost::beast::flat_buffer buffer;
  unsigned short port;
  std::string host;
  std::optional<std::chrono::milliseconds> read_timeout;

  // Waits until the socket has bytes (or is closed) within the read timeout.
  void wait_readable() {
    // Bytes already in the buffer would not wake poll, so there is no wait while some are left for
    // the parser.
    if (!read_timeout || buffer.size() > 0) return;
    pollfd entry{socket.native_handle(), POLLIN, 0};
    // The limit counts from each wait, not from the start of the answer, so a long answer that
    // keeps arriving does not run into it.
    if (::poll(&entry, 1, static_cast<int>(read_timeout->count())) == 0) {
      throw std::runtime_error("no answer within the time limit");
    }
  }

  void connect() {
    boost::system::error_code ignored;
    socket.close(ignored);
    socket = asio::ip::tcp::socket(io);
    // Left-over bytes of the old connection would otherwise be parsed as the start of the next
    // answer.
    buffer.clear();
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address(host), port));
  }
};

HttpClient::HttpClient(unsigned short port, std::string host) : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  impl_->host = std::move(host);
  impl_->connect();
}

HttpClient::~HttpClient() = default;

void HttpClient::reconnect() { impl_->connect(); }

void HttpClient::set_read_timeout(std::chrono::milliseconds limit) { impl_->read_timeout = limit; }

void HttpClient::send_raw(std::string_view bytes) {
  asio::write(impl_->socket, asio::buffer(bytes.data(), bytes.size()));
}

HttpAnswer HttpClient::read_answer(bool head) {
  http::response_parser<http::string_body> parser;
  // Beast refuses large response bodies by default; a whole family graph may exceed that limit.
  parser.body_limit(boost::none);
  // An answer to HEAD may announce a length and yet carry no body; without this the parser would
  // wait for bytes that do not come.
  parser.skip(head);
  while (!parser.is_done()) {
    impl_->wait_readable();
    // Reads piece by piece, so that the time limit is applied again before each piece.
    http::read_some(impl_->socket, impl_->buffer, parser);
  }
  HttpAnswer answer;
  const auto& message = parser.get();
  answer.status = static_cast<int>(message.result_int());
  for (const auto& field : message) answer.headers.emplace_back(field.name_string(), field.value());
  answer.body = message.body();
  return answer;
}

// Tries to read one byte and answers true when the read fails with nothing received. It blocks
// while the connection stays open and silent, whatever the read timeout, and a byte that does
// arrive is consumed.
bool HttpClient::closed_by_server() {
  boost::system::error_code error;
  char byte;
  impl_->socket.non_blocking(false);
  std::size_t count = impl_->socket.read_some(asio::buffer(&byte, 1), error);
  return count == 0 && error;
}

HttpAnswer HttpClient::request(std::string_view method, std::string_view target,
                               std::vector<std::pair<std::string, std::string>> headers, std::string_view body) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  bool has_host = false;
  bool has_length = false;
  for (const auto& [name, value] : headers) {
    if (same_name(name, "host")) has_host = true;
    // Either header already says how the body ends, so no length is added; a test can thus
    // announce a length that differs from the body.
    if (same_name(name, "content-length") || same_name(name, "transfer-encoding")) has_length = true;
  }
  if (!has_host) text += "host: 127.0.0.1:" + std::to_string(impl_->port) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  // POST, PUT and PATCH announce "content-length: 0" even when the body is empty, while a GET
  // without a body announces nothing.
  if (!has_length && (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")) {
    text += "content-length: " + std::to_string(body.size()) + "\r\n";
  }
  text += "\r\n";
  text += body;
  send_raw(text);
  return read_answer(method == "HEAD");
}

HttpAnswer HttpClient::get(std::string_view target, std::vector<std::pair<std::string, std::string>> headers) {
  return request("GET", target, std::move(headers));
}

HttpAnswer HttpClient::post_json(std::string_view target, std::string_view json,
                                 std::vector<std::pair<std::string, std::string>> headers) {
  headers.emplace_back("content-type", "application/json");
  return request("POST", target, std::move(headers), json);
}

std::pair<std::string, std::string> multipart_body(const std::vector<FormPart>& parts) {
  // The boundary is fixed, so no part's content may contain it; nothing here checks that.
  const std::string boundary = "----arborel-test-boundary-7d1f";
  std::string body;
  for (const auto& part : parts) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.file_name.empty()) body += "; filename=\"" + part.file_name + "\"";
    body += "\r\n";
    if (!part.content_type.empty()) body += "Content-Type: " + part.content_type + "\r\n";
    // The empty line ends the part's headers. The line break after the content belongs to the next
    // boundary, not to the content.
    body += "\r\n" + part.content + "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, body};
}

std::string gunzip(std::string_view data) {
  z_stream stream{};
  // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and trailer instead
  // of its own format.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[65536];
  int result;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    // Data cut short also ends here: once the input is used up, inflate can make no progress and
    // returns Z_BUF_ERROR, so the loop cannot spin.
    if (result != Z_OK && result != Z_STREAM_END) {
      inflateEnd(&stream);
      throw std::runtime_error("not gzip data");
    }
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (result != Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

}  // namespace arborel::test
