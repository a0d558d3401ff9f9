// Connections that a test opens to a server on 127.0.0.1, sends something on
// (or nothing), and leaves as they are: the idle, slow or never-reading
// clients of the load tests. Closed when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace arborel::test {

class HeldConnections {
 public:
  explicit HeldConnections(unsigned short port) : port_(port) {}

  // Opens one connection and sends `bytes`. `small_window`: a receive window
  // of a few KiB, so that answers left unread fill it soon.
  void open(const std::string& bytes, bool small_window = false) {
    auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io_);
    socket->open(boost::asio::ip::tcp::v4());
    if (small_window) socket->set_option(boost::asio::socket_base::receive_buffer_size(4096));
    socket->connect({boost::asio::ip::make_address("127.0.0.1"), port_});
    if (!bytes.empty()) boost::asio::write(*socket, boost::asio::buffer(bytes));
    sockets_.push_back(std::move(socket));
  }

  // Sends one more byte on every connection (a body trickled in).
  void trickle() {
    for (auto& socket : sockets_) {
      boost::system::error_code ignored;
      boost::asio::write(*socket, boost::asio::buffer(" ", 1), ignored);
    }
  }

 private:
  unsigned short port_;
  boost::asio::io_context io_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> sockets_;
};

}  // namespace arborel::test
