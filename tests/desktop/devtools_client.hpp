// A small client of the web engine's remote debugging protocol, for the window
// test only: a WebSocket to evaluate script in one page, bounded in time.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace arborel::testing_support {

namespace beast = boost::beast;
namespace asio = boost::asio;

// Evaluates `expression` (awaiting a promise) in the page whose debugger
// WebSocket is `socket_url` ("ws://127.0.0.1:port/devtools/page/ID"); returns
// the result's value, or throws std::runtime_error.
inline boost::json::value evaluate_in_page(const std::string& socket_url, const std::string& expression,
                                           std::chrono::milliseconds limit) {
  const std::string prefix = "ws://";
  auto host_end = socket_url.find('/', prefix.size());
  std::string host_port = socket_url.substr(prefix.size(), host_end - prefix.size());
  std::string target = socket_url.substr(host_end);
  auto colon = host_port.rfind(':');
  auto port = static_cast<unsigned short>(std::stoi(host_port.substr(colon + 1)));

  asio::io_context context;
  beast::websocket::stream<beast::tcp_stream> socket(context);
  beast::flat_buffer buffer;
  boost::json::object command{
      {"id", 1},
      {"method", "Runtime.evaluate"},
      {"params", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}}};
  // Kept in a named local because asio::buffer refers to the text without copying it, and the
  // write runs later, inside run_for.
  std::string command_text = boost::json::serialize(command);
  std::optional<boost::json::value> answer;
  // Reported when the time runs out before a handler has noted an error of its own.
  std::string failure = "pas de réponse";

  // A std::function, so that the handler can start the next read by calling it again.
  std::function<void()> read_answer = [&] {
    socket.async_read(buffer, [&](beast::error_code error, std::size_t) {
      if (error) {
        failure = error.message();
        return;
      }
      auto message = boost::json::parse(beast::buffers_to_string(buffer.data()));
      // Without this the next message would be appended to this one and the parse would fail.
      buffer.consume(buffer.size());
      if (message.as_object().contains("id") && message.at("id").to_number<int>() == 1) {
        answer = message;
        return;
      }
      read_answer();  // an event, not our answer
    });
  };
  beast::get_lowest_layer(socket).expires_after(limit);
  // The connection goes to the loopback address; from the URL's host part, only the port is used
  // here.
  beast::get_lowest_layer(socket).async_connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code error) {
        if (error) {
          failure = error.message();
          return;
        }
        // The stream's timer covers the connection alone; from here on run_for bounds the whole
        // exchange.
        beast::get_lowest_layer(socket).expires_never();
        socket.async_handshake(host_port, target, [&](beast::error_code error) {
          if (error) {
            failure = error.message();
            return;
          }
          socket.async_write(asio::buffer(command_text), [&](beast::error_code error, std::size_t) {
            if (error) {
              failure = error.message();
              return;
            }
            read_answer();
          });
        });
      });
  // Returns when no handler is left to run or when the limit passes; the handlers use this
  // function's locals, so they run nowhere else.
  context.run_for(limit);
  if (!answer) throw std::runtime_error("évaluation sans réponse : " + failure);
  const auto& result = answer->at("result").as_object();
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error("exception dans la page : " + boost::json::serialize(result.at("exceptionDetails")));
  }
  const auto& inner = result.at("result").as_object();
  // A script that yields undefined has no "value" member, and gives null here.
  return inner.contains("value") ? inner.at("value") : boost::json::value(nullptr);
}

}  // namespace arborel::testing_support
