// Place keys, cleaned texts and geocoding queries: spellings of one place
// share one key, and the texts sent to a geocoder go from precise to broad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborel/domain/places/place.hpp"

namespace arborel::domain::places {
namespace {

struct TextCase {
  std::string text;
  std::string expected;
};

TEST(PlaceKey, SpellingsOfOnePlaceShareOneKey) {
  const std::vector<TextCase> cases = {
      {"Saint-Étienne", "saint-etienne"},          // accents and case
      {"  Saint-Étienne ,; ", "saint-etienne"},    // separators trimmed at both ends
      {"saint-herblain ", "saint-herblain"},       // trailing space
      {"  Rezé ,", "reze"},                        // trimmed, then accents dropped
      {"Saint\t\u00a0 Étienne", "saint etienne"},  // every white space run is one space
      {"a\u2003\u3000b\x1c"
       "c",
       "a b c"},                           // the system's white space, not only ASCII
      {"a\u200bb", "a\u200bb"},            // a zero width space is no white space
      {"STRAßE", "strasse"},               // full case folding
      {"Straße", "strasse"},               //
      {"ﬁnistère", "finistere"},           // compatibility decomposition of a ligature
      {"Œuilly", "œuilly"},                // œ is a letter, not a ligature to split
      {"Oeuilly", "oeuilly"},              //
      {"L’Île-d’Yeu", "l’ile-d’yeu"},      // typographic apostrophes stay
      {"L'Île-d'Yeu", "l'ile-d'yeu"},      // straight ones too, and differ
      {"St-Herblain", "st-herblain"},      // no abbreviation expanded
      {"Paris, France", "paris, france"},  // inner separators stay
      {"Nantes ,   44", "nantes , 44"},    // with the single space beside them
      {"\u0130stanbul", "istanbul"},       // İ folds to i and a dot above, a mark
      {"\u212b", "a"},                     // Angstrom sign: folded to å, then decomposed
      {"\u0301", ""},                      // a lone combining mark
      {" ;, ", ""},                        // separators only
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(place_key(c.text), c.expected);
  }
}

TEST(CleanPlaceText, CollapsesSpacesAndTrimsSeparatorsOnly) {
  const std::vector<TextCase> cases = {
      {"  Rezé ,", "Rezé"}, {"Nantes;\tCentre", "Nantes; Centre"}, {"Nantes ,   44", "Nantes , 44"},
      {"\u0301", "\u0301"},  // marks are kept: only the key drops them
      {", ;", ""},          {"\u00a0Saint-Jean\n", "Saint-Jean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_place_text(c.text), c.expected);
    EXPECT_EQ(clean_place_text(c.expected), c.expected);  // cleaning twice changes nothing
  }
}

struct QueriesCase {
  std::string text;
  std::vector<std::string> queries;
};

TEST(GeocodingQueries, FromMostPreciseToBroadest) {
  const std::vector<QueriesCase> cases = {
      {"Nantes", {"Nantes"}},
      {"St-Herblain, 44", {"Saint-Herblain, 44", "Saint-Herblain"}},
      {"Nantes , 44 , France", {"Nantes , 44 , France", "Nantes, France", "Nantes"}},
      {"Saint-Herblain, Loire-Atlantique, France", {"Saint-Herblain, Loire-Atlantique, France", "Saint-Herblain"}},
      {"44, 85", {"44, 85"}},                                        // codes only: no named part
      {"44 000, Nantes", {"44 000, Nantes", "Nantes"}},              // a code with a space inside
      {"44\u00a0000, Nantes", {"44 000, Nantes", "Nantes"}},         // cleaned first
      {"\u0664\u0664, Nantes", {"\u0664\u0664, Nantes", "Nantes"}},  // any decimal digits
      {"2A, Ajaccio", {"2A, Ajaccio", "2A"}},                        // a code holds digits only
      {"Rezé ,Loire-Atlantique", {"Rezé ,Loire-Atlantique", "Rezé, Loire-Atlantique", "Rezé"}},
      {"Nantes; 44", {"Nantes; 44"}},  // semicolons do not split
      {"St-Jean et Ste-Marie, 85", {"Saint-Jean et Sainte-Marie, 85", "Saint-Jean et Sainte-Marie"}},
      {"st-herblain", {"Saint-herblain"}},  // the rest keeps its capitals
      {"ste. Luce", {"Sainte-Luce"}},
      {"ST  JEAN", {"Saint-JEAN"}},
      {"St - Jean", {"Saint-Jean"}},          // the separator run is taken whole
      {"St\u00a0Jean", {"Saint-Jean"}},       // a no-break space separates too
      {"Fort-St-Jean", {"Fort-Saint-Jean"}},  // a hyphen is a word boundary
      {"Stenay", {"Stenay"}},
      {"Est-Ouest", {"Est-Ouest"}},    // no boundary inside a word
      {"Éste-Ouest", {"Éste-Ouest"}},  // an accented letter is a word character
      {"Vic St", {"Vic St"}},          // nothing after the abbreviation
      {"St.", {"Saint-"}},
      {"", {}},
      {" , ; ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(geocoding_queries(c.text), c.queries);
  }
}

TEST(Place, LocatedExactlyWithBothCoordinates) {
  EXPECT_FALSE((Place{"a", "A", PlaceStatus::FOUND, std::nullopt, 47.2, std::nullopt}.is_located()));
  EXPECT_FALSE((Place{"a", "A", PlaceStatus::NOT_FOUND}.is_located()));
  EXPECT_TRUE((Place{"a", "A", PlaceStatus::MANUAL, std::nullopt, 47.2, -1.55}.is_located()));
  Place full{"a", "A", PlaceStatus::FOUND, "q", 1.0, 2.0, "A, France"};
  EXPECT_EQ(full, (Place{"a", "A", PlaceStatus::FOUND, "q", 1.0, 2.0, "A, France"}));
  EXPECT_EQ(std::hash<Place>{}(full), std::hash<Place>{}(Place{full}));
  EXPECT_NE(full, (Place{"a", "A", PlaceStatus::FOUND, std::nullopt, 1.0, 2.0, "A, France"}));
}

TEST(PlaceStatus, StoredTextsAndRefusal) {
  EXPECT_EQ(PlaceStatus::from_text("not_found"), PlaceStatus::NOT_FOUND);
  EXPECT_EQ(PlaceStatus(PlaceStatus::MANUAL).text(), "manual");
  EXPECT_THROW(PlaceStatus::from_text("Found"), InvalidValue);
}

}  // namespace
}  // namespace arborel::domain::places
