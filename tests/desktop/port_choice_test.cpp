#include "arborel/desktop/port_choice.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace arborel::desktop {
namespace {

// A socket of the test on 127.0.0.1, closed at the end.
class TestSocket {
 public:
  TestSocket() : descriptor_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  ~TestSocket() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;

  // Binds with address reuse, so that connections of earlier tests still in
  // TIME_WAIT do not refuse it; only a socket bound or listening there does.
  bool bind_to(int port, bool reuse = true) {
    int enabled = 1;
    if (reuse) setsockopt(descriptor_, SOL_SOCKET, SO_REUSEADDR, &enabled, sizeof enabled);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  int port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  int descriptor() const { return descriptor_; }
  void close() {
    ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};

int open_descriptor_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(ChoosePort, PreferredPortHeldByAListenerGivesAnotherPortAndTheMessage) {
  TestSocket holder;
  ASSERT_TRUE(holder.bind_to(0));
  ASSERT_EQ(::listen(holder.descriptor(), 1), 0);
  int held = holder.port();
  testing::internal::CaptureStderr();
  int chosen = choose_port(held);
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_NE(chosen, held);
  EXPECT_GT(chosen, 0);
  EXPECT_EQ(written, "Port " + std::to_string(held) + " occupé, utilisation du port " + std::to_string(chosen) +
                         " (préférences de la fenêtre non retrouvées).\n");
}

TEST(ChoosePort, FreePreferredPortIsKeptSilently) {
  int port = system_assigned_port();
  testing::internal::CaptureStderr();
  int chosen = choose_port(port);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(chosen, port);
}

TEST(ChoosePort, DesktopPortRule) {
  TestSocket holder;
  if (!holder.bind_to(DESKTOP_PORT)) {
    // Someone else holds 8021 here: the fallback still has to happen.
    testing::internal::CaptureStderr();
    EXPECT_NE(choose_port(), DESKTOP_PORT);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Port 8021 occupé, utilisation du port "), std::string::npos);
    return;
  }
  ASSERT_EQ(::listen(holder.descriptor(), 1), 0);
  testing::internal::CaptureStderr();
  int chosen = choose_port();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Port 8021 occupé, utilisation du port " + std::to_string(chosen) +
                                                        " (préférences de la fenêtre non retrouvées).\n");
  holder.close();
}

TEST(IsPortFree, SocketBoundWithoutListeningMakesThePortTaken) {
  TestSocket holder;
  ASSERT_TRUE(holder.bind_to(0, false));
  EXPECT_FALSE(is_port_free(holder.port()));
  int port = holder.port();
  holder.close();
  EXPECT_TRUE(is_port_free(port));
}

// The connections of an earlier run wait out TIME_WAIT on the server's port
// for about a minute; the port must still count as free, or every restart
// would lose the window's stored preferences.
TEST(IsPortFree, PortWithOnlyTimeWaitConnectionsIsFree) {
  TestSocket listener;
  ASSERT_TRUE(listener.bind_to(0));
  ASSERT_EQ(::listen(listener.descriptor(), 1), 0);
  int port = listener.port();
  TestSocket client;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client.descriptor(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int accepted = ::accept(listener.descriptor(), nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  // The server's side closes first, so its end of the connection (on `port`)
  // goes to TIME_WAIT.
  ::close(accepted);
  char byte;
  EXPECT_EQ(::read(client.descriptor(), &byte, 1), 0);
  client.close();
  listener.close();
  EXPECT_TRUE(is_port_free(port));
}

TEST(IsPortFree, LeavesNoSocketOpen) {
  TestSocket holder;
  ASSERT_TRUE(holder.bind_to(0, false));
  int before = open_descriptor_count();
  EXPECT_FALSE(is_port_free(holder.port()));
  EXPECT_EQ(open_descriptor_count(), before);
  EXPECT_TRUE(is_port_free(system_assigned_port()));
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(IsPortFree, PortRefusedForLackOfRightsCountsAsTaken) {
  if (geteuid() == 0) GTEST_SKIP() << "root may bind every port";
  std::ifstream start("/proc/sys/net/ipv4/ip_unprivileged_port_start");
  int first_unprivileged = 1024;
  start >> first_unprivileged;
  if (first_unprivileged <= 1) GTEST_SKIP() << "every port is open to everyone here";
  EXPECT_FALSE(is_port_free(1));
}

}  // namespace
}  // namespace arborel::desktop
