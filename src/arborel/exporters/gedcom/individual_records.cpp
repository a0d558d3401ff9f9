/*
 * Writes the INDI record of one person into a GedcomWriter and chooses the cross-references that
 * such records carry. The references of a set of persons come from `person_references`, which
 * takes usable imported ones before it numbers the rest; `write_person` is then given the finished
 * reference. It works on IndividualFacts, made from a Person or supplied directly, and hands each
 * event to `write_person_event`, which asks `event_tag_choice` for the tag. The writer nests by
 * level and order, so each group of calls below has to stay in its sequence.
 */
#include "arborel/exporters/gedcom/individual_records.hpp"

#include <map>

#include "arborel/base/text.hpp"
#include "arborel/gedcom/birth_signature.hpp"
#include "arborel/gedcom/gedcom_tables.hpp"

namespace arborel::exporters::gedcom {

using arborel::gedcom::format_period;
using arborel::gedcom::GedcomWriter;

namespace {

using domain::EventKind;
using domain::Gender;
using domain::ParentLinkKind;

// A gender other than male or female is written as U, so the SEX line is always there.
std::string_view sex_of(Gender gender) {
  switch (gender.value()) {
    case Gender::MALE:
      return "M";
    case Gender::FEMALE:
      return "F";
    default:
      return "U";
  }
}

// No value means that no PEDI line is written. Foster and guardian links share one word, so the
// file does not tell them apart.
std::optional<std::string_view> pedigree_name(ParentLinkKind kind) {
  switch (kind.value()) {
    case ParentLinkKind::ADOPTIVE:
      return "adopted";
    case ParentLinkKind::FOSTER:
    case ParentLinkKind::GUARDIAN:
      return "foster";
    default:
      return std::nullopt;
  }
}

// TYPE of an untitled event written as EVEN.
std::string_view default_event_title(EventKind kind) {
  switch (kind.value()) {
    case EventKind::MILITARY:
      return "Service militaire";
    case EventKind::MEDICAL:
      return "Hospitalisation";
    case EventKind::DISTINCTION:
      return "Distinction";
    default:
      return "Événement";
  }
}

// The import's tables turned around: the tag of a (kind, title) pair, the
// default tag of a kind (its first untitled tag), and the GeneWeb type of a
// French title (its first English type, capitalised).
struct EventTables {
  std::map<std::pair<int, std::string>, std::string> titled;
  std::map<int, std::string> by_kind;
  std::map<std::string, std::string, std::less<>> geneweb_types;

  // `try_emplace` leaves an existing key alone, so where several entries share a key the first in
  // the import tables wins; reordering those tables changes the exported tags.
  EventTables() {
    for (const auto& entry : arborel::gedcom::EVENT_TAGS) {
      // EVEN says nothing about the kind, so it must not become the tag of one; `event_tag_choice`
      // falls back to it by itself.
      if (entry.tag == "EVEN") continue;
      int kind = static_cast<int>(entry.kind.value());
      if (entry.title) {
        titled.try_emplace({kind, std::string(*entry.title)}, entry.tag);
      } else {
        by_kind.try_emplace(kind, entry.tag);
      }
    }
    for (const auto& [english, french] : arborel::gedcom::GENEWEB_EVENT_TITLES) {
      std::string type(english);
      // The arithmetic holds only for a lower-case ASCII first letter, which the English types in
      // the table have to have.
      if (!type.empty()) type[0] = static_cast<char>(type[0] - 'a' + 'A');
      geneweb_types.try_emplace(std::string(french), std::move(type));
    }
  }
};

const EventTables& event_tables() {
  // Built at the first call and only read afterwards. C++ lets a single thread run this
  // initialisation while others wait, which matters when ranges of records are written on several
  // threads.
  static const EventTables TABLES;
  return TABLES;
}

}  // namespace

bool is_exportable_reference(std::string_view reference) {
  // The sizes include both @ signs, which leaves 1 to 20 characters between them: "@I1@" passes,
  // "@@" does not.
  if (reference.size() < 3 || reference.size() > 22 || reference.front() != '@' || reference.back() != '@') {
    return false;
  }
  for (char c : reference.substr(1, reference.size() - 2)) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// The most exact match wins: a tag that stands for both kind and title, then EVEN with the GeneWeb
// type of the title, then the default tag of the kind with the title as TYPE, and at last EVEN
// with the title.
EventTagChoice event_tag_choice(EventKind kind, const std::optional<std::string>& title) {
  const auto& tables = event_tables();
  std::string type = title.value_or("");
  EventTagChoice choice;
  if (auto found = tables.titled.find({static_cast<int>(kind.value()), type});
      !type.empty() && found != tables.titled.end()) {
    // The tag already implies the title here, so the TYPE stays empty and no TYPE line is written.
    choice = {found->second, ""};
  } else if (auto geneweb = tables.geneweb_types.find(type); geneweb != tables.geneweb_types.end()) {
    choice = {"EVEN", geneweb->second};
  } else if (auto by_kind = tables.by_kind.find(static_cast<int>(kind.value())); by_kind != tables.by_kind.end()) {
    choice = {by_kind->second, type};
  } else {
    choice = {"EVEN", type};
  }
  // An EVEN without a TYPE would not say what happened, so an untitled event gets a title from its
  // kind.
  if (choice.tag == "EVEN" && choice.type.empty()) choice.type = default_event_title(kind);
  return choice;
}

std::vector<std::string> numbered_references(
    std::size_t count, const std::function<std::span<const std::string>(std::size_t)>& imported_of,
    TakenReferences& used) {
  std::vector<std::string> references(count);
  // Imported references are claimed for all persons before any number is given. If person 0 has
  // none and person 1 brings "@I1@", person 1 keeps it and person 0 becomes "@I2@"; in a single
  // pass person 0 would have taken it. A candidate that is malformed or already in `used` is
  // passed over for the person's next one.
  for (std::size_t person = 0; person < count; ++person) {
    for (const auto& candidate : imported_of(person)) {
      if (is_exportable_reference(candidate) && used.insert(candidate).second) {
        references[person] = candidate;
        break;
      }
    }
  }
  int counter = 0;
  for (auto& reference : references) {
    if (!reference.empty()) continue;
    // The counter runs on across persons, and numbers found in `used` are skipped. New references
    // are added to `used`, so later calls with the same set avoid them.
    do {
      reference = "@I" + std::to_string(++counter) + "@";
    } while (!used.insert(reference).second);
  }
  return references;
}

References person_references(const std::vector<std::string_view>& persons,
                             const InsertionOrderedMap<std::vector<std::string>>& imported, TakenReferences& used) {
  auto numbered = numbered_references(
      persons.size(),
      [&](std::size_t person) -> std::span<const std::string> {
        // A person without imported references gets an empty span and is numbered. The results
        // come back in the order of `persons`, which lets the loop below pair them by index.
        const auto* candidates = imported.find(persons[person]);
        return candidates ? std::span<const std::string>(*candidates) : std::span<const std::string>();
      },
      used);
  References references;
  references.reserve(persons.size());
  for (std::size_t person = 0; person < persons.size(); ++person) {
    references.emplace(persons[person], std::move(numbered[person]));
  }
  return references;
}

void join_professions(std::span<const std::string> professions, std::string& joined) {
  // The caller's buffer is overwritten, not extended, so it can serve one person after another.
  // Blank entries leave no stray comma: " smith ", "" and "farmer" give "smith, farmer".
  joined.clear();
  for (const auto& profession : professions) {
    const auto trimmed = trim(profession);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += trimmed;
  }
}

// The result points into `person` instead of copying its age and kept lines, so the person has to
// outlive it; the caller should also leave the `professions` buffer unchanged while the facts are
// in use.
IndividualFacts IndividualFacts::of(const domain::Person& person, std::string& professions) {
  join_professions(person.professions(), professions);
  IndividualFacts facts{.first_name = person.first_name(),
                        .last_name = person.last_name(),
                        .gender = person.gender(),
                        .vital_status = person.vital_status(),
                        .birth = arborel::gedcom::EventFacts::of(person.birth()),
                        .death = arborel::gedcom::EventFacts::of(person.death()),
                        .birth_from_age = person.birth_from_age() ? &*person.birth_from_age() : nullptr,
                        .professions = professions,
                        .extra = &person.gedcom_extra()};
  if (person.source()) facts.source = *person.source();
  return facts;
}

void write_person(GedcomWriter& writer, const domain::Person& person, std::string_view reference,
                  const std::vector<domain::PersonEvent>& events, const std::vector<std::string>& spouse_of,
                  const std::vector<std::pair<std::string, ParentLinkKind>>& child_of,
                  const std::vector<MediaEntry>& media) {
  // Declared here so that the joined text lasts until the record is written.
  std::string professions;
  write_person(writer, IndividualFacts::of(person, professions), reference, events, spouse_of, child_of, media);
}

void write_person(GedcomWriter& writer, const IndividualFacts& person, std::string_view reference,
                  const std::vector<domain::PersonEvent>& events, const std::vector<std::string>& spouse_of,
                  const std::vector<std::pair<std::string, ParentLinkKind>>& child_of,
                  const std::vector<MediaEntry>& media) {
  const auto& extra = *person.extra;
  // Kept lines are stored under the tag they belong below; a missing key gives no value, which the
  // writer takes as nothing to add.
  auto kept = [&](std::string_view key) -> std::optional<std::string_view> {
    if (const auto* text = extra.find(key)) return *text;
    return std::nullopt;
  };

  writer.line(0, "INDI", std::nullopt, reference);
  std::string name;
  // The three extra bytes are the space and the two slashes around the surname, as in "Jean
  // /Dupont/".
  name.reserve(person.first_name.size() + person.last_name.size() + 3);
  name.append(person.first_name).append(" /").append(person.last_name).append("/");
  writer.line(1, "NAME", name);
  // A slash inside a name would end the surname early when read back: the
  // GIVN and SURN lines carry both names whole.
  if (person.first_name.find('/') != std::string_view::npos || person.last_name.find('/') != std::string_view::npos) {
    writer.line(2, "GIVN", person.first_name);
    writer.line(2, "SURN", person.last_name);
  }
  // Has to come before SEX, or these level 2 lines would hang below the wrong tag.
  writer.kept(2, kept("NAME"));
  writer.line(1, "SEX", sex_of(person.gender));

  // A deduced fact is left out only while it is exactly what a reading of
  // the file deduces again; a source added to it would be lost.
  auto deduced_unchanged = [&](std::string_view marker, bool holds, const arborel::gedcom::EventFacts& event) {
    // The marker entry holds the signature of the event as it was deduced. A marker that is absent
    // or no longer holds, or any difference in the signature, makes the event count as a fact of
    // its own, to be written.
    const auto* signature = holds ? extra.find(marker) : nullptr;
    return signature && (!event.source || event.source->empty()) &&
           *signature == arborel::gedcom::birth_signature(event);
  };
  // Kept lines below BIRT force the event out even when it is an unchanged deduction, since they
  // would otherwise have no parent. An empty birth without kept lines still writes nothing.
  if (extra.contains("BIRT") || !deduced_unchanged("_birth", person.birth_marker_holds, person.birth)) {
    writer.event(1, "BIRT", person.birth, false, kept("BIRT"));
  }

  const auto* age = person.birth_from_age;
  if (age && age->reference().kind == domain::AgeReferenceKind::DEATH) {
    // The AGE line needs a DEAT above it, so a bare one is written when the death has nothing to
    // show. Details already written below DEAT do no harm: AGE is at level 2 and still belongs to
    // it.
    if (!writer.event(1, "DEAT", person.death, false, kept("DEAT"))) writer.line(1, "DEAT");
    writer.line(2, "AGE", std::to_string(age->age()));
  } else {
    if (extra.contains("DEAT") || !deduced_unchanged("_death", person.death_marker_holds, person.death)) {
      // A deceased person without any death facts gets "1 DEAT Y", which keeps the death itself in
      // the file.
      writer.event(1, "DEAT", person.death, person.vital_status == domain::VitalStatus::DECEASED, kept("DEAT"));
    }
  }

  if (!person.professions.empty()) writer.line(1, "OCCU", person.professions);
  if (person.source && !person.source->empty()) writer.line(1, "SOUR", *person.source);

  for (const auto& event : events) {
    std::optional<int> event_age;
    // The age is written below the one event it was given for; the other events get none.
    if (age && age->reference().kind == domain::AgeReferenceKind::EVENT &&
        age->reference().identifier == event.identifier()) {
      event_age = age->age();
    }
    write_person_event(writer, event, event_age);
  }

  for (const auto& entry : media) {
    writer.line(1, "OBJE");
    // FORM and MEDI describe the file and must follow FILE directly, at levels 3 and 4; TITL then
    // returns to level 2, below OBJE.
    writer.line(2, "FILE", entry.media_file.archive_path);
    auto extension = file_extension(entry.media_file.file_name);
    writer.line(3, "FORM", extension.empty() ? std::string("unknown") : simple_lower_case(extension));
    if (entry.is_photo) writer.line(4, "MEDI", "photo");
    writer.line(2, "TITL", entry.title);
    if (entry.is_photo) writer.line(2, "_PRIM", "Y");
    if (entry.description && !entry.description->empty()) writer.line(2, "NOTE", *entry.description);
  }

  for (const auto& family : spouse_of) writer.line(1, "FAMS", family);
  for (const auto& [family, kind] : child_of) {
    writer.line(1, "FAMC", family);
    // PEDI qualifies the FAMC just above it, so the two are written in pairs, family by family.
    if (auto pedigree = pedigree_name(kind)) writer.line(2, "PEDI", *pedigree);
  }
  // The lines kept for the record as a whole go in at level 1, beside its other facts and not
  // below one of them.
  writer.kept(1, kept(""));
}

void write_person_event(GedcomWriter& writer, const domain::PersonEvent& event, std::optional<int> age) {
  auto choice = event_tag_choice(event.kind(), event.title());
  writer.line(1, choice.tag);
  if (!choice.type.empty()) writer.line(2, "TYPE", choice.type);
  // A period with only one end, or a single date, is still written; without either date there is
  // no DATE line.
  if (auto period = format_period(event.date(), event.end_date()); period && !period->empty()) {
    writer.line(2, "DATE", *period);
  }
  if (event.place() && !event.place()->empty()) writer.line(2, "PLAC", *event.place());
  if (event.source() && !event.source()->empty()) writer.line(2, "SOUR", *event.source());
  if (age) writer.line(2, "AGE", std::to_string(*age));
  if (event.description() && !event.description()->empty()) writer.line(2, "NOTE", *event.description());
  // Kept lines come last at level 2, so they join the details of this event, and the next event
  // opens with its own level 1 tag.
  writer.kept(2, event.gedcom_extra());
}

}  // namespace arborel::exporters::gedcom
