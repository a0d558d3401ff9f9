/*
 * Checks how raw GEDCOM values become names, ages, places and sources. The name and age tests walk
 * a table of cases and stream the row's label into the failure message, so a wrong row is named
 * and the rows after it still run. The place and source tests call their functions directly.
 */
#include "arborel/importers/gedcom/gedcom_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace arborel::importers::gedcom {

using arborel::gedcom::GedcomNode;
namespace {

TEST(ParseName, SplitsGivenSurnameAndSuffix) {
  struct Case {
    const char* fault;
    std::string value;
    std::string first;
    std::string last;
  };
  // Text between the first two slashes is the surname; what stands before and after is joined into
  // the first names, and a blank side becomes "?". In "John /Smith/Jones/" the third slash is
  // plain text, hence "John Jones/". A line break after the second slash prevents the split, so
  // the whole value, slashes included, lands in the first names.
  const std::vector<Case> cases{
      {"plain", "Jean Pierre /DUPONT/", "Jean Pierre", "DUPONT"},
      {"white_space_collapsed", "  Jean   Pierre  /DU  PONT/ ", "Jean Pierre", "DU PONT"},
      {"suffix_joins_first_names", "Marie /de La Tour/ dite Manon", "Marie dite Manon", "de La Tour"},
      {"suffix_alone", "/Smith/ Jr.", "Jr.", "Smith"},
      {"surname_alone", "/Smith/", "?", "Smith"},
      {"given_alone", "John", "John", "?"},
      {"unclosed_surname", "John /Smith", "John", "Smith"},
      {"third_slash_in_suffix", "John /Smith/Jones/", "John Jones/", "Smith"},
      {"empty", "", "?", "?"},
      {"spaces", "  ", "?", "?"},
      {"two_slashes", "//", "?", "?"},
      {"blank_surname", "/ /", "?", "?"},
      {"line_break_after_second_slash", "A /B/ C\nD", "A /B/ C D", "?"},
      {"line_break_in_surname", "A /B\nC/", "A", "B C"},
      {"case_kept", "jean /dupont/", "jean", "dupont"},
  };
  for (const auto& [fault, value, first, last] : cases) {
    EXPECT_EQ(parse_name(value), std::pair(first, last)) << fault;
  }
}

TEST(ParseAge, ReadsWholeYearsOnly) {
  struct Case {
    const char* fault;
    std::string value;
    std::optional<int> years;
  };
  // At most three digits count, with an optional y. Months need a space before them and are
  // dropped: "45y 3m" gives 45, "34y6m" gives nothing. A leading < or > does not change the
  // number.
  const std::vector<Case> cases{
      {"bare", "34", 34},
      {"lower_y", "34y", 34},
      {"upper_y", "34Y", 34},
      {"space_before_y", "34 y", 34},
      {"leading_zero", "034Y", 34},
      {"surrounding_spaces", "  34Y  ", 34},
      {"years_and_months", "45y 3m", 45},
      {"greater_than_with_months", "> 20y 3m", 20},
      {"greater_than", "> 20y", 20},
      {"greater_than_bare", ">20", 20},
      {"less_than", "< 1Y", 1},
      {"zero", "0", 0},
      {"three_digits", "999y", 999},
      {"months_only", "6m", std::nullopt},
      {"days_only", "15d", std::nullopt},
      {"child", "CHILD", std::nullopt},
      {"infant", "INFANT", std::nullopt},
      {"stillborn", "STILLBORN", std::nullopt},
      {"empty", "", std::nullopt},
      {"four_digits", "1000y", std::nullopt},
      {"decimal", "34.5y", std::nullopt},
      {"months_glued", "34y6m", std::nullopt},
      {"ys", "34ys", std::nullopt},
      {"years_word", "34 years", std::nullopt},
      {"arabic_indic_digits", "\xD9\xA4\xD9\xA5y", 45},
  };
  for (const auto& [fault, value, years] : cases) EXPECT_EQ(parse_age(value), years) << fault;
}

TEST(CleanPlace, TrimsAndKeepsJurisdictions) {
  EXPECT_EQ(clean_place(std::nullopt), std::nullopt);
  EXPECT_EQ(clean_place(""), std::nullopt);
  EXPECT_EQ(clean_place("   "), std::nullopt);
  EXPECT_EQ(clean_place(" Paris, 75056, Île-de-France, France "), "Paris, 75056, Île-de-France, France");
  // Empty jurisdictions keep their commas, so the position of each part is preserved.
  EXPECT_EQ(clean_place(",,Lyon,"), ",,Lyon,");
}

TEST(SimpleSource, PicksFirstPlainTextSourceAmongDirectSubLines) {
  GedcomNode event("BIRT");
  event.children.emplace_back("SOUR", "@S1@");
  event.children.emplace_back("SOUR", "");
  event.children.emplace_back("SOUR", "Registre paroissial");
  event.children.back().children.emplace_back("PAGE", "12");
  event.children.emplace_back("SOUR", "Acte de naissance");
  // Index 3 wins because 0 is a pointer, 1 is empty and 2 has a sub-line of its own.
  EXPECT_EQ(simple_source(event), &event.children[3]);

  GedcomNode none("BIRT");
  none.children.emplace_back("NOTE", "x");
  none.children.back().children.emplace_back("SOUR", "deep");
  // Leading spaces do not turn a pointer into plain text, and the SOUR nested under NOTE is not
  // searched.
  none.children.emplace_back("SOUR", "  @S2@");
  EXPECT_EQ(simple_source(none), nullptr);
}

}  // namespace
}  // namespace arborel::importers::gedcom
