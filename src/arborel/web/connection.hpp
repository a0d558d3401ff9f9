// One client connection of the HTTP server. Beast's parser reads its
// requests and Beast's serializer writes its answers, every read and write
// an asynchronous operation of the event-loop thread: a slow or silent
// client costs a timer and a buffer, never a worker. A request's body is read
// whole by the loop (see spooled_body.hpp) before its handler is posted to
// the workers, and only when a route of the request would read it; the
// answer comes back to the loop, which writes it; the pieces of a streamed
// answer are made on a worker one at a time, between two writes.
//
// Private to the server: only server.cpp and connection.cpp include it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>

#include "arborel/web/http_error.hpp"
#include "arborel/web/response.hpp"
#include "arborel/web/server.hpp"

namespace arborel::web {

class Application;
class Connection;
class Request;
class SpooledBody;

// What the connections of one server share with it. Event-loop thread only,
// but for `stopping` and `workers`, which the workers use too.
struct ConnectionHub {
  ConnectionHub(Application& application, const ServerOptions& options) : application(application), options(options) {}

  Application& application;
  const ServerOptions& options;
  std::unique_ptr<boost::asio::thread_pool> workers;
  // Every open connection; one removes itself when it ends.
  std::set<std::shared_ptr<Connection>> connections;
  // Connections between a request's header and the end of its answer.
  std::size_t active = 0;
  std::atomic<bool> stopping{false};
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ConnectionHub& hub, boost::asio::ip::tcp::socket socket);

  // Starts reading the first request.
  void start() { read_header(); }
  // Closes the socket now: pending reads and writes fail.
  void close();

  // True from a request's header to the end of its answer.
  bool busy() const { return busy_; }
  // When the connection began to wait for its next request.
  std::chrono::steady_clock::time_point idle_since() const { return idle_since_; }

 private:
  using Message = boost::beast::http::response<boost::beast::http::buffer_body>;

  // Reading a request.
  void read_header();
  void on_header(boost::beast::error_code error);
  void read_body();
  template <class Then>
  void read_body_piece(Then then);
  void handle();

  // Writing its answer.
  void send(Response response);
  void start_message();
  void send_file_piece();
  void next_piece();
  void on_piece(std::optional<std::string> piece, bool failed);
  template <class Then>
  void write_header(Then then);
  template <class Then>
  void write(const void* data, std::size_t size, bool more, Then then);
  void end_answer();

  // Ending.
  void linger();
  void drop_input();
  void drain();
  void reject(const OwnAnswer& answer);
  void end_request();
  void finish_connection();

  ConnectionHub& hub_;
  boost::beast::tcp_stream stream_;
  boost::asio::steady_timer read_timer_;
  std::uint64_t read_generation_ = 0;
  bool read_timed_out_ = false;
  bool draining_ = false;
  boost::beast::flat_buffer buffer_;
  std::string chunk_;  // where the pieces of a body land, and of a file leave
  std::optional<boost::beast::http::request_parser<boost::beast::http::buffer_body>> parser_;
  std::string target_;
  std::shared_ptr<Request> request_;
  std::shared_ptr<SpooledBody> spool_;
  std::uintmax_t body_limit_ = 0;
  Response response_;
  // The answer's header as Beast writes it; the body goes through its
  // buffer, one piece at a time.
  Message message_;
  std::optional<boost::beast::http::response_serializer<boost::beast::http::buffer_body>> serializer_;
  boost::beast::http::response<boost::beast::http::empty_body> continue_;
  std::string piece_;  // the piece of a streamed answer being written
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
  bool expect_continue_ = false;
  bool http10_ = false;  // no chunked encoding: a streamed body ends with the connection
};

}  // namespace arborel::web
