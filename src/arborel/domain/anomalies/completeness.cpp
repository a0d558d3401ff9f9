/*
 * Collects the gaps in the record of each person given and puts first the persons whose gaps
 * matter most. find_gaps builds one table of names for union labels, has person_gaps examine each
 * person, drops those without gaps, then sorts the rest on keys computed once per person. Within
 * person_gaps, taken_as_dead decides whether facts about a death are expected, and imprecision
 * judges the dates of births, deaths and unions alike. The table of names is keyed by string
 * views, so the persons behind them must stay in place during the search.
 */
#include "arborel/domain/anomalies/completeness.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "arborel/base/local_day.hpp"
#include "arborel/base/text.hpp"

namespace arborel::domain::anomalies {
namespace {

// The words of each qualifier that makes a date approximate; EXACT has none.
std::optional<std::string_view> qualifier_words(DateQualifier qualifier) {
  switch (qualifier.value()) {
    case DateQualifier::ABOUT:
      return "vers";
    case DateQualifier::BEFORE:
      return "avant";
    case DateQualifier::AFTER:
      return "après";
    case DateQualifier::BETWEEN:
      return "entre deux dates";
    case DateQualifier::OR:
      return "deux dates possibles";
    case DateQualifier::ESTIMATED:
      return "estimée";
    case DateQualifier::CALCULATED:
      return "calculée";
    case DateQualifier::EXACT:
      break;
  }
  return std::nullopt;
}

// Empty text counts as absent, so a place or source recorded as "" is still reported.
bool missing(const std::optional<std::string>& text) { return !text || text->empty(); }

int year_of(const std::chrono::year_month_day& day) { return static_cast<int>(day.year()); }

// The position in CATEGORIES is the rank, 0 for "identity". A word not in the list yields
// CATEGORIES.size(), one past the end of the counts that find_gaps indexes with it, so each Gap
// must spell its category exactly as the list does.
std::size_t category_rank(std::string_view category) {
  return static_cast<std::size_t>(std::find(CATEGORIES.begin(), CATEGORIES.end(), category) - CATEGORIES.begin());
}

}  // namespace

namespace detail {

// An empty name has no other character to find either, so it is unknown, as are "?" and "? ?";
// "J?" is known because of its J.
bool unknown_name(std::string_view name) { return name.find_first_not_of("? ") == std::string_view::npos; }

std::optional<std::pair<std::string, std::string>> imprecision(const PartialDate& date) {
  // The qualifier is tested before the missing parts, so a qualified date without a month is
  // "approximate" and never also "year_only".
  if (auto words = qualifier_words(date.qualifier())) {
    std::string text(*words);
    // The year is added only for a date without a second one: ABOUT 1850 reads "vers 1850", while
    // a date with two ends keeps the bare words, since one year would not describe it.
    if (!date.second()) text += " " + std::to_string(date.year());
    return std::pair{std::string("approximate"), std::move(text)};
  }
  if (!date.month()) return std::pair{std::string("year_only"), "année seule (" + std::to_string(date.year()) + ")"};
  if (!date.day()) {
    // Two digits and the terminating null: month 4 of 1850 gives "jour inconnu (04/1850)".
    char month[3];
    std::snprintf(month, sizeof month, "%02d", *date.month());
    return std::pair{std::string("month_only"),
                     "jour inconnu (" + std::string(month) + "/" + std::to_string(date.year()) + ")"};
  }
  return std::nullopt;
}

bool taken_as_dead(const Person& person, const std::chrono::year_month_day& today) {
  const auto& death = person.death();
  // Any trace of a death wins over the vital status, so a person noted LIVING who has a death
  // place is still taken as dead.
  if (person.vital_status() == VitalStatus::DECEASED || death.date() || !missing(death.place())) return true;
  if (person.vital_status() == VitalStatus::LIVING) return false;
  const auto& birth = person.birth().date();
  if (!birth) return false;
  // Only years are compared, and strictly: in 2024 a birth in 1914 gives 110 and is not enough,
  // while one in 1913 gives 111 and is.
  return year_of(today) - birth->year() > CERTAIN_DEATH_AGE;
}

// The gaps of imprecise birth and death dates: approximate dates before
// incomplete ones, birth before death within each.
void add_imprecisions(const LifeEvent& birth, const LifeEvent& death, std::vector<Gap>& gaps) {
  std::vector<std::pair<bool, Gap>> imprecisions;
  for (const auto& [event, label_word, code_word] :
       {std::tuple{&birth, "Naissance", "birth"}, std::tuple{&death, "Décès", "death"}}) {
    // An absent date is no imprecision; person_gaps reports it under "dates".
    if (!event->date()) continue;
    if (auto found = imprecision(*event->date())) {
      bool incomplete = found->first != "approximate";
      imprecisions.emplace_back(incomplete, Gap{"precision", std::string(code_word) + "_" + found->first,
                                                std::string(label_word) + " imprécise : " + found->second});
    }
  }
  // False sorts before true, which puts approximate dates first, and the stable sort keeps birth
  // ahead of death on a tie. A birth known by year only and a death "vers 1900" therefore come out
  // death first.
  std::stable_sort(imprecisions.begin(), imprecisions.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  for (auto& [incomplete, gap] : imprecisions) gaps.push_back(std::move(gap));
}

std::vector<Gap> person_gaps(const Person& person, const FamilyGraph& graph,
                             const std::unordered_map<std::string_view, std::string>& names,
                             const std::vector<PersonEvent>& events, const std::chrono::year_month_day& today) {
  // Nothing sorts these gaps later: the checks below run in the order of CATEGORIES, so a new
  // check belongs beside those of its category.
  std::vector<Gap> gaps;
  auto add = [&](const char* category, std::string code, std::string label) {
    gaps.push_back(Gap{category, std::move(code), std::move(label)});
  };
  const auto& birth = person.birth();
  const auto& death = person.death();

  if (unknown_name(person.last_name())) add("identity", "last_name", "Nom inconnu");
  if (unknown_name(person.first_name())) add("identity", "first_name", "Prénom inconnu");
  if (person.gender() == Gender::UNKNOWN) add("identity", "gender", "Sexe inconnu");
  const bool dead = taken_as_dead(person, today);

  if (!birth.date()) add("dates", "birth_date", "Date de naissance inconnue");
  if (dead && !death.date()) add("dates", "death_date", "Date de décès inconnue");

  // Relatives through the graph's dense indices: no text is built per person.
  const PersonIndex index = graph.index_of(person.identifier());
  if (index != NO_PERSON) {
    // Only a single known parent makes a gap; a person with no parent in the graph gets none. The
    // gender of the known one tells which is missing: a known father gives "Mère inconnue".
    if (auto parents = graph.parent_indices(index); parents.size() == 1) {
      Gender gender = graph.gender_at(parents.front());
      add("parents", "second_parent",
          gender == Gender::MALE     ? "Mère inconnue"
          : gender == Gender::FEMALE ? "Père inconnu"
                                     : "Second parent inconnu");
    }
  }

  add_imprecisions(birth, death, gaps);

  if (missing(birth.place())) add("places", "birth_place", "Lieu de naissance inconnu");
  if (dead && missing(death.place())) add("places", "death_place", "Lieu de décès inconnu");

  // A person absent from the graph skips the unions as it did the parents, but all the other
  // checks still apply.
  if (index != NO_PERSON) {
    graph.for_each_union(index, [&](const Union& union_) {
      // The union does not say which side this person is on, so the partner is whichever
      // identifier differs from the person's own.
      const std::string& other = union_.first_partner_identifier() == person.identifier()
                                     ? union_.second_partner_identifier()
                                     : union_.first_partner_identifier();
      auto name = names.find(other);
      const std::string partner = name == names.end() ? "?" : name->second;
      const auto& start = union_.start();
      if (!start.date()) {
        add("unions", "union_date", "Union avec " + partner + " : date inconnue");
      } else if (auto found = imprecision(*start.date())) {
        // The suffix from imprecision completes the code, for example "union_year_only". The place
        // is checked apart, so one union can give two gaps.
        add("unions", "union_" + found->first, "Union avec " + partner + " : date imprécise, " + found->second);
      }
      if (missing(start.place())) add("unions", "union_place", "Union avec " + partner + " : lieu inconnu");
    });
  }

  // Without a birth date the person is presumed adult, so a profession and a residence are still
  // expected.
  bool adult = true;
  if (birth.date()) {
    // Without a death date the age runs to today's year, even for a person taken as dead. Born in
    // 1900 and dead in 1915 gives 15, below ADULT_AGE, so neither detail is asked for; a death in
    // 1916 gives 16 and both are.
    int end_year = death.date() ? death.date()->year() : year_of(today);
    adult = end_year - birth.date()->year() >= ADULT_AGE;
  }
  if (adult && person.professions().empty()) add("details", "profession", "Profession inconnue");
  if (adult && std::none_of(events.begin(), events.end(),
                            [](const PersonEvent& event) { return event.kind() == EventKind::RESIDENCE; })) {
    add("details", "residence", "Aucune résidence connue");
  }

  // The person's own source stands for the sources of its birth and death.
  const bool general_source = !missing(person.source());
  // A source is asked for only when there is a date or a place for it to support.
  if ((birth.date() || !missing(birth.place())) && missing(birth.source()) && !general_source) {
    add("sources", "birth_source", "Naissance sans source");
  }
  if ((death.date() || !missing(death.place())) && missing(death.source()) && !general_source) {
    add("sources", "death_source", "Décès sans source");
  }
  return gaps;
}

}  // namespace detail

std::vector<PersonGaps> find_gaps(PersonRange persons, const FamilyGraph& graph, const EventsByPerson& events,
                                  std::optional<std::chrono::year_month_day> today, const std::vector<Person>* named) {
  // A list that names the persons examined adds nothing to their own names.
  const bool named_apart = named != nullptr && named->data() != (persons.empty() ? nullptr : &persons.front());
  // Both arms are a std::optional<PersonRange>, which selects the overload below instead of
  // calling this one again.
  return find_gaps(persons, graph, events, today, named_apart ? std::optional<PersonRange>(*named) : std::nullopt);
}

std::vector<PersonGaps> find_gaps(PersonRange persons, const FamilyGraph& graph, const EventsByPerson& events,
                                  std::optional<std::chrono::year_month_day> today, std::optional<PersonRange> named) {
  const auto day = today ? *today : local_today();
  std::unordered_map<std::string_view, std::string> names;
  if (named) {
    for (const auto& person : *named) names.insert_or_assign(person.identifier(), name_of(person));
  }
  // These come after the names of `named`, so for an identifier found in both lists the name from
  // `persons` wins.
  for (const auto& person : persons) names.insert_or_assign(person.identifier(), name_of(person));
  // Declared outside the loop so that the choice between it and a person's own events refers to an
  // existing list instead of copying one.
  const std::vector<PersonEvent> no_events;

  struct Entry {
    PersonGaps gaps;
    std::array<int, CATEGORIES.size()> counts{};
    std::string last_name;
    std::string first_name;
  };
  std::vector<Entry> entries;
  for (const auto& person : persons) {
    const auto* own_events = events.find(person.identifier());
    auto gaps = detail::person_gaps(person, graph, names, own_events ? *own_events : no_events, day);
    if (gaps.empty()) continue;
    Entry entry{
        PersonGaps{&person, std::move(gaps)}, {}, lower_case(person.last_name()), lower_case(person.first_name())};
    // Counting downwards lets one ascending sort put larger counts first. One identity gap gives
    // {-1, 0, ...}, which precedes {0, -2, ...} for two date gaps, because the earlier category
    // decides before the later ones are looked at.
    for (const auto& gap : entry.gaps.gaps) --entry.counts[category_rank(gap.category)];
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
    return std::tie(left.counts, left.last_name, left.first_name) <
           std::tie(right.counts, right.last_name, right.first_name);
  });
  std::vector<PersonGaps> result;
  result.reserve(entries.size());
  for (auto& entry : entries) result.push_back(std::move(entry.gaps));
  return result;
}

}  // namespace arborel::domain::anomalies
