/*
 * Checks how the family models read request JSON and write answer JSON. On the way in, each table
 * row gives a body and the refusals expected, in order, as an error type and a path such as
 * `missing body.kind`; an empty list means the body is accepted. On the way out, tests compare key
 * order or the exact text, since fields are written even when null or empty. Reading checks shape,
 * bounds and vocabulary, while a rule such as two distinct partners is not applied at this stage,
 * so a body accepted here may still be refused later.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/model_json.hpp"
#include "arborel/api/schemas/document_event_models.hpp"
#include "arborel/api/schemas/kinship_models.hpp"
#include "arborel/api/schemas/person_page_models.hpp"
#include "arborel/api/schemas/union_models.hpp"

namespace arborel::api::schemas {
namespace {

using testing::accepted;
using testing::expect_reading;
using testing::json;
using testing::keys_of;
using testing::refusals;
using testing::written;
using Strings = std::vector<std::string>;

const std::string HEX = "0123456789abcdef0123456789abcdef";
const std::string OTHER = "fedcba9876543210fedcba9876543210";
const std::string BASE = "/api/profiles/" + HEX;
const std::string PARTNERS =
    R"("first_partner_identifier": ")" + HEX + R"(", "second_partner_identifier": ")" + OTHER + R"(")";

// `rest` is a list of members without braces or a leading comma. An empty one gives the partners
// alone, since a trailing comma would make the JSON invalid.
std::string union_with(const std::string& rest) { return "{" + PARTNERS + (rest.empty() ? "" : ", " + rest) + "}"; }

PersonSummary summary_of(const std::string& identifier, const std::string& first_name) {
  return PersonSummary::from_domain(
      domain::Person({.first_name = first_name, .last_name = "Martin", .identifier = identifier}), BASE);
}

TEST(EventInputReading, EnforcesBoundsOnTheTextAsSent) {
  // A row's name says what went wrong if it fails, so `empty_body_refused` must be accepted.
  // Bounds apply to the text as sent: 200 letters and a blank count 201 and are refused, although
  // trimming would bring them back to 200. Null is taken for the optional fields but not for
  // `kind`, whose default serves only when the key is absent. Keys the caller may not set, such as
  // `provenance`, are skipped, so even `robot` raises nothing.
  expect_reading<EventInput>({
      {"empty_body_refused", "{}", {}},
      {"every_null_refused",
       R"({"title": null, "date": null, "end_date": null, "place": null, "description": null, "source": null})",
       {}},
      {"title_of_200_refused", R"({"title": )" + json(std::string(200, 't')) + "}", {}},
      {"title_of_201_ending_in_a_blank_accepted",
       R"({"title": )" + json(std::string(200, 't') + " ") + "}",
       {"string_too_long body.title"}},
      {"place_of_301_accepted", R"({"place": )" + json(std::string(301, 'p')) + "}", {"string_too_long body.place"}},
      {"description_of_5001_accepted",
       R"({"description": )" + json(std::string(5001, 'd')) + "}",
       {"string_too_long body.description"}},
      {"source_of_5001_accepted",
       R"({"source": )" + json(std::string(5001, 's')) + "}",
       {"string_too_long body.source"}},
      {"unknown_kind_accepted", R"({"kind": "wedding"})", {"enum body.kind"}},
      {"null_kind_accepted", R"({"kind": null})", {"enum body.kind"}},
      {"date_bounds_skipped",
       R"({"date": {"year": 0}, "end_date": {"month": 2}})",
       {"greater_than_equal body.date.year", "missing body.end_date.year"}},
      {"person_key_read", R"({"person_identifier": "x", "identifier": "y", "provenance": "robot"})", {}},
  });
  auto event = accepted<EventInput>("{}");
  EXPECT_EQ(event, EventInput{});
  EXPECT_EQ(event.kind, domain::EventKind::OTHER);
}

TEST(ParentLinkReading, RequiresWellFormedIdentifiersAndKnownKinds) {
  // An identifier must be 32 lower-case hexadecimal digits and nothing else; upper case, hyphens
  // or one trailing blank break the pattern. A null fails on its type instead, so it gives
  // `string_type` and no pattern error.
  expect_reading<ParentLinkInput>({
      {"identifier_alone_refused", R"({"parent_identifier": ")" + HEX + R"("})", {}},
      {"care_kind_refused", R"({"parent_identifier": ")" + HEX + R"(", "kind": "guardian"})", {}},
      {"upper_case_identifier_accepted",
       R"({"parent_identifier": "0123456789ABCDEF0123456789ABCDEF"})",
       {"string_pattern_mismatch body.parent_identifier"}},
      {"trailing_blank_accepted",
       R"({"parent_identifier": ")" + HEX + R"( "})",
       {"string_pattern_mismatch body.parent_identifier"}},
      {"hyphenated_uuid_accepted",
       R"({"parent_identifier": "01234567-89ab-cdef-0123-456789abcdef"})",
       {"string_pattern_mismatch body.parent_identifier"}},
      {"missing_identifier_accepted", R"({"kind": "adoptive"})", {"missing body.parent_identifier"}},
      {"null_identifier_accepted", R"({"parent_identifier": null})", {"string_type body.parent_identifier"}},
      {"null_kind_accepted", R"({"parent_identifier": ")" + HEX + R"(", "kind": null})", {"enum body.kind"}},
  });
  EXPECT_EQ(accepted<ParentLinkInput>(R"({"parent_identifier": ")" + HEX + R"("})").kind,
            domain::ParentLinkKind::BIOLOGICAL);
  // A change has no default kind: `{}` is refused here, while the same omission in
  // `ParentLinkInput` means `BIOLOGICAL`. With that default, an empty change could turn a foster
  // link into a biological one.
  expect_reading<ParentLinkChange>({
      {"kind_defaulted", "{}", {"missing body.kind"}},
      {"null_kind_accepted", R"({"kind": null})", {"enum body.kind"}},
      {"foster_refused", R"({"kind": "foster"})", {}},
  });
}

TEST(UnionInputReading, DefaultsEmptyLifeEventsAndRefusesNull) {
  // `end_reason` may be null, but `start` and `end` may only be left out or sent as objects, if
  // need be `{}`. An error inside one carries its full path, `body.start.place`. A body wrong in
  // both partners gets a refusal for each, not just for the first. The same partner twice passes,
  // because no single field is at fault.
  expect_reading<UnionInput>({
      {"partners_alone_refused", union_with(""), {}},
      {"end_reason_without_end_refused", union_with(R"("end_reason": "divorce", "end": {})"), {}},
      {"null_end_reason_refused", union_with(R"("end_reason": null)"), {}},
      {"null_start_accepted", union_with(R"("start": null)"), {"model_attributes_type body.start"}},
      {"null_end_accepted", union_with(R"("end": null)"), {"model_attributes_type body.end"}},
      {"null_kind_accepted", union_with(R"("kind": null)"), {"enum body.kind"}},
      {"unknown_end_reason_accepted", union_with(R"("end_reason": "annulment")"), {"enum body.end_reason"}},
      {"life_event_bounds_skipped",
       union_with(R"("start": {"place": )" + json(std::string(301, 'p')) + "}"),
       {"string_too_long body.start.place"}},
      {"missing_partners_accepted",
       "{}",
       {"missing body.first_partner_identifier", "missing body.second_partner_identifier"}},
      {"malformed_partner_accepted",
       R"({"first_partner_identifier": "x", "second_partner_identifier": null})",
       {"string_pattern_mismatch body.first_partner_identifier", "string_type body.second_partner_identifier"}},
      {"same_partner_twice_refused_by_the_model",
       R"({"first_partner_identifier": ")" + HEX + R"(", "second_partner_identifier": ")" + HEX + R"("})",
       {}},
  });
  auto sent = accepted<UnionInput>(union_with(""));
  EXPECT_EQ(sent.kind, domain::UnionKind::UNKNOWN);
  EXPECT_EQ(sent.end_reason, std::nullopt);
  // An omitted life event becomes an object with its three keys null, the same form as the one
  // written in answers.
  EXPECT_EQ(written(sent.start), R"({"date":null,"place":null,"source":null})");
  EXPECT_EQ(written(sent.end), R"({"date":null,"place":null,"source":null})");
}

TEST(ResponseModelDeclarations, RequireWhatTheAnswerMustAlwaysCarry) {
  // Reading `{}` lists the required fields of each declaration.
  EXPECT_EQ(refusals<DocumentSchema>("{}"),
            (Strings{"missing body.identifier", "missing body.title", "missing body.media_type",
                     "missing body.description", "missing body.url"}));
  EXPECT_EQ(refusals<EventSchema>("{}"), (Strings{"missing body.identifier", "missing body.person_identifier"}));
  EXPECT_EQ(refusals<UnionSchema>("{}"),
            (Strings{"missing body.first_partner_identifier", "missing body.second_partner_identifier",
                     "missing body.identifier"}));
  EXPECT_EQ(refusals<RelativeEntry>("{}"), (Strings{"missing body.person", "missing body.label"}));
  EXPECT_EQ(refusals<UnionEntry>("{}"), (Strings{"missing body.union", "missing body.partner", "missing body.label"}));
  EXPECT_EQ(refusals<OrphanhoodSchema>("{}"),
            (Strings{"missing body.parent", "missing body.parent_label", "missing body.age", "missing body.maximum_age",
                     "missing body.posthumous", "missing body.approximate"}));
  // `kept_gedcom` and `anomalies` are part of the page too, but are not listed here, so a page
  // without them can still be read.
  EXPECT_EQ(refusals<PersonDetail>("{}"),
            (Strings{"missing body.person", "missing body.orphanhood", "missing body.parents", "missing body.children",
                     "missing body.siblings", "missing body.unions", "missing body.events", "missing body.documents"}));
  EXPECT_EQ(refusals<PersonAnomaly>("{}"),
            (Strings{"missing body.key", "missing body.code", "missing body.severity", "missing body.message"}));
  EXPECT_EQ(refusals<PersonReference>("{}"), (Strings{"missing body.identifier", "missing body.display_name"}));
  EXPECT_EQ(refusals<KeptGedcom>("{}"), (Strings{"missing body.label", "missing body.text"}));
  EXPECT_EQ(refusals<RelationshipSchema>("{}"),
            (Strings{"missing body.category", "missing body.label", "missing body.civil_degree",
                     "missing body.up_from_first", "missing body.up_from_second", "missing body.common_ancestors",
                     "missing body.through", "missing body.half", "missing body.ended"}));
  EXPECT_EQ(refusals<KinshipResponse>("{}"),
            (Strings{"missing body.first", "missing body.second", "missing body.relationships"}));
  // Free text where a vocabulary might be expected; null only where declared.
  EXPECT_EQ(refusals<PersonAnomaly>(R"({"key": "k", "code": "c", "severity": "info", "message": "m"})"), Strings{});
  // Writing a default object and reading it back tells null from absent: `age` is required above,
  // yet its key with a null value is accepted.
  EXPECT_EQ(refusals<OrphanhoodSchema>(written(OrphanhoodSchema{})), Strings{}) << "null age refused";
}

TEST(FamilyModelsWriting, WritesEveryFieldInDeclaredOrderWithNulls) {
  // Moving a field fails here, as the keys are compared in the order written. The fields a request
  // can send come first, then those only an answer carries.
  EXPECT_EQ(keys_of(EventSchema{}), (Strings{"kind", "title", "date", "end_date", "place", "description", "source",
                                             "identifier", "person_identifier", "provenance"}));
  EXPECT_EQ(keys_of(UnionSchema{}), (Strings{"first_partner_identifier", "second_partner_identifier", "kind", "start",
                                             "end", "end_reason", "identifier", "provenance"}));
  // The exact text also proves what stays out: neither `file_name` nor `person_identifier`
  // appears. The unset description and source URL are written as null, and a provenance not given
  // comes out as `user`.
  EXPECT_EQ(written(DocumentSchema::from_domain(domain::Document({.identifier = OTHER,
                                                                  .person_identifier = HEX,
                                                                  .title = "Acte",
                                                                  .file_name = OTHER + ".pdf",
                                                                  .media_type = "application/pdf"}),
                                                BASE)),
            R"({"identifier":")" + OTHER +
                R"(","title":"Acte","media_type":"application/pdf","description":null,)"
                R"("url":")" +
                BASE + "/documents/" + OTHER + R"(/file","source_url":null,"provenance":"user"})");
  // A stored title over the request bound is written, not refused.
  auto event = EventSchema::from_domain(domain::PersonEvent({.person_identifier = HEX,
                                                             .identifier = OTHER,
                                                             .title = std::string(201, 't'),
                                                             .provenance = domain::Provenance::AI}));
  EXPECT_EQ(written(event), R"({"kind":"other","title":")" + std::string(201, 't') +
                                R"(","date":null,"end_date":null,"place":null,"description":null,"source":null,)"
                                R"("identifier":")" +
                                OTHER + R"(","person_identifier":")" + HEX + R"(","provenance":"ai"})");
  auto union_ = UnionSchema::from_domain(
      domain::Union({.first_partner_identifier = HEX, .second_partner_identifier = OTHER, .identifier = HEX}));
  // Life events left empty are still full objects, while `end_reason`, a single value, is null.
  EXPECT_EQ(written(union_), R"({"first_partner_identifier":")" + HEX + R"(","second_partner_identifier":")" + OTHER +
                                 R"(","kind":"unknown","start":{"date":null,"place":null,"source":null},)"
                                 R"("end":{"date":null,"place":null,"source":null},"end_reason":null,)"
                                 R"("identifier":")" +
                                 HEX + R"(","provenance":"user"})");
  RelativeEntry sibling{.person = summary_of(OTHER, "Paul"), .label = "frère"};
  EXPECT_EQ(keys_of(sibling), (Strings{"person", "label", "kind", "provenance"}));
  // This sibling has no kind or provenance, but both keys must still be there: `at` throws on a
  // missing key, so a dropped field fails the test just as a non-null one does.
  auto sibling_json = web::to_json(sibling).as_object();
  EXPECT_TRUE(sibling_json.at("kind").is_null());
  EXPECT_TRUE(sibling_json.at("provenance").is_null());
  RelativeEntry foster{.person = summary_of(OTHER, "Paul"),
                       .label = "famille d'accueil",
                       .kind = domain::ParentLinkKind::FOSTER,
                       .provenance = domain::Provenance::USER};
  // The kind goes out as its lower-case text, the same word a request uses.
  EXPECT_EQ(web::to_json(foster).at("kind").as_string(), "foster");
  EXPECT_EQ(keys_of(UnionEntry{}), (Strings{"union", "partner", "label"}));
}

TEST(PersonDetailWriting, CarriesEveryListEvenWhenEmpty) {
  PersonDetail page{.person = summary_of(HEX, "Jeanne")};
  // Held in a named variable because the loop below walks a reference into it. Before C++23,
  // calling `as_object()` on a temporary in the loop header would leave that reference dangling.
  const auto json = web::to_json(page);
  EXPECT_EQ(keys_of(page), (Strings{"person", "orphanhood", "parents", "children", "siblings", "unions", "events",
                                    "documents", "kept_gedcom", "anomalies"}));
  // The check names no list, so a field added to the page must also start as an empty array or be
  // excluded here like `person`. `orphanhood` is covered too: with no loss to report it is an
  // empty array, not null.
  for (const auto& member : json.as_object()) {
    if (member.key() != "person") {
      EXPECT_EQ(serialize(member.value()), "[]") << member.key();
    }
  }
  OrphanhoodSchema lost{
      .parent = summary_of(OTHER, "Paul"), .parent_label = "père", .maximum_age = 0, .posthumous = true};
  // An age left unset is written as null and not as 0, so an unknown age stays distinct from a
  // real zero.
  auto lost_json = web::to_json(lost).as_object();
  EXPECT_EQ(keys_of(lost), (Strings{"parent", "parent_label", "age", "maximum_age", "posthumous", "approximate"}));
  EXPECT_TRUE(lost_json.at("age").is_null());
  EXPECT_EQ(written(PersonAnomaly{.key = "k", .code = "c", .severity = "warning", .message = "m"}),
            R"({"key":"k","code":"c","severity":"warning","message":"m","other":null})");
  EXPECT_EQ(written(KeptGedcom{.label = "Naissance", .text = "2 NOTE x"}),
            R"({"label":"Naissance","text":"2 NOTE x"})");
  EXPECT_EQ(written(PersonReference{.identifier = HEX, .display_name = "Inconnu"}),
            R"({"identifier":")" + HEX + R"(","display_name":"Inconnu"})");
}

TEST(KinshipWriting, WritesEmptyBloodFieldsAsNullAndCategoryAsItsText) {
  // The values are positional, so they must follow the order in which `Relationship` declares its
  // members. The partners share no blood, hence the run of `std::nullopt` and the empty list.
  domain::kinship::Relationship partner{domain::kinship::RelationshipCategory::PARTNERSHIP,
                                        "épouse",
                                        std::nullopt,
                                        std::nullopt,
                                        std::nullopt,
                                        {},
                                        std::nullopt,
                                        false,
                                        false};
  auto relationship = RelationshipSchema::from_domain(partner, {}, BASE);
  // Degrees that do not apply are null, since 0 would read as a real distance, but the ancestors
  // stay an empty array and the two flags plain false.
  EXPECT_EQ(written(relationship),
            R"({"category":"partnership","label":"épouse","civil_degree":null,"up_from_first":null,)"
            R"("up_from_second":null,"common_ancestors":[],"through":null,"half":false,"ended":false})");
  KinshipResponse unrelated{.first = summary_of(HEX, "Jeanne"), .second = summary_of(OTHER, "Paul")};
  // Two people without a relationship are an ordinary answer: the key stays, holding an empty
  // array, and both persons are still written.
  auto answer = web::to_json(unrelated).as_object();
  EXPECT_EQ(keys_of(unrelated), (Strings{"first", "second", "relationships"}));
  EXPECT_EQ(serialize(answer.at("relationships")), "[]");
  EXPECT_EQ(answer.at("second").at("identifier").as_string(), OTHER);
}

}  // namespace
}  // namespace arborel::api::schemas
