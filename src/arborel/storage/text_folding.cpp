#include "arborel/storage/text_folding.hpp"

#include <vector>

#include "arborel/base/text.hpp"

namespace arborel::storage {

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char byte : text) {
    if (byte >= 0x80) return false;
  }
  return true;
}

// The folding passes, in their required order: case folding, then the
// ligature table (which must see the case-folded text, so that Ǽ ends as æ
// and not ae), then NFKD, then removal of every mark of non-zero combining
// class. `text` must be valid UTF-8.
std::string fold_by_passes(std::string_view text) {
  std::string folded = arborel::case_fold(text);
  std::string expanded;
  expanded.reserve(folded.size() + 4);
  for (std::size_t index = 0; index < folded.size();) {
    std::string_view rest(folded.data() + index, folded.size() - index);
    if (rest.starts_with("\u0153")) {
      expanded += "oe";
      index += 2;
    } else if (rest.starts_with("\u00e6")) {
      expanded += "ae";
      index += 2;
    } else {
      expanded += folded[index++];
    }
  }
  return arborel::strip_marks(expanded);
}

std::string fold_code_point(char32_t code_point) {
  std::string text;
  arborel::append_utf8(text, code_point);
  return fold_by_passes(text);
}

// Folding works code point by code point: case folding, the ligatures and
// NFKD map each code point on its own, and the canonical reordering of NFKD
// only moves marks that the last pass removes. So the fold of a text is the
// concatenation of the folds of its code points, and those of the alphabetic
// scripts are computed once. The SQL function `fold` runs on every name of a
// search, which is why this matters.
constexpr char32_t TABLE_SIZE = 0x3000;

const std::vector<std::string>& folded_code_points() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> result(TABLE_SIZE);
    for (char32_t code_point = 0; code_point < TABLE_SIZE; ++code_point) {
      // Surrogates never come out of a decoded text; keep their slots valid.
      bool surrogate = code_point >= 0xd800 && code_point <= 0xdfff;
      result[code_point] = fold_code_point(surrogate ? U'\ufffd' : code_point);
    }
    return result;
  }();
  return table;
}

}  // namespace

std::string fold_text(std::string_view value) {
  // ASCII folds to its lower case: no ASCII character decomposes or combines.
  if (is_ascii(value)) {
    std::string result(value);
    for (char& character : result) {
      if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    return result;
  }
  const auto& table = folded_code_points();
  std::string result;
  result.reserve(value.size());
  std::size_t position = 0;
  while (position < value.size()) {
    // An invalid byte reads as U+FFFD.
    char32_t code_point = arborel::next_code_point(value, position);
    if (code_point < TABLE_SIZE) {
      result += table[code_point];
    } else {
      result += fold_code_point(code_point);
    }
  }
  return result;
}

std::optional<std::string> fold_text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return fold_text(std::string_view(*value));
}

std::string escape_like(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char character : text) {
    if (character == '\\' || character == '%' || character == '_') result += LIKE_ESCAPE_CHARACTER;
    result += character;
  }
  return result;
}

}  // namespace arborel::storage
