/*
 * Turns one INDI record into a person, its events and the GEDCOM text of lines it does not read.
 * convert reads the names first, because warnings start with the display name, then birth and
 * death, and gathers the unread lines before the person is built. Events follow, as they carry the
 * person's identifier, and stated ages come last because they may fill a birth still open. A
 * Reading carries pointers into the record from step to step, while counts and warnings go to the
 * shared report. Unread sub-lines of names, births, deaths and events end as text on the person or
 * the event.
 */
#include "arborel/importers/gedcom/individual_converter.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/gedcom/gedcom_dates.hpp"
#include "arborel/gedcom/gedcom_lines.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"
#include "arborel/importers/gedcom/births_from_ages.hpp"
#include "arborel/importers/gedcom/gedcom_values.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::birth_signature;
using arborel::gedcom::event_tag;
using arborel::gedcom::EventTag;
using arborel::gedcom::GedcomNode;
using arborel::gedcom::GENEWEB_EVENT_TITLES;
using arborel::gedcom::KEPT_SILENTLY_TAGS;
using arborel::gedcom::parse_date;
using arborel::gedcom::parse_period;
using arborel::gedcom::serialize_text;

using domain::DateQualifier;
using domain::EventKind;
using domain::LifeEvent;
using domain::PartialDate;
using domain::Person;
using domain::PersonEvent;

namespace {

// The kind of a free event from its case-folded type: the first kind with a
// keyword found anywhere in the type.
constexpr std::array<std::pair<EventKind, std::array<std::string_view, 9>>, 8> EVENT_KIND_KEYWORDS{{
    {EventKind::DISTINCTION, {"distinction", "decoration", "décoration", "médaille", "medal", "légion"}},
    {EventKind::MILITARY, {"milit", "mobilis", "mobiliz", "armée", "army", "guerre", "war", "régiment", "combat"}},
    {EventKind::MEDICAL, {"hospital", "hôpital", "hospitalis", "maladie", "medical", "médical"}},
    {EventKind::RESIDENCE, {"residence", "résidence", "domicile"}},
    {EventKind::EDUCATION, {"educat", "étude", "école", "diplôme", "graduat"}},
    {EventKind::RELIGIOUS, {"communion", "confirmation", "baptême", "baptism", "religi"}},
    {EventKind::MIGRATION, {"emigra", "émigra", "immigra", "natural"}},
    {EventKind::CENSUS, {"census", "recensement"}},
}};

// The sub-lines whose first occurrence a fact reads into its date and place.
constexpr std::array<std::string_view, 2> READ_FACT_TAGS{"DATE", "PLAC"};

// Tags of an INDI record's lines read without being stored.
constexpr std::array<std::string_view, 4> READ_INDIVIDUAL_TAGS{"FAMS", "FAMC", "CHAN", "OCCU"};

bool contains(const auto& table, std::string_view tag) {
  return std::find(table.begin(), table.end(), tag) != table.end();
}

bool is_kept_silently(std::string_view tag) { return contains(KEPT_SILENTLY_TAGS, tag); }

// Compares addresses, so two sub-lines with the same tag and text stay distinct. A null entry in
// `read`, left by a line the record lacks, matches no child.
bool is_read(const std::vector<const GedcomNode*>& read, const GedcomNode* node) {
  return std::find(read.begin(), read.end(), node) != read.end();
}

// The NOTE sub-lines read as text: a value, trimmed, that is no pointer.
std::vector<const GedcomNode*> text_notes(const GedcomNode& node) {
  std::vector<const GedcomNode*> notes;
  for (const auto& child : node.children) {
    if (child.tag != "NOTE") continue;
    // "@N1@" begins with '@' and is passed over as a pointer, so event_leftovers still keeps that
    // line for the export.
    std::string_view text = trim(child.value.view());
    if (!text.empty() && text.front() != '@') notes.push_back(&child);
  }
  return notes;
}

// A missing line gives no value, while a line that is there but blank gives an empty string;
// callers see the two as different.
std::optional<std::string> trimmed_value(const GedcomNode* node) {
  if (node == nullptr) return std::nullopt;
  return std::string(trim(node->value.view()));
}

// Treats an absent sub-line and an empty one alike, which suits callers that parse the text
// anyway.
std::string_view value_or_empty(const GedcomNode& node, std::string_view tag) {
  return node.value_of(tag).value_or(std::string_view{});
}

// An age stated at the death or at an event, for the birth.
struct StatedAge {
  domain::AgeReference reference;
  // Without a date the age cannot be counted back to a birth, and apply_first_age passes over it.
  std::optional<PartialDate> date;
  int age;
};

// Called once an age has served to date the birth, so that its line is not also kept as unread
// text.
void drop_age_lines(std::vector<const GedcomNode*>& lines) {
  std::erase_if(lines, [](const GedcomNode* line) { return line->tag == "AGE"; });
}

// No lines give no text at all rather than an empty one, which lets convert leave such an event as
// it was built.
std::optional<std::string> kept_text(const std::vector<const GedcomNode*>& lines) {
  if (lines.empty()) return std::nullopt;
  return serialize_text(lines);
}

}  // namespace

std::vector<const GedcomNode*> fact_leftovers(const GedcomNode& node, const std::vector<const GedcomNode*>& also_read) {
  std::vector<const GedcomNode*> read = also_read;
  for (auto tag : READ_FACT_TAGS) {
    // With the sub-lines DATE, PLAC, DATE and AGE, the first two are marked as read here, and the
    // second DATE and the AGE come back as leftovers.
    if (const auto* line = node.first(tag)) read.push_back(line);
  }
  if (const auto* source = simple_source(node)) read.push_back(source);
  std::vector<const GedcomNode*> leftovers;
  for (const auto& child : node.children) {
    if (!is_read(read, &child)) leftovers.push_back(&child);
  }
  return leftovers;
}

std::vector<const GedcomNode*> event_leftovers(const GedcomNode& node) {
  // Uses the same text_notes as convert_event, so a NOTE that went into the description is not
  // kept a second time, and a pointer NOTE is not lost. A change to what counts as a text note has
  // to stay shared by both.
  auto also_read = text_notes(node);
  if (const auto* type = node.first("TYPE")) also_read.push_back(type);
  return fact_leftovers(node, also_read);
}

// The report is held by reference and must outlive the converter.
IndividualConverter::IndividualConverter(ImportReport& report, bool read_media)
    : report_(report), read_media_(read_media) {}

LifeEvent IndividualConverter::event(const GedcomNode* node, std::string_view label, std::string_view display_name) {
  if (node == nullptr) return LifeEvent();
  std::optional<PartialDate> date;
  auto raw = node->value_of("DATE");
  if (raw && !raw->empty()) {
    auto reading = parse_date(*raw);
    if (reading.warning) {
      // A warning does not stop the reading: whatever date came with it is still used below.
      report_.warn(std::string(display_name) + ", " + std::string(label) + " : " + *reading.warning);
    }
    date = reading.date;
    // Counted on the date as the line states it. event_before changes an exact date to "before"
    // after this point, so a baptism standing in for a birth does not raise this count.
    if (date && date->qualifier() != DateQualifier::EXACT) ++report_.approximate_dates;
  }
  return LifeEvent(
      {.date = date, .place = clean_place(node->value_of("PLAC")), .source = trimmed_value(simple_source(*node))});
}

LifeEvent IndividualConverter::event_before(const GedcomNode* node, std::string_view label,
                                            std::string_view display_name) {
  LifeEvent read = event(node, label, display_name);
  std::optional<PartialDate> date = read.date();
  // A baptism follows the birth and a burial follows the death, so an exact date is an upper limit
  // for the missing one: a baptism on 12 May 1820 gives a birth before 12 May 1820. A date that
  // already has another qualifier is left as it is, since a PartialDate holds one qualifier.
  if (date && date->qualifier() == DateQualifier::EXACT) {
    date = PartialDate(date->year(), date->month(), date->day(), DateQualifier::BEFORE);
  }
  return LifeEvent({.date = date, .place = read.place()});
}

PersonEvent IndividualConverter::convert_event(const GedcomNode& node, const std::string& person_identifier,
                                               std::string_view display_name) {
  const EventTag* entry = event_tag(node.tag.view());
  // A tag absent from the table falls back to OTHER here, but read_events filters such tags out
  // before it calls.
  EventKind kind = entry ? entry->kind : EventKind::OTHER;
  std::optional<std::string> title;
  if (entry && entry->title) title = std::string(*entry->title);
  bool free_event = node.tag == "EVEN";
  // TYPE supplies the title of an EVEN line, and of a known tag whose table entry has no title. A
  // tag with a fixed title keeps it whatever its TYPE says.
  if (free_event || !title) {
    std::string type = collapse_white_space(value_or_empty(node, "TYPE"));
    if (!type.empty()) {
      std::string folded = case_fold(type);
      title = type;
      // The comparison uses the folded type, so the English titles in the table have to be in
      // folded form to match. A type with no translation keeps its own spelling, with white space
      // collapsed.
      for (const auto& [english, french] : GENEWEB_EVENT_TITLES) {
        if (english == folded) title = std::string(french);
      }
      // For EVEN the kind comes from the type alone; other tags keep the kind of their table
      // entry.
      if (free_event) {
        kind = EventKind::OTHER;
        for (const auto& [candidate, keywords] : EVENT_KIND_KEYWORDS) {
          bool found = std::any_of(keywords.begin(), keywords.end(), [&](std::string_view keyword) {
            // Rows with fewer than nine keywords are padded with empty views, and searching for an
            // empty text succeeds at position 0. Without this test the first padded row would
            // match whatever the type is.
            return !keyword.empty() && folded.find(keyword) != std::string::npos;
          });
          if (found) {
            kind = candidate;
            // The order of the table decides between several matches: "médaille militaire"
            // contains both "médaille" and "milit", and becomes a DISTINCTION because that row
            // comes first.
            break;
          }
        }
      }
    }
  }

  std::optional<PartialDate> date;
  std::optional<PartialDate> end_date;
  auto raw = node.value_of("DATE");
  if (raw && !raw->empty()) {
    // Unlike a birth or a death, an event may cover a period, so the reading can give an end date
    // too. Only the start is looked at for the count of approximate dates.
    auto reading = parse_period(*raw);
    if (reading.warning) {
      report_.warn(std::string(display_name) + ", événement " + (title ? *title : node.tag.str()) + " : " +
                   *reading.warning);
    }
    date = reading.start;
    end_date = reading.end;
    if (date && date->qualifier() != DateQualifier::EXACT) ++report_.approximate_dates;
  }

  std::vector<std::string> notes;
  std::string_view own = trim(node.value.view());
  // A lone "Y" on an event line merely asserts that the event took place, so it is not text for
  // the description.
  if (!own.empty() && own != "Y" && own != "y") notes.emplace_back(own);
  for (const auto* note : text_notes(node)) notes.emplace_back(trim(note->value.view()));
  std::optional<std::string> description;
  if (!notes.empty()) {
    description = notes[0];
    // The line's own value comes first, then the notes in file order, one per line: "Promoted"
    // with the notes "A" and "B" gives three lines. With neither value nor notes the description
    // stays unset.
    for (std::size_t index = 1; index < notes.size(); ++index) *description += "\n" + notes[index];
  }

  return PersonEvent({.person_identifier = person_identifier,
                      .kind = kind,
                      .title = title,
                      .date = date,
                      .end_date = end_date,
                      .place = clean_place(node.value_of("PLAC")),
                      .description = description,
                      .source = trimmed_value(simple_source(node))});
}

namespace {

// The names of an INDI record: its first NAME line, GIVN and SURN taking
// over the parts of its value.
struct ReadName {
  // Null when the record has no NAME; parse_name then works on an empty text and the sub-lines are
  // not looked at.
  const GedcomNode* line = nullptr;
  std::string first_name{};
  std::string last_name{};
};

ReadName read_name(const GedcomNode& record) {
  ReadName name{.line = record.first("NAME")};
  std::tie(name.first_name, name.last_name) = parse_name(name.line ? name.line->value.view() : std::string_view{});
  if (name.line) {
    // A blank GIVN or SURN does not erase the part already taken from the NAME value, and the two
    // are replaced independently.
    if (auto given = name.line->value_of("GIVN"); given && !trim(*given).empty()) {
      name.first_name = collapse_white_space(*given);
    }
    if (auto surname = name.line->value_of("SURN"); surname && !trim(*surname).empty()) {
      name.last_name = collapse_white_space(*surname);
    }
  }
  return name;
}

// The professions of the OCCU lines, each value cut at its commas.
std::vector<std::string> professions_of(const GedcomNode& record, ImportReport& report) {
  std::vector<std::string> professions;
  for (const auto* occupation : record.all("OCCU")) {
    std::string_view value = occupation->value.view();
    std::size_t found = professions.size();
    std::size_t start = 0;
    while (start <= value.size()) {
      // Traced on "miner, , baker": the parts are "miner", an empty one that is skipped, and
      // "baker". After a trailing comma `start` equals the size, which substr accepts, and the
      // empty last part ends the loop.
      std::size_t comma = value.find(',', start);
      std::string_view part =
          trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (!part.empty()) professions.emplace_back(part);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    // The sub-lines of an OCCU line are not kept: when they hold the whole
    // profession (a NOTE, a PLAC, a DATE under an empty value), it is lost.
    if (professions.size() == found && !occupation->children.empty()) report.ignored.add("OCCU");
  }
  return professions;
}

domain::Gender gender_of(const GedcomNode& record) {
  // Trimming and upper-casing let " m" count as male. A missing SEX line or another letter gives
  // UNKNOWN.
  std::string sex = upper_case(trim(value_or_empty(record, "SEX")));
  if (sex == "M") return domain::Gender::MALE;
  if (sex == "F") return domain::Gender::FEMALE;
  return domain::Gender::UNKNOWN;
}

}  // namespace

// The lines of one INDI record being converted, and what is read of them.
struct IndividualConverter::Reading {
  // The node pointers below point into this record's tree, so the record has to outlive the
  // Reading.
  const GedcomNode& record;
  ReadName name;
  std::string display_name{};
  const GedcomNode* birth_line = nullptr;
  const GedcomNode* death_line = nullptr;
  LifeEvent birth{};
  LifeEvent death{};
  // Set by a DEAT or a BURI line, even one without date or place, so a person can be deceased with
  // an empty death event.
  bool deceased = false;
  // The unread sub-lines of each fact, by the fact's slot.
  std::vector<const GedcomNode*> birth_lines{};
  std::vector<const GedcomNode*> death_lines{};
  // Keyed by the identifier of the converted event, which lets convert find the lines again once
  // the events are in their vector.
  std::unordered_map<std::string, std::vector<const GedcomNode*>> event_lines{};
  // The age at death comes first if there is one, then those of the events in file order;
  // apply_first_age tries them in this order.
  std::vector<StatedAge> ages{};
};

void IndividualConverter::read_vital_events(Reading& reading) {
  const GedcomNode& record = reading.record;
  const std::string& display_name = reading.display_name;
  reading.birth_line = record.first("BIRT");
  reading.birth = event(reading.birth_line, "naissance", display_name);
  // An empty BIRT line gives way to the baptism just as a missing one does. CHR is preferred, and
  // BAPM is looked up when there is no CHR.
  if (reading.birth_line == nullptr || reading.birth.is_empty()) {
    const GedcomNode* baptism_line = record.first("CHR");
    if (baptism_line == nullptr) baptism_line = record.first("BAPM");
    if (baptism_line != nullptr) reading.birth = event_before(baptism_line, "baptême", display_name);
  }
  reading.death_line = record.first("DEAT");
  const GedcomNode* burial_line = record.first("BURI");
  reading.deceased = reading.death_line != nullptr || burial_line != nullptr;
  reading.death = event(reading.death_line, "décès", display_name);
  // The burial stands in when the death has nothing of its own; a death with a place but no date
  // keeps that place and takes no date from the burial.
  if (burial_line != nullptr && reading.death.is_empty()) {
    reading.death = event_before(burial_line, "inhumation", display_name);
  }
  const LifeEvent& birth = reading.birth;
  // Needs certainty: dates that might still be in order are left alone. The death keeps its place
  // but loses its date and source, and is then counted below among the deceased without a date.
  if (birth.date() && reading.death.date() && domain::is_certainly_before(*reading.death.date(), *birth.date())) {
    report_.warn(display_name + " : décès antérieur à la naissance, date de décès ignorée");
    reading.death = LifeEvent({.place = reading.death.place()});
  }
  if (reading.deceased && !reading.death.date()) ++report_.deceased_without_date;
  if (!birth.date() && !reading.death.date()) ++report_.without_any_date;
  if (reading.birth_line) reading.birth_lines = fact_leftovers(*reading.birth_line);
  if (reading.death_line) {
    reading.death_lines = fact_leftovers(*reading.death_line);
    // Placed after the check against the birth, so an age at death is stored without a date when
    // that check dropped it, and is not used later.
    if (auto age = parse_age(value_or_empty(*reading.death_line, "AGE"))) {
      reading.ages.push_back({domain::AgeReference::death(), reading.death.date(), *age});
    }
  }
}

std::vector<PersonEvent> IndividualConverter::read_events(Reading& reading, const std::string& person_identifier) {
  std::vector<PersonEvent> events;
  for (const auto& child : reading.record.children) {
    if (event_tag(child.tag.view()) == nullptr) continue;
    std::optional<PersonEvent> converted;
    try {
      // The optional lets the event be built inside the try and used after it. An event refused by
      // its own checks costs a warning and the loop goes on with the next line.
      converted.emplace(convert_event(child, person_identifier, reading.display_name));
    } catch (const DomainError& error) {
      report_.warn(reading.display_name + ", événement " + child.tag.str() + " ignoré : " + error.what());
      continue;
    }
    // Stored before the move below, which would leave the converted event without a dependable
    // identifier.
    reading.event_lines[converted->identifier()] = event_leftovers(child);
    if (auto age = parse_age(value_or_empty(child, "AGE"))) {
      reading.ages.push_back({domain::AgeReference::of_event(converted->identifier()), converted->date(), *age});
    }
    events.push_back(std::move(*converted));
  }
  return events;
}

void IndividualConverter::apply_first_age(Reading& reading, Person& person) {
  // Ages are a last resort: a birth that is not open to them is left untouched, and so are the AGE
  // lines, which remain in the kept text.
  if (!birth_open_to_age(person)) return;
  for (const auto& stated : reading.ages) {
    if (!stated.date) continue;
    // An age that apply_age turns down does not end the search; the next dated one is tried. The
    // first accepted age is counted, its AGE lines are dropped and the rest stay as unread text.
    if (!apply_age(person, stated.reference, stated.date, stated.age)) continue;
    ++report_.ages;
    if (stated.reference.kind == domain::AgeReferenceKind::DEATH) {
      drop_age_lines(reading.death_lines);
    } else {
      drop_age_lines(reading.event_lines[stated.reference.identifier]);
    }
    return;
  }
}

domain::GedcomExtra IndividualConverter::unread_lines(const Reading& reading) {
  const GedcomNode& record = reading.record;
  const GedcomNode* source_line = simple_source(record);
  // Holds the first line of each of these tags, so a second NAME or SEX line is not taken for
  // read. Entries may be null.
  std::vector<const GedcomNode*> read{reading.name.line, record.first("SEX"), reading.birth_line, reading.death_line,
                                      source_line};
  std::vector<const GedcomNode*> unread;
  for (const auto& child : record.children) {
    std::string_view tag = child.tag.view();
    // Event lines are left out because read_events deals with them and keeps their sub-lines on
    // the event itself.
    if (is_read(read, &child) || contains(READ_INDIVIDUAL_TAGS, tag) || (read_media_ && tag == "OBJE") ||
        event_tag(tag) != nullptr) {
      continue;
    }
    unread.push_back(&child);
    // The line is kept in both cases; tags in the silent table are just not counted in the report.
    if (!is_kept_silently(tag)) report_.kept.add(tag);
  }
  std::vector<const GedcomNode*> name_lines;
  // Sub-lines of NAME would be lost otherwise, since the NAME line itself counts as read. GIVN and
  // SURN already went into the names.
  if (reading.name.line) {
    for (const auto& child : reading.name.line->children) {
      if (child.tag != "GIVN" && child.tag != "SURN") name_lines.push_back(&child);
    }
  }
  domain::GedcomExtra extra;
  if (!unread.empty()) extra.insert_or_assign("", serialize_text(unread));
  if (!name_lines.empty()) extra.insert_or_assign("NAME", serialize_text(name_lines));
  return extra;
}

ConvertedIndividual IndividualConverter::convert(const GedcomNode& record) {
  return convert(record, generate_identifier());
}

ConvertedIndividual IndividualConverter::convert(const GedcomNode& record, std::string identifier) {
  // The name is read while the Reading is built because the display name, needed by the first
  // warning, is made from it.
  Reading reading{.record = record, .name = read_name(record)};
  const ReadName& name = reading.name;
  reading.display_name = name.first_name + " " + name.last_name + " (" + record.xref.str() + ")";
  if (name.first_name == domain::UNKNOWN_NAME) ++report_.unknown_first_names;
  if (name.last_name == domain::UNKNOWN_NAME) ++report_.unknown_last_names;
  read_vital_events(reading);
  std::vector<std::string> professions = professions_of(record, report_);
  // The lines read before the person is built: their order is the report's.
  domain::GedcomExtra extra = unread_lines(reading);
  Person person({.first_name = name.first_name,
                 .last_name = name.last_name,
                 .identifier = std::move(identifier),
                 .gender = gender_of(record),
                 .vital_status = reading.deceased ? domain::VitalStatus::DECEASED : domain::VitalStatus::UNKNOWN,
                 .birth = reading.birth,
                 .death = reading.death,
                 .professions = std::move(professions),
                 .source = trimmed_value(simple_source(record))});
  std::vector<PersonEvent> events = read_events(reading, person.identifier());
  apply_first_age(reading, person);

  // Done after apply_first_age, which may have removed AGE lines from these lists; serializing
  // earlier would keep an age that has already been used.
  if (!reading.birth_lines.empty()) extra.insert_or_assign("BIRT", serialize_text(reading.birth_lines));
  if (!reading.death_lines.empty()) extra.insert_or_assign("DEAT", serialize_text(reading.death_lines));
  // With no BIRT line the birth came from a baptism. Its signature is taken from reading.birth,
  // thus from the event as first read, before an age could change the person.
  if (reading.birth_line == nullptr && reading.birth.date()) {
    extra.insert_or_assign("_birth", birth_signature(reading.birth));
  }
  // Also recorded when the burial gave neither date nor place: the person is deceased without a
  // DEAT line all the same.
  if (reading.death_line == nullptr && reading.deceased) {
    extra.insert_or_assign("_death", birth_signature(reading.death));
  }
  person.set_gedcom_extra(std::move(extra));

  for (auto& event : events) {
    // Events without leftovers are left alone. The others are rebuilt from their fields, which
    // carry the identifier along with the added text.
    auto kept = kept_text(reading.event_lines[event.identifier()]);
    if (!kept) continue;
    auto fields = event.fields();
    fields.gedcom_extra = std::move(kept);
    event = PersonEvent(std::move(fields));
  }
  return {std::move(person), std::move(events)};
}

}  // namespace arborel::importers::gedcom
