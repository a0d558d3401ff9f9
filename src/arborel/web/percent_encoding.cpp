/*
 * Collects the characters to leave raw, then lets Boost.URL escape the rest.
 */
#include "arborel/web/percent_encoding.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace arborel::web {

std::string percent_encode(std::string_view bytes, std::string_view also_kept, bool space_as_plus) {
  boost::urls::grammar::lut_chars kept = boost::urls::unreserved_chars;
  for (char c : also_kept) kept = kept + boost::urls::grammar::lut_chars(c);
  boost::urls::encoding_opts options;
  // A space listed in `also_kept` wins over form encoding: it stays a raw space instead of
  // becoming "+".
  options.space_as_plus = space_as_plus && also_kept.find(' ') == std::string_view::npos;
  return boost::urls::encode(bytes, kept, options);
}

}  // namespace arborel::web
