// The Content-Disposition header of a file answer: how the browser shows the
// file (in the page, or as a download) and under which name it saves it.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace arborel::web {

// How the file's name is written. Bytes outside the ASCII letters, digits and
// "_", ".", "-", "~", "/" are percent-encoded from the name's UTF-8 (a space
// is "%20").
enum class FileNameForm {
  // `; filename="<name>"` when the name holds no byte to encode, else only
  // `; filename*=utf-8''<encoded name>`.
  QUOTED_OR_ENCODED,
  // Always both: `; filename="<fallback>"` where every character outside
  // ASCII (one "_" whatever its length), every "?" and every '"' become "_",
  // then `; filename*=UTF-8''<encoded name>`.
  FALLBACK_AND_ENCODED,
};

// `disposition` ("inline" or "attachment") followed by `file_name` in
// `form`. Never throws but for memory.
std::string content_disposition(std::string_view disposition, std::string_view file_name, FileNameForm form);

}  // namespace arborel::web
