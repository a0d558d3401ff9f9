// A whole application served on 127.0.0.1 for one test: its own program
// directory (with arborel/static) and data directory in a fresh temporary
// folder, removed afterwards.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "arborel/application.hpp"
#include "arborel/web/server.hpp"
#include "support/http_client.hpp"

namespace arborel::testing {

inline std::filesystem::path fresh_directory(const std::string& purpose) {
  static std::atomic<int> counter{0};
  auto path = std::filesystem::temp_directory_path() /
              ("arborel-app-" + purpose + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

inline const std::string TEST_PAGE = "<h1>Arborel {{ARBOREL_VERSION}}</h1><p>{{ARBOREL_VERSION}}</p>";

class AppSite {
 public:
  // `prepare` may add routes to the application before it is served.
  explicit AppSite(const std::function<void(web::Application&)>& prepare = {},
                   std::shared_ptr<Geocoder> geocoder = nullptr,
                   security::SecuritySettings security = security::SecuritySettings{})
      : AppSite(prepare, std::move(geocoder), std::move(security), std::nullopt) {}
  // Serves `data_directory`, which the site neither makes nor removes,
  // instead of a data directory of its own.
  explicit AppSite(std::filesystem::path data_directory)
      : AppSite({}, nullptr, security::SecuritySettings{}, std::move(data_directory)) {}
  ~AppSite() {
    server_.reset();
    std::filesystem::remove_all(root_);
  }
  AppSite(const AppSite&) = delete;
  AppSite& operator=(const AppSite&) = delete;

  std::filesystem::path program_directory() const { return root_ / "program"; }
  std::filesystem::path static_folder() const { return program_directory() / "arborel" / "static"; }
  std::filesystem::path data_directory() const { return data_directory_ ? *data_directory_ : root_ / "data"; }
  unsigned short port() const { return server_->port(); }
  test::HttpClient client() const { return test::HttpClient(port()); }
  web::Application& application() { return *application_; }
  // Stops the server (its lifespan's shutdown runs).
  void stop() { server_->stop(); }
  // Stops the server and serves a new application over the same data
  // directory, as a new run of the program would: no profile is open.
  void restart() {
    server_.reset();
    application_.reset();
    start();
  }

 private:
  AppSite(const std::function<void(web::Application&)>& prepare, std::shared_ptr<Geocoder> geocoder,
          security::SecuritySettings security, std::optional<std::filesystem::path> data_directory)
      : root_(fresh_directory("site")),
        data_directory_(std::move(data_directory)),
        prepare_(prepare),
        geocoder_(std::move(geocoder)),
        security_(std::move(security)) {
    write_file(static_folder() / "index.html", TEST_PAGE);
    start();
  }

  void start() {
    application_ = create_application(StorageSettings{data_directory()}, geocoder_, security_, program_directory());
    if (prepare_) prepare_(*application_);
    server_ = std::make_unique<web::ServerThread>(application_);
  }

  std::filesystem::path root_;
  std::optional<std::filesystem::path> data_directory_;
  std::function<void(web::Application&)> prepare_;
  std::shared_ptr<Geocoder> geocoder_;
  security::SecuritySettings security_;
  std::shared_ptr<web::Application> application_;
  std::unique_ptr<web::ServerThread> server_;
};

}  // namespace arborel::testing
