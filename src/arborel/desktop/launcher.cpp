/*
 * Takes the program from its command line to its exit status. launcher_main prepares the process,
 * parses the arguments and turns whatever ends the run into a status, while run goes through the
 * steps between and checks for an interrupt before several of them. The interrupt and the server
 * live in optionals owned by launcher_main, so they outlast run and its exceptions, and the server
 * can still be questioned once the status is known.
 */
#include "arborel/desktop/launcher.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "arborel/base/allocator.hpp"
#include "arborel/desktop/background_server.hpp"
#include "arborel/desktop/browser_mode.hpp"
#include "arborel/desktop/command_line.hpp"
#include "arborel/desktop/data_directory.hpp"
#include "arborel/desktop/port_choice.hpp"
#include "arborel/desktop/report.hpp"

namespace arborel::desktop {
namespace {

constexpr int EXIT_COMMAND_LINE = 2;
constexpr int EXIT_INTERRUPTED = 130;

void write_standard_output(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Steps 2 onwards; returns normally at a normal end.
void run(const LaunchOptions& options, const WindowOpener& open_window, InterruptSignal& interrupt,
         std::optional<BackgroundServer>& server) {
  interrupt.check();
  HostSystem system = detect_host_system();
  auto data_directory = resolve_data_directory(options.data_dir, system);
  remove_abandoned_browser_pages(data_directory);
  interrupt.check();
  int port = choose_port();
  // Built in the caller's optional rather than in a local, so that launcher_main can still call
  // has_ended() after an exception has left this function.
  server.emplace(data_directory, port);
  interrupt.check();
  StartupClock clock;
  clock.pause = [&interrupt](std::chrono::milliseconds duration) { interrupt.pause(duration); };
  server->start(clock);
  report("Données : " + data_directory.string());
  try {
    if (options.browser) {
      wait_in_browser(server->access_url(), data_directory, interrupt);
    } else {
      interrupt.check();
      open_window(server->access_url(), system, data_directory, interrupt);
    }
  } catch (...) {
    // Reached for an interrupt as well as for an error; the rethrow keeps the exception's type,
    // from which launcher_main picks the status.
    server->stop();
    throw;
  }
  server->stop();
}

}  // namespace

int launcher_main(int argc, char** argv, const WindowOpener& open_window) {
  bound_allocator_arenas();
  // A tree holds personal data of living people: every folder the program
  // makes is 0700 and every file 0600, whoever else has an account here.
  ::umask(077);
  secure_standard_streams();
  std::optional<InterruptSignal> interrupt;
  std::optional<BackgroundServer> server;
  int status = 0;
  try {
    interrupt.emplace();
    // With argc 3 this copies argv[1] and argv[2]; with argc 0 the range starts at argv itself,
    // since argv + 1 would lie beyond its end.
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string program_name = program_name_of(argc > 0 ? argv[0] : "arborel");
    LaunchOptions options = build_parser().parse(program_name, arguments);
    run(options, open_window, *interrupt, server);
  } catch (const CommandLineExit& ending) {
    if (ending.is_help()) {
      write_standard_output(ending.text());
    } else {
      std::string text = ending.text();
      // report adds a line feed of its own, so keeping this one would print an empty line.
      if (text.ends_with('\n')) text.pop_back();
      report(text);
    }
    // A parser status of 0 stays 0; any other value becomes 2.
    status = ending.status() == 0 ? 0 : EXIT_COMMAND_LINE;
  } catch (const Interrupted&) {
    status = EXIT_INTERRUPTED;
  } catch (const std::exception& error) {
    report_error(error);
    status = 1;
  } catch (...) {
    report("Erreur inconnue.");
    status = 1;
  }
  if (server && !server->has_ended()) {
    // A server thread still running must not keep the process alive, nor see
    // the program's objects destroyed under it.
    std::fflush(nullptr);
    // _Exit runs no destructors and no atexit handlers, and need not write out buffered output,
    // hence the flush just before.
    std::_Exit(status);
  }
  return status;
}

}  // namespace arborel::desktop
