/*
 * Converts single INDI records in memory, with no database, and checks the person, the events and
 * the report that come out. Most tests go through `convert`, which parses the given lines and
 * hands the one record to an `IndividualConverter` that writes its counters and warnings into the
 * report. What the converter does not turn into a field must show up again as kept text, read with
 * `extra` for the person and with `gedcom_extra` for an event, or be counted as ignored. The last
 * test calls `fact_leftovers` directly, the function that picks the unread sub-lines of a fact.
 */
#include "arborel/importers/gedcom/individual_converter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arborel/gedcom/gedcom_lines.hpp"
#include "importers/import_fixture.hpp"

namespace arborel::importers::gedcom {

using arborel::gedcom::parse_gedcom;
namespace {

using domain::DateQualifier;
using domain::EventKind;

struct Converted {
  ImportReport report{.source = "test"};
  // A placeholder that `convert` overwrites; no test should ever see "x y".
  domain::Person person{domain::Person::Fields{.first_name = "x", .last_name = "y"}};
  std::vector<domain::PersonEvent> events;
};

// The record of `lines` (its first line "0 @I1@ INDI" added) converted.
Converted convert(const std::vector<std::string>& lines, bool read_media = false) {
  // Callers start their lines at level 1, since this line supplies level 0. It also fixes the
  // reference, which is why the expected warnings all say @I1@.
  std::vector<std::string> all{"0 @I1@ INDI"};
  all.insert(all.end(), lines.begin(), lines.end());
  auto records = parse_gedcom(gedcom(all));
  Converted result;
  // The converter fills the report it is given here, so the counters of `result.report` can be
  // read once `convert` is done. The report has to exist before the converter and outlive it.
  IndividualConverter converter(result.report, read_media);
  auto converted = converter.convert(records.at(0));
  result.person = converted.person;
  result.events = converted.events;
  return result;
}

std::string extra(const domain::Person& person, std::string_view key) {
  // `find` gives a null pointer for a key that is not there, and the marker text keeps that apart
  // from a key with an empty text. The empty key holds whole lines of the person; a tag such as
  // "BIRT" holds sub-lines of that fact.
  const std::string* text = person.gedcom_extra().find(key);
  return text ? *text : "<absent>";
}

TEST(IndividualConverter, NamesFromNameLineGivenAndSurname) {
  struct Case {
    const char* fault;
    std::vector<std::string> lines;
    std::string first;
    std::string last;
    int unknown_first;
    int unknown_last;
  };
  // A GIVN or SURN sub-line wins over the NAME value, with its runs of spaces reduced to one: "
  // Du  Pont " gives "Du Pont". A blank GIVN is passed over, so the first name is "?" and counted
  // as unknown. Only the first NAME line gives the name.
  const std::vector<Case> cases{
      {"no_name_line", {}, "?", "?", 1, 1},
      {"given_words_collapsed", {"1 NAME /Dupont/", "2 GIVN Jean    Pierre"}, "Jean Pierre", "Dupont", 0, 0},
      {"given_of_spaces_ignored", {"1 NAME /Dupont/", "2 GIVN    "}, "?", "Dupont", 1, 0},
      {"surname_replaces", {"1 NAME Jean /Dupont/", "2 SURN  Du  Pont "}, "Jean", "Du Pont", 0, 0},
      {"second_name_not_read", {"1 NAME Jean /A/", "1 NAME Paul /B/", "2 GIVN Pierre"}, "Jean", "A", 0, 0},
  };
  for (const auto& [fault, lines, first, last, unknown_first, unknown_last] : cases) {
    auto converted = convert(lines);
    EXPECT_EQ(converted.person.first_name(), first) << fault;
    EXPECT_EQ(converted.person.last_name(), last) << fault;
    EXPECT_EQ(converted.report.unknown_first_names, unknown_first) << fault;
    EXPECT_EQ(converted.report.unknown_last_names, unknown_last) << fault;
  }
  auto second = convert({"1 NAME Jean /A/", "1 NAME Paul /B/", "2 GIVN Pierre"});
  // Kept lines are raised so that the outermost one is at level 0: "1 NAME" and "2 GIVN" become "0
  // NAME" and "1 GIVN". The count is 1, for the line with its sub-lines together.
  EXPECT_EQ(extra(second.person, ""), "0 NAME Paul /B/\n1 GIVN Pierre");
  EXPECT_EQ(second.report.kept["NAME"], 1);
}

TEST(IndividualConverter, BirthAndDeathWithTheirFallbacksMarkersAndCounters) {
  struct Case {
    const char* fault;
    std::vector<std::string> lines;
    std::string birth;
    std::string death;
    // The expected text under "_birth", written as year-month-day-qualifier|place with "None" for
    // a missing part. It is present when a baptism stands in for a birth the record has no BIRT
    // line for; "_death" does the same for a burial without a DEAT line.
    std::string birth_marker;
    std::string death_marker;
    int approximate;
    int deceased_without_date;
    int without_any_date;
  };
  // A baptism or burial date only bounds the real one, so it becomes "before", unless it was
  // "about": that stays, and adds 2 to the approximate dates. CHR is preferred to BAPM even when
  // it comes later. A BIRT line with only a source blocks the fallback, while one with an
  // unreadable date does not. A bare BURI still means a death, and its marker "|" has neither date
  // nor place.
  const std::vector<Case> cases{
      {"baptism_gives_birth_before_it",
       {"1 CHR", "2 DATE 3 MAR 1850", "2 PLAC Lyon", "2 SOUR Registre"},
       "before 1850-3-3 Lyon",
       "none",
       "1850-3-3-before|Lyon",
       "<absent>",
       0,
       0,
       0},
      {"chr_wins_over_bapm",
       {"1 BAPM", "2 DATE 1849", "1 CHR", "2 DATE 1850"},
       "before 1850",
       "none",
       "1850-None-None-before|",
       "<absent>",
       0,
       0,
       0},
      {"birth_with_source_only_is_not_empty",
       {"1 BIRT", "2 SOUR Acte", "1 CHR", "2 DATE 1850"},
       "none",
       "none",
       "<absent>",
       "<absent>",
       0,
       0,
       1},
      {"unreadable_birth_uses_baptism",
       {"1 BIRT", "2 DATE vers", "1 CHR", "2 DATE 1850"},
       "before 1850",
       "none",
       "<absent>",
       "<absent>",
       0,
       0,
       0},
      {"about_baptism_stays_about_and_counts_twice",
       {"1 CHR", "2 DATE ABT 1850"},
       "about 1850",
       "none",
       "1850-None-None-about|",
       "<absent>",
       2,
       0,
       0},
      {"death_y_alone", {"1 DEAT Y"}, "none", "none", "<absent>", "<absent>", 0, 1, 1},
      {"empty_death_and_dated_burial",
       {"1 DEAT", "1 BURI", "2 DATE 1900"},
       "none",
       "before 1900",
       "<absent>",
       "<absent>",
       0,
       0,
       0},
      {"burial_without_death",
       {"1 BURI", "2 DATE 1900"},
       "none",
       "before 1900",
       "<absent>",
       "1900-None-None-before|",
       0,
       0,
       0},
      {"bare_burial", {"1 BURI"}, "none", "none", "<absent>", "|", 0, 1, 1},
      {"about_birth_counts", {"1 BIRT", "2 DATE ABT 1850"}, "about 1850", "none", "<absent>", "<absent>", 1, 0, 0},
  };
  for (const auto& c : cases) {
    auto converted = convert(c.lines);
    const auto& person = converted.person;
    // The place is added only when there is one, so a case without a place expects the date alone,
    // with no space after it.
    std::string birth = describe(person.birth().date()) + (person.birth().place() ? " " + *person.birth().place() : "");
    EXPECT_EQ(birth, c.birth) << c.fault;
    EXPECT_EQ(describe(person.death().date()), c.death) << c.fault;
    EXPECT_EQ(extra(person, "_birth"), c.birth_marker) << c.fault;
    EXPECT_EQ(extra(person, "_death"), c.death_marker) << c.fault;
    EXPECT_EQ(converted.report.approximate_dates, c.approximate) << c.fault;
    EXPECT_EQ(converted.report.deceased_without_date, c.deceased_without_date) << c.fault;
    EXPECT_EQ(converted.report.without_any_date, c.without_any_date) << c.fault;
  }
}

TEST(IndividualConverter, BaptismSourceIsNotCarriedToTheBirth) {
  // The source of a baptism proves the baptism, so it is not presented as the proof of a birth
  // date derived from it.
  EXPECT_EQ(convert({"1 CHR", "2 DATE 1850", "2 SOUR Registre"}).person.birth().source(), std::nullopt);
  EXPECT_EQ(convert({"1 BIRT", "2 SOUR Acte"}).person.birth().source(), "Acte");
}

TEST(IndividualConverter, DeathBeforeBirthKeepsOnlyItsPlace) {
  // A death in 1800 cannot follow a birth in 1850. The birth stands; the death loses its date and
  // its source but keeps its place. The person stays deceased and is counted among those without a
  // date of death.
  auto converted =
      convert({"1 NAME Jean /Dupont/", "1 BIRT", "2 DATE 1850", "1 DEAT", "2 DATE 1800", "2 PLAC Paris", "2 SOUR x"});
  EXPECT_EQ(converted.person.death().date(), std::nullopt);
  EXPECT_EQ(converted.person.death().place(), "Paris");
  EXPECT_EQ(converted.person.death().source(), std::nullopt);
  EXPECT_EQ(converted.person.vital_status(), domain::VitalStatus::DECEASED);
  EXPECT_EQ(converted.report.deceased_without_date, 1);
  EXPECT_EQ(converted.report.warnings,
            std::vector<std::string>{"Jean Dupont (@I1@) : décès antérieur à la naissance, date de décès ignorée"});
}

TEST(IndividualConverter, DateWarningsNameThePersonAndTheFact) {
  // The day 31 does not exist in February, and a date in parentheses is free text. The message
  // quotes the value as written inside parentheses of its own, hence the doubled ones in
  // "((guerre))".
  auto converted = convert({"1 NAME Jean /Dupont/", "1 BIRT", "2 DATE 31 FEB 1850", "1 DEAT", "2 DATE (guerre)"});
  EXPECT_EQ(converted.report.warnings,
            (std::vector<std::string>{"Jean Dupont (@I1@), naissance : jour impossible ignoré (31 FEB 1850)",
                                      "Jean Dupont (@I1@), décès : date en texte libre ignorée ((guerre))"}));
}

TEST(IndividualConverter, ProfessionsGenderSourceAndKeptLines) {
  // Covers the ways a line can end: commas split an OCCU value and the empty item between them is
  // dropped, further OCCU lines add to the list, and a lower-case "m" is read as male. Of the two
  // SOUR lines, the pointer is kept as it is and the text, trimmed, becomes the source.
  auto converted = convert({"1 NAME Jean /Dupont/", "1 SEX m", "1 OCCU Boulanger, , Meunier", "1 OCCU Maire",
                            "1 SOUR @S1@", "1 SOUR  Registre ", "1 RIN 12", "1 NOTE Une note", "2 CONT suite",
                            "1 _MILT x", "1 CHAN", "2 DATE 1 JAN 2000", "1 FAMS @F1@", "1 OBJE", "2 FILE a.jpg"});
  const auto& person = converted.person;
  EXPECT_EQ(person.professions(), (std::vector<std::string>{"Boulanger", "Meunier", "Maire"}));
  EXPECT_EQ(person.gender(), domain::Gender::MALE);
  EXPECT_EQ(person.source(), "Registre");
  // CHAN and FAMS leave no trace in the kept text. RIN is kept but not counted, so a zero in
  // `kept` does not by itself mean that the line was lost.
  EXPECT_EQ(extra(person, ""), "0 SOUR @S1@\n0 RIN 12\n0 NOTE Une note\n1 CONT suite\n0 _MILT x\n0 OBJE\n1 FILE a.jpg");
  EXPECT_EQ(converted.report.kept["SOUR"], 1);
  EXPECT_EQ(converted.report.kept["RIN"], 0);
  EXPECT_EQ(converted.report.kept["NOTE"], 1);
  EXPECT_EQ(converted.report.kept["OBJE"], 1);
  EXPECT_EQ(converted.report.kept["CHAN"], 0);

  // The second argument says that media are read: the OBJE line is then neither kept nor counted,
  // as otherwise the same file would be recorded twice.
  auto with_media = convert({"1 SEX U", "1 OBJE", "2 FILE a.jpg"}, true);
  EXPECT_EQ(with_media.person.gender(), domain::Gender::UNKNOWN);
  EXPECT_EQ(extra(with_media.person, ""), "<absent>");
  EXPECT_EQ(with_media.report.kept["OBJE"], 0);
}

// The sub-lines of an OCCU line are not kept: a profession they alone hold
// is lost, and counted; one given by the value loses nothing worth a count.
TEST(IndividualConverter, ProfessionHeldOnlyInSubLinesIsCountedAsIgnored) {
  struct Case {
    const char* fault;
    std::vector<std::string> lines;
    std::vector<std::string> professions;
    int ignored;
  };
  // The count goes by OCCU line, not by sub-line: PLAC and DATE under one empty value make 1, and
  // two empty lines with a note each make 2. A value of commas alone counts as empty. Without
  // sub-lines nothing is lost, so nothing is counted.
  const std::vector<Case> cases{
      {"note_under_an_empty_value", {"1 OCCU", "2 NOTE Cultivateur"}, {}, 1},
      {"place_and_date_under_an_empty_value", {"1 OCCU", "2 PLAC Lyon", "2 DATE 1850"}, {}, 1},
      {"value_of_commas_only", {"1 OCCU  , ", "2 NOTE Meunier"}, {}, 1},
      {"two_such_lines", {"1 OCCU", "2 NOTE a", "1 OCCU", "2 NOTE b"}, {}, 2},
      {"value_gives_the_profession", {"1 OCCU Meunier", "2 DATE 1850"}, {"Meunier"}, 0},
      {"empty_line_without_sub_lines", {"1 OCCU"}, {}, 0},
  };
  for (const auto& c : cases) {
    auto converted = convert(c.lines);
    EXPECT_EQ(converted.person.professions(), c.professions) << c.fault;
    EXPECT_EQ(converted.report.ignored["OCCU"], c.ignored) << c.fault;
  }
}

TEST(IndividualConverter, NameBirthAndDeathSubLinesKeptUnderTheirKeys) {
  auto converted = convert({"1 NAME Jean /Dupont/", "2 GIVN Jean", "2 NICK Jeannot", "1 BIRT", "2 DATE 1850",
                            "2 DATE 1851", "2 PLAC Lyon", "2 NOTE Né en mer", "2 TYPE Naissance à domicile", "1 DEAT",
                            "2 DATE 1900", "2 AGE 50", "2 CAUS Fièvre"});
  const auto& person = converted.person;
  EXPECT_EQ(extra(person, "NAME"), "0 NICK Jeannot");
  // The first DATE and the PLAC went into the birth; the second DATE has no field to go to, so it
  // stays with the other unread sub-lines, in file order.
  EXPECT_EQ(extra(person, "BIRT"), "0 DATE 1851\n0 NOTE Né en mer\n0 TYPE Naissance à domicile");
  // The birth was read from the file, so the age at death stays unread.
  EXPECT_EQ(extra(person, "DEAT"), "0 AGE 50\n0 CAUS Fièvre");
  std::vector<std::string> keys;
  for (const auto& [key, text] : person.gedcom_extra()) keys.push_back(key);
  // Exactly these keys, in this order: there is no empty key, as no whole line was left over, and
  // no fallback marker, as both facts have lines of their own.
  EXPECT_EQ(keys, (std::vector<std::string>{"NAME", "BIRT", "DEAT"}));
}

TEST(IndividualConverter, AgesSetTheBirthInOrderAndLeaveTheirLines) {
  // The age at death is tried before those of events: 1880 - 34 = 1846, and its AGE line is used
  // up. The census would give 1851 - 40 = 1811, but the birth is already set, so that line stays
  // with the event.
  auto at_death =
      convert({"1 DEAT", "2 DATE 12 MAR 1880", "2 AGE 34", "2 PLAC Paris", "1 CENS", "2 DATE 1851", "2 AGE 40"});
  EXPECT_EQ(describe(at_death.person.birth().date()), "calculated 1846");
  EXPECT_EQ(at_death.person.birth_from_age(), domain::BirthFromAge(34, "death"));
  EXPECT_EQ(at_death.report.ages, 1);
  EXPECT_EQ(extra(at_death.person, "DEAT"), "<absent>");
  ASSERT_EQ(at_death.events.size(), 1u);
  EXPECT_EQ(at_death.events[0].gedcom_extra(), "0 AGE 40");

  // Each age that cannot serve passes the turn to the next: 150 at death is refused, the first
  // census has no date to count from, and the second gives 1851 - 40 = 1811. Only the line that
  // was used disappears; the other two are kept where they stood.
  auto refused_then_event =
      convert({"1 DEAT", "2 DATE 1880", "2 AGE 150", "1 CENS", "2 AGE 30", "1 CENS", "2 DATE 1851", "2 AGE 40"});
  ASSERT_EQ(refused_then_event.events.size(), 2u);
  EXPECT_EQ(describe(refused_then_event.person.birth().date()), "calculated 1811");
  EXPECT_EQ(refused_then_event.person.birth_from_age(),
            domain::BirthFromAge(40, "event:" + refused_then_event.events[1].identifier()));
  EXPECT_EQ(refused_then_event.events[1].gedcom_extra(), std::nullopt);
  EXPECT_EQ(refused_then_event.events[0].gedcom_extra(), "0 AGE 30");
  EXPECT_EQ(extra(refused_then_event.person, "DEAT"), "0 AGE 150");

  // A birth date read from the file is not replaced, even when it is only approximate and the age
  // would give 1860.
  auto about_birth = convert({"1 BIRT", "2 DATE ABT 1850", "1 DEAT", "2 DATE 1900", "2 AGE 40"});
  EXPECT_EQ(describe(about_birth.person.birth().date()), "about 1850");
  EXPECT_EQ(about_birth.report.ages, 0);

  // A date marked CAL is itself the result of a calculation, so it gives way to the age: 1900 - 40
  // = 1860. The place of birth remains, but the source, which belonged to the replaced date, goes.
  auto calculated =
      convert({"1 BIRT", "2 DATE CAL 1850", "2 PLAC Lyon", "2 SOUR s", "1 DEAT", "2 DATE 1900", "2 AGE 40"});
  EXPECT_EQ(describe(calculated.person.birth().date()), "calculated 1860");
  EXPECT_EQ(calculated.person.birth().place(), "Lyon");
  EXPECT_EQ(calculated.person.birth().source(), std::nullopt);
}

TEST(IndividualConverter, RefusedEventIsWarnedAndTheOthersKept) {
  // Three degrees of trouble. The RESI period ends before it begins and loses only its end. The
  // EVEN has an unreadable start, which leaves an end without a start, so the whole event is
  // refused and warned about twice. The BURI after it must still be converted.
  auto converted = convert(
      {"1 NAME Jean /Dupont/", "1 RESI", "2 DATE FROM 1920 TO 1910", "1 EVEN", "2 DATE FROM vers TO 1918", "1 BURI Y"});
  ASSERT_EQ(converted.events.size(), 2u);
  EXPECT_EQ(converted.events[0].kind(), EventKind::RESIDENCE);
  EXPECT_EQ(converted.events[1].kind(), EventKind::BURIAL);
  EXPECT_EQ(converted.report.warnings,
            (std::vector<std::string>{
                "Jean Dupont (@I1@), événement RESI : fin de période antérieure au début ignorée (FROM 1920 TO 1910)",
                "Jean Dupont (@I1@), événement EVEN : date illisible ignorée (VERS)",
                "Jean Dupont (@I1@), événement EVEN ignoré : Une période doit avoir une date de début."}));
}

struct EventCase {
  const char* fault;
  std::vector<std::string> lines;  // the event line at level 1 and its sub-lines
  EventKind kind;
  std::optional<std::string> title;
  std::optional<std::string> description;
  // The text expected in the event's `gedcom_extra`. In the table below, `{}` in any of the last
  // three fields means that there is none.
  std::optional<std::string> kept;
};

TEST(ConvertEvent, KindTitleDescriptionAndKeptText) {
  // TYPE picks both kind and title for EVEN, the title alone for RESI, and nothing for CHRA, whose
  // title is fixed. Words for a distinction are tried before military ones, so "Médaille
  // militaire" is a DISTINCTION. Only the first DATE counts, even when empty, which is why "DATE
  // 1850" is kept as text. A line's own value and its text notes are joined by newlines into the
  // description, while pointers are kept.
  const std::vector<EventCase> cases{
      {"geneweb_type", {"1 EVEN", "2 TYPE Military service"}, EventKind::MILITARY, "Service militaire", {}, {}},
      {"type_collapsed_and_folded",
       {"1 EVEN", "2 TYPE   military   SERVICE "},
       EventKind::MILITARY,
       "Service militaire",
       {},
       {}},
      {"distinction_before_military",
       {"1 EVEN", "2 TYPE Médaille militaire"},
       EventKind::DISTINCTION,
       "Médaille militaire",
       {},
       {}},
      {"war_inside_award", {"1 EVEN", "2 TYPE Award ceremony"}, EventKind::MILITARY, "Award ceremony", {}, {}},
      {"funeral", {"1 EVEN", "2 TYPE funeral"}, EventKind::OTHER, "Obsèques", {}, {}},
      {"even_without_type", {"1 EVEN"}, EventKind::OTHER, {}, {}, {}},
      {"resi_type_gives_title_only", {"1 RESI", "2 TYPE census"}, EventKind::RESIDENCE, "Recensement", {}, {}},
      {"fixed_title_ignores_type",
       {"1 CHRA", "2 TYPE Baptême à l'âge adulte"},
       EventKind::BAPTISM,
       "Baptême adulte",
       {},
       {}},
      {"burial_y", {"1 BURI Y"}, EventKind::BURIAL, {}, {}, {}},
      {"even_y", {"1 EVEN y", "2 TYPE Service militaire"}, EventKind::MILITARY, "Service militaire", {}, {}},
      {"own_value_and_notes",
       {"1 RESI Paris", "2 NOTE @N1@", "2 NOTE Chez son oncle", "3 CONT x"},
       EventKind::RESIDENCE,
       {},
       "Paris\nChez son oncle\nx",
       "0 NOTE @N1@"},
      {"second_date_and_place_kept",
       {"1 RESI", "2 DATE", "2 DATE 1850", "2 PLAC Paris", "3 MAP", "4 LATI N48.85", "2 PLAC Lyon"},
       EventKind::RESIDENCE,
       {},
       {},
       "0 DATE 1850\n0 PLAC Lyon"},
      {"source_pointer_kept",
       {"1 CENS", "2 SOUR @S1@", "2 SOUR Registre paroissial", "2 ADDR 3 rue Neuve", "3 CITY Lyon"},
       EventKind::CENSUS,
       {},
       {},
       "0 SOUR @S1@\n0 ADDR 3 rue Neuve\n1 CITY Lyon"},
      {"later_type_kept", {"1 EVEN", "2 TYPE a", "2 TYPE b"}, EventKind::OTHER, "a", {}, "0 TYPE b"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines{"1 NAME Jean /Dupont/"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    auto converted = convert(lines);
    // Must be an `ASSERT`: going on without an event would index an empty vector.
    ASSERT_EQ(converted.events.size(), 1u) << c.fault;
    const auto& event = converted.events[0];
    EXPECT_EQ(event.kind(), c.kind) << c.fault;
    EXPECT_EQ(event.title(), c.title) << c.fault;
    EXPECT_EQ(event.description(), c.description) << c.fault;
    EXPECT_EQ(event.gedcom_extra(), c.kept) << c.fault;
    // Ties the event to its person, since events are returned beside the person and not inside it.
    EXPECT_EQ(event.person_identifier(), converted.person.identifier()) << c.fault;
  }
  auto dated = convert({"1 RESI", "2 DATE FROM 1914 TO 1918", "2 SOUR Registre", "2 PLAC  Lyon "});
  // The two ends of a period become two exact dates, so a period adds nothing to the approximate
  // dates, whereas "ABT" on an event counts just as it does on a birth.
  EXPECT_EQ(describe(dated.events[0].date()), "exact 1914");
  EXPECT_EQ(describe(dated.events[0].end_date()), "exact 1918");
  EXPECT_EQ(dated.events[0].source(), "Registre");
  EXPECT_EQ(dated.events[0].place(), "Lyon");
  EXPECT_EQ(dated.report.approximate_dates, 0);
  EXPECT_EQ(convert({"1 RESI", "2 DATE ABT 1850"}).report.approximate_dates, 1);
}

TEST(FactLeftovers, TellsLinesApartByIdentity) {
  // The two DATE lines have the same text on purpose: a comparison by content could not say which
  // was read. The first DATE and the PLAC are used by the fact, so three of the five sub-lines
  // remain.
  auto records = parse_gedcom(gedcom(
      {"0 BIRT", "1 DATE 1850", "1 PLAC Lyon", "1 NOTE Né en mer", "1 DATE 1850", "1 TYPE Naissance à domicile"}));
  auto leftovers = fact_leftovers(records[0]);
  ASSERT_EQ(leftovers.size(), 3u);
  // The leftovers are pointers into the parsed record, compared by address, so `records` has to
  // stay alive and unchanged while they are in use.
  EXPECT_EQ(leftovers[0], &records[0].children[2]);
  EXPECT_EQ(leftovers[1], &records[0].children[3]);
  EXPECT_EQ(leftovers[2], &records[0].children[4]);
  // The second argument lists further sub-lines to treat as read. Naming the second DATE leaves 3
  // - 1 = 2, and a null entry takes nothing away, so a caller can pass a line it may not have
  // found.
  EXPECT_EQ(fact_leftovers(records[0], {&records[0].children[3], nullptr}).size(), 2u);
}

}  // namespace
}  // namespace arborel::importers::gedcom
