// The web application and HTTP server of a desktop run, behind
// BackgroundServer's desktop constructor.
#include <filesystem>
#include <memory>
#include <string>

#include "arborel/application.hpp"
#include "arborel/desktop/background_server.hpp"
#include "arborel/desktop/port_choice.hpp"
#include "arborel/security/security_settings.hpp"
#include "arborel/settings.hpp"
#include "arborel/web/server.hpp"

namespace arborel::desktop {
namespace {

// The HTTP server of the web layer, seen as the background thread runs it.
class DesktopServer : public RunnableServer {
 public:
  DesktopServer(std::shared_ptr<web::Application> application, int port)
      : server_(std::move(application), options(port)) {}

  void run() override { server_.run(); }
  bool started() const override { return server_.started(); }
  void request_exit() override { server_.stop(); }

 private:
  static web::ServerOptions options(int port) {
    web::ServerOptions options;
    options.host = std::string(LOCAL_HOST);
    options.port = static_cast<unsigned short>(port);
    return options;
  }

  web::Server server_;
};

}  // namespace

std::shared_ptr<RunnableServer> make_desktop_server(const std::filesystem::path& data_directory, int port,
                                                    const std::string& access_token) {
  // The loopback names only, and a token of this run: without it any local
  // process or other account could read and change every tree through the
  // port. The factory is given both settings, so it reads neither
  // ARBOREL_ALLOWED_HOSTS nor ARBOREL_ACCESS_TOKEN.
  security::SecuritySettings security(security::loopback_host_names(), access_token);
  auto application = create_application(StorageSettings{data_directory}, nullptr, security);
  return std::make_shared<DesktopServer>(std::move(application), port);
}

BackgroundServer::BackgroundServer(const std::filesystem::path& data_directory, int port)
    : BackgroundServer(port, security::generate_access_token(), data_directory) {}

BackgroundServer::BackgroundServer(int port, const std::string& access_token,
                                   const std::filesystem::path& data_directory)
    : BackgroundServer(make_desktop_server(data_directory, port, access_token), port, access_token) {}

}  // namespace arborel::desktop
