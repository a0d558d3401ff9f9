// A seeded generator of plausible family trees for benchmarks and tests of
// scale: couples over several generations, with French names (accents
// included), partial dates, places, professions, unions and biological
// parent links. The same options always give the same tree, identifiers
// included.
//
// Header-only so that both the benchmarks and the test programs can use it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/parent_link.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/person_event.hpp"
#include "arborel/domain/union.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/row_encoding.hpp"
#include "arborel/storage/sqlite.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::bench {

// Zero persons gives an empty tree, since the limit is tested before each person is added.
struct SyntheticTreeOptions {
  std::size_t persons = 1000;  // exactly this many persons
  std::uint64_t seed = 1;
  int first_year = 1650;  // birth years of the founders start here
};

// Links, unions and events name persons by identifier, not by position in `persons`.
struct SyntheticTree {
  std::vector<domain::Person> persons;
  std::vector<domain::ParentLink> parent_links;
  std::vector<domain::Union> unions;
  std::vector<domain::PersonEvent> events;  // only from add_synthetic_events; not written by write_synthetic_tree
};

namespace synthetic_detail {

// Both first-name lists need the same length: make_person chooses between them with ?:, which
// needs one array type. Changing the length or order of a list changes the tree that a given seed
// produces.
inline constexpr std::array<std::string_view, 16> MALE_NAMES{
    "Jean",   "Pierre",  "Louis",  "François", "Jacques", "Étienne", "Noël",   "André",
    "Joseph", "Antoine", "Michel", "Benoît",   "Jérôme",  "Henri",   "Claude", "Gaëtan"};
inline constexpr std::array<std::string_view, 16> FEMALE_NAMES{
    "Marie",     "Jeanne", "Anne", "Éloïse",     "Hélène",  "Françoise", "Gaëlle", "Louise",
    "Catherine", "Agnès",  "Zoé",  "Marguerite", "Thérèse", "Cécile",    "Renée",  "Madeleine"};
inline constexpr std::array<std::string_view, 24> LAST_NAMES{
    "Martin",  "Bernard",  "Dubois",   "Lefèvre", "Moreau", "Laurent", "Girard", "Bénard",
    "Roux",    "Fournier", "Morel",    "Mercier", "Dupont", "Lambert", "Bonnet", "François",
    "Garnier", "Faure",    "Rousseau", "Blanc",   "Guérin", "Müller",  "Lœuvre", "Chevalier"};
inline constexpr std::array<std::string_view, 16> PLACES{
    "Lyon",    "Saint-Étienne", "Besançon", "Orléans", "Grenoble", "Nîmes",   "Angoulême",   "Évreux",
    "Le Mans", "Montval",       "Val-Mont", "Rouen",   "Béziers",  "Quimper", "Saint-Denis", "Châlons"};
inline constexpr std::array<std::string_view, 8> PROFESSIONS{"Laboureur", "Forgeron",   "Tisserand",   "Meunier",
                                                             "Menuisier", "Couturière", "Instituteur", "Boulanger"};

// SplitMix64: tiny, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state only steps by an odd constant, so it passes through all 2^64 values before
    // repeating, and a seed of zero works like another. The lines below mix a copy and leave the
    // state alone.
    std::uint64_t value = (state_ += 0x9e3779b97f4a7c15ULL);
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
  }
  // Gives 0 to bound - 1. The bound must be positive: zero would divide by zero, and a negative
  // one would turn into a huge unsigned number.
  int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
  bool chance(int percent) { return below(100) < percent; }
  // Takes two draws and writes each as 16 hexadecimal digits, lowest digit first, so a draw ending
  // in 2f begins "f2". Uniqueness rests on the 128 bits alone; no duplicate is looked for.
  std::string identifier() {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string result;
    for (int half = 0; half < 2; ++half) {
      std::uint64_t bits = next();
      for (int digit = 0; digit < 16; ++digit, bits >>= 4) result += HEX[bits & 0xf];
    }
    return result;
  }
  template <typename Array>
  std::string pick(const Array& values) {
    return std::string(values[static_cast<std::size_t>(below(static_cast<int>(values.size())))]);
  }

 private:
  std::uint64_t state_;
};

// What the next generation needs to know of a person already in the tree. The birth year is kept
// here because make_person may leave the date out of the person itself.
struct Member {
  std::size_t index;
  int birth_year;
  std::string last_name;
};

// Every choice draws from the shared generator, so adding, removing or moving a draw changes this
// person and those made after it.
inline domain::Person make_person(Random& random, domain::Gender gender, std::string last_name, int birth_year) {
  domain::Person::Fields fields;
  fields.identifier = random.identifier();
  fields.gender = gender;
  fields.first_name = random.pick(gender == domain::Gender::MALE ? MALE_NAMES : FEMALE_NAMES);
  if (random.chance(15))
    fields.first_name += "-" + random.pick(gender == domain::Gender::MALE ? MALE_NAMES : FEMALE_NAMES);
  fields.last_name = std::move(last_name);
  // Replaces the whole first name, a compound one included, for about two persons in a hundred.
  // The names are drawn beforehand either way.
  if (random.chance(2)) fields.first_name = "?";
  // Ten equal chances: 0 to 5 give a full date, 6 and 7 an approximate year, 8 a plain year, and 9
  // no date at all, though the place is still set.
  int precision = random.below(10);
  std::optional<domain::PartialDate> birth_date;
  if (precision < 6) {
    // Days stop at 28 so that the date exists in every month, February included.
    birth_date = domain::PartialDate(birth_year, 1 + random.below(12), 1 + random.below(28));
  } else if (precision < 8) {
    birth_date = domain::PartialDate(birth_year, std::nullopt, std::nullopt, domain::DateQualifier::ABOUT);
  } else if (precision < 9) {
    birth_date = domain::PartialDate(birth_year);
  }
  fields.birth = domain::LifeEvent({.date = birth_date, .place = random.pick(PLACES), .source = std::nullopt});
  // Anyone born before 1930 is dead, without a draw; of the later births, about one in ten is.
  if (birth_year < 1930 || random.chance(10)) {
    int death_year = birth_year + 20 + random.below(70);
    // Holds the death at 2024 but never before the birth: born in 1990 with 89 years drawn, 2079
    // becomes 2024; born in 2030, the death falls in 2030.
    if (death_year > 2024) death_year = std::max(2024, birth_year);
    fields.death = domain::LifeEvent(
        {.date = domain::PartialDate(death_year, 1 + random.below(12)), .place = random.pick(PLACES), .source = {}});
    fields.vital_status = domain::VitalStatus::DECEASED;
  } else {
    fields.vital_status = random.chance(50) ? domain::VitalStatus::LIVING : domain::VitalStatus::UNKNOWN;
  }
  if (random.chance(40)) fields.professions.push_back(random.pick(PROFESSIONS));
  return domain::Person(std::move(fields));
}

}  // namespace synthetic_detail

// A tree of exactly `options.persons` persons: generation after generation,
// each couple has one to five children, and most children marry someone
// from outside the tree (a new person without parents).
inline SyntheticTree generate_synthetic_tree(const SyntheticTreeOptions& options) {
  using namespace synthetic_detail;
  // One generator serves the whole tree, so the order of the calls below is part of what a seed
  // means.
  Random random(options.seed);
  SyntheticTree tree;
  tree.persons.reserve(options.persons);
  // Tested before each call of `add`, which does not check the limit itself. That keeps the count
  // exact and within the reserved room.
  auto full = [&] { return tree.persons.size() >= options.persons; };
  auto add = [&](domain::Gender gender, std::string last_name, int birth_year) {
    tree.persons.push_back(make_person(random, gender, std::move(last_name), birth_year));
    // The last name is read back from the stored person because the argument has been moved from.
    return Member{tree.persons.size() - 1, birth_year, tree.persons.back().last_name()};
  };
  // Both partners must already be in the tree, as their identifiers are looked up by index.
  // Callers pass the man first.
  auto marry = [&](const Member& first, const Member& second, int year) {
    domain::Union::Fields fields;
    fields.identifier = random.identifier();
    fields.first_partner_identifier = tree.persons[first.index].identifier();
    fields.second_partner_identifier = tree.persons[second.index].identifier();
    fields.kind = random.chance(85) ? domain::UnionKind::MARRIAGE : domain::UnionKind::UNKNOWN;
    fields.start = domain::LifeEvent({.date = domain::PartialDate(year), .place = random.pick(PLACES), .source = {}});
    tree.unions.emplace_back(std::move(fields));
  };

  std::vector<std::pair<Member, Member>> couples;
  // One founding couple for each 200 persons, and at least one: 1000 persons start from 5 couples,
  // 50 persons from 1.
  while (!full() && couples.size() < std::max<std::size_t>(1, options.persons / 200)) {
    int year = options.first_year + random.below(20);
    Member husband = add(domain::Gender::MALE, random.pick(LAST_NAMES), year);
    // The limit can fall between the two partners; the man then stays without a union. A tree of
    // one person is just this man.
    if (full()) break;
    Member wife = add(domain::Gender::FEMALE, random.pick(LAST_NAMES), year + random.below(6));
    marry(husband, wife, year + 22);
    couples.emplace_back(husband, wife);
  }
  // Each pass is one generation: `couples` are the parents, and `next` collects the couples their
  // children form.
  while (!full() && !couples.empty()) {
    std::vector<std::pair<Member, Member>> next;
    for (const auto& [father, mother] : couples) {
      int children = 1 + random.below(5);
      for (int child = 0; child < children && !full(); ++child) {
        bool male = random.chance(50);
        // Counted from the older parent: with births in 1650 and 1654, the child is born between
        // 1670 and 1689.
        int year = std::min(father.birth_year, mother.birth_year) + 20 + random.below(20);
        Member member = add(male ? domain::Gender::MALE : domain::Gender::FEMALE, father.last_name, year);
        for (const Member* parent : {&father, &mother}) {
          tree.parent_links.emplace_back(tree.persons[parent->index].identifier(),
                                         tree.persons[member.index].identifier());
        }
        // A child who stays single, about one in four, founds no couple and so has no descendants.
        // Once the tree is full, no spouse can be added either.
        if (full() || !random.chance(75)) continue;
        // The spouse is born within three years of the member, before or after, and gets no parent
        // links.
        Member spouse = add(male ? domain::Gender::FEMALE : domain::Gender::MALE, random.pick(LAST_NAMES),
                            year - 3 + random.below(7));
        // The conditionals put the man first whichever of the two is the child, so that in the
        // next pass `father` really is the man, whose last name the children take.
        marry(male ? member : spouse, male ? spouse : member, year + 20 + random.below(10));
        next.emplace_back(male ? member : spouse, male ? spouse : member);
      }
    }
    // A tree that dies out starts again with a new couple.
    if (next.empty() && !full()) {
      // Without a new couple the outer loop would end with fewer persons than asked for. Birth
      // years go back to first_year here instead of following on from the last generation.
      Member husband = add(domain::Gender::MALE, random.pick(LAST_NAMES), options.first_year);
      if (!full()) {
        Member wife = add(domain::Gender::FEMALE, random.pick(LAST_NAMES), options.first_year);
        marry(husband, wife, options.first_year + 22);
        next.emplace_back(husband, wife);
      }
    }
    // Only after the loop over `couples` has ended: `father` and `mother` are references into it.
    couples = std::move(next);
  }
  return tree;
}

// Adds dated events: a baptism some days after each birth known to the day,
// a burial some days after each death, a residence for one person in three;
// and, for one person in `misdated`, a baptism ten years before the birth,
// so that a search of anomalies has errors to find.
inline void add_synthetic_events(SyntheticTree& tree, std::uint64_t seed, std::size_t misdated = 200) {
  // Events are appended to those already in the tree, so a second call adds a second set.
  // `misdated` must not be zero, as it divides the index below.
  synthetic_detail::Random random(seed);
  auto add = [&](const domain::Person& person, domain::EventKind kind, domain::PartialDate date) {
    domain::PersonEvent::Fields fields;
    fields.person_identifier = person.identifier();
    fields.kind = kind;
    fields.identifier = random.identifier();
    fields.date = date;
    tree.events.emplace_back(std::move(fields));
  };
  for (std::size_t index = 0; index < tree.persons.size(); ++index) {
    const auto& person = tree.persons[index];
    const auto& birth = person.birth().date();
    // An approximate birth or one without a day gets no baptism here, since there is no day to
    // count from.
    if (birth && birth->day() && birth->qualifier() == domain::DateQualifier::EXACT) {
      // Zero to two days after the birth, held at 28 to stay within the month: a birth on the 27th
      // with two days drawn gives the 28th.
      int day = std::min(28, *birth->day() + random.below(3));
      add(person, domain::EventKind::BAPTISM, domain::PartialDate(birth->year(), birth->month(), day));
    }
    if (const auto& death = person.death().date()) {
      // The burial takes only the year and month of the death, so the two compare as equal at that
      // precision.
      add(person, domain::EventKind::BURIAL, domain::PartialDate(death->year(), death->month()));
    }
    if (birth && random.chance(33)) {
      add(person, domain::EventKind::RESIDENCE, domain::PartialDate(birth->year() + 20 + random.below(10)));
    }
    // Counts positions from 0, so 1000 persons give at most five: 0, 200, 400, 600 and 800, less
    // those without a birth date. This baptism comes on top of any plausible one added above.
    if (birth && index % misdated == 0)
      add(person, domain::EventKind::BAPTISM, domain::PartialDate(birth->year() - 10));
  }
}

// Gives one person in `every` the last name "Martin", the skew of real trees
// where one surname is borne by thousands.
inline void skew_surnames(SyntheticTree& tree, std::size_t every) {
  // `every` must be at least 1, or the index would never advance. Only the chosen persons change,
  // so their children keep the name they had. Call it before the tree is written for the database
  // to show it.
  for (std::size_t index = 0; index < tree.persons.size(); index += every) tree.persons[index].set_last_name("Martin");
}

// Writes `tree` into a profile database in one transaction, rows as the
// repository lays them out.
inline void write_synthetic_tree(storage::Connection& connection, const SyntheticTree& tree) {
  using storage::SqlValues;
  // Turns columns a and b into "(a, b) VALUES (?, ?)". Values are bound by position, so they must
  // come in the order of the columns.
  auto join = [](const auto& columns) {
    std::string names;
    std::string marks;
    for (const auto& column : columns) {
      names += (names.empty() ? "" : ", ") + std::string(column);
      marks += marks.empty() ? "?" : ", ?";
    }
    return "(" + names + ") VALUES (" + marks + ")";
  };
  // Takes SQLite's write lock at once rather than at the first insert. It stands outside the try
  // block because, if it fails, there is no transaction to roll back.
  connection.execute_script("BEGIN IMMEDIATE");
  try {
    auto persons = connection.prepare("INSERT INTO persons " + join(storage::PERSON_COLUMNS));
    auto professions =
        connection.prepare("INSERT INTO professions (person_identifier, position, name) VALUES (?, ?, ?)");
    for (const auto& person : tree.persons) {
      // The statement is prepared once and run for each row; SQLite refuses new bindings on a
      // statement that has run until it is reset.
      persons.reset();
      persons.bind_all(storage::person_values(person));
      persons.run();
      // The position, from 0, records the order of the professions. They follow their person's
      // row, which they refer to.
      for (std::size_t position = 0; position < person.professions().size(); ++position) {
        professions.reset();
        professions.bind_all(
            SqlValues{person.identifier(), static_cast<std::int64_t>(position), person.professions()[position]});
        professions.run();
      }
    }
    // Links and unions come after all the persons, so the rows they name are already there.
    auto links = connection.prepare(
        "INSERT INTO parent_links (parent_identifier, child_identifier, kind, provenance) VALUES (?, ?, ?, ?)");
    for (const auto& link : tree.parent_links) {
      links.reset();
      links.bind_all(SqlValues{link.parent_identifier(), link.child_identifier(), std::string(link.kind().text()),
                               std::string(link.provenance().text())});
      links.run();
    }
    auto unions = connection.prepare("INSERT INTO unions " + join(storage::UNION_COLUMNS));
    for (const auto& union_ : tree.unions) {
      // The order here must match UNION_COLUMNS: identifiers, kind, start, end, end reason,
      // provenance, then the extra data. A value left out would shift all those after it.
      SqlValues values{union_.identifier(), union_.first_partner_identifier(), union_.second_partner_identifier(),
                       std::string(union_.kind().text())};
      for (auto& value : storage::event_values(union_.start())) values.push_back(std::move(value));
      for (auto& value : storage::event_values(union_.end())) values.push_back(std::move(value));
      if (union_.end_reason()) {
        values.emplace_back(std::string(union_.end_reason()->text()));
      } else {
        // An empty value holds the place of the absent reason, so that the later values still meet
        // their own columns.
        values.emplace_back();
      }
      values.emplace_back(std::string(union_.provenance().text()));
      values.emplace_back(storage::sql_value(storage::extra_json(union_.gedcom_extra())));
      unions.reset();
      unions.bind_all(values);
      unions.run();
    }
    connection.commit();
  } catch (...) {
    // Reached by a failed commit too. The rollback leaves none of the rows behind, and the caller
    // still gets the first exception.
    connection.rollback();
    throw;
  }
}

// A profile database holding a generated tree, written once into a
// temporary directory that is removed with the object.
class SyntheticProfile {
 public:
  // The member initializers have already made the directory and the path when this body runs. The
  // tree itself is dropped at the end; only the counts of its unions and links are kept, for
  // callers to compare with what they read.
  explicit SyntheticProfile(const SyntheticTreeOptions& options) {
    auto tree = generate_synthetic_tree(options);
    auto connection = storage::open_database(path_);
    write_synthetic_tree(connection, tree);
    unions_ = tree.unions.size();
    links_ = tree.parent_links.size();
  }
  const std::filesystem::path& path() const { return path_; }
  std::size_t unions() const { return unions_; }
  std::size_t links() const { return links_; }

 private:
  // Must be declared before `path_`, whose initializer reads it: members are initialized in the
  // order of declaration.
  test::TemporaryDirectory directory_{"arborel-bench"};
  std::filesystem::path path_ = directory_.path() / "arborel.sqlite3";
  std::size_t unions_ = 0;
  std::size_t links_ = 0;
};

}  // namespace arborel::bench
