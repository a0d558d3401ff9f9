// Place keys: spellings of one place share one key.
#include <gtest/gtest.h>

#include "arborel/domain/place.hpp"

namespace arborel::domain {
namespace {

TEST(PlaceKey, SpellingsOfOnePlaceShareOneKey) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Saint-Étienne", "saint-etienne"},                  // accents and case
      {"  Saint-Étienne ,; ", "saint-etienne"},            // separators trimmed at both ends
      {"Saint\t\u00a0 Étienne", "saint etienne"},          // every white space run is one space
      {"STRAßE", "strasse"},                               // full case folding
      {"ﬁnistère", "finistere"},                           // compatibility decomposition
      {"Paris, France", "paris, france"},                  // inner separators stay
      {" ;, ", ""},
  };
  for (const auto& [text, key] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(place_key(text), key);
  }
}

TEST(PlaceStatus, StoredTextsAndRefusal) {
  EXPECT_EQ(PlaceStatus::from_text("not_found"), PlaceStatus::NOT_FOUND);
  EXPECT_EQ(PlaceStatus(PlaceStatus::MANUAL).text(), "manual");
  EXPECT_THROW(PlaceStatus::from_text("Found"), InvalidValue);
}

}  // namespace
}  // namespace arborel::domain
