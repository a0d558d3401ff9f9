// Name search and the suggestions offered while typing, answered from the live state.
//
// Thread safety: works over its ProfileDatabase and keeps its rules; every
// operation may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/person.hpp"
#include "arborel/storage/live_sync.hpp"
#include "arborel/storage/person_store.hpp"
#include "arborel/storage/profile_database.hpp"

namespace arborel::storage {

struct NameIndex;

// For each suggestion field ("place", "first_name", "last_name"), the
// (table, column) pairs whose stored values are offered, in order.
struct SuggestionSource {
  std::string_view table;
  std::string_view column;
};
const std::map<std::string, std::vector<SuggestionSource>, std::less<>>& SUGGESTION_SOURCES();

// One page of a name search and the number of persons that match in all.
struct PersonSearchResult {
  std::vector<domain::Person> persons;
  std::int64_t total = 0;
};

class SearchStore {
 public:
  SearchStore(ProfileDatabase& database, LiveSync& live, PersonStore& persons)
      : database_(database), live_(live), persons_(persons) {}

  // The persons whose first or last name contains every word of `query`
  // (words cut at white space; case, accents and the ligatures œ, æ ignored;
  // "%", "_" and "\" match themselves), one page in display order, and how
  // many match in all. An empty query matches everyone.
  PersonSearchResult search_persons(std::string_view query = "", std::int64_t limit = 50, std::int64_t offset = 0);

  // Up to `limit` distinct stored values of `field` (a key of
  // SUGGESTION_SOURCES) whose folded form contains the folded `query`
  // (white space runs collapsed): values starting with it, or with a word
  // starting with it after a space, first; then the most used; then by
  // folded form and stored text. Values that are empty, blank or "?" are
  // never offered. Throws MissingKey for an unknown field.
  std::vector<std::string> suggest(std::string_view field, std::string_view query, std::int64_t limit = 10);

 private:
  // search_persons run by the database, for trees whose person list cannot
  // be loaded whole (a stored row that breaks a rule), and while the live
  // state loads in the background.
  PersonSearchResult search_persons_in_database(std::string_view query, std::int64_t limit, std::int64_t offset);
  // search_persons over the names of `index` (the file's state as it stands),
  // `words` folded as like_key folds them; the page's persons are read from
  // the database by row.
  PersonSearchResult search_persons_in_index(const NameIndex& index, const std::vector<std::string>& words,
                                             std::int64_t limit, std::int64_t offset);
  // The persons of `rowids`, in that order.
  std::vector<domain::Person> persons_at_rows(const std::vector<std::int64_t>& rowids);

  ProfileDatabase& database_;
  LiveSync& live_;
  PersonStore& persons_;
};

}  // namespace arborel::storage
