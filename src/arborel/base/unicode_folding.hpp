// The Unicode passes behind accent- and case-blind keys (place keys, folded
// names). Each takes valid UTF-8 and gives valid UTF-8. Pure functions, safe
// on any thread.
#pragma once

#include <string>
#include <string_view>

namespace arborel {

// `text` with full Unicode case folding (ß gives ss). Throws
// std::runtime_error when `text` is not valid UTF-8.
std::string case_fold(std::string_view text);

// `text` decomposed by compatibility (NFKD), then stripped of every code point
// of non-zero canonical combining class (accents and other marks). Throws
// std::runtime_error when `text` is not valid UTF-8.
std::string strip_marks(std::string_view text);

}  // namespace arborel
