#include "arborel/storage/text_folding.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "arborel/domain/text.hpp"

namespace arborel::storage {

namespace {

struct FreeDeleter {
  void operator()(utf8proc_uint8_t* pointer) const { std::free(pointer); }
};

// One utf8proc mapping pass. `text` must be valid UTF-8.
std::string map(std::string_view text, int options) {
  utf8proc_uint8_t* output = nullptr;
  auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                             static_cast<utf8proc_ssize_t>(text.size()), &output,
                             static_cast<utf8proc_option_t>(options));
  std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(output);
  if (length < 0) throw std::runtime_error(utf8proc_errmsg(length));
  return std::string(reinterpret_cast<const char*>(output), static_cast<std::size_t>(length));
}

bool is_ascii(std::string_view text) {
  for (unsigned char byte : text) {
    if (byte >= 0x80) return false;
  }
  return true;
}

// Re-encodes `text`, every invalid byte becoming U+FFFD.
std::string valid_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) domain::append_utf8(result, domain::next_code_point(text, position));
  return result;
}

}  // namespace

std::string fold_text(std::string_view value) {
  // ASCII folds to its lower case: no ASCII character decomposes or combines.
  // This path keeps the SQL function cheap over whole tables of names.
  if (is_ascii(value)) {
    std::string result(value);
    for (char& character : result) {
      if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    return result;
  }
  std::string text = valid_utf8(value);
  // The passes run separately and in this order: the ligature table must see
  // the case-folded text before decomposition (Ǽ ends as æ, not ae).
  std::string folded = map(text, UTF8PROC_CASEFOLD);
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
  std::string decomposed = map(expanded, UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE);
  std::string result;
  result.reserve(decomposed.size());
  std::size_t position = 0;
  while (position < decomposed.size()) {
    char32_t code_point = domain::next_code_point(decomposed, position);
    if (utf8proc_get_property(static_cast<utf8proc_int32_t>(code_point))->combining_class == 0) {
      domain::append_utf8(result, code_point);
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
