/*
 * Finds a port by binding short-lived sockets on the loopback address. choose_port tries the
 * preferred number first and turns to the system only when that bind fails, telling the user of
 * the change. The functions return a bare number: the probe socket is closed by its destructor and
 * holds no reservation.
 */
#include "arborel/desktop/port_choice.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "arborel/desktop/report.hpp"

namespace arborel::desktop {
namespace {

// An IPv4 TCP socket, closed when it goes out of scope.
class ProbeSocket {
 public:
  ProbeSocket() : descriptor_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // A constructor that throws leaves no object to destroy, so the destructor never closes a
    // negative descriptor.
    if (descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  }
  ~ProbeSocket() { ::close(descriptor_); }
  ProbeSocket(const ProbeSocket&) = delete;
  ProbeSocket& operator=(const ProbeSocket&) = delete;

  int descriptor() const { return descriptor_; }

  // 0 when bound, else the error number.
  int bind_local(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The address holds the port in network byte order: 8021 is 0x1F55, stored as the bytes 1F 55
    // on any machine.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, std::string(LOCAL_HOST).c_str(), &address.sin_addr);
    if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
    return errno;
  }

 private:
  int descriptor_;
};

}  // namespace

bool is_port_free(int port) {
  ProbeSocket probe;
  int enabled = 1;
  setsockopt(probe.descriptor(), SOL_SOCKET, SO_REUSEADDR, &enabled, sizeof enabled);
  return probe.bind_local(port) == 0;
}

int system_assigned_port() {
  ProbeSocket probe;
  if (int error = probe.bind_local(0)) throw std::system_error(error, std::generic_category(), "bind");
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // After a bind to port 0 the local variable still knows no number; the socket has to be asked
  // which one it was given.
  if (::getsockname(probe.descriptor(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::system_error(errno, std::generic_category(), "getsockname");
  }
  return ntohs(address.sin_port);
}

int choose_port(int preferred_port) {
  if (is_port_free(preferred_port)) return preferred_port;
  int port = system_assigned_port();
  report("Port " + std::to_string(preferred_port) + " occupé, utilisation du port " + std::to_string(port) +
         " (préférences de la fenêtre non retrouvées).");
  return port;
}

int choose_port() { return choose_port(DESKTOP_PORT); }

}  // namespace arborel::desktop
