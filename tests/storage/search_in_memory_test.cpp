// Name search, suggestions and the person list answered in memory: the same
// matches, totals and orders, ties included, as the statements that define
// them, run by the database on a generated tree full of near-equal names.
#include <gtest/gtest.h>

#include <random>

#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/storage/text_folding.hpp"
#include "storage/repository_fixture.hpp"

namespace arborel::storage {
namespace {

// The comparison with '?' gives 0 or 1, so unknown names sort after the known ones. NOCASE folds
// just A to Z, so "Élise" and "élise" stay apart while "ELISE" and "Elise" tie. Nothing breaks
// such ties, so the answer in memory must reproduce the order in which the database returns them.
const std::string DISPLAY_ORDER =
    " ORDER BY last_name = '?', last_name COLLATE NOCASE, first_name = '?', first_name COLLATE NOCASE";
// LIKE has no escape character in SQLite unless one is named, so each pattern made by like_pattern
// needs this clause after it.
const std::string ESCAPE = " ESCAPE '\\'";

// Names that tie under NOCASE, differ only in accents, case outside A to Z,
// surrounding spaces, LIKE's special characters, or are the unknown "?".
const std::vector<std::string> FIRST_NAMES{"Élise", "élise", "ELISE", "Elise", "Zoé", "zoé",  "Jean",  "JEAN",
                                           " Jean", "?",     "Ma_x",  "Max",   "50%", "a\\b", "Œdipe", "Ｊean"};
const std::vector<std::string> LAST_NAMES{"Dupont", "DUPONT", "dupont",  "Dupont ", "Lœuvre",  "Loeuvre", "Müller",
                                          "MÜLLER", "?",      "Étienne", "etienne", "Van Dam", "van dam", "Ä"};
const std::vector<std::optional<std::string>> PLACES{
    std::nullopt, "",        "  ",       "?",           " ? ",         "Lyon",  "LYON",  "lyon",
    "Montval",    "Le Mont", "Val-Mont", "Saint Denis", "Saint-Denis", " Lyon", "Évreux"};
const std::vector<std::string> QUERIES{"",      "  ", "dup",  "DU",          "eli", "é",  "e",     "ma_x",
                                       "%",     "\\", "mont", "saint denis", "oe",  "lœ", "z",     "jean dupont",
                                       "ÉLISE", "a",  "ü",    "van d",       "x y", "?",  "ｊean", "mü ll"};

class SearchInMemory : public RepositoryTest {
 protected:
  void SetUp() override {
    // A fixed seed makes the same names and places in each run; the identifiers come from
    // elsewhere. Values in a braced list are evaluated from left to right, so the order of the
    // draws is fixed too.
    std::mt19937 random(20261217);
    auto pick = [&](const auto& values) { return values[random() % values.size()]; };
    // One transaction around all the inserts spares a commit for each row; it ends with the commit
    // after the loop.
    connection().execute_script("BEGIN");
    for (int index = 0; index < 600; ++index) {
      auto identifier = generate_identifier();
      connection().execute(
          "INSERT INTO persons (identifier, first_name, last_name, birth_place, death_place) VALUES (?, ?, ?, ?, ?)",
          {identifier, pick(FIRST_NAMES), pick(LAST_NAMES), sql_value(pick(PLACES)), sql_value(pick(PLACES))});
      identifiers_.push_back(identifier);
      if (index % 3 == 0) {
        // The end place of an event is no source of suggestions, so "Ignorée" must never be
        // suggested. Every third person gets an event, 200 in all.
        connection().execute(
            "INSERT INTO events (identifier, person_identifier, date_place, end_place) "
            "VALUES (?, ?, ?, ?)",
            {generate_identifier(), identifier, sql_value(pick(PLACES)), "Ignorée"});
      }
      // The first index that passes is 1, so the partner at index - 1 exists. That makes 150
      // unions, each between two neighbours.
      if (index % 4 == 1) {
        connection().execute(
            "INSERT INTO unions (identifier, first_partner_identifier, second_partner_identifier, "
            "start_place, end_place) VALUES (?, ?, ?, ?, ?)",
            {generate_identifier(), identifiers_[index - 1], identifier, sql_value(pick(PLACES)),
             sql_value(pick(PLACES))});
      }
    }
    connection().commit();
  }

  // Keeps the first column alone, so a statement may select more, such as the count of uses that
  // the suggestions sort by.
  std::vector<std::string> column_of(const std::string& sql, const SqlValues& parameters) {
    std::vector<std::string> values;
    for (const auto& row : connection().query(sql, parameters)) values.push_back(text(row[0]));
    return values;
  }

  std::vector<std::string> identifiers_;
};

// Folds first and escapes afterwards, so that % and _ in a query stand for themselves: "ma_x" must
// not match any letter in place of the underscore.
std::string like_pattern(std::string_view word) { return escape_like(fold_text(word)); }

TEST_F(SearchInMemory, PersonListFollowsTheDatabaseOrder) {
  std::vector<std::string> listed;
  for (const auto& person : *repository_.shared_persons()) listed.push_back(person.identifier());
  // Compares whole sequences, so two tied persons in swapped places fail the test.
  EXPECT_EQ(listed, column_of("SELECT identifier FROM persons" + DISPLAY_ORDER, {}));
  std::vector<std::string> all;
  for (const auto& person : repository_.all_persons()) all.push_back(person.identifier());
  EXPECT_EQ(all, listed);
}

TEST_F(SearchInMemory, SearchGivesTheMatchesTotalAndPageOfTheStatement) {
  std::mt19937 random(7);
  for (int round = 0; round < 400; ++round) {
    std::string query = QUERIES[random() % QUERIES.size()];
    if (round % 3 == 0) query += " " + QUERIES[random() % QUERIES.size()];
    // In SQLite a negative limit means no limit and a negative offset counts as 0. Offset 599
    // leaves one person when all 600 match and none when fewer do.
    const std::int64_t limit = std::vector<std::int64_t>{0, 1, 7, 50, -1}[random() % 5];
    const std::int64_t offset = std::vector<std::int64_t>{0, 0, 3, 40, 599, -2}[random() % 6];
    std::string filter;
    SqlValues parameters;
    // Each word must occur in the first or the last name, and different words may match different
    // names. "jean dupont" gives two conditions joined by AND and four parameters; a blank query
    // gives no WHERE and so matches everyone.
    for (auto word : split_words(query)) {
      filter += filter.empty() ? " WHERE " : " AND ";
      filter += "(fold(first_name) LIKE ?" + ESCAPE + " OR fold(last_name) LIKE ?" + ESCAPE + ")";
      parameters.push_back("%" + like_pattern(word) + "%");
      parameters.push_back("%" + like_pattern(word) + "%");
    }
    // Run before limit and offset are added, because the count has placeholders for the words
    // alone and must cover all matches, not one page.
    auto total = scalar("SELECT COUNT(*) FROM persons" + filter, parameters);
    parameters.push_back(limit);
    parameters.push_back(offset);
    // The page as the statement that defines it gives it: all columns read.
    std::vector<std::string> expected;
    for (const auto& row : connection().query(
             "SELECT *" + std::string(" FROM persons") + filter + DISPLAY_ORDER + " LIMIT ? OFFSET ?", parameters)) {
      expected.push_back(text(row["identifier"]));
    }
    auto found = repository_.search_persons(query, limit, offset);
    std::vector<std::string> identifiers;
    for (const auto& person : found.persons) identifiers.push_back(person.identifier());
    SCOPED_TRACE("query '" + query + "' limit " + std::to_string(limit) + " offset " + std::to_string(offset));
    EXPECT_EQ(found.total, total);
    EXPECT_EQ(identifiers, expected);
  }
}

TEST_F(SearchInMemory, SuggestionsGiveTheValuesAndOrderOfTheStatement) {
  // UNION ALL keeps equal values, which the count of uses relies on: a plain UNION would make each
  // place count once.
  const std::map<std::string, std::string> candidates{
      {"place",
       "SELECT birth_place AS value FROM persons UNION ALL SELECT death_place AS value FROM persons UNION ALL "
       "SELECT date_place AS value FROM events UNION ALL SELECT start_place AS value FROM unions UNION ALL "
       "SELECT end_place AS value FROM unions"},
      {"first_name", "SELECT first_name AS value FROM persons"},
      {"last_name", "SELECT last_name AS value FROM persons"},
  };
  for (const auto& [field, sources] : candidates) {
    for (const auto& query : QUERIES) {
      for (std::int64_t limit : {10, 1, 0, -1}) {
        std::string typed;
        // The words are joined again with single spaces and sought as one phrase, unlike the
        // person search, where each word is matched apart.
        for (auto word : split_words(query)) typed += (typed.empty() ? "" : " ") + std::string(word);
        typed = like_pattern(typed);
        // The first pattern selects, the next two rank: values where the phrase starts the text or
        // follows a space come first, so "mont" puts both "Montval" and "Le Mont" in the leading
        // group. Then come the number of uses, the folded text and the raw text, which settles the
        // remaining ties. Blank and "?" values are dropped after trimming.
        auto expected = column_of(
            "WITH candidates AS (" + sources +
                ") SELECT value, COUNT(*) AS uses FROM candidates WHERE value IS NOT NULL AND TRIM(value) NOT IN "
                "('', '?') AND fold(value) LIKE ?" +
                ESCAPE + " GROUP BY value ORDER BY (fold(value) LIKE ?" + ESCAPE + " OR fold(value) LIKE ?" + ESCAPE +
                ") DESC, uses DESC, fold(value), value LIMIT ?",
            {"%" + typed + "%", typed + "%", "% " + typed + "%", limit});
        SCOPED_TRACE(field + " '" + query + "' limit " + std::to_string(limit));
        EXPECT_EQ(repository_.suggest(field, query, limit), expected);
      }
    }
  }
}

TEST_F(SearchInMemory, AnswersFollowEveryChangeOfTheTree) {
  // Warm answers, then a write of the repository and a commit of another
  // connection: each must show at once.
  EXPECT_EQ(repository_.search_persons("Nouvelle").total, 0);
  EXPECT_TRUE(repository_.suggest("place", "Quimperlé").empty());
  added("Nouvelle", "Venue", {.birth = domain::LifeEvent({.place = "Quimperlé"})});
  EXPECT_EQ(repository_.search_persons("nouvelle").total, 1);
  EXPECT_EQ(repository_.suggest("place", "quimperle"), std::vector<std::string>{"Quimperlé"});
  // A second connection to the same file, so its write doesn't pass through the repository and has
  // to be noticed by other means.
  auto assistant = open_database(path_);
  // Changes name and place together, so that both the search and the suggestion answered just
  // before are out of date.
  assistant.execute("UPDATE persons SET first_name = 'Autre', birth_place = NULL WHERE first_name = 'Nouvelle'");
  EXPECT_EQ(repository_.search_persons("nouvelle").total, 0);
  EXPECT_TRUE(repository_.suggest("place", "Quimperlé").empty());
}

TEST_F(SearchInMemory, BrokenRowStillLetsTheDatabaseAnswer) {
  // A gender that no member has fails the whole list, not the search.
  connection().execute("UPDATE persons SET gender = 'inconnu' WHERE identifier = ?", {identifiers_.front()});
  // No name matches, so the database can give the total without a person being built from the
  // broken row.
  auto found = repository_.search_persons("zzz-absent");
  EXPECT_EQ(found.total, 0);
  EXPECT_THROW(repository_.shared_persons(), InvalidValue);
}

}  // namespace
}  // namespace arborel::storage
