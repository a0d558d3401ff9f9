#include "arborel/domain/places/place.hpp"

#include <algorithm>

#include "arborel/base/hashing.hpp"
#include "arborel/base/regex.hpp"
#include "arborel/base/text.hpp"

namespace arborel::domain::places {

namespace {

// "St" or "Ste" at a word boundary, followed by a run of hyphens, white space
// and full stops, taken whole ("St - Jean" becomes "Saint-Jean"). The
// boundary is spelled out because the engine's \b knows ASCII words only;
// a word character is a Unicode letter or digit, or the underscore.
const Regex& SAINT_PREFIX() {
  static const Regex pattern("(?<![\\p{L}\\p{N}_])(st|ste)(?:[-.]|" + std::string(WHITE_SPACE_CLASS) + ")+",
                             {.case_insensitive = true});
  return pattern;
}

// A whole part that is a code (a department, a postal code): a digit, then
// digits and white space only. "2A" is a name.
const Regex& NUMBER_PART() {
  static const Regex pattern("\\p{Nd}(?:\\p{Nd}|" + std::string(WHITE_SPACE_CLASS) + ")*");
  return pattern;
}

// Valid UTF-8 with white space runs made one space; `text` may hold invalid
// bytes, which become U+FFFD.
std::string collapse_white_space(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool in_space = false;
  std::size_t position = 0;
  while (position < text.size()) {
    char32_t code_point = next_code_point(text, position);
    if (is_white_space(code_point)) {
      in_space = true;
      continue;
    }
    if (in_space) result += ' ';
    in_space = false;
    append_utf8(result, code_point);
  }
  if (in_space) result += ' ';
  return result;
}

std::string_view trim_separators(std::string_view text) {
  constexpr std::string_view SEPARATORS = " ,;";
  auto first = text.find_first_not_of(SEPARATORS);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(SEPARATORS);
  return text.substr(first, last - first + 1);
}

std::string saint(std::string_view prefix) { return lower_case(prefix) == "ste" ? "Sainte-" : "Saint-"; }

std::string expand_abbreviations(std::string_view text) {
  std::string expanded;
  std::size_t copied = 0;
  while (auto match = SAINT_PREFIX().find(text, copied)) {
    expanded.append(text.substr(copied, match->begin - copied));
    expanded += saint(*match->groups.at(1));
    copied = match->end;
  }
  expanded.append(text.substr(copied));
  return expanded;
}

}  // namespace

std::string clean_place_text(std::string_view text) { return std::string(trim_separators(collapse_white_space(text))); }

std::string place_key(std::string_view text) { return strip_marks(case_fold(clean_place_text(text))); }

std::vector<std::string> geocoding_queries(std::string_view text) {
  std::string full = clean_place_text(expand_abbreviations(text));
  std::vector<std::string_view> named;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t comma = std::min(full.find(',', start), full.size());
    std::string_view part = trim(std::string_view(full).substr(start, comma - start));
    if (!part.empty() && !NUMBER_PART().full_match(part)) named.push_back(part);
    start = comma + 1;
  }
  std::string joined;
  for (std::string_view part : named) {
    if (!joined.empty()) joined += ", ";
    joined.append(part);
  }
  std::vector<std::string> queries;
  for (std::string candidate : {full, joined, named.empty() ? std::string() : std::string(named.front())}) {
    if (!candidate.empty() && std::find(queries.begin(), queries.end(), candidate) == queries.end()) {
      queries.push_back(std::move(candidate));
    }
  }
  return queries;
}

}  // namespace arborel::domain::places

std::size_t std::hash<arborel::domain::places::Place>::operator()(
    const arborel::domain::places::Place& place) const noexcept {
  std::size_t seed = 0;
  arborel::hash_combine(seed, place.key);
  arborel::hash_combine(seed, place.label);
  arborel::hash_combine(seed, place.status);
  arborel::hash_combine(seed, place.query);
  arborel::hash_combine(seed, place.latitude);
  arborel::hash_combine(seed, place.longitude);
  arborel::hash_combine(seed, place.display_name);
  return seed;
}
