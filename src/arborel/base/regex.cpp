// Compiles each pattern twice with PCRE2, once to be found anywhere and once anchored at both
// ends, and sends the public calls through one matching routine that picks between the two. The
// results are copied into strings, so a match outlives the text it came from. The width has to be
// defined before pcre2.h is included, since it selects the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "arborel/base/regex.hpp"

#include <pcre2.h>

#include <stdexcept>

namespace arborel {

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  pcre2_code* whole = nullptr;  // the same pattern, anchored at both ends
  // Freeing null does nothing, which matters when a compilation throws before both pointers are
  // set.
  ~Compiled() {
    pcre2_code_free(code);
    pcre2_code_free(whole);
  }
};

namespace {

pcre2_code* compile(std::string_view pattern, uint32_t flags) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::logic_error("bad regular expression '" + std::string(pattern) +
                           "': " + reinterpret_cast<const char*>(message));
  }
  // The result is ignored: without JIT support pcre2_match falls back to its interpreter.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return code;
}

}  // namespace

Regex::Regex(std::string_view pattern, Options options) : compiled_(std::make_unique<Compiled>()) {
  // Invalid UTF-8 in the text does not make the match fail with an error, and "$" does not match
  // before a final line break.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY;
  if (options.case_insensitive) flags |= PCRE2_CASELESS;
  if (options.dot_all) flags |= PCRE2_DOTALL;
  compiled_->code = compile(pattern, flags);
  // Anchoring the end makes the matcher try further alternatives: "a|ab" covers the whole of "ab",
  // where a plain search stops at "a".
  compiled_->whole = compile(pattern, flags | PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

// Defaulted here because unique_ptr needs the complete Compiled to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::run(std::string_view text, std::size_t start, bool whole) const {
  pcre2_code* code = whole ? compiled_->whole : compiled_->code;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
  int count = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, data.get(), nullptr);
  // Negative counts stand for no match and for matching errors alike.
  if (count <= 0) return std::nullopt;
  PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
  uint32_t group_count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &group_count);
  Match match;
  match.begin = vector[0];
  match.end = vector[1];
  for (uint32_t group = 0; group <= group_count; ++group) {
    // `count` is the highest group that took part plus one. "(a)|(b)" on "a" gives 2, so group 2
    // lies beyond it; on "b" it gives 3 and group 1 is unset.
    if (static_cast<int>(group) < count && vector[2 * group] != PCRE2_UNSET) {
      match.groups[static_cast<int>(group)] =
          std::string(text.substr(vector[2 * group], vector[2 * group + 1] - vector[2 * group]));
    } else {
      match.groups[static_cast<int>(group)] = std::nullopt;
    }
  }
  uint32_t name_count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t index = 0; index < name_count; ++index) {
    PCRE2_SPTR entry = table + index * entry_size;
    // A table entry is the group number in two bytes, high byte first, then the name ended by a
    // zero.
    int group = (entry[0] << 8) | entry[1];
    std::string name(reinterpret_cast<const char*>(entry + 2));
    auto& value = match.named[name];
    // With duplicate names the first group that took part wins.
    if (!value && match.groups[group]) value = match.groups[group];
  }
  return match;
}

bool Regex::full_match(std::string_view text) const { return run(text, 0, true).has_value(); }
bool Regex::search(std::string_view text) const { return run(text, 0, false).has_value(); }
std::optional<Regex::Match> Regex::find(std::string_view text, std::size_t start) const {
  return run(text, start, false);
}
std::optional<Regex::Match> Regex::match_whole(std::string_view text) const { return run(text, 0, true); }

}  // namespace arborel
