// Reading of form bodies: multipart/form-data as a stream (files kept within
// their limits, see UploadedFile) and application/x-www-form-urlencoded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/web/request.hpp"
#include "arborel/web/uploaded_file.hpp"

namespace arborel::web {

struct FormData {
  // Text fields, in the order sent.
  std::vector<std::pair<std::string, std::string>> fields;
  // File parts of the declared names (the last one sent for a name).
  std::map<std::string, std::unique_ptr<UploadedFile>, std::less<>> files;

  // The last value of a text field, or nothing.
  std::optional<std::string_view> field(std::string_view name) const;
};

// Reads the request's form body. `file_limit` gives, for a part name, the
// byte limit of a declared file part, or nothing for a text field. Parts of
// no declared name are read and dropped. A body of another content type
// gives an empty form. Throws HttpError 400 for a malformed multipart body, a
// text field above 1 MiB, text fields above 4 MiB together, or more than
// 1,000 parts.
FormData read_form(Request& request, const std::function<std::optional<std::uintmax_t>(std::string_view)>& file_limit);

}  // namespace arborel::web
