// Fuzz target: the JSON model reader with its list of errors, on the body of
// person creation. Any bytes give a model or a list of error items that
// writes as JSON; an accepted model, written back, is accepted again as the
// same model.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/json/parse.hpp>

#include "arborel/api/schemas/person_models.hpp"
#include "arborel/web/json_text.hpp"
#include "arborel/web/model.hpp"
#include "arborel/web/validation.hpp"

using namespace arborel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  boost::system::error_code error;
  boost::json::value input = boost::json::parse(text, error);
  if (error) return 0;
  web::ValidationErrors errors;
  auto person = web::read_json<api::schemas::PersonCreation>(input, boost::json::array{"body"}, errors);
  if (!person) {
    if (errors.empty()) std::abort();
    web::write_json(errors.items());
    return 0;
  }
  boost::json::value written = web::to_json(*person);
  web::write_json(written);
  web::ValidationErrors again_errors;
  auto again = web::read_json<api::schemas::PersonCreation>(written, boost::json::array{"body"}, again_errors);
  if (!again || !(*again == *person)) std::abort();
  return 0;
}
