/*
 * Tests the command line parser through its two outcomes: parse() returns the options, or throws
 * CommandLineExit with a status, a help flag and the full text to show. Tables cover accepted
 * lines, refused lines and help requests, and the last tests build small parsers to check how
 * option prefixes are resolved. Because the exit is an exception, the tests can compare the whole
 * text without ending the process.
 */
#include "arborel/desktop/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace arborel::desktop {
namespace {

// Both the refusals and the help begin with this line, so a new option must be added here as well
// as to the help text below.
const std::string USAGE = "usage : arborel [-h] [--data-dir DATA_DIR] [--browser]";

// The first member becomes the test name. An absent data_dir means the option was not given; ""
// means it was given an empty value, as by --data-dir=.
struct Accepted {
  const char* fault;
  std::vector<std::string> arguments;
  std::optional<std::string> data_dir;
  bool browser;
};

class AcceptedLine : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, GivesTheOptions) {
  auto options = build_parser().parse("arborel", GetParam().arguments);
  if (GetParam().data_dir) {
    ASSERT_TRUE(options.data_dir.has_value());
    // The path is compared as typed: ~/x must come back as ~/x, since the parser does not expand
    // it.
    EXPECT_EQ(options.data_dir->string(), *GetParam().data_dir);
  } else {
    EXPECT_FALSE(options.data_dir.has_value());
  }
  EXPECT_EQ(options.browser, GetParam().browser);
}

// The value after an equals sign starts at the first one, so --data-dir=a=b gives a=b. A next
// argument that begins with a hyphen is still a value when it looks like a negative number (-5),
// is a lone hyphen, or holds a space (-a b). A prefix is enough when one option alone begins with
// it: --d can only be --data-dir.
INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedLine,
    testing::Values(Accepted{"nothing_given_keeps_defaults", {}, std::nullopt, false},
                    Accepted{"value_as_next_argument", {"--data-dir", "/tmp/x"}, "/tmp/x", false},
                    Accepted{"value_after_equals", {"--data-dir=/tmp/x"}, "/tmp/x", false},
                    Accepted{"empty_value_after_equals", {"--data-dir="}, "", false},
                    Accepted{"empty_next_argument", {"--data-dir", ""}, "", false},
                    Accepted{"value_holding_equals", {"--data-dir=a=b"}, "a=b", false},
                    Accepted{"prefix_of_data_dir", {"--data", "d"}, "d", false},
                    Accepted{"shortest_prefix_with_equals", {"--d=d"}, "d", false},
                    Accepted{"prefix_of_browser", {"--br"}, std::nullopt, true},
                    Accepted{"browser_twice", {"--browser", "--browser"}, std::nullopt, true},
                    Accepted{"data_dir_twice_keeps_last", {"--data-dir", "a", "--data-dir=b"}, "b", false},
                    Accepted{"value_like_negative_number", {"--data-dir", "-5"}, "-5", false},
                    Accepted{"single_hyphen_value", {"--data-dir", "-"}, "-", false},
                    Accepted{"value_with_spaces", {"--data-dir", "-a b"}, "-a b", false},
                    Accepted{"both_options", {"--browser", "--data-dir", "~/x"}, "~/x", true}),
    [](const auto& info) { return std::string(info.param.fault); });

// The message holds only what follows "erreur : "; the test adds the usage line and the program
// name.
struct Refused {
  const char* fault;
  std::vector<std::string> arguments;
  std::string message;
};

class RefusedLine : public testing::TestWithParam<Refused> {};

TEST_P(RefusedLine, EndsWithStatusTwoUsageAndMessage) {
  try {
    build_parser().parse("arborel", GetParam().arguments);
    FAIL() << "accepted";
  } catch (const CommandLineExit& ending) {
    EXPECT_EQ(ending.status(), 2);
    EXPECT_FALSE(ending.is_help());
    EXPECT_EQ(ending.text(), USAGE + "\narborel : erreur : " + GetParam().message + "\n");
  }
}

// Unrecognised arguments are collected and reported together in their order, without the
// recognised ones: x --browser -q reports x -q. After a double hyphen even --browser is
// positional, and so unrecognised. Prefixes work for double-hyphen names only: -d is not short for
// --data-dir, so both -d and x are reported.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLine,
    testing::Values(
        Refused{"unknown_option", {"--verbose"}, "arguments non reconnus : --verbose"},
        Refused{"positional_argument", {"profil"}, "arguments non reconnus : profil"},
        Refused{"all_unrecognised_listed", {"x", "--browser", "-q"}, "arguments non reconnus : x -q"},
        Refused{"after_double_hyphen", {"--", "--browser"}, "arguments non reconnus : --browser"},
        Refused{"data_dir_without_value", {"--data-dir"}, "argument --data-dir : une valeur est attendue"},
        Refused{"data_dir_followed_by_option",
                {"--data-dir", "--browser"},
                "argument --data-dir : une valeur est attendue"},
        Refused{"flag_given_a_value", {"--browser=oui"}, "argument --browser : aucune valeur n'est permise ('oui')"},
        Refused{"unknown_single_hyphen_option", {"-d", "x"}, "arguments non reconnus : -d x"}),
    [](const auto& info) { return std::string(info.param.fault); });

// The parameter is the argument list alone, as the expected result is the same for all the lines.
// No name function is given, so GoogleTest numbers these tests.
class HelpLine : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(HelpLine, EndsWithStatusZeroAndTheFullHelp) {
  try {
    build_parser().parse("arborel", GetParam());
    FAIL() << "no help";
  } catch (const CommandLineExit& ending) {
    EXPECT_EQ(ending.status(), 0);
    EXPECT_TRUE(ending.is_help());
    EXPECT_EQ(ending.text(), USAGE +
                                 "\n\n"
                                 "Arborel : application de bureau.\n\n"
                                 "options :\n"
                                 "  -h, --help           affiche cette aide et quitte\n"
                                 "  --data-dir DATA_DIR  Dossier des données (défaut : dossier utilisateur du "
                                 "système).\n"
                                 "  --browser            Ouvre le navigateur du système au lieu d'une fenêtre.\n");
  }
}

// In the last line, help is met before --data-dir, whose missing value would otherwise be an error
// with status 2.
INSTANTIATE_TEST_SUITE_P(Lines, HelpLine,
                         testing::Values(std::vector<std::string>{"-h"}, std::vector<std::string>{"--help"},
                                         std::vector<std::string>{"--he"},
                                         // help is acted on when met, before the rest is judged
                                         std::vector<std::string>{"--unknown", "--help"},
                                         std::vector<std::string>{"--browser", "-h", "--data-dir"}));

TEST(CommandLineParser, RefusesAnAmbiguousPrefix) {
  // Both names begin with --data and neither equals it, so the parser cannot choose. The error
  // lists the candidates in the order they were declared.
  CommandLineParser parser("d", {{"", "--data-dir", true, "a"}, {"", "--data-file", true, "b"}});
  try {
    parser.parse("p", {"--data", "x"});
    FAIL() << "accepted";
  } catch (const CommandLineExit& ending) {
    EXPECT_EQ(ending.status(), 2);
    // Looks for the message inside the text, because the usage line before it belongs to this
    // small parser and is not under test.
    EXPECT_NE(ending.text().find("option ambiguë : --data pourrait désigner --data-dir, --data-file"),
              std::string::npos)
        << ending.text();
  }
  // An exact name wins over being the beginning of another.
  CommandLineParser nested("d", {{"", "--data", true, "a"}, {"", "--data-dir", true, "b"}});
  // Returning at all is half of the check: taken as a prefix, --data would fit both names and
  // throw. The empty data_dir shows that the value x did not go to --data-dir.
  EXPECT_EQ(nested.parse("p", {"--data", "x"}).data_dir, std::nullopt);  // not the launcher's --data-dir
}

TEST(ProgramName, IsTheLastComponentOfThePath) {
  EXPECT_EQ(program_name_of("/usr/local/bin/arborel"), "arborel");
  EXPECT_EQ(program_name_of("./build/arborel"), "arborel");
  // Without a slash the whole text is the name.
  EXPECT_EQ(program_name_of("arborel"), "arborel");
  // The usage shows the name it is handed, so a renamed program shows its own name.
  EXPECT_EQ(build_parser().format_usage("autre"), "usage : autre [-h] [--data-dir DATA_DIR] [--browser]");
}

}  // namespace
}  // namespace arborel::desktop
