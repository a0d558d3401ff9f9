// The models served by a real server on 127.0.0.1: their bodies read before
// a handler runs, their answers written, and their place in /openapi.json.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arborel/api/schemas/kinship_models.hpp"
#include "arborel/api/schemas/person_page_models.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/web/route.hpp"
#include "arborel/web/server.hpp"
#include "arborel/web/web_application.hpp"
#include "support/http_client.hpp"
#include "support/openapi_lint.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::api::schemas {

// Stands for the graph editor's own body of the same name, declared in
// another module: the API description must keep both.
namespace edition {
struct UnionInput {
  std::vector<std::string> persons;
  static void describe(web::ModelBuilder<UnionInput>& model) {
    // The module is what tells this model from the UnionInput of the enclosing namespace. In the
    // description its dots become underscores and two more join it to the name, which gives
    // arborel_api_edition__UnionInput.
    model.name("UnionInput").module("arborel.api.edition").description("Persons to unite.");
    model.field("persons", &UnionInput::persons).required();
  }
};
}  // namespace edition

namespace {

namespace fs = std::filesystem;

const std::string BASE = "/api/profiles/00000000000000000000000000000001";
// HEX and OTHER are 32 lowercase hexadecimal digits, as the pattern ^[0-9a-f]{32}$ of identifiers
// asks. They must stay different, since the tests use them as two distinct partners.
const std::string HEX = "0123456789abcdef0123456789abcdef";
const std::string OTHER = "fedcba9876543210fedcba9876543210";

// Routes that read each request model and answer with the response models,
// converting through the domain as the family routes do.
std::shared_ptr<web::Application> make_application() {
  auto application = std::make_shared<web::Application>("Arborel", "0.0.0");
  // A rule broken while a handler builds domain objects leaves it as a DomainError and becomes a
  // 422 whose detail is one string. A body refused before the handler also answers 422, but its
  // detail is a list of errors.
  application->add_exception_handler<DomainError>(
      [](web::Request&, const DomainError& error) { return web::Response::detail(422, error.what()); });
  web::RouteGroup routes("/api/models", {"models"});
  routes.post("/persons",
              {.name = "create_person",
               .status_code = 201,
               .body = web::json_body<PersonCreation>(),
               .response = web::returns<PersonDetail>()},
              [](web::Call& call) {
                const auto& sent = call.body<PersonCreation>();
                // A missing or null identifier gets a generated one. The argument of value_or is
                // evaluated in either case, so an identifier is generated even when the body
                // brings its own.
                domain::Person person({.first_name = sent.first_name,
                                       .last_name = sent.last_name,
                                       .identifier = sent.identifier.value_or(arborel::generate_identifier()),
                                       .gender = sent.gender,
                                       .birth = sent.birth.to_domain(),
                                       .death = sent.death.to_domain()});
                return call.respond(PersonDetail{.person = PersonSummary::from_domain(person, BASE)});
              });
  // The body is read and checked, then left aside for an empty page. No test calls this route: it
  // puts PersonInput and PersonPage in the application whose description is tested.
  routes.put("/persons",
             {.name = "update_person", .body = web::json_body<PersonInput>(), .response = web::returns<PersonPage>()},
             [](web::Call& call) { return call.respond(PersonPage{.total = 0}); });
  routes.post("/events",
              {.name = "create_event",
               .status_code = 201,
               .body = web::json_body<EventInput>(),
               .response = web::returns<EventSchema>()},
              [](web::Call& call) {
                // The event body carries no identifiers of its own, so the two constants fill them
                // in. Conversion happens inside the handler, where a DomainError can still be
                // turned into a 422.
                return call.respond(EventSchema::from_domain(call.body<EventInput>().to_domain(HEX, OTHER)));
              });
  // The parent link routes send back the body they read and declare no response model, so their
  // models are declared as request bodies alone.
  routes.post("/parents", {.name = "add_parent", .body = web::json_body<ParentLinkInput>()},
              [](web::Call& call) { return call.respond(call.body<ParentLinkInput>()); });
  routes.put("/parents", {.name = "change_parent", .body = web::json_body<ParentLinkChange>()},
             [](web::Call& call) { return call.respond(call.body<ParentLinkChange>()); });
  routes.post("/unions",
              {.name = "create_union",
               .status_code = 201,
               .body = web::json_body<UnionInput>(),
               .response = web::returns<UnionSchema>()},
              [](web::Call& call) {
                const auto& sent = call.body<UnionInput>();
                // The partners and dates are checked against each other here, beyond the field
                // checks already made on the body. The fixed identifier lets a test compare the
                // whole answer as text, which a generated one would prevent.
                domain::Union union_({.first_partner_identifier = sent.first_partner_identifier,
                                      .second_partner_identifier = sent.second_partner_identifier,
                                      .identifier = OTHER,
                                      .kind = sent.kind,
                                      .start = sent.start.to_domain(),
                                      .end = sent.end.to_domain(),
                                      .end_reason = sent.end_reason});
                return call.respond(UnionSchema::from_domain(union_));
              });
  // A default response is enough, because the tests look at this model only through /openapi.json.
  routes.get("/kinship", {.name = "kinship", .response = web::returns<KinshipResponse>()},
             [](web::Call& call) { return call.respond(KinshipResponse{}); });
  // This declares a second model named UnionInput in the same application. Without the route there
  // would be no clash of names for EveryModelIsDescribedUnderItsOwnName to check.
  routes.post("/editor/unions", {.name = "unite", .body = web::json_body<edition::UnionInput>()},
              [](web::Call& call) { return call.respond(call.body<edition::UnionInput>()); });
  application->include(routes);
  application->enable_api_pages({});
  return application;
}

// One server and one reading of its description serve the whole suite. Sharing them holds as long
// as the handlers keep nothing between requests and the tests only read the static members, so the
// tests can run in any order.
class ModelsServed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temporary_ = std::make_unique<test::TemporaryDirectory>("arborel-models-test");
    directory_ = temporary_->path();
    server_ = std::make_unique<web::ServerThread>(make_application());
    auto answer = test::HttpClient(server_->port()).get("/openapi.json");
    // A fatal failure returns from this function, so the body of an error answer is not parsed as
    // a description. The macro needs a function returning void.
    ASSERT_EQ(answer.status, 200);
    document_text_ = answer.body;
    // The parsed value is a temporary, so the object is stored in document_ itself; a reference to
    // it would dangle after this statement.
    document_ = boost::json::parse(answer.body).as_object();
  }
  // Static members would otherwise live until the program exits. The server is destroyed first,
  // then the directory.
  static void TearDownTestSuite() {
    server_.reset();
    temporary_.reset();
  }
  // The reference points into document_, so it is usable only after the suite has been set up. A
  // missing key makes at() throw, which fails the calling test.
  static const boost::json::object& schemas() { return document_.at("components").at("schemas").as_object(); }
  // Boost.JSON serializes without spaces and in the order the keys were inserted, so the expected
  // strings check the order of the attributes as well as their values.
  static std::string property(const std::string& model, const std::string& field) {
    return boost::json::serialize(schemas().at(model).at("properties").at(field));
  }

  static inline std::unique_ptr<test::TemporaryDirectory> temporary_;
  static inline fs::path directory_;
  static inline std::unique_ptr<web::ServerThread> server_;
  // The text is kept beside the parsed object so that the validity test can check the body exactly
  // as it was sent.
  static inline std::string document_text_;
  static inline boost::json::object document_;
};

// Four fields are wrong at once: an empty first name, a null birth, the year 10000 above the
// maximum of 9999, and an identifier that does not fit its pattern. Leaving birth out would be
// accepted, since it has a default, but null is not an object. The detail being a list shows that
// the refusal did not come from the DomainError handler.
TEST_F(ModelsServed, RefusedBodyListsEveryErrorAndTheHandlerDoesNotRun) {
  test::HttpClient client(server_->port());
  auto answer = client.post_json("/api/models/persons",
                                 R"({"first_name": "", "last_name": "Martin", "birth": null,
                                     "death": {"date": {"year": 10000}}, "identifier": "ABC"})");
  EXPECT_EQ(answer.status, 422);
  std::vector<std::string> found;
  // The loop walks references into this value, so it needs a name to keep it alive until the last
  // pass.
  const auto body = answer.json();
  for (const auto& item : body.at("detail").as_array()) {
    // Each error is reduced to its type and its location, such as less_than_equal
    // ["body","death","date","year"], which leaves the wording of messages out of the comparison.
    found.push_back(std::string(item.at("type").as_string()) + " " + boost::json::serialize(item.at("loc")));
  }
  // Comparing whole vectors also checks the number of errors and their order.
  EXPECT_EQ(found, (std::vector<std::string>{R"(string_too_short ["body","first_name"])",
                                             R"(model_attributes_type ["body","birth"])",
                                             R"(less_than_equal ["body","death","date","year"])",
                                             R"(string_pattern_mismatch ["body","identifier"])"}));
}

// Each body here passes the field checks and fails only when the domain objects are built. For
// example 12 is an acceptable day on its own, but not beside a year without a month, and 1899 is
// an acceptable year, but not as the end of a union begun in 1900.
TEST_F(ModelsServed, BrokenRuleOfAnAcceptedBodyAnswersItsFrenchDetail) {
  test::HttpClient client(server_->port());
  // Each case holds a label for failure messages, the target, the body and the expected detail.
  // The first label element also tells the two cases on the unions route apart.
  const std::vector<std::tuple<const char*, std::string, std::string, std::string>> cases{
      {"day_without_month", "/api/models/persons",
       R"({"first_name": "Jeanne", "last_name": "Martin", "birth": {"date": {"year": 1900, "day": 12}}})",
       "Un jour ne peut pas être donné sans mois."},
      {"period_without_start", "/api/models/events", R"({"end_date": {"year": 1900}})",
       "Une période doit avoir une date de début."},
      {"same_partner_twice", "/api/models/unions",
       R"({"first_partner_identifier": ")" + HEX + R"(", "second_partner_identifier": ")" + HEX + R"("})",
       "Une union relie deux personnes distinctes."},
      {"end_before_start", "/api/models/unions",
       R"({"first_partner_identifier": ")" + HEX + R"(", "second_partner_identifier": ")" + OTHER +
           R"(", "start": {"date": {"year": 1900}}, "end": {"date": {"year": 1899}}})",
       "La fin de l'union ne peut pas précéder son début."},
  };
  for (const auto& [fault, target, body, detail] : cases) {
    auto answer = client.post_json(target, body);
    EXPECT_EQ(answer.status, 422) << fault;
    // Both sides are serialized, so the body must be an object holding detail alone: another key
    // beside it would fail the test.
    EXPECT_EQ(boost::json::serialize(answer.json()), boost::json::serialize(boost::json::value{{"detail", detail}}))
        << fault;
  }
}

// The body gives the second partner first, leaves out kind and end, pads the place with spaces and
// adds an unknown key. The answer follows the order of the model, fills in "unknown" and null
// values, trims "  Lyon  " to "Lyon" and drops "extra".
TEST_F(ModelsServed, AcceptedBodyIsAnsweredWithEveryFieldInOrder) {
  test::HttpClient client(server_->port());
  auto answer = client.post_json(
      "/api/models/unions", R"({"second_partner_identifier": ")" + OTHER + R"(", "first_partner_identifier": ")" + HEX +
                                R"(", "end_reason": "divorce", "start": {"place": "  Lyon  "}, "extra": 1})");
  EXPECT_EQ(answer.status, 201);
  // The raw text is compared rather than parsed JSON, because the order of the keys is part of
  // what is checked. OTHER appears twice: as the second partner and as the identifier the handler
  // gives to the union.
  EXPECT_EQ(answer.text(), R"({"first_partner_identifier":")" + HEX + R"(","second_partner_identifier":")" + OTHER +
                               R"(","kind":"unknown","start":{"date":null,"place":"Lyon","source":null},)"
                               R"("end":{"date":null,"place":null,"source":null},"end_reason":"divorce",)"
                               R"("identifier":")" +
                               OTHER + R"(","provenance":"user"})");
}

// The names are the keys under components/schemas. A model added to the routes but not to this
// list goes unnoticed, as only the listed names are looked up.
TEST_F(ModelsServed, EveryModelIsDescribedUnderItsOwnName) {
  const std::vector<std::pair<std::string, std::string>> described{
      {"PartialDateSchema", "A possibly incomplete date."},
      {"SecondDateSchema", R"(Second date of "entre ... et ..." and "... ou ...".)"},
      {"BirthFromAgeSchema", "Birth calculated from an age at another event of the person."},
      {"LifeEventSchema", "Date, place and source of an event, all optional."},
      {"PersonInput", "Data sent to create or update a person."},
      {"PersonCreation", "Data sent to create a person, optionally with an imported identifier."},
      {"PersonSummary", "A person as returned by the API."},
      {"PersonPage", "A page of search results."},
      {"DocumentSchema", "A document attached to a person."},
      {"EventInput", "Data sent to create or update an event."},
      {"EventSchema", "An event as returned by the API."},
      {"ParentLinkInput", "Data sent to attach a parent to a child."},
      {"ParentLinkChange", "Data sent to change the kind of a parent link."},
      {"RelativeEntry", "A relative of a person, with the name of the relation."},
      {"arborel_api_schemas__UnionInput", "Data sent to create or update a union."},
      {"UnionSchema", "A union as returned by the API."},
      {"UnionEntry", "A union seen from one partner."},
      {"OrphanhoodSchema",
       "Loss of a parent during childhood, computed from dates.\n\n``age`` and ``maximum_age`` bound the age of the "
       "child at the death;\n``age`` is null when the death may have come before the birth."},
      {"PersonDetail", "A person with immediate family and documents."},
      {"PersonAnomaly", R"(An anomaly involving a person: "error" (impossible), "warning" (unlikely) or "duplicate".)"},
      {"PersonReference", "A person named in passing."},
      {"KeptGedcom", "GEDCOM lines Arborel keeps without reading them, with what they belong to."},
      {"RelationshipSchema", "One relationship of B to A."},
      {"KinshipResponse", "Every relationship of ``second`` as seen from ``first``."},
  };
  for (const auto& [name, description] : described) {
    // The assertion stops the test with the missing name, where at() on the next line would throw
    // without it.
    ASSERT_TRUE(schemas().contains(name)) << name;
    EXPECT_EQ(schemas().at(name).at("description").as_string(), description) << name;
  }
  // When two models share a name, both take the long form and neither keeps the short one. That is
  // why the list above holds arborel_api_schemas__UnionInput and the plain name must be absent.
  EXPECT_TRUE(schemas().contains("arborel_api_edition__UnionInput")) << "the editor's model merged into ours";
  EXPECT_FALSE(schemas().contains("UnionInput"));
  EXPECT_EQ(boost::json::serialize(schemas().at("RelationshipCategory").at("enum")),
            R"(["consanguinity","partnership","affinity"])");
  // An enumeration's component carries its own description too.
  EXPECT_EQ(schemas().at("RelationshipCategory").at("description").as_string(), "Family of a relationship.");
}

TEST_F(ModelsServed, FieldsCarryTheirBoundsDefaultsAndDescriptions) {
  // An optional value is written as anyOf with null, its bounds staying on the branch of the real
  // type, as for the maxLength of source. A field whose type is a model or an enumeration keeps
  // its title and default beside the $ref.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"PartialDateSchema", "year", R"({"type":"integer","minimum":1,"maximum":9999,"title":"Year"})"},
      {"PartialDateSchema", "qualifier",
       R"({"$ref":"#/components/schemas/DateQualifier","title":"Qualifier","default":"exact"})"},
      {"BirthFromAgeSchema", "age", R"({"type":"integer","minimum":0,"maximum":130,"title":"Age"})"},
      {"BirthFromAgeSchema", "reference",
       R"({"type":"string","maxLength":40,"title":"Reference","description":"\"death\", \"union:<identifier>\" or \"event:<identifier>\""})"},
      {"LifeEventSchema", "source",
       R"({"anyOf":[{"type":"string","maxLength":5000},{"type":"null"}],"title":"Source","description":"Where the information comes from (record, page).","default":null})"},
      {"PersonInput", "birth",
       R"({"$ref":"#/components/schemas/LifeEventSchema","title":"Birth","default":{"date":null,"place":null,"source":null}})"},
      {"PersonInput", "professions",
       R"({"type":"array","items":{"type":"string"},"maxItems":50,"title":"Professions","default":[]})"},
      {"PersonCreation", "identifier",
       R"({"anyOf":[{"type":"string","pattern":"^[0-9a-f]{32}$"},{"type":"null"}],"title":"Identifier","default":null})"},
      {"PersonSummary", "photo_url", R"({"anyOf":[{"type":"string"},{"type":"null"}],"title":"Photo Url"})"},
      {"PersonSummary", "provenance",
       R"({"$ref":"#/components/schemas/Provenance","title":"Provenance","description":"\"user\": entered by a person; \"ai\": created by an assistant, to check; \"ai_reviewed\": checked.","default":"user"})"},
      {"RelativeEntry", "provenance",
       R"({"anyOf":[{"$ref":"#/components/schemas/Provenance"},{"type":"null"}],"title":"Provenance","description":"Provenance of the parent link (parents and children).","default":null})"},
      {"PersonDetail", "kept_gedcom",
       R"({"type":"array","items":{"$ref":"#/components/schemas/KeptGedcom"},"title":"Kept Gedcom","description":"GEDCOM lines kept as they are from imports, written back on export.","default":[]})"},
      {"PersonAnomaly", "severity", R"({"type":"string","title":"Severity"})"},
  };
  for (const auto& [model, field, expected] : cases)
    EXPECT_EQ(property(model, field), expected) << model << "." << field;
  // A field is required when it has no default, even if it may be null: photo_url accepts null and
  // is listed, while provenance defaults to "user" and is not.
  EXPECT_EQ(boost::json::serialize(schemas().at("PersonSummary").at("required")),
            R"(["identifier","first_name","last_name","display_name","gender","vital_status","birth","death",)"
            R"("professions","situations","photo_url"])");
  EXPECT_EQ(boost::json::serialize(schemas().at("DocumentSchema").at("required")),
            R"(["identifier","title","media_type","description","url"])");
}

TEST_F(ModelsServed, DescriptionIsAValidOpenApiDocument) {
  // The check takes the suite's temporary directory along with the text, so it depends on both
  // having been set by SetUpTestSuite.
  test::expect_valid_openapi_document(directory_, document_text_);
}

}  // namespace
}  // namespace arborel::api::schemas
