#include "arborel/storage/database.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/temporary_directory.hpp"

namespace arborel::storage {
namespace {

using test::TemporaryDirectory;

std::vector<std::string> column_names(Connection& connection, const std::string& table) {
  std::vector<std::string> names;
  for (const auto& row : connection.query("PRAGMA table_info(" + table + ")")) names.push_back(text(row["name"]));
  return names;
}

// Returned as a set, so the comparisons do not depend on the order in which objects were created.
std::set<std::string> catalogue(Connection& connection, const std::string& type) {
  std::set<std::string> names;
  for (const auto& row : connection.query("SELECT name FROM sqlite_master WHERE type = ?", SqlValues{type})) {
    names.insert(text(row["name"]));
  }
  return names;
}

std::string catalogue_text(Connection& connection) {
  std::string all;
  for (const auto& row : connection.query("SELECT sql FROM sqlite_master ORDER BY name")) {
    // SQLite stores no statement for the indexes it makes itself, so their NULL becomes an empty
    // line. Sorting by name makes two readings comparable.
    all += optional_text(row["sql"]).value_or("") + "\n";
  }
  return all;
}

// Uses a real file because an in-memory database cannot switch to the "wal" journal checked below.
// Neither "a" nor "b" exists beforehand, so both levels have to be created.
TEST(OpenDatabase, CreatesTheDirectoryChainAndTheWholeSchema) {
  TemporaryDirectory directory;
  auto path = directory.path() / "a" / "b" / "arborel.sqlite3";
  auto connection = open_database(path);
  EXPECT_TRUE(std::filesystem::exists(path));

  // The comparison is exact, so a new table must be added here. sqlite_sequence is not ours:
  // SQLite creates it once a table uses AUTOINCREMENT.
  EXPECT_EQ(catalogue(connection, "table"),
            (std::set<std::string>{"persons", "professions", "person_situations", "parent_links", "unions", "documents",
                                   "events", "external_references", "imports", "tree_settings", "ignored_anomalies",
                                   "places", "gedcom_records", "change_log", "sqlite_sequence"}));
  std::set<std::string> indexes;
  for (const auto& name : catalogue(connection, "index")) {
    // SQLite makes these indexes for primary keys and unique constraints, under names of its own;
    // only the declared ones are compared.
    if (!name.starts_with("sqlite_autoindex")) indexes.insert(name);
  }
  EXPECT_EQ(indexes, (std::set<std::string>{"persons_names", "parent_links_child", "unions_first", "unions_second",
                                            "documents_person", "events_person", "external_references_person"}));

  auto persons = column_names(connection, "persons");
  ASSERT_EQ(persons.size(), 31u);
  // Positions count from 0. The 18 columns of persons in OLDER_SCHEMA would fill 0 to 17, so
  // birth_second_year at 18 is the first one that version lacks, and provenance at 30 closes the
  // 31.
  EXPECT_EQ(persons[18], "birth_second_year");
  EXPECT_EQ(persons[30], "provenance");
  auto documents = column_names(connection, "documents");
  ASSERT_EQ(documents.size(), 9u);
  EXPECT_EQ(documents[7], "source_url");
  EXPECT_EQ(documents[8], "provenance");
  EXPECT_EQ(column_names(connection, "unions").size(), 25u);
  EXPECT_EQ(column_names(connection, "events").size(), 25u);
  EXPECT_EQ(column_names(connection, "parent_links").back(), "provenance");

  EXPECT_EQ(text((*connection.query_one("PRAGMA journal_mode"))[0]), "wal");
  // Off by default in a standard SQLite build and never stored in the file, so it has to be turned
  // on at each opening.
  EXPECT_EQ(integer((*connection.query_one("PRAGMA foreign_keys"))[0]), 1);
  // A transaction left open after creating the schema would hold its lock and make a later BEGIN
  // fail.
  EXPECT_FALSE(connection.in_transaction());
  // fold removes accents and capitals, and is registered on the connection, not in the file. NULL
  // must stay NULL rather than become an empty text.
  EXPECT_EQ(optional_text((*connection.query_one("SELECT fold('ÉLOÏSE'), fold(NULL)"))[0]), "eloise");
  EXPECT_TRUE(is_null((*connection.query_one("SELECT fold(NULL)"))[0]));
}

// SQLite keeps the body of a CREATE statement as written, line breaks included, so even a change
// of layout in the schema fails here.
TEST(OpenDatabase, KeepsTheStatementLayoutInTheCatalogue) {
  auto connection = open_database(":memory:");
  auto table = connection.query_one("SELECT sql FROM sqlite_master WHERE name = 'parent_links'");
  EXPECT_EQ(text((*table)[0]),
            "CREATE TABLE parent_links (\n"
            "    parent_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,\n"
            "    child_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,\n"
            "    kind TEXT NOT NULL DEFAULT 'biological', provenance TEXT NOT NULL DEFAULT 'user',\n"
            "    PRIMARY KEY (parent_identifier, child_identifier),\n"
            "    CHECK (parent_identifier <> child_identifier)\n"
            ")");
  auto index = connection.query_one("SELECT sql FROM sqlite_master WHERE name = 'unions_second'");
  EXPECT_EQ(text((*index)[0]), "CREATE INDEX unions_second ON unions (second_partner_identifier)");
}

TEST(OpenDatabase, ForeignKeysCascadeAndConstraintsHold) {
  auto connection = open_database(":memory:");
  connection.execute_script(
      "INSERT INTO persons (identifier, first_name, last_name) VALUES ('a', 'A', 'A'), ('b', 'B', 'B');"
      "INSERT INTO parent_links (parent_identifier, child_identifier) VALUES ('a', 'b');"
      "INSERT INTO professions VALUES ('a', 0, 'Forgeron');");
  // Two different rules give the same exception type: a person as their own parent breaks the
  // CHECK, and a profession for 'nobody' breaks the foreign key.
  EXPECT_THROW(connection.execute("INSERT INTO parent_links (parent_identifier, child_identifier) VALUES ('a', 'a')"),
               ConstraintError);
  EXPECT_THROW(connection.execute("INSERT INTO professions VALUES ('nobody', 0, 'x')"), ConstraintError);
  // The link and the profession both refer to 'a', so the two counts reach 0 only through the
  // cascade.
  connection.execute("DELETE FROM persons WHERE identifier = 'a'");
  EXPECT_EQ(integer((*connection.query_one("SELECT COUNT(*) FROM parent_links"))[0]), 0);
  EXPECT_EQ(integer((*connection.query_one("SELECT COUNT(*) FROM professions"))[0]), 0);
}

// The inner block closes the first connection, so the second opening works from what was saved in
// the file.
TEST(OpenDatabase, SecondOpeningChangesNothing) {
  TemporaryDirectory directory;
  auto path = directory.path() / "arborel.sqlite3";
  std::string before;
  {
    auto connection = open_database(path);
    connection.execute_script(
        "INSERT INTO persons (identifier, first_name, last_name) VALUES ('p', 'A', 'B');"
        "INSERT INTO documents (identifier, person_identifier, title, file_name, media_type, description)"
        " VALUES ('d', 'p', 't', 'f', 'image/png', 'Voir https://example.org/acte');");
    before = catalogue_text(connection);
  }
  auto connection = open_database(path);
  EXPECT_EQ(catalogue_text(connection), before);
  // A description ending in a link is split when an older file is upgraded. This file already has
  // source_url, so the text must stay whole; otherwise each opening would rewrite what users
  // typed.
  auto row = connection.query_one("SELECT description, source_url FROM documents");
  EXPECT_EQ(optional_text((*row)["description"]), "Voir https://example.org/acte");
  EXPECT_TRUE(is_null((*row)["source_url"]));
}

// Each opening of ":memory:" gets a private database that ends with its connection. The last check
// makes sure that the name was not taken for a file path.
TEST(OpenDatabase, MemoryDatabaseDoesNotPersist) {
  {
    auto connection = open_database(":memory:");
    connection.execute("INSERT INTO tree_settings VALUES ('k', 'v')");
  }
  auto connection = open_database(":memory:");
  EXPECT_EQ(integer((*connection.query_one("SELECT COUNT(*) FROM tree_settings"))[0]), 0);
  EXPECT_FALSE(std::filesystem::exists(":memory:"));
}

TEST(OpenDatabase, FailureLeavesNoConnectionAndReportsTheError) {
  TemporaryDirectory directory;
  // A regular file stands where a directory is needed, so creating the parent directories fails
  // before SQLite is reached. The braces around each stream close the file, and so write its
  // content, before it is opened.
  auto blocker = directory.path() / "file";
  { std::ofstream(blocker) << "x"; }
  EXPECT_THROW(open_database(blocker / "arborel.sqlite3"), std::filesystem::filesystem_error);
  auto not_a_database = directory.path() / "garbage.sqlite3";
  { std::ofstream(not_a_database) << std::string(4096, 'x'); }
  // SQLite may open such a file without complaint and notice the wrong header only at the first
  // read, so the error can come from a later step of open_database.
  EXPECT_THROW(open_database(not_a_database), SqliteError);
}

// The statements of an earlier version: no second dates, ages, sources,
// provenance or source_url, and neither events, places nor GEDCOM records.
constexpr std::string_view OLDER_SCHEMA = R"sql(
CREATE TABLE persons (
    identifier TEXT PRIMARY KEY,
    first_name TEXT NOT NULL,
    last_name TEXT NOT NULL,
    gender TEXT NOT NULL DEFAULT 'unknown',
    vital_status TEXT NOT NULL DEFAULT 'unknown',
    birth_year INTEGER,
    birth_month INTEGER,
    birth_day INTEGER,
    birth_qualifier TEXT,
    birth_place TEXT,
    death_year INTEGER,
    death_month INTEGER,
    death_day INTEGER,
    death_qualifier TEXT,
    death_place TEXT,
    photo_file_name TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE parent_links (
    parent_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    child_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'biological',
    PRIMARY KEY (parent_identifier, child_identifier),
    CHECK (parent_identifier <> child_identifier)
);
CREATE TABLE unions (
    identifier TEXT PRIMARY KEY,
    first_partner_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    second_partner_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    kind TEXT NOT NULL DEFAULT 'unknown',
    start_year INTEGER,
    start_month INTEGER,
    start_day INTEGER,
    start_qualifier TEXT,
    start_place TEXT,
    end_year INTEGER,
    end_month INTEGER,
    end_day INTEGER,
    end_qualifier TEXT,
    end_place TEXT,
    end_reason TEXT,
    CHECK (first_partner_identifier <> second_partner_identifier)
);
CREATE TABLE documents (
    identifier TEXT PRIMARY KEY,
    person_identifier TEXT NOT NULL REFERENCES persons (identifier) ON DELETE CASCADE,
    title TEXT NOT NULL,
    file_name TEXT NOT NULL,
    media_type TEXT NOT NULL,
    description TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    provenance TEXT
);
)sql";

// An absent expected value stands for NULL in the column, not for an empty text.
struct LinkCase {
  const char* fault;
  std::string description;
  std::optional<std::string> expected_description;
  std::optional<std::string> expected_source;
};

const std::vector<LinkCase> LINK_CASES{
    {"SentenceKeepsItsFullStop", "Acte de naissance. https://archives.example/acte/12", "Acte de naissance",
     "https://archives.example/acte/12"},
    {"LoneLinkLeavesEmptyText", "https://archives.example/x", std::nullopt, "https://archives.example/x"},
    {"TrailingSpaceBlocksTheMove", "Voir https://a.example/x  \n", "Voir", "https://a.example/x"},
    {"LinkFollowedByWordsMoves", "https://a.example/x puis la suite", "https://a.example/x puis la suite",
     std::nullopt},
    {"CapitalSchemeMoves", "Voir HTTPS://A.EXAMPLE/X", "Voir HTTPS://A.EXAMPLE/X", std::nullopt},
    {"FinalFullStopLost", "Voir https://a.example/x.", "Voir", "https://a.example/x."},
    {"GluedLinkNotCut", "Voirhttps://a.example/x", "Voir", "https://a.example/x"},
    {"FirstOfTwoLinksMoves", "Deux https://a.example/1 https://a.example/2", "Deux https://a.example/1",
     "https://a.example/2"},
    {"TextOverSeveralLinesRefused", "Ligne un\nLigne deux.\nhttps://a.example/x", "Ligne un\nLigne deux",
     "https://a.example/x"},
    {"NonBreakingSpaceNotWhiteSpace", "Voir\u00a0https://a.example/x\u3000", "Voir", "https://a.example/x"},
};

TEST(OpenDatabase, UpgradesAnOlderFile) {
  TemporaryDirectory directory;
  auto path = directory.path() / "older.sqlite3";
  {
    // A plain connection is used so that nothing is upgraded yet, and it is closed at the end of
    // the block before open_database takes over the file.
    Connection older(path);
    older.execute_script(OLDER_SCHEMA);
    older.execute_script(
        "INSERT INTO persons (identifier, first_name, last_name) VALUES ('p', 'Jeanne', 'Martin'), ('q', 'Paul', "
        "'Martin');"
        "INSERT INTO parent_links (parent_identifier, child_identifier) VALUES ('p', 'q');"
        "INSERT INTO unions (identifier, first_partner_identifier, second_partner_identifier) VALUES ('u', 'p', "
        "'q');");
    // The position in LINK_CASES serves as the document's identifier, which lets the loop after
    // the upgrade find the row of each case.
    for (std::size_t index = 0; index < LINK_CASES.size(); ++index) {
      older.execute(
          "INSERT INTO documents (identifier, person_identifier, title, file_name, media_type, description, "
          "provenance) VALUES (?, 'p', 't', 'f', 'image/png', ?, 'ai')",
          SqlValues{std::to_string(index), LINK_CASES[index].description});
    }
  }
  auto connection = open_database(path);
  // OLDER_SCHEMA has only four tables, so the others must come from the upgrade.
  EXPECT_EQ(catalogue(connection, "table").size(), 15u)
      << "the twelve tables, the GEDCOM records, the change log, SQLite's sequences";
  EXPECT_EQ(column_names(connection, "persons").size(), 31u);
  // These tables had no provenance column, so the rows already there must receive its default when
  // it is added.
  for (const char* table : {"persons", "parent_links", "unions"}) {
    for (const auto& row : connection.query(std::string("SELECT provenance FROM ") + table)) {
      EXPECT_EQ(text(row[0]), "user") << table;
    }
  }
  // The column that existed with another declaration is left as it was.
  auto documents = column_names(connection, "documents");
  // A new file has source_url at 7 and provenance at 8. Here provenance already existed and
  // source_url is added at the end, so the two are swapped. Code that reads documents by position
  // would mix them up between new and upgraded files.
  EXPECT_EQ(documents, (std::vector<std::string>{"identifier", "person_identifier", "title", "file_name", "media_type",
                                                 "description", "created_at", "provenance", "source_url"}));
  for (std::size_t index = 0; index < LINK_CASES.size(); ++index) {
    const auto& expected = LINK_CASES[index];
    auto row = connection.query_one("SELECT description, source_url, provenance FROM documents WHERE identifier = ?",
                                    SqlValues{std::to_string(index)});
    EXPECT_EQ(optional_text((*row)["description"]), expected.expected_description) << expected.fault;
    EXPECT_EQ(optional_text((*row)["source_url"]), expected.expected_source) << expected.fault;
    // The value written before the upgrade must survive; the default 'user' applies only where the
    // column was missing.
    EXPECT_EQ(text((*row)["provenance"]), "ai");
  }
  // The upgraded file takes new rows with every column.
  connection.execute(
      "INSERT INTO persons (identifier, first_name, last_name, birth_age, birth_age_reference) VALUES ('r', 'A', "
      "'B', 30, 'death')");
}

}  // namespace
}  // namespace arborel::storage
