#include "arborel/domain/chronology/birth_years.hpp"

#include <algorithm>
#include <ctime>

#include "arborel/domain/chronology/kin_index.hpp"
#include "arborel/domain/family_graph.hpp"

namespace arborel::domain::chronology {

namespace {

std::size_t at(KinNumber person) { return static_cast<std::size_t>(person); }

std::optional<int> year_of(const LifeEvent& event) {
  if (const auto& date = event.date()) return date->year();
  return std::nullopt;
}

// A running sum of candidate years, every candidate of equal weight.
struct Candidates {
  std::int64_t sum = 0;
  std::int64_t count = 0;

  void add(int year) {
    sum += year;
    ++count;
  }
  std::optional<int> mean() const {
    if (count == 0) return std::nullopt;
    return static_cast<int>(rounded_quotient(sum, count));
  }
};

// Years by person number: `known` marks the ones that hold a year.
struct YearTable {
  std::vector<int> years;
  std::vector<char> known;

  explicit YearTable(std::size_t size) : years(size, 0), known(size, 0) {}
  bool has(KinNumber person) const { return known[at(person)] != 0; }
  int operator[](KinNumber person) const { return years[at(person)]; }
  void set(KinNumber person, int year) {
    years[at(person)] = year;
    known[at(person)] = 1;
  }
};

// The working state of one estimation over one index.
class Estimation {
 public:
  Estimation(const KinIndex& index, std::vector<const Person*> persons, int upper)
      : index_(index), persons_(std::move(persons)), upper_(upper), years_(index.size()), recorded_(index.size()) {
    deaths_.reserve(persons_.size());
    for (const Person* person : persons_) deaths_.push_back(year_of(person->death()));
  }

  // `rows`: the generation row of each person by number, none for a person
  // without one.
  BirthYears run(const std::vector<std::optional<int>>& rows) {
    const auto years = run_by_number(rows);
    BirthYears result;
    result.reserve(index_.size());
    for (KinNumber person = 0; at(person) < index_.size(); ++person) {
      if (years[at(person)]) result.emplace(index_.identifier(person), *years[at(person)]);
    }
    return result;
  }

  // The same by number: none for a person without a year.
  std::vector<std::optional<BirthYear>> run_by_number(const std::vector<std::optional<int>>& rows) {
    const auto count = static_cast<KinNumber>(index_.size());
    for (KinNumber person = 0; person < count; ++person) {
      if (auto year = year_of(persons_[at(person)]->birth())) recorded_.set(person, *year);
    }
    years_ = recorded_;
    std::vector<std::optional<BirthYear>> result(index_.size());
    first_pass();
    if (std::find(years_.known.begin(), years_.known.end(), 1) == years_.known.end()) return result;
    spread();
    from_generations(rows);
    adjust_within_families();
    for (KinNumber person = 0; person < count; ++person) {
      if (years_.has(person)) result[at(person)] = BirthYear{years_[person], !recorded_.has(person)};
    }
    return result;
  }

 private:
  // Parents' years + GENERATION_SPAN, children's years - GENERATION_SPAN and
  // partners' years, as far as `table` holds them; a partner counts once per
  // union.
  void add_relatives(KinNumber person, const YearTable& table, Candidates& candidates) const {
    for (KinNumber parent : index_.parents(person)) {
      if (table.has(parent)) candidates.add(table[parent] + GENERATION_SPAN);
    }
    for (KinNumber child : index_.children(person)) {
      if (table.has(child)) candidates.add(table[child] - GENERATION_SPAN);
    }
    for (auto union_ = index_.unions_begin(person); union_ != index_.unions_end(person); ++union_) {
      if (union_->partner != NOT_INDEXED && table.has(union_->partner)) candidates.add(table[union_->partner]);
    }
  }

  // No later than the death year nor the current year; no lower bound.
  int bounded(KinNumber person, int year) const {
    year = std::min(year, upper_);
    if (const auto& death = deaths_[at(person)]) year = std::min(year, *death);
    return year;
  }

  // From the person's own death and union starts and from the recorded
  // years of relatives only, so that estimates of this pass never feed one
  // another.
  void first_pass() {
    for (KinNumber person = 0; at(person) < index_.size(); ++person) {
      if (recorded_.has(person)) continue;
      Candidates candidates;
      if (const auto& death = deaths_[at(person)]) candidates.add(*death - TYPICAL_LIFESPAN);
      for (auto union_ = index_.unions_begin(person); union_ != index_.unions_end(person); ++union_) {
        if (auto year = union_->start_year()) candidates.add(*year - TYPICAL_UNION_AGE);
      }
      add_relatives(person, recorded_, candidates);
      if (auto estimate = candidates.mean()) years_.set(person, bounded(person, *estimate));
    }
  }

  // Pass after pass, each resting only on the years set before it, so the
  // nearest relatives with a year win whatever the order of the persons. A
  // person without a year whose relatives gained none in the last pass
  // cannot gain one in the next: each pass only looks again at the
  // relatives of the persons the previous one placed, instead of rescanning
  // every person still waiting (quadratic on a long undated line).
  void spread() {
    std::vector<KinNumber> frontier;
    for (KinNumber person = 0; at(person) < index_.size(); ++person) {
      if (!years_.has(person)) frontier.push_back(person);
    }
    std::vector<char> queued(index_.size(), 0);
    std::vector<std::pair<KinNumber, int>> found;
    while (!frontier.empty()) {
      found.clear();
      for (KinNumber person : frontier) {
        queued[at(person)] = 0;
        Candidates candidates;
        add_relatives(person, years_, candidates);
        if (auto estimate = candidates.mean()) found.emplace_back(person, bounded(person, *estimate));
      }
      for (const auto& [person, year] : found) years_.set(person, year);
      frontier.clear();
      auto queue = [&](KinNumber relative) {
        if (relative != NOT_INDEXED && !years_.has(relative) && !queued[at(relative)]) {
          queued[at(relative)] = 1;
          frontier.push_back(relative);
        }
      };
      for (const auto& [person, year] : found) {
        for (KinNumber parent : index_.parents(person)) queue(parent);
        for (KinNumber child : index_.children(person)) queue(child);
        for (auto union_ = index_.unions_begin(person); union_ != index_.unions_end(person); ++union_) {
          queue(union_->partner);
        }
      }
    }
  }

  // For families without any date: rows aligned on the median offset between
  // rows and the years of everyone placed so far.
  void from_generations(const std::vector<std::optional<int>>& rows) {
    std::vector<int> offsets;
    for (KinNumber person = 0; at(person) < index_.size(); ++person) {
      if (rows[at(person)] && years_.has(person))
        offsets.push_back(years_[person] - *rows[at(person)] * GENERATION_SPAN);
    }
    auto offset = rounded_median(std::move(offsets));
    if (!offset) return;
    for (KinNumber person = 0; at(person) < index_.size(); ++person) {
      if (years_.has(person) || !rows[at(person)]) continue;
      years_.set(person, bounded(person, *offset + *rows[at(person)] * GENERATION_SPAN));
    }
  }

  // After the parents and before the children by MINIMUM_PARENT_AGE, when
  // both bounds fit together.
  int within_family(KinNumber person, int year) const {
    std::optional<int> lower;
    std::optional<int> upper;
    for (KinNumber parent : index_.parents(person)) {
      if (years_.has(parent)) lower = std::max(lower.value_or(years_[parent]), years_[parent]);
    }
    for (KinNumber child : index_.children(person)) {
      if (years_.has(child)) upper = std::min(upper.value_or(years_[child]), years_[child]);
    }
    if (lower) *lower += MINIMUM_PARENT_AGE;
    if (upper) *upper -= MINIMUM_PARENT_AGE;
    if (lower && upper && *lower > *upper) return year;
    if (lower && year < *lower) return *lower;
    if (upper && year > *upper) return *upper;
    return year;
  }

  // One by one in ascending identifier order on the same table: a person
  // adjusted later sees the adjusted years of relatives placed before it.
  void adjust_within_families() {
    for (KinNumber person = 0; at(person) < index_.size(); ++person) {
      if (!years_.has(person) || recorded_.has(person)) continue;
      years_.set(person, bounded(person, within_family(person, years_[person])));
    }
  }

  const KinIndex& index_;
  std::vector<const Person*> persons_;  // by number
  std::vector<std::optional<int>> deaths_;
  int upper_;
  YearTable years_;
  YearTable recorded_;
};

}  // namespace

std::int64_t rounded_quotient(std::int64_t numerator, std::int64_t denominator) {
  // Floor division first: C++ division truncates toward zero, which would
  // round negative halves the wrong way.
  std::int64_t quotient = numerator / denominator;
  if (numerator % denominator != 0 && numerator < 0) --quotient;
  std::int64_t twice_remainder = 2 * (numerator - quotient * denominator);
  if (twice_remainder > denominator || (twice_remainder == denominator && quotient % 2 != 0)) ++quotient;
  return quotient;
}

std::optional<int> rounded_mean(const std::vector<int>& values) {
  Candidates candidates;
  for (int value : values) candidates.add(value);
  return candidates.mean();
}

std::optional<int> rounded_median(std::vector<int> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return static_cast<int>(rounded_quotient(std::int64_t{values[middle - 1]} + values[middle], 2));
}

int current_local_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

namespace {

// The person of each number of `index` (which holds every identifier of
// `persons`); the later of two persons with one identifier is the one
// placed.
std::vector<const Person*> persons_by_number(const KinIndex& index, PersonRange persons) {
  std::vector<const Person*> by_number(index.size(), nullptr);
  for (const auto& person : persons) by_number[at(index.number_of(person.identifier()))] = &person;
  return by_number;
}

}  // namespace

BirthYears compute_birth_years(PersonRange persons, const FamilyGraph& graph, const GenerationRows& generations,
                               std::optional<int> current_year) {
  const int upper = current_year.value_or(current_local_year());
  std::vector<std::string> identifiers;
  identifiers.reserve(persons.size());
  for (const auto& person : persons) identifiers.push_back(person.identifier());
  const KinIndex index(graph, std::move(identifiers));
  std::vector<std::optional<int>> rows(index.size());
  for (KinNumber person = 0; at(person) < index.size(); ++person) {
    auto found = generations.find(index.identifier(person));
    if (found != generations.end()) rows[at(person)] = found->second;
  }
  return Estimation(index, persons_by_number(index, persons), upper).run(rows);
}

std::optional<Placement> place_persons(PersonRange persons, const FamilyGraph& graph, std::optional<int> current_year) {
  const int upper = current_year.value_or(current_local_year());
  const KinIndex index(graph, graph.persons_with_gender());
  std::vector<const Person*> by_number(index.size(), nullptr);
  for (const auto& person : persons) {
    const KinNumber number = index.number_of(person.identifier());
    if (number == NOT_INDEXED) return std::nullopt;
    by_number[at(number)] = &person;
  }
  if (std::find(by_number.begin(), by_number.end(), nullptr) != by_number.end()) return std::nullopt;
  const auto layered = generation_rows_by_number(index);
  const auto years = Estimation(index, std::move(by_number), upper).run_by_number({layered.begin(), layered.end()});
  Placement placement;
  placement.rows.resize(graph.person_count());
  placement.years.resize(graph.person_count());
  for (const PersonIndex person : graph.persons_with_gender()) {
    const KinNumber number = index.number_at(person);
    placement.rows[person] = layered[at(number)];
    placement.years[person] = years[at(number)];
  }
  return placement;
}

GenerationRows rows_of(const FamilyGraph& graph, const Placement& placement) {
  GenerationRows rows;
  rows.reserve(graph.persons_with_gender().size());
  for (const PersonIndex person : graph.persons_with_gender()) {
    rows.emplace(graph.identifier_at(person), placement.rows[person]);
  }
  return rows;
}

BirthYears years_of(const FamilyGraph& graph, const Placement& placement) {
  BirthYears years;
  for (const PersonIndex person : graph.persons_with_gender()) {
    if (const auto& year = placement.years[person]) years.emplace(graph.identifier_at(person), *year);
  }
  return years;
}

Chronology compute_chronology(PersonRange persons, const FamilyGraph& graph, std::optional<int> current_year) {
  const int upper = current_year.value_or(current_local_year());
  Chronology chronology;
  if (auto placement = place_persons(persons, graph, upper)) {
    chronology.rows = rows_of(graph, *placement);
    chronology.years = years_of(graph, *placement);
  } else {
    chronology.rows = compute_generations(graph, graph.persons_with_gender());
    chronology.years = compute_birth_years(persons, graph, chronology.rows, upper);
  }
  return chronology;
}

}  // namespace arborel::domain::chronology
