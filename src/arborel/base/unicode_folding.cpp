/*
 * Folds case and strips accents through utf8proc. Both functions run the text through one shared
 * mapping pass, which throws on a negative length; the stripping then walks the decomposed result
 * and keeps the code points of combining class 0.
 */
#include "arborel/base/unicode_folding.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "arborel/base/text.hpp"

namespace arborel {

namespace {

struct FreeDeleter {
  void operator()(utf8proc_uint8_t* pointer) const { std::free(pointer); }
};

// One utf8proc mapping pass over valid UTF-8.
std::string map(std::string_view text, int options) {
  utf8proc_uint8_t* output = nullptr;
  auto length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &output, static_cast<utf8proc_option_t>(options));
  // utf8proc allocates the output with malloc, so it must go back through free; owning it before
  // the length check releases it on every path.
  std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(output);
  if (length < 0) throw std::runtime_error(utf8proc_errmsg(length));
  return std::string(reinterpret_cast<const char*>(output), static_cast<std::size_t>(length));
}

}  // namespace

std::string case_fold(std::string_view text) { return map(text, UTF8PROC_CASEFOLD); }

std::string strip_marks(std::string_view text) {
  std::string decomposed = map(text, UTF8PROC_STABLE | UTF8PROC_COMPAT | UTF8PROC_DECOMPOSE);
  std::string result;
  result.reserve(decomposed.size());
  std::size_t position = 0;
  while (position < decomposed.size()) {
    char32_t code_point = next_code_point(decomposed, position);
    // Decomposition has split é into e and U+0301, whose class is 230, so only the e is kept.
    if (utf8proc_get_property(static_cast<utf8proc_int32_t>(code_point))->combining_class == 0) {
      append_utf8(result, code_point);
    }
  }
  return result;
}

}  // namespace arborel
