// A bare server of the application for load measurements (bench/http_load.sh):
// serves on 127.0.0.1 with the given data directory, without window or
// browser, until SIGINT or SIGTERM. Prints the port it listens on, alone on
// its line, once it accepts connections.
//
//   arborel-serve DATA_DIRECTORY [PORT]     (PORT 0 or absent: a free port)

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "arborel/application.hpp"
#include "arborel/base/allocator.hpp"
#include "arborel/web/server.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage : arborel-serve DATA_DIRECTORY [PORT]\n";
    return 2;
  }
  // As the desktop program does, before any thread starts.
  arborel::bound_allocator_arenas();
  // Private folders and files, as the desktop program makes them.
  ::umask(077);
  // Every thread started from here on leaves the two signals to the waiter.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    auto application =
        arborel::create_application(arborel::StorageSettings{argv[1]}, nullptr, arborel::security::SecuritySettings{});
    arborel::web::ServerOptions options;
    options.port = static_cast<unsigned short>(argc == 3 ? std::stoi(argv[2]) : 0);
    arborel::web::Server server(application, options);
    std::thread waiter([&] {
      int received = 0;
      sigwait(&signals, &received);
      server.stop();
    });
    waiter.detach();
    std::thread announcer([&] {
      while (!server.started()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::cout << server.port() << std::endl;
    });
    announcer.detach();
    server.run();
  } catch (const std::exception& error) {
    std::cerr << "arborel-serve : " << error.what() << '\n';
    return 1;
  }
  return 0;
}
