// The launcher's command line: `--data-dir DATA_DIR`, `--browser` and the
// usual `-h`/`--help`, read the way users of common option parsers expect.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arborel::desktop {

// The options as read; absent ones keep these defaults.
struct LaunchOptions {
  std::optional<std::filesystem::path> data_dir;  // as typed, not resolved
  bool browser = false;
};

// The command line ended the program before it started: either the help
// (`text` for standard output, status 0) or a usage error (`text` for
// standard error: the usage line and the message, status 2). `text` ends with
// a line feed.
class CommandLineExit : public std::exception {
 public:
  CommandLineExit(int status, std::string text) : status_(status), text_(std::move(text)) {}
  int status() const { return status_; }
  const std::string& text() const { return text_; }
  bool is_help() const { return status_ == 0; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int status_;
  std::string text_;
};

// One option of the parser.
struct CommandLineOption {
  std::string short_name;  // "-h", or empty
  std::string long_name;   // "--data-dir"
  bool takes_value;        // one value, next or after "="
  std::string help;
};

// An option parser in the common style: long options, or any unambiguous
// beginning of one; a value as the next argument or joined by "="; help on the
// first -h/--help met; unknown options and positional arguments refused once
// the whole line is read. Immutable; safe to share.
class CommandLineParser {
 public:
  CommandLineParser(std::string description, std::vector<CommandLineOption> options);

  // Reads `arguments` (the command line without the program's path).
  // `program_name` is shown in the usage line. Throws CommandLineExit for the
  // help and for every usage error.
  LaunchOptions parse(std::string_view program_name, const std::vector<std::string>& arguments) const;

  // "usage : <program> [-h] [--data-dir DATA_DIR] [--browser]", no line feed.
  std::string format_usage(std::string_view program_name) const;

  // Usage, description and the options with their help texts.
  std::string format_help(std::string_view program_name) const;

 private:
  std::string description_;
  std::vector<CommandLineOption> options_;
};

// The launcher's parser: description "Arborel : application de bureau.",
// options -h/--help, --data-dir DATA_DIR, --browser in that order.
CommandLineParser build_parser();

// The last component of the program's path as started (argv[0]).
std::string program_name_of(std::string_view program_path);

}  // namespace arborel::desktop
