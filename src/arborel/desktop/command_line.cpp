/*
 * Turns the launcher's arguments into launch options, or ends the run by throwing the text to show
 * along with its exit status. One table of options drives the usage line, the aligned help and the
 * matching of arguments. Parsing goes through the arguments once, left to right: it decides
 * whether an argument is meant as an option, then looks it up by name. Help and misused options
 * throw on the spot, while unknown arguments are gathered and refused together at the end.
 */
#include "arborel/desktop/command_line.hpp"

#include <algorithm>
#include <cctype>

#include "arborel/base/text.hpp"

namespace arborel::desktop {
namespace {

constexpr std::string_view HELP_OPTION = "--help";
constexpr std::string_view DATA_DIR_OPTION = "--data-dir";
constexpr std::string_view BROWSER_OPTION = "--browser";

// The value's name in usage and help: "--data-dir" gives "DATA_DIR".
std::string metavar_of(const CommandLineOption& option) {
  // Drops the two leading dashes; substr throws on a name shorter than two characters.
  std::string name = option.long_name.substr(2);
  // std::toupper is undefined for a negative char, hence the cast to unsigned char.
  for (char& c : name) c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string label_of(const CommandLineOption& option) {
  return option.short_name.empty() ? option.long_name : option.short_name + "/" + option.long_name;
}

// Accepts digits with at most one point after the dash: "-5" and "-.5" pass, while "-", "-." and
// "-1e5" do not. Such text counts as a value, so "--data-dir -5" reads "-5" as the directory.
bool looks_like_negative_number(std::string_view text) {
  if (text.size() < 2 || text[0] != '-') return false;
  bool digits = false, point = false;
  for (char c : text.substr(1)) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

struct Match {
  // Points into the parser's options_, so it is valid only as long as the parser; null means no
  // match.
  const CommandLineOption* option = nullptr;
  std::optional<std::string> explicit_value;  // what followed "=" (or a short option's letters)
};

}  // namespace

// Long names must start with "--": the lookup tries them only for arguments that do, and
// metavar_of cuts two characters off.
CommandLineParser::CommandLineParser(std::string description, std::vector<CommandLineOption> options)
    : description_(std::move(description)), options_(std::move(options)) {}

std::string CommandLineParser::format_usage(std::string_view program_name) const {
  std::string usage = "usage : " + std::string(program_name);
  for (const auto& option : options_) {
    usage += " [";
    usage += option.short_name.empty() ? option.long_name : option.short_name;
    if (option.takes_value) usage += " " + metavar_of(option);
    usage += "]";
  }
  return usage;
}

std::string CommandLineParser::format_help(std::string_view program_name) const {
  std::vector<std::string> invocations;
  std::size_t width = 0;
  for (const auto& option : options_) {
    std::string invocation = option.short_name.empty() ? "" : option.short_name + ", ";
    invocation += option.long_name;
    if (option.takes_value) invocation += " " + metavar_of(option);
    // Widths count code points, not bytes, so accented text would still line up. With the
    // launcher's options the widest entry is "--data-dir DATA_DIR", 19; "-h, --help" takes 10 and
    // so gets 19 - 10 + 2 = 11 spaces before its help text.
    width = std::max(width, arborel::code_point_count(invocation));
    invocations.push_back(std::move(invocation));
  }
  std::string help = format_usage(program_name) + "\n\n" + description_ + "\n\noptions :\n";
  for (std::size_t i = 0; i < options_.size(); ++i) {
    help += "  " + invocations[i];
    help += std::string(width - arborel::code_point_count(invocations[i]) + 2, ' ');
    help += options_[i].help + "\n";
  }
  return help;
}

LaunchOptions CommandLineParser::parse(std::string_view program_name, const std::vector<std::string>& arguments) const {
  // Only builds the exception; each caller must throw it, or parsing would carry on past the
  // error.
  auto fail = [&](const std::string& message) -> CommandLineExit {
    return CommandLineExit(
        2, format_usage(program_name) + "\n" + std::string(program_name) + " : erreur : " + message + "\n");
  };

  // An option by its exact name or a beginning of its long name; throws when
  // the beginning fits several. No match: nullptr.
  auto find_option = [&](std::string_view argument) -> Match {
    bool is_long = argument.starts_with("--");
    std::string_view name = argument;
    std::optional<std::string> explicit_value;
    if (is_long) {
      if (auto equals = argument.find('='); equals != std::string_view::npos) {
        name = argument.substr(0, equals);
        // "--data-dir=" gives an empty value, which still counts as given and so never takes the
        // next argument.
        explicit_value = std::string(argument.substr(equals + 1));
      }
      // An exact name is tried before beginnings, so an option whose name starts another option's
      // name can still be chosen.
      for (const auto& option : options_) {
        if (option.long_name == name) return {&option, explicit_value};
      }
      std::vector<const CommandLineOption*> candidates;
      for (const auto& option : options_) {
        if (std::string_view(option.long_name).starts_with(name)) candidates.push_back(&option);
      }
      if (candidates.size() == 1) return {candidates.front(), explicit_value};
      if (candidates.size() > 1) {
        std::string names;
        for (const auto* candidate : candidates) names += (names.empty() ? "" : ", ") + candidate->long_name;
        throw fail("option ambiguë : " + std::string(name) + " pourrait désigner " + names);
      }
      return {};
    }
    for (const auto& option : options_) {
      if (option.short_name.empty() || !argument.starts_with(option.short_name)) continue;
      if (argument.size() == option.short_name.size()) return {&option, std::nullopt};
      std::string_view rest = argument.substr(option.short_name.size());
      // "-hx" and "-h=x" both carry the value "x"; an option that takes none then refuses it in
      // the main loop.
      if (rest.starts_with('=')) rest.remove_prefix(1);
      return {&option, std::string(rest)};
    }
    return {};
  };

  // Whether an argument is meant as an option rather than as a value.
  auto is_option_like = [&](std::string_view argument) {
    // A lone "-" is a value, not an option.
    if (argument.size() < 2 || argument[0] != '-') return false;
    if (argument == "--") return true;
    if (looks_like_negative_number(argument)) return false;
    // Text with a space is an option only when it has "=" and its name is known: "--data-dir=/My
    // Files" is one, "-my folder" is a value.
    if (argument.find(' ') != std::string_view::npos) {
      auto equals = argument.find('=');
      return equals != std::string_view::npos && find_option(argument).option != nullptr;
    }
    return true;
  };

  LaunchOptions parsed;
  std::vector<std::string> unrecognised;
  bool only_positionals = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (only_positionals || !is_option_like(argument)) {
      // Kept rather than refused at once, so a later --help still shows the help.
      unrecognised.push_back(argument);
      continue;
    }
    if (argument == "--") {
      only_positionals = true;
      continue;
    }
    Match match = find_option(argument);
    if (match.option == nullptr) {
      unrecognised.push_back(argument);
      continue;
    }
    const CommandLineOption& option = *match.option;
    if (option.takes_value) {
      std::string value;
      if (match.explicit_value) {
        value = *match.explicit_value;
      } else if (i + 1 < arguments.size() && !is_option_like(arguments[i + 1])) {
        // Advancing i consumes the value, so the loop does not read it again as an argument. An
        // option-like next argument is not taken: such a value has to be joined with "=".
        value = arguments[++i];
      } else {
        throw fail("argument " + label_of(option) + " : une valeur est attendue");
      }
      // When the option is repeated, the last value wins.
      if (option.long_name == DATA_DIR_OPTION) parsed.data_dir = std::filesystem::path(value);
      continue;
    }
    if (match.explicit_value) {
      throw fail("argument " + label_of(option) + " : aucune valeur n'est permise (" +
                 arborel::quoted(*match.explicit_value) + ")");
    }
    // Thrown as soon as it is met: errors in later arguments go unseen, but a misused option
    // before it has already thrown.
    if (option.long_name == HELP_OPTION) throw CommandLineExit(0, format_help(program_name));
    if (option.long_name == BROWSER_OPTION) parsed.browser = true;
  }
  // No positional argument is defined, so whatever follows "--" ends up here too; a lone "--" is
  // accepted.
  if (!unrecognised.empty()) {
    std::string joined;
    for (const auto& argument : unrecognised) joined += (joined.empty() ? "" : " ") + argument;
    throw fail("arguments non reconnus : " + joined);
  }
  return parsed;
}

// The names come from the constants that parse compares with. An option added here also needs its
// own branch there, otherwise it is accepted and has no effect.
CommandLineParser build_parser() {
  return CommandLineParser(
      "Arborel : application de bureau.",
      {
          {"-h", std::string(HELP_OPTION), false, "affiche cette aide et quitte"},
          {"", std::string(DATA_DIR_OPTION), true, "Dossier des données (défaut : dossier utilisateur du système)."},
          {"", std::string(BROWSER_OPTION), false, "Ouvre le navigateur du système au lieu d'une fenêtre."},
      });
}

// Without a slash the whole text is the name; a path ending in a slash gives an empty one.
std::string program_name_of(std::string_view program_path) {
  auto slash = program_path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? program_path : program_path.substr(slash + 1));
}

}  // namespace arborel::desktop
