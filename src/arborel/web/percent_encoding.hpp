// Percent-encoding of text that goes into an address or a header: the one
// encoder of the system, over Boost.URL.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace arborel::web {

// `bytes` with every byte written as "%" and two upper-case hexadecimal
// digits, except the ASCII letters and digits, "_", ".", "-", "~" and the
// characters of `also_kept` (ASCII only); a space becomes "+" instead when
// `space_as_plus` (form encoding). Bytes need not be valid UTF-8.
std::string percent_encode(std::string_view bytes, std::string_view also_kept = {}, bool space_as_plus = false);

}  // namespace arborel::web
