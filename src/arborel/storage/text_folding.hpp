// Accent- and case-blind comparison of names. The stored side is folded in
// SQL by the function `fold` (registered on every profile connection), the
// typed side by fold_text; nothing folded is ever stored. Pure functions, safe
// on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace arborel::storage {

// The escape character of every LIKE pattern built with escape_like; name it
// in the statement's ESCAPE clause.
inline constexpr char LIKE_ESCAPE_CHARACTER = '\\';

// `value` with full Unicode case folding (ß gives ss), then the ligatures œ
// and æ expanded, then NFKD, then every character of non-zero canonical
// combining class removed. Nothing is trimmed. Invalid UTF-8 bytes are read as
// U+FFFD. Never fails.
std::string fold_text(std::string_view value);
inline std::string fold_text(const std::string& value) { return fold_text(std::string_view(value)); }
inline std::string fold_text(const char* value) { return fold_text(std::string_view(value)); }
// Absent (an SQL NULL) stays absent.
std::optional<std::string> fold_text(const std::optional<std::string>& value);

// `text` with the backslash doubled, then "%" and "_" preceded by a backslash,
// so that it matches itself inside a LIKE pattern.
std::string escape_like(std::string_view text);

}  // namespace arborel::storage
