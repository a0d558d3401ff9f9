// How long the owner of the application waits for an answer while other
// programs of the machine hold many connections open: idle ones, bodies
// trickled in by clients that are refused, and bodies trickled in by clients
// with the access cookie. A real server on 127.0.0.1 with an access token;
// the held connections stay open for the whole benchmark, and one byte is
// added to every trickled body between two measured requests.
//
//   build/arborel_bench --benchmark_filter=OwnerRequestWhileConnectionsHeld
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "arborel/application.hpp"
#include "arborel/web/server.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

const std::string TOKEN = "bench-Token_0123456789";

class Site {
 public:
  Site() : root_(fs::temp_directory_path() / ("arborel-held-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "program" / "arborel" / "static");
    std::ofstream(root_ / "program" / "arborel" / "static" / "index.html") << "<p>Arborel</p>";
    auto application = arborel::create_application(
        arborel::StorageSettings{root_ / "data"}, nullptr,
        arborel::security::SecuritySettings(arborel::security::loopback_host_names(), TOKEN), root_ / "program");
    server_ = std::make_unique<arborel::web::ServerThread>(application);
  }
  ~Site() {
    server_.reset();
    fs::remove_all(root_);
  }
  unsigned short port() const { return server_->port(); }

 private:
  fs::path root_;
  std::unique_ptr<arborel::web::ServerThread> server_;
};

void owner_request(asio::ip::tcp::socket& socket, const std::string& request) {
  asio::write(socket, asio::buffer(request));
  asio::streambuf answer;
  asio::read_until(socket, answer, "\r\n\r\n");
}

void OwnerRequestWhileConnectionsHeld(benchmark::State& state) {
  Site site;
  asio::io_context io;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), site.port());
  const std::string host = "127.0.0.1:" + std::to_string(site.port());
  const std::string cookie = "arborel-access-" + std::to_string(site.port()) + "=" + TOKEN;
  const std::string announced = "POST /api/profiles HTTP/1.1\r\nhost: " + host +
                                "\r\ncontent-type: application/json\r\ncontent-length: 100000000\r\n";
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> held;
  std::vector<asio::ip::tcp::socket*> trickling;
  const auto count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    auto socket = std::make_unique<asio::ip::tcp::socket>(io);
    socket->connect(endpoint);
    if (i % 3 == 1) asio::write(*socket, asio::buffer(announced + "\r\n{"));
    if (i % 3 == 2) asio::write(*socket, asio::buffer(announced + "cookie: " + cookie + "\r\n\r\n{"));
    if (i % 3 != 0) trickling.push_back(socket.get());
    held.push_back(std::move(socket));
  }
  asio::ip::tcp::socket owner(io);
  owner.connect(endpoint);
  const std::string request = "GET /api/health HTTP/1.1\r\nhost: " + host + "\r\ncookie: " + cookie + "\r\n\r\n";
  for (auto _ : state) {
    owner_request(owner, request);
    state.PauseTiming();
    for (auto* socket : trickling) {
      boost::system::error_code ignored;
      asio::write(*socket, asio::buffer(" ", 1), ignored);
    }
    state.ResumeTiming();
  }
  state.counters["held"] = static_cast<double>(held.size());
}
BENCHMARK(OwnerRequestWhileConnectionsHeld)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
