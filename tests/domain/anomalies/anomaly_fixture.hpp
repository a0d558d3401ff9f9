// Small hand-built trees for the tests of the anomaly rules and completeness.
// Dates are written in a compact form so that tables of cases stay readable:
//   "1900", "1900-05", "1900-05-10"      exact to the year, month or day
//   "~1900", "est 1900", "calc 1900"     about, estimated, calculated
//   "<1900-05-03", ">1900"               before, after
//   "1899..1900", "1899|1900"            between, or (second date after)
// Persons are named by short lower-case words whose identifiers sort as the
// words do (see family_fixture.hpp).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/union.hpp"
#include "domain/family_fixture.hpp"

namespace arborel::domain::anomalies::testing {

using testing_family::id;

// Reads fixed positions: the year from the first four characters, the month from offset 5, the day
// from offset 8. The length decides which parts exist, so 1900-05, with 7 characters, has a month
// and no day. Years must therefore be written with four digits, and the separators are not
// checked. std::stoi throws when a part does not start with a number.
inline PartialDate plain_date(std::string_view text, DateQualifier qualifier = DateQualifier::EXACT,
                              std::optional<PartialDate> second = std::nullopt) {
  int year = std::stoi(std::string(text.substr(0, 4)));
  std::optional<int> month;
  std::optional<int> day;
  if (text.size() >= 7) month = std::stoi(std::string(text.substr(5, 2)));
  if (text.size() >= 10) day = std::stoi(std::string(text.substr(8, 2)));
  return PartialDate(year, month, day, qualifier, std::move(second));
}

// The two-date marks are sought first, anywhere in the text. 1899..1900 becomes the date 1899 with
// the qualifier BETWEEN and an EXACT 1900 as its second date. Both halves go straight to
// plain_date, so neither may carry a mark of its own: ~1900..1905 would make std::stoi throw on
// "~190".
inline PartialDate date(std::string_view text) {
  for (auto [mark, qualifier] : {std::pair{std::string_view(".."), DateQualifier::BETWEEN},
                                 std::pair{std::string_view("|"), DateQualifier::OR}}) {
    if (auto at = text.find(mark); at != std::string_view::npos) {
      return plain_date(text.substr(0, at), qualifier, plain_date(text.substr(at + mark.size())));
    }
  }
  // No mark here begins another, so their order does not matter. The space belongs to "est " and
  // "calc " so that the year starts right after the mark, where plain_date expects it.
  for (auto [mark, qualifier] : {std::pair{std::string_view("~"), DateQualifier::ABOUT},
                                 std::pair{std::string_view("est "), DateQualifier::ESTIMATED},
                                 std::pair{std::string_view("calc "), DateQualifier::CALCULATED},
                                 std::pair{std::string_view("<"), DateQualifier::BEFORE},
                                 std::pair{std::string_view(">"), DateQualifier::AFTER}}) {
    if (text.starts_with(mark)) return plain_date(text.substr(mark.size()), qualifier);
  }
  return plain_date(text);
}

// Null means that no date is known, which lets the defaults of Facts and undated events or unions
// pass through without a special case.
inline std::optional<PartialDate> maybe_date(const char* text) {
  if (text == nullptr) return std::nullopt;
  return date(text);
}

// What a test says of one person; the rest stays unknown.
struct Facts {
  Gender gender = Gender::UNKNOWN;
  // Only the pointer is kept, so the text must outlive the call to person(); string literals do.
  const char* birth = nullptr;
  const char* death = nullptr;
  // Handed to the person as it stands: a death date given above does not change it here.
  VitalStatus status = VitalStatus::UNKNOWN;
};

// The key goes through id(), as it does in link, event and union_of, so using the same word is
// what ties a person to its links, events and unions.
inline Person person(std::string_view key, std::string first_name, std::string last_name, Facts facts = {}) {
  return Person(Person::Fields{.first_name = std::move(first_name),
                               .last_name = std::move(last_name),
                               .identifier = id(key),
                               .gender = facts.gender,
                               .vital_status = facts.status,
                               .birth = LifeEvent({.date = maybe_date(facts.birth)}),
                               .death = LifeEvent({.date = maybe_date(facts.death)})});
}

inline PersonEvent event(std::string_view key, EventKind kind, const char* when,
                         std::optional<std::string> title = std::nullopt) {
  return PersonEvent({.person_identifier = id(key), .kind = kind, .title = std::move(title), .date = maybe_date(when)});
}

// The place belongs to the start of the union, and may be given even when the start date is null.
inline Union union_of(std::string_view first, std::string_view second, const char* start,
                      std::optional<std::string> place = std::nullopt) {
  return Union({.first_partner_identifier = id(first),
                .second_partner_identifier = id(second),
                .start = LifeEvent({.date = maybe_date(start), .place = std::move(place)})});
}

// A tree built person by person, with its links and unions.
class Tree {
 public:
  // Returns the tree, like the other building calls, so that they can be chained.
  Tree& add(Person person) {
    persons.push_back(std::move(person));
    return *this;
  }
  Tree& link(std::string_view parent, std::string_view child, ParentLinkKind kind = ParentLinkKind::BIOLOGICAL) {
    links_.emplace_back(id(parent), id(child), kind);
    return *this;
  }
  // Takes the child first, the reverse of link. Its links are all BIOLOGICAL; another kind needs
  // link itself.
  Tree& child_of(std::string_view child, std::initializer_list<std::string_view> parents) {
    for (std::string_view parent : parents) link(parent, child);
    return *this;
  }
  Tree& unite(Union union_) {
    unions_.push_back(std::move(union_));
    return *this;
  }
  // Builds a new graph at each call from what has been added so far. Genders come only from added
  // persons, so a word used just in a link or a union has no entry in the map. If an identifier
  // was added twice, the later gender wins.
  FamilyGraph graph() const {
    GenderMap genders;
    for (const Person& person : persons) genders.insert_or_assign(person.identifier(), person.gender());
    return FamilyGraph::build(genders, links_, unions_);
  }

  // Keeps the order of the add calls, repeated identifiers included.
  std::vector<Person> persons;

 private:
  std::vector<ParentLink> links_;
  std::vector<Union> unions_;
};

// "code person1,person2: message" of each anomaly, persons by their words.
template <typename Anomalies>
std::vector<std::string> described(const Anomalies& anomalies) {
  // Keeps the order of the anomalies, so a test can compare the whole list at once. Code
  // future_date, person a and message m give "future_date a: m".
  std::vector<std::string> texts;
  for (const auto& anomaly : anomalies) {
    std::string text = anomaly.code + " ";
    for (std::size_t index = 0; index < anomaly.persons.size(); ++index) {
      text += (index == 0 ? "" : ",") + testing_family::name_of(anomaly.persons[index]);
    }
    texts.push_back(text + ": " + anomaly.message);
  }
  return texts;
}

}  // namespace arborel::domain::anomalies::testing
