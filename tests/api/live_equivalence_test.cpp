// The whole-tree values a repository keeps between requests against a fresh
// rebuild from the database: random sequences of writes, made through the
// repository and through a second raw connection as the outside assistant
// writes, and after each step every kept value compared with the same value
// computed by a new repository over the same file.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "arborel/api/anomaly_routes.hpp"
#include "arborel/api/graph_routes.hpp"
#include "arborel/api/graph_values.hpp"
#include "arborel/api/map_routes.hpp"
#include "arborel/api/overview_routes.hpp"
#include "arborel/api/person_detail.hpp"
#include "arborel/api/whole_graph_answer.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "arborel/web/json_text.hpp"
#include "arborel/web/shared_answer.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::api {
namespace {

using domain::Gender;
using domain::PartialDate;
using domain::Person;

// Few names, so that searches, suggestions and duplicates have much to find.
const std::vector<std::string> FIRST_NAMES{"Jean", "Jeanne", "Marie", "Éloïse", "Louis", "Zoé", "?"};
// Martin, Martín and martin differ only by accent or case, so any folding of names must agree
// between the kept index and the fresh one.
const std::vector<std::string> LAST_NAMES{"Martin", "Martín", "Dubois", "Lœuvre", "Dupont", "?", "martin"};
// One Lyon has spaces around it, so trimmed and untrimmed forms of a place meet in the same tree.
const std::vector<std::string> PLACES{"Lyon", "Saint-Étienne", "Évreux", " Lyon ", "Rouen"};
// The letters "oe" stand side by side in none of the names, so Lœuvre matches only if its ligature
// is unfolded. The query "zz" occurs in no name and the empty one sets no condition. The test does
// not say which persons a query must find, only that both repositories agree.
const std::vector<std::string> QUERIES{"", "mar", "é", "jean du", "?", "oe", "zz"};
// "saint e" differs from Saint-Étienne by case, hyphen and accent at once.
const std::vector<std::string> SUGGESTED{"", "l", "ma", "saint e", "é"};

// Compares answers by their serialized text, which needs no equality operator on the response
// types and prints readable text on failure.
template <typename T>
std::string json(const T& value) {
  return boost::json::serialize(web::to_json(value));
}

// Holds one database file with two writers: live_, which lives through the whole test and keeps
// its computed values, and assistant_, a raw connection that live_ is not told about. Each step
// writes through one of them, then expect_equivalent opens a new repository on the file and
// compares. The members are built in the order declared: the directory must exist before the path
// is opened, and live_ must come before assistant_, whose SQL needs the tables. They are destroyed
// in reverse, so the connections close before the directory goes.
class LiveEquivalence : public testing::TestWithParam<unsigned> {
 protected:
  test::TemporaryDirectory directory_;
  std::filesystem::path path_ = directory_.path() / "arborel.sqlite3";
  storage::FamilyRepository live_{storage::open_database(path_)};
  storage::Connection assistant_{path_};
  // The test parameter is the seed, so each instance follows its own sequence of choices.
  std::mt19937 random_{GetParam()};
  std::vector<std::string> log_;  // the steps so far, for the failure message
  // Kept from one step to the next, as the route keeps it; short runs, so
  // that a small tree has several.
  WholeGraphAnswers graph_answers_{3};
  // Asked for before any other value on every other step, so that the rows
  // and years are first computed for the whole graph and the other views
  // then read them from there.
  WholeGraphAnswers first_answers_{5};

  LiveEquivalence() {
    // The live repository has the same file open, so a write that meets a lock waits up to 5000
    // milliseconds instead of failing at once.
    assistant_.set_busy_timeout(5000);
    // SQLite sets foreign key enforcement per connection and usually starts with it off, so the
    // assistant's connection has to ask for it.
    assistant_.execute_script("PRAGMA foreign_keys = ON");
  }

  // Gives a number from 0 to bound - 1, both included; bound must be at least 1. A test such as
  // below(4) == 0 is therefore true about one time in four.
  int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
  // One of `values`, a vector or any list read by position.
  template <typename Values>
  const auto& pick(const Values& values) {
    // The list must not be empty, and the result is a reference into it, so the list has to
    // outlive its use.
    return values[static_cast<std::size_t>(below(static_cast<int>(values.size())))];
  }

  // Reads through the assistant's connection, so choosing a target never makes live_ compute or
  // refresh a kept value before the comparison.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> values;
    for (const auto& row : assistant_.query(sql)) values.push_back(storage::text(row[0]));
    return values;
  }
  // A stored identifier of `table`, or a made-up one when it has none.
  std::string any_of(const std::string& table, const std::string& key = "identifier") {
    // The key may be any SQL expression, which lets the parent link step ask for two columns
    // joined by a space.
    auto values = column("SELECT " + key + " FROM " + table);
    // A well-formed identifier that no record has.
    return values.empty() ? std::string("0123456789abcdef0123456789abcdef") : pick(values);
  }

  // About a quarter of the dates are missing, a quarter have only a year and half are complete:
  // 1/4, then 3/4 x 1/3, then the rest. Years run from 1870 to 1881.
  std::optional<PartialDate> date() {
    if (below(4) == 0) return std::nullopt;
    // Close years, so that namesakes are often taken for one person.
    const int year = 1870 + below(12);
    if (below(3) == 0) return PartialDate(year);
    // Days stop at 28 so that each one exists in every month, February included.
    return PartialDate(year, 1 + below(12), 1 + below(28));
  }
  domain::LifeEvent life_event() {
    return domain::LifeEvent({.date = date(), .place = below(3) == 0 ? std::nullopt : std::optional(pick(PLACES))});
  }

  // The caller gives the identifier: a new one adds a person, while a stored one makes this a full
  // replacement for that person's record.
  Person new_person(std::string identifier) {
    Person::Fields fields{.first_name = pick(FIRST_NAMES), .last_name = pick(LAST_NAMES)};
    fields.identifier = std::move(identifier);
    fields.gender = Gender::members()[static_cast<std::size_t>(below(3))];
    fields.birth = life_event();
    if (below(3) == 0) fields.death = life_event();
    if (below(2) == 0) fields.professions = {"Meunier", pick(PLACES)};
    if (below(4) == 0) fields.situations = {std::string("orphan")};
    return Person(std::move(fields));
  }

  // One write through the repository; refusals are part of the game.
  void repository_step(int kind) {
    // The entry is pushed before the write, because the catch below appends the reason for a
    // refusal to the last entry.
    log_.push_back("repository " + std::to_string(kind));
    // Random targets often make impossible writes, such as a person linked to themselves. A
    // refused step is still followed by the full comparison, so a write that fails must leave the
    // kept values right as well.
    try {
      if (kind < 10) {
        tree_step(kind);
      } else {
        record_step(kind);
      }
    } catch (const std::exception& error) {
      log_.back() += std::string(" refused: ") + error.what();
    }
  }

  // Persons, links and unions.
  void tree_step(int kind) {
    // Adding a person and adding a parent link take two kinds each, which makes them twice as
    // likely as the other writes and helps the tree grow against the deletions.
    switch (kind) {
      case 0:
      case 1: {
        auto person = new_person(arborel::generate_identifier());
        live_.add_person(person);
        break;
      }
      case 2: {
        // With no person stored this is the made-up identifier, so the update has no record to
        // change.
        auto person = new_person(any_of("persons"));
        live_.update_person(person);
        break;
      }
      case 3:
        live_.delete_person(any_of("persons"));
        break;
      case 4:
      case 5:
        // One link in four takes the second kind and the others the first.
        live_.add_parent_link(domain::ParentLink(any_of("persons"), any_of("persons"),
                                                 domain::ParentLinkKind::members()[below(4) == 0 ? 1u : 0u]));
        break;
      case 6: {
        auto link = any_of("parent_links", "parent_identifier || ' ' || child_identifier");
        auto space = link.find(' ');
        // The made-up identifier has no space in it, so this is how an empty parent_links table is
        // noticed.
        if (space == std::string::npos) break;
        // Half the time the link is removed, otherwise the same pair of persons gets a kind drawn
        // from the first four.
        if (below(2) == 0) {
          live_.remove_parent_link(link.substr(0, space), link.substr(space + 1));
        } else {
          live_.update_parent_link(
              domain::ParentLink(link.substr(0, space), link.substr(space + 1),
                                 domain::ParentLinkKind::members()[static_cast<std::size_t>(below(4))]));
        }
        break;
      }
      case 7:
        live_.add_union(domain::Union({.first_partner_identifier = any_of("persons"),
                                       .second_partner_identifier = any_of("persons"),
                                       .kind = domain::UnionKind::MARRIAGE,
                                       .start = life_event()}));
        break;
      case 8:
        // Both partners are drawn again, so an update can move a union to other persons and must
        // correct the kept values of the old partners as well as the new.
        live_.update_union(domain::Union({.first_partner_identifier = any_of("persons"),
                                          .second_partner_identifier = any_of("persons"),
                                          .identifier = any_of("unions"),
                                          .start = life_event(),
                                          .end = life_event()}));
        break;
      case 9:
        live_.remove_union(any_of("unions"));
        break;
    }
  }

  // Events, documents, places, the root and ignored anomalies.
  void record_step(int kind) {
    switch (kind) {
      case 10:
        live_.add_event(domain::PersonEvent({.person_identifier = any_of("persons"),
                                             .kind = domain::EventKind::members()[static_cast<std::size_t>(below(5))],
                                             .date = date(),
                                             .place = pick(PLACES)}));
        break;
      case 11: {
        auto identifier = any_of("events");
        // The event keeps the person it belongs to, and only its kind, date and place are drawn
        // again. A made-up identifier finds no row and the step ends there.
        auto person = column("SELECT person_identifier FROM events WHERE identifier = '" + identifier + "'");
        if (person.empty()) break;
        live_.update_event(
            domain::PersonEvent({.person_identifier = person.front(),
                                 .kind = domain::EventKind::members()[static_cast<std::size_t>(below(5))],
                                 .identifier = identifier,
                                 .date = date(),
                                 .place = pick(PLACES)}));
        break;
      }
      case 12:
        live_.remove_event(any_of("events"));
        break;
      case 13:
        live_.add_document(domain::Document({.identifier = arborel::generate_identifier(),
                                             .person_identifier = any_of("persons"),
                                             .title = "Acte",
                                             .file_name = "acte.pdf",
                                             .media_type = "application/pdf"}));
        break;
      case 14:
        // The key and the label are drawn separately, so a place may be saved under a label that
        // belongs to another. Latitudes run from 45 to 49 and longitudes from 4 to 8.
        live_.save_place({.key = domain::places::place_key(pick(PLACES)),
                          .label = pick(PLACES),
                          .status = domain::places::PlaceStatus::FOUND,
                          .latitude = 45.0 + below(5),
                          .longitude = 4.0 + below(5)});
        break;
      case 15:
        live_.set_root(any_of("persons"));
        break;
      case 16: {
        // Anomalies are computed values, so the choice comes from the live list itself and not
        // from a table. Reading it here also means the write that follows meets a list already
        // computed.
        auto anomalies = all_anomalies(live_);
        // Two times in three the anomaly is marked as ignored, otherwise the mark is taken off,
        // whether or not it was set.
        if (!anomalies->empty()) live_.set_anomaly_ignored(pick(*anomalies).key(), below(3) != 0);
        break;
      }
    }
  }

  // One write through the assistant's own connection, with its own SQL.
  void assistant_step() {
    // The bound must match the cases below, which run from 0 to 8; a new case needs a higher bound
    // or it is never drawn.
    const int kind = below(9);
    log_.push_back("assistant " + std::to_string(kind));
    // Adds the quotes without doubling any inside the text, so the names and places listed at the
    // top must hold no apostrophe.
    auto quoted = [](const std::string& text) { return "'" + text + "'"; };
    std::string sql;
    switch (kind) {
      case 0:
      case 1:
        sql =
            "INSERT INTO persons (identifier, first_name, last_name, gender, birth_year, birth_place, provenance) "
            "VALUES (" +
            quoted(arborel::generate_identifier()) + ", " + quoted(pick(FIRST_NAMES)) + ", " +
            quoted(pick(LAST_NAMES)) + ", 'female', " + std::to_string(1870 + below(12)) + ", " + quoted(pick(PLACES)) +
            ", 'ai')";
        break;
      case 2:
        // Only the named columns change. The rest of the row stays as it was last written, so a
        // record can mix values from both writers.
        sql = "UPDATE persons SET last_name = " + quoted(pick(LAST_NAMES)) +
              ", gender = 'male', birth_year = " + std::to_string(1870 + below(12)) +
              ", death_year = NULL WHERE identifier = " + quoted(any_of("persons"));
        break;
      case 3:
        sql = "DELETE FROM persons WHERE identifier = " + quoted(any_of("persons"));
        break;
      case 4:
        sql = "INSERT INTO parent_links (parent_identifier, child_identifier, kind, provenance) VALUES (" +
              quoted(any_of("persons")) + ", " + quoted(any_of("persons")) + ", 'biological', 'ai')";
        break;
      case 5:
        // The row is chosen by SQLite's own random(), which draws apart from random_ and its seed.
        // On an empty table the subquery gives null and nothing is deleted.
        sql = "DELETE FROM parent_links WHERE rowid = (SELECT rowid FROM parent_links ORDER BY random() LIMIT 1)";
        break;
      case 6:
        sql =
            "INSERT INTO unions (identifier, first_partner_identifier, second_partner_identifier, kind, start_year, "
            "start_place) VALUES (" +
            quoted(arborel::generate_identifier()) + ", " + quoted(any_of("persons")) + ", " +
            quoted(any_of("persons")) + ", 'marriage', " + std::to_string(1870 + below(40)) + ", " +
            quoted(pick(PLACES)) + ")";
        break;
      case 7:
        // Years run from 1850 to 1929, wider than the births, so a residence can fall before its
        // person was born and give the anomaly search something to find.
        sql = "INSERT INTO events (identifier, person_identifier, kind, date_year, date_place) VALUES (" +
              quoted(arborel::generate_identifier()) + ", " + quoted(any_of("persons")) + ", 'residence', " +
              std::to_string(1850 + below(80)) + ", " + quoted(pick(PLACES)) + ")";
        break;
      case 8:
        sql = "UPDATE events SET date_place = " + quoted(pick(PLACES)) +
              " WHERE identifier = " + quoted(any_of("events"));
        break;
    }
    try {
      // Nothing here tells live_ that the file has changed, so its next read has to notice that by
      // itself.
      assistant_.execute_script(sql);
    } catch (const std::exception& error) {
      log_.back() += std::string(" refused: ") + error.what();
    }
  }

  // Every kept value of the live repository against a new repository's.
  void expect_equivalent() {
    // Taken before anything else is read from live_, because the order of the first reads decides
    // which value is computed from which. Twelve persons are added before the first comparison, so
    // that one comes at log entry 13, an odd count, and starts with the graph. The next starts
    // with the list of persons.
    std::optional<std::string> first;
    if (log_.size() % 2 == 1) first = inflated(*first_answers_.answer(live_, "/q"));
    // A new repository on the same file has nothing kept from earlier steps, so what it answers is
    // computed from the rows as they now stand.
    storage::FamilyRepository fresh(storage::open_database(path_));
    const std::string steps = log_.back() + " (step " + std::to_string(log_.size()) + ")";
    if (first) {
      EXPECT_EQ(*first, web::write_json(web::to_json(build_graph_response(fresh, "/q")))) << steps;
    }
    // Fatal, unlike the checks below: once the persons differ, the values built on them would only
    // repeat the same failure.
    ASSERT_EQ(*live_.shared_persons(), *fresh.shared_persons()) << steps;
    for (const auto& query : QUERIES) {
      auto mine = live_.search_persons(query, 5, 1);
      auto theirs = fresh.search_persons(query, 5, 1);
      EXPECT_EQ(mine.total, theirs.total) << steps << " search " << query;
      EXPECT_EQ(mine.persons, theirs.persons) << steps << " search " << query;
    }
    for (const auto& [field, sources] : storage::SUGGESTION_SOURCES()) {
      for (const auto& query : SUGGESTED) {
        EXPECT_EQ(live_.suggest(field, query, 4), fresh.suggest(field, query, 4)) << steps << " " << field;
      }
    }
    auto graph = live_.shared_graph();
    auto fresh_graph = fresh.shared_graph();
    // The maps are compared one by one, so a failure shows which part of the kept graph was not
    // brought up to date.
    EXPECT_EQ(graph->genders.map(), fresh_graph->genders.map()) << steps;
    EXPECT_EQ(graph->parent_links.map(), fresh_graph->parent_links.map()) << steps;
    EXPECT_EQ(graph->child_links.map(), fresh_graph->child_links.map()) << steps;
    EXPECT_EQ(graph->care_links.map(), fresh_graph->care_links.map()) << steps;
    EXPECT_EQ(graph->caregiver_links.map(), fresh_graph->caregiver_links.map()) << steps;
    EXPECT_EQ(graph->unions.map(), fresh_graph->unions.map()) << steps;
    const auto anomalies = all_anomalies(fresh);
    EXPECT_EQ(*all_anomalies(live_), *anomalies) << steps;
    EXPECT_EQ(json(read_anomalies(live_)), json(read_anomalies(fresh))) << steps;
    for (const auto& person : *fresh.shared_persons()) {
      // A person's own anomalies, searched from the person alone, are those
      // of the whole search that name it.
      std::vector<domain::anomalies::Anomaly> naming;
      // Filtering keeps the order of the whole search, so anomalies_naming must return the same
      // anomalies in the same order.
      for (const auto& anomaly : *anomalies) {
        if (std::find(anomaly.persons.begin(), anomaly.persons.end(), person.identifier()) != anomaly.persons.end()) {
          naming.push_back(anomaly);
        }
      }
      EXPECT_EQ(live_.anomalies_naming(person.identifier()), naming)
          << steps << " anomalies of " << person.identifier();
      EXPECT_EQ(json(build_person_detail(live_, person.identifier(), "")),
                json(build_person_detail(fresh, person.identifier(), "")))
          << steps << " page of " << person.identifier();
    }
    EXPECT_EQ(*whole_graph_generations(live_), *whole_graph_generations(fresh)) << steps;
    EXPECT_EQ(*whole_graph_years(live_), *whole_graph_years(fresh)) << steps;
    // The live side goes through the kept overview while the other is built directly, which
    // catches an overview that outlived a write.
    EXPECT_EQ(json(*read_overview(live_, "")), json(build_overview(fresh, ""))) << steps;
    // The kept answer is its gzip form, the same bytes for the same text.
    EXPECT_EQ(*map_answer(live_, "")->gzip,
              *web::precompressed(web::write_json(web::to_json(build_map_response(fresh, "")))).gzip)
        << steps;
    EXPECT_EQ(json(build_graph_response(live_, "")), json(build_graph_response(fresh, ""))) << steps;
    // The kept whole-graph answer, once inflated, is the text made afresh.
    EXPECT_EQ(inflated(*graph_answers_.answer(live_, "/p")),
              web::write_json(web::to_json(build_graph_response(fresh, "/p"))))
        << steps;
  }

  // Gives back the plain text of a kept compressed answer by sending it to a request that names no
  // accepted encoding. The body must be a chunk source, as std::get throws otherwise, and it is
  // read until it gives no more pieces.
  static std::string inflated(const web::SharedAnswer& answer) {
    web::Request plain("GET", "/", web::Headers{{"host", "127.0.0.1"}}, "");
    auto response = web::send_shared(plain, answer, "application/json");
    std::string text;
    auto& source = std::get<web::ChunkSource>(response.body);
    while (auto piece = source()) text += *piece;
    // The size kept with the answer is the length of the plain text, not of the compressed bytes.
    EXPECT_EQ(text.size(), answer.size);
    return text;
  }
};

TEST_P(LiveEquivalence, EveryKeptValueEqualsAFreshRebuildAfterEachWrite) {
  // A few persons first, so that links, unions and events have ends.
  for (int step = 0; step < 12; ++step) repository_step(0);
  // Each seed makes 160 writes, with a comparison after each one so that a failure points to the
  // write that caused it.
  for (int step = 0; step < 160 && !HasFatalFailure(); ++step) {
    if (below(4) == 0) {
      assistant_step();
    } else {
      // The bound covers kinds 0 to 16, the cases of tree_step and record_step together, and must
      // grow with them.
      repository_step(below(17));
    }
    expect_equivalent();
    // Most comparisons are not fatal, so a step can report several differences. The test then
    // stops with the whole list of steps, since a stale value may come from a write made long
    // before.
    if (HasFailure()) {
      std::string history;
      for (const auto& entry : log_) history += entry + "\n";
      FAIL() << "after:\n" << history;
    }
  }
}

// Add a seed here to try another sequence; each one runs as a separate test with its own database.
INSTANTIATE_TEST_SUITE_P(Seeds, LiveEquivalence, testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
}  // namespace arborel::api
