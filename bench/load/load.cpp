// The mixed load of bench/load.sh: serves the application on 127.0.0.1 with a
// fresh data directory, writes a generated tree into its profile, runs the
// clients and the assistant, reads every acknowledged write back and prints
// the latencies. Exit status 0 when nothing was lost and every answer was the
// expected one, 1 otherwise, 2 for a command-line error.
//
//   arborel-load [--clients N] [--seconds S] [--persons P] [--seed N]
//                [--assistant-pause MS] [--no-assistant-batches] [--reads-only]
//       (defaults: 100 clients, 60 s, 10000 persons, seed 1, 50 ms between two
//       commits of the assistant; --no-assistant-batches: the assistant
//       commits one person at a time, never holding the write lock for a
//       second to enter a family; --reads-only: no write and no assistant,
//       the tree at rest)

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "arborel/application.hpp"
#include "arborel/web/server.hpp"
#include "support/load_run.hpp"
#include "support/temporary_directory.hpp"

namespace {

constexpr std::string_view USAGE =
    "usage : arborel-load [--clients N] [--seconds S] [--persons P] [--seed N] [--assistant-pause MS] "
    "[--no-assistant-batches] [--reads-only]\n";

// A token for this run only, as the desktop program asks for one.
constexpr std::string_view ACCESS_TOKEN = "load-run-token-0123456789";

bool read_options(int argc, char** argv, arborel::test::LoadOptions& options) {
  int index = 1;
  while (index < argc) {
    std::string_view name = argv[index++];
    if (name == "--reads-only") {
      options.writes = false;
      continue;
    }
    if (name == "--no-assistant-batches") {
      options.assistant_batches = false;
      continue;
    }
    if (index == argc) return false;
    const char* text = argv[index++];
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || value == 0) return false;
    if (name == "--clients") {
      options.clients = value;
    } else if (name == "--seconds") {
      options.duration = std::chrono::seconds(value);
    } else if (name == "--persons") {
      options.persons = value;
    } else if (name == "--seed") {
      options.seed = value;
    } else if (name == "--assistant-pause") {
      options.assistant_pause = std::chrono::milliseconds(value);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  arborel::test::LoadOptions options;
  if (!read_options(argc, argv, options)) {
    std::cerr << USAGE;
    return 2;
  }
  try {
    arborel::test::TemporaryDirectory directory("arborel-load");
    const auto data = directory.path() / "data";
    const std::string token(ACCESS_TOKEN);
    auto application = arborel::create_application(
        arborel::StorageSettings{data}, nullptr,
        arborel::security::SecuritySettings(arborel::security::loopback_host_names(), token));
    int status = 1;
    {
      arborel::web::ServerThread server(application);
      arborel::test::LoadTarget target{server.port(), data, token};
      auto profile = arborel::test::seed_load_profile(target, options);
      auto report = arborel::test::run_load(target, profile, options);
      arborel::test::print_load_report(std::cout, report);
      status = report.clean() ? 0 : 1;
    }
    return status;
  } catch (const std::exception& error) {
    std::cerr << "arborel-load : " << error.what() << '\n';
    return 1;
  }
}
