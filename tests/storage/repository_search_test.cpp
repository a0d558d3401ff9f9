// Name search and suggestions.
#include <gtest/gtest.h>

#include "arborel/base/errors.hpp"
#include "storage/repository_fixture.hpp"

namespace arborel::storage {
namespace {

class NameSearch : public RepositoryTest {
 protected:
  // Returns full names in the order of the page, so comparing the result checks ranking as well as
  // matching. The default limit applies.
  std::vector<std::string> found(std::string_view query) {
    std::vector<std::string> names;
    for (const auto& person : repository_.search_persons(query).persons) {
      names.push_back(person.first_name() + " " + person.last_name());
    }
    return names;
  }
};

TEST_F(NameSearch, IgnoresCaseAccentsAndLigatures) {
  added("Éloïse", "Élève");
  added("Jean", "Straße");
  added("Marie", "Lœuvre");
  added("Axb", "Martin");
  added("a_b", "Roux");
  // Besides folding, where "ß" is found as "ss" and "œ" as "oe", the cases check that pattern
  // signs are literal. As wildcards, "a_b" would also find "Axb", and "a%b" would find both.
  // U+FF05 is the full-width percent sign, which must not turn into a wildcard when folded.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"eleve", {"Éloïse Élève"}},
      {"ELEVE", {"Éloïse Élève"}},
      {"Eloise", {"Éloïse Élève"}},
      {"ÉLOÏSE", {"Éloïse Élève"}},
      {"strasse", {"Jean Straße"}},
      {"oeuvre", {"Marie Lœuvre"}},
      {"a_b", {"a_b Roux"}},
      {"a%b", {}},
      {"\uff05", {}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(found(query), expected) << query;
}

TEST_F(NameSearch, EveryWordMustMatchOneOfTheNames) {
  added("Jean", "Dupont");
  added("Paul", "Jean-Dupont");
  added("Jean", "Martin");
  added("Pierre", "Dupont");
  // The words may match in different names or in the same one: "Paul Jean-Dupont" has both in the
  // last name. "Jean Martin" and "Pierre Dupont" each lack a word and are left out.
  EXPECT_EQ(found("  jean   dupont "), (std::vector<std::string>{"Jean Dupont", "Paul Jean-Dupont"}));
  // A word that folds to nothing matches everyone.
  EXPECT_EQ(found("\u0301").size(), 4u);
}

TEST_F(NameSearch, EmptyQueryPagesThroughEveryoneInDisplayOrder) {
  added("Luc", "?");
  added("?", "Dupont");
  added("Anne", "Dupont");
  added("Marc", "Bernard");
  // Blanks alone count as an empty query. The full order is Marc Bernard, Anne Dupont, ? Dupont,
  // Luc ?, so skipping one and taking two gives Anne and "?".
  auto page = repository_.search_persons(" \t", 2, 1);
  EXPECT_EQ(page.total, 4);
  ASSERT_EQ(page.persons.size(), 2u);
  EXPECT_EQ(page.persons[0].first_name(), "Anne");
  EXPECT_EQ(page.persons[1].first_name(), "?");
  EXPECT_EQ(repository_.search_persons("", 50, 3).persons.back().last_name(), "?");
  // An offset equal to the total gives an empty page, but the total is still reported.
  auto beyond = repository_.search_persons("", 10, 4);
  EXPECT_TRUE(beyond.persons.empty());
  EXPECT_EQ(beyond.total, 4);
}

// A profile opened again answers pages of the whole list from the database
// while its live state loads in the background: each page, and each page
// after a write made by another connection meanwhile, is the one the loaded
// state gives (ties of names in row order, case alone never ordering).
TEST_F(NameSearch, PagesWhileTheStateLoadsAreThoseOfTheLoadedState) {
  // Several rows share a name or differ from it by case alone, so their order rests on insertion;
  // "?" appears as first name, last name and both.
  const std::vector<std::pair<std::string, std::string>> names{
      {"Jean", "Martin"}, {"jean", "MARTIN"},  {"?", "Martin"},    {"Jean", "Martin"}, {"Anne", "?"},
      {"Zoé", "bernard"}, {"Paul", "Bernard"}, {"Jean", "Martin"}, {"?", "?"},         {"Émile", "Martin"}};
  for (const auto& [first, last] : names) added(first, last);
  // Pages include a limit of -1, a negative offset, one running past the ten persons and one
  // starting far beyond them; both ways of answering must treat these alike.
  const std::vector<std::pair<std::int64_t, std::int64_t>> pages{{50, 0}, {2, 0},  {3, 2},  {2, 5},
                                                                 {10, 7}, {-1, 1}, {5, -3}, {4, 100}};
  // Identifiers are compared because the repeated names would hide a swapped pair. The total goes
  // first so that it is checked too.
  auto summary = [](const PersonSearchResult& page) {
    std::vector<std::string> identifiers{std::to_string(page.total)};
    for (const auto& person : page.persons) identifiers.push_back(person.identifier());
    return identifiers;
  };
  repository_.shared_persons();  // loaded: the pages below come from the live state
  for (const char* query : {"", "martin", "JEAN mar", "e"}) {
    for (const auto& [limit, offset] : pages) {
      // The first search of a profile opened again comes while its state loads.
      FamilyRepository reopened(open_database(path_));
      // The repository is opened anew for each of the 32 combinations, since a second search on
      // the same one could already be answered from the loaded state.
      EXPECT_EQ(summary(reopened.search_persons(query, limit, offset)),
                summary(repository_.search_persons(query, limit, offset)))
          << query << ", " << limit << " from " << offset;
    }
  }
  FamilyRepository reopened(open_database(path_));
  reopened.search_persons("");
  // These writes go in after the reopened repository's first search, so its later pages must
  // include them even if its load began earlier.
  added("Luc", "Albert");
  added("Jean", "Martin");
  for (const auto& [limit, offset] : pages) {
    EXPECT_EQ(summary(reopened.search_persons("", limit, offset)),
              summary(repository_.search_persons("", limit, offset)))
        << "after the writes, " << limit << " from " << offset;
  }
  // Once loaded, the state must hold the ten first persons and both later ones.
  EXPECT_EQ(reopened.shared_persons()->size(), names.size() + 2);
}

TEST_F(NameSearch, PageCarriesProfessionsAndSituations) {
  added("Jean", "Martin", {.professions = {"Meunier"}, .situations = {domain::PersonSituation::ORPHAN}});
  auto page = repository_.search_persons("martin");
  ASSERT_EQ(page.persons.size(), 1u);
  // The child rows must be attached to search results as well, not just to persons read by
  // identifier.
  EXPECT_EQ(page.persons[0].professions(), std::vector<std::string>{"Meunier"});
  EXPECT_EQ(page.persons[0].situations().size(), 1u);
}

class Suggestions : public RepositoryTest {
 protected:
  // Inserts the event row directly, giving a place text that lies outside the persons table.
  void event_place(const std::string& person_identifier, const std::string& place) {
    connection().execute("INSERT INTO events (identifier, person_identifier, date_place) VALUES (?, ?, ?)",
                         {arborel::generate_identifier(), person_identifier, place});
  }
  static domain::LifeEvent at(std::string place) {
    return domain::LifeEvent({.date = {}, .place = place, .source = {}});
  }
};

TEST_F(Suggestions, StartsAndWordStartsComeBeforeMoreUses) {
  // "Val-Mont" is used three times yet comes last, because a hyphen does not begin a new word. "Le
  // Mont" matches at a word after a space and "Montval" at its start; these two rank equally and
  // fall into alphabetical order.
  for (int index = 0; index < 3; ++index) added("A", "A", {.birth = at("Val-Mont")});
  added("A", "A", {.birth = at("Le Mont")});
  added("A", "A", {.birth = at("Montval")});
  added("A", "A", {.birth = at("Paris")});
  EXPECT_EQ(repository_.suggest("place", "mont"), (std::vector<std::string>{"Le Mont", "Montval", "Val-Mont"}));
  // The limit cuts the list after ranking.
  EXPECT_EQ(repository_.suggest("place", "mont", 1), (std::vector<std::string>{"Le Mont"}));
}

TEST_F(Suggestions, UsesCountEveryRowAndColumnAndStoredTextsStayApart) {
  auto a = added("A", "A", {.birth = at("Lyon"), .death = at("LYON")});
  event_place(a.identifier(), "Lyon");
  event_place(a.identifier(), "Lyon");
  added("B", "B", {.birth = at("Évreux"), .death = at("Nîmes")});
  added("C", "C", {.birth = at("  "), .death = at(" ? ")});
  // "Lyon" has three uses, one birth and two events, and leads. "LYON" is counted apart with one
  // and ties with the others, ordered with accents folded, so "Évreux" sorts under E. Blank and
  // "?" places are never offered.
  EXPECT_EQ(repository_.suggest("place", ""), (std::vector<std::string>{"Lyon", "Évreux", "LYON", "Nîmes"}));
}

TEST_F(Suggestions, TypedTextIsTrimmedCollapsedAndFolded) {
  added("A", "A", {.birth = at("Saint-Denis")});
  added("A", "A", {.birth = at("Saint Denis")});
  // The typed text becomes "saint denis". The hyphen is not treated as a space, so "Saint-Denis"
  // does not match.
  EXPECT_EQ(repository_.suggest("place", "  SAINT   dénis "), (std::vector<std::string>{"Saint Denis"}));
  added("Éloïse", "Dupont");
  added("?", "Dupont");
  EXPECT_EQ(repository_.suggest("first_name", "elo"), (std::vector<std::string>{"Éloïse"}));
  EXPECT_EQ(repository_.suggest("last_name", "dup"), (std::vector<std::string>{"Dupont"}));
  // "?" stands for an unknown name and is not suggested even when typed exactly.
  EXPECT_TRUE(repository_.suggest("first_name", "?").empty());
}

TEST_F(Suggestions, UnknownFieldIsAMissingKey) {
  EXPECT_THROW(repository_.suggest("places", "x"), MissingKey);
  try {
    // EXPECT_THROW also accepts derived types, so the call is repeated with the NotFoundError
    // handler first: a MissingKey that was also a NotFoundError would land there and fail.
    repository_.suggest("places", "x");
  } catch (const NotFoundError&) {
    FAIL() << "not a missing record";
  } catch (const MissingKey&) {
  }
}

}  // namespace
}  // namespace arborel::storage
