// Name search and suggestions , answered in memory from
// folded copies of the stored texts, cached per state of the tree. They give
// what these statements give, to the order of ties:
//
//   search: SELECT * FROM persons WHERE (fold(first_name) LIKE '%w%' OR
//     fold(last_name) LIKE '%w%') AND ... ORDER BY <display order>
//     LIMIT ? OFFSET ?   (one condition per typed word, w folded, escaped)
//   suggestions: WITH candidates AS (<source columns, UNION ALL>) SELECT
//     value, COUNT(*) AS uses FROM candidates WHERE value IS NOT NULL AND
//     TRIM(value) NOT IN ('', '?') AND fold(value) LIKE '%t%' GROUP BY value
//     ORDER BY (fold(value) LIKE 't%' OR fold(value) LIKE '% t%') DESC, uses
//     DESC, fold(value), value LIMIT ?
//
// SQLite's LIKE ignores the case of the letters A to Z only, so both sides
// are compared with those letters lowered; a pattern made only of escaped
// text between "%" is a plain substring test.
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/storage/live_state.hpp"
#include "arborel/storage/name_index.hpp"
#include "arborel/storage/person_list.hpp"
#include "arborel/storage/row_encoding.hpp"
#include "arborel/storage/search_store.hpp"
#include "arborel/storage/text_folding.hpp"

namespace arborel::storage {

namespace {

// The candidates of every suggestion field.
using SuggestionIndex = std::map<std::string, SuggestionCounts, std::less<>>;

// LIMIT and OFFSET as SQLite reads them: a negative limit is no limit, a
// negative offset none.
std::pair<std::size_t, std::size_t> page_bounds(std::int64_t limit, std::int64_t offset, std::size_t total) {
  const std::size_t first = offset <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(offset), total);
  const std::size_t count =
      limit < 0 ? total - first : std::min<std::size_t>(static_cast<std::size_t>(limit), total - first);
  return {first, count};
}

// How long a search waits for the names loading ahead before asking the
// database. A million names load in well under a second; the database's
// search of as many rows takes about as long as their load, and the wait
// began after the load did. Bounded for a load slowed by other work.
constexpr std::chrono::milliseconds NAMES_AWAITED{2000};

// The words of a query that one folded text contains, one bit per word.
using WordSet = std::uint64_t;
constexpr std::size_t MOST_WORDS_AT_ONCE = 64;

// For each distinct text of `keys`, by its number, the words it contains:
// each text is searched once, however many persons bear it.
std::vector<WordSet> words_found(const SharedTexts& keys, const std::vector<std::string>& words) {
  std::vector<WordSet> found(keys.distinct(), 0);
  for (std::uint32_t number = 0; number < found.size(); ++number) {
    const auto& text = keys.text(number);
    for (std::size_t word = 0; word < words.size(); ++word) {
      if (text.find(words[word]) != std::string::npos) found[number] |= WordSet{1} << word;
    }
  }
  return found;
}

// The positions whose folded first or last name holds every word: how many
// there are, and those of the page of `limit` and `offset` (as page_bounds
// reads them). Only the page is kept: a word as common as a letter matches
// most of a million persons.
struct Matches {
  std::size_t total = 0;
  std::vector<std::size_t> page;
};
Matches matching_page(const SharedTexts& first_name_keys, const SharedTexts& last_name_keys,
                      const std::vector<std::string>& words, std::int64_t limit, std::int64_t offset) {
  const auto first_names = words_found(first_name_keys, words);
  const auto last_names = words_found(last_name_keys, words);
  const WordSet every_word = words.size() == MOST_WORDS_AT_ONCE ? ~WordSet{0} : (WordSet{1} << words.size()) - 1;
  const std::size_t positions = first_name_keys.size();
  // Bounds as if every position matched; the page is those matches whose
  // rank falls within them.
  const auto [first, count] = page_bounds(limit, offset, positions);
  Matches matches;
  matches.page.reserve(std::min<std::size_t>(count, 1024));
  for (std::size_t position = 0; position < positions; ++position) {
    const WordSet found =
        first_names[first_name_keys.number_at(position)] | last_names[last_name_keys.number_at(position)];
    if (found != every_word) continue;
    if (matches.total >= first && matches.total - first < count) matches.page.push_back(position);
    ++matches.total;
  }
  return matches;
}

}  // namespace

const std::map<std::string, std::vector<SuggestionSource>, std::less<>>& SUGGESTION_SOURCES() {
  static const std::map<std::string, std::vector<SuggestionSource>, std::less<>> sources{
      {"place",
       {{"persons", "birth_place"},
        {"persons", "death_place"},
        {"events", "date_place"},
        {"unions", "start_place"},
        {"unions", "end_place"}}},
      {"first_name", {{"persons", "first_name"}}},
      {"last_name", {{"persons", "last_name"}}},
  };
  return sources;
}

PersonSearchResult SearchStore::search_persons(std::string_view query, std::int64_t limit, std::int64_t offset) {
  std::vector<std::string> words;
  for (auto word : arborel::split_words(query)) {
    auto key = like_key(word);
    // A word repeated asks nothing more.
    if (std::find(words.begin(), words.end(), key) == words.end()) words.push_back(std::move(key));
  }
  // Past the words one set holds, the database answers.
  if (words.size() > MOST_WORDS_AT_ONCE) return search_persons_in_database(query, limit, offset);
  // While the live state loads, the database answers: the list and the
  // search of a freshly opened large tree come at once, not after the load.
  if (live_.loading_in_background()) {
    // Its names load first: while the file stays as they were read, they
    // answer, and the database reads only the page's persons. Names still
    // loading are waited for a while: they come in sooner than a search of
    // the whole table would end.
    if (auto index = live_.name_index_while_loading(NAMES_AWAITED)) {
      return search_persons_in_index(*index, words, limit, offset);
    }
    return search_persons_in_database(query, limit, offset);
  }
  std::shared_ptr<const PersonList> list;
  try {
    list = persons_.shared_person_list();
  } catch (const InvalidValue&) {
    // A stored row that breaks a rule fails the whole list; the database
    // still answers the pages that do not hold it.
    return search_persons_in_database(query, limit, offset);
  }
  const auto persons = list->persons();
  PersonSearchResult result;
  if (words.empty()) {
    result.total = static_cast<std::int64_t>(persons.size());
    auto [first, count] = page_bounds(limit, offset, persons.size());
    result.persons.assign(persons.begin() + static_cast<std::ptrdiff_t>(first),
                          persons.begin() + static_cast<std::ptrdiff_t>(first + count));
    return result;
  }
  const auto matches = matching_page(list->first_name_keys, list->last_name_keys, words, limit, offset);
  result.total = static_cast<std::int64_t>(matches.total);
  result.persons.reserve(matches.page.size());
  for (const std::size_t position : matches.page) result.persons.push_back(persons[position]);
  return result;
}

std::vector<std::string> SearchStore::suggest(std::string_view field, std::string_view query, std::int64_t limit) {
  if (SUGGESTION_SOURCES().find(field) == SUGGESTION_SOURCES().end()) throw MissingKey(std::string(field));
  std::string normalised;
  for (auto word : arborel::split_words(query)) {
    if (!normalised.empty()) normalised += ' ';
    normalised += word;
  }
  const std::string typed = like_key(normalised);
  const std::string after_space = " " + typed;
  struct Ranked {
    std::string_view value;
    const SuggestionCandidate* candidate;
    bool starts;
  };
  auto rank = [&](const SuggestionCounts& candidates) {
    std::vector<Ranked> ranked;
    for (const auto& [value, candidate] : candidates) {
      if (candidate.key.find(typed) == std::string::npos) continue;
      ranked.push_back({value, &candidate,
                        candidate.key.starts_with(typed) || candidate.key.find(after_space) != std::string::npos});
    }
    auto [first, count] = page_bounds(limit, 0, ranked.size());
    auto before = [](const Ranked& left, const Ranked& right) {
      if (left.starts != right.starts) return left.starts;
      if (left.candidate->uses != right.candidate->uses) return left.candidate->uses > right.candidate->uses;
      if (int by_fold = left.candidate->folded.compare(right.candidate->folded); by_fold != 0) return by_fold < 0;
      return left.value < right.value;
    };
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(first + count), ranked.end(),
                      before);
    std::vector<std::string> values;
    values.reserve(count);
    for (std::size_t at = first; at < first + count; ++at) values.emplace_back(ranked[at].value);
    return values;
  };
  try {
    // Ranked under the lock: the live counts change with the next write.
    return live_.with_live([&](LiveState& state) { return rank(state.suggestions(field)); });
  } catch (const DomainError&) {
  } catch (const InvalidValue&) {
  }
  // A person row that breaks a rule fails the live state, not the stored
  // values offered.
  auto index = database_.cached(CacheKey<SuggestionIndex>("suggestions"), [this] {
    SuggestionIndex built;
    MutexLock guard(database_.mutex());
    for (const auto& [name, sources] : SUGGESTION_SOURCES()) {
      auto& candidates = built[name];
      for (const auto& source : sources) {
        auto rows = database_.connection().prepare("SELECT " + std::string(source.column) + " FROM " +
                                                   std::string(source.table));
        while (rows.step()) {
          if (rows.is_null(0)) continue;
          auto value = rows.text_view(0);
          auto trimmed = value;
          while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
          while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
          if (trimmed.empty() || trimmed == "?") continue;
          auto [found, added] = candidates.try_emplace(std::string(value));
          if (added) {
            found->second.folded = fold_text(found->first);
            found->second.key = like_key(found->first);
          }
          ++found->second.uses;
        }
      }
    }
    return built;
  });
  return rank(index->find(field)->second);
}
PersonSearchResult SearchStore::search_persons_in_index(const NameIndex& index, const std::vector<std::string>& words,
                                                        std::int64_t limit, std::int64_t offset) {
  PersonSearchResult result;
  std::vector<std::int64_t> rowids;
  if (words.empty()) {
    // Every position matches.
    result.total = static_cast<std::int64_t>(index.rowids.size());
    auto [first, count] = page_bounds(limit, offset, index.rowids.size());
    rowids.assign(index.rowids.begin() + static_cast<std::ptrdiff_t>(first),
                  index.rowids.begin() + static_cast<std::ptrdiff_t>(first + count));
  } else {
    const auto matches = matching_page(index.first_name_keys, index.last_name_keys, words, limit, offset);
    result.total = static_cast<std::int64_t>(matches.total);
    rowids.reserve(matches.page.size());
    for (const std::size_t position : matches.page) rowids.push_back(index.rowids[position]);
  }
  result.persons = persons_at_rows(rowids);
  return result;
}

std::vector<domain::Person> SearchStore::persons_at_rows(const std::vector<std::int64_t>& rowids) {
  if (rowids.empty()) return {};
  std::string list;
  for (const auto rowid : rowids) list.append(list.empty() ? "" : ",").append(std::to_string(rowid));
  std::vector<Row> rows;
  TextMap<std::vector<std::string>> professions;
  TextMap<std::set<domain::PersonSituation>> situations;
  {
    MutexLock guard(database_.mutex());
    rows = database_.connection().query("SELECT rowid AS search_rowid, * FROM persons WHERE rowid IN (" + list + ")");
    std::vector<std::string> identifiers;
    identifiers.reserve(rows.size());
    for (const auto& row : rows) identifiers.push_back(text(row["identifier"]));
    professions = PersonStore::professions_by_person(database_.connection(), identifiers);
    situations = PersonStore::situations_by_person(database_.connection(), identifiers);
  }
  std::unordered_map<std::int64_t, const Row*> by_rowid;
  for (const auto& row : rows) by_rowid.emplace(integer(row["search_rowid"]), &row);
  std::vector<domain::Person> persons;
  persons.reserve(rowids.size());
  for (const auto rowid : rowids) {
    auto found = by_rowid.find(rowid);
    if (found == by_rowid.end()) continue;
    const auto& identifier = text((*found->second)["identifier"]);
    auto situation = situations.find(identifier);
    persons.push_back(
        person_from_row(*found->second, professions[identifier],
                        situation == situations.end() ? std::set<domain::PersonSituation>{} : situation->second));
  }
  return persons;
}

PersonSearchResult SearchStore::search_persons_in_database(std::string_view query, std::int64_t limit,
                                                           std::int64_t offset) {
  static const std::string ESCAPE_CLAUSE = std::string("ESCAPE '") + LIKE_ESCAPE_CHARACTER + "'";
  std::string filter;
  SqlValues parameters;
  for (auto word : arborel::split_words(query)) {
    std::string pattern = "%" + escape_like(fold_text(word)) + "%";
    filter += filter.empty() ? "WHERE " : " AND ";
    filter.append("(fold(first_name) LIKE ? ")
        .append(ESCAPE_CLAUSE)
        .append(" OR fold(last_name) LIKE ? ")
        .append(ESCAPE_CLAUSE)
        .append(")");
    parameters.push_back(pattern);
    parameters.push_back(std::move(pattern));
  }
  PersonSearchResult result;
  std::vector<Row> rows;
  TextMap<std::vector<std::string>> professions;
  TextMap<std::set<domain::PersonSituation>> situations;
  {
    MutexLock guard(database_.mutex());
    result.total =
        integer((*database_.connection().query_one("SELECT COUNT(*) FROM persons " + filter, parameters))[0]);
    parameters.emplace_back(limit);
    parameters.emplace_back(offset);
    rows = database_.connection().query(
        "SELECT * FROM persons " + filter +
            " ORDER BY last_name = '?', last_name COLLATE NOCASE, first_name = '?', first_name "
            "COLLATE NOCASE, rowid LIMIT ? OFFSET ?",
        parameters);
    std::vector<std::string> identifiers;
    identifiers.reserve(rows.size());
    for (const auto& row : rows) identifiers.push_back(text(row["identifier"]));
    professions = PersonStore::professions_by_person(database_.connection(), identifiers);
    situations = PersonStore::situations_by_person(database_.connection(), identifiers);
  }
  result.persons.reserve(rows.size());
  for (const auto& row : rows) {
    const auto& identifier = text(row["identifier"]);
    auto found = situations.find(identifier);
    result.persons.push_back(person_from_row(
        row, professions[identifier], found == situations.end() ? std::set<domain::PersonSituation>{} : found->second));
  }
  return result;
}

}  // namespace arborel::storage
