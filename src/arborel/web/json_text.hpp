// JSON text of the API: compact (no space between tokens), non-ASCII letters
// written as they are, keys in insertion order.
#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace arborel::web {

// `value` as compact JSON text. Strings that are not valid UTF-8 (text read
// from a damaged database) are written with each invalid byte replaced by
// U+FFFD; never throws for bad text. A number that is not finite is written
// as null. A float is written with the shortest digits that read back as the
// same value: positional with a fraction from 1e-4 up to 1e16 ("90.0",
// "0.0001"), scientific beyond ("1e-05", "1.5e+16").
std::string write_json(const boost::json::value& value);

}  // namespace arborel::web
