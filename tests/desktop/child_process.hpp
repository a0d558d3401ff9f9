// A program run by a test as a child process: its environment, its standard
// streams in files, signals, and its end awaited with a limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace arborel::testing_support {

// The directory of the running test program, where the build puts `arborel`.
inline std::filesystem::path build_directory() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

struct ChildOptions {
  std::vector<std::string> arguments;                             // argv, program first
  std::map<std::string, std::optional<std::string>> environment;  // set, or unset when empty optional
  std::filesystem::path output_directory;                         // stdout.txt and stderr.txt go here
  bool close_standard_error = false;                              // start without descriptor 2
  bool interrupt_ignored = false;                                 // start with SIGINT ignored (a background job)
  bool interrupt_pending = false;                                 // start with SIGINT blocked and already pending
};

// A running child; killed (SIGKILL) at destruction if still running.
class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options) : options_(options) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text(*entry);
      auto equals = text.find('=');
      if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) {
      if (value) {
        variables[name] = *value;
      } else {
        variables.erase(name);
      }
    }
    std::vector<std::string> environment_texts;
    for (const auto& [name, value] : variables) environment_texts.push_back(name + "=" + value);
    std::vector<char*> environment_pointers;
    for (auto& text : environment_texts) environment_pointers.push_back(text.data());
    environment_pointers.push_back(nullptr);
    std::vector<std::string> argument_texts = options.arguments;
    std::vector<char*> argument_pointers;
    for (auto& text : argument_texts) argument_pointers.push_back(text.data());
    argument_pointers.push_back(nullptr);

    std::string out = (options.output_directory / "stdout.txt").string();
    std::string err = (options.output_directory / "stderr.txt").string();
    // fork rather than posix_spawn: the child's signal state needs steps that
    // spawn attributes cannot express (a signal raised while blocked).
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      int null_input = ::open("/dev/null", O_RDONLY);
      dup2(null_input, 0);
      int out_descriptor = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out_descriptor, 1);
      if (options.close_standard_error) {
        ::close(2);
      } else {
        int err_descriptor = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err_descriptor, 2);
      }
      sigset_t set;
      sigemptyset(&set);
      sigprocmask(SIG_SETMASK, &set, nullptr);
      signal(SIGINT, options.interrupt_ignored ? SIG_IGN : SIG_DFL);
      if (options.interrupt_pending) {
        sigaddset(&set, SIGINT);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        raise(SIGINT);  // stays pending across exec
      }
      execve(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
      _exit(127);
    }
  }
  ~ChildProcess() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void send(int signal_number) { ::kill(pid_, signal_number); }

  // The exit status (128 + signal when killed), or absent after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int raw = 0;
      pid_t done = waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

  std::string standard_output() const { return read_file(options_.output_directory / "stdout.txt"); }
  std::string standard_error() const { return read_file(options_.output_directory / "stderr.txt"); }

  // Waits until standard error holds `text`; false after `limit` or when the
  // child ended first.
  bool wait_for_error_text(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (standard_error().find(text) != std::string::npos) return true;
      if (wait(std::chrono::milliseconds(0))) return standard_error().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
  }

 private:
  ChildOptions options_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace arborel::testing_support
