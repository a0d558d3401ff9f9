// A compiled regular expression (PCRE2, UTF mode). Compiled once, immutable
// after construction and safe to share between threads: each match uses its
// own match data.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace arborel {

struct RegexOptions {
  bool case_insensitive = false;
  bool dot_all = false;  // "." also matches a line break
};

class Regex {
 public:
  using Options = RegexOptions;

  // Throws std::logic_error when `pattern` does not compile.
  explicit Regex(std::string_view pattern, Options options = {});
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // True when the pattern matches the whole of `text`. A trailing line break
  // is not forgiven: "abc\n" does not fully match "^abc$".
  bool full_match(std::string_view text) const;

  // True when the pattern matches somewhere in `text`.
  bool search(std::string_view text) const;

  // The groups of the first match in `text` (from `start`), or nothing.
  // Group 0 is the whole match; named groups are reachable by name.
  struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::map<int, std::optional<std::string>> groups;
    std::map<std::string, std::optional<std::string>> named;
  };
  std::optional<Match> find(std::string_view text, std::size_t start = 0) const;
  // As find, but the match must cover the whole text.
  std::optional<Match> match_whole(std::string_view text) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
  std::optional<Match> run(std::string_view text, std::size_t start, bool whole) const;
};

}  // namespace arborel
