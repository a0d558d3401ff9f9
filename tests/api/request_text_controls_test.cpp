// Control characters in the texts of requests, through a real server: C0
// characters are refused in every text field with an error of the 422 list,
// but for tab, and for line breaks in the fields that hold lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "api/family_site.hpp"

namespace arborel {
namespace {

using testing::FamilySite;

// One row of the table: a request and the answer it must get. A row with status 201 leaves loc
// empty, as the loop moves on before comparing it.
struct ControlCase {
  const char* fault;
  std::string method;
  std::string path;  // under the profile's prefix unless it starts with "/api"
  boost::json::object body;
  int status;
  boost::json::array loc{};  // of the refusal, when refused
};

// A text that may hold a NUL, which a C string literal would end at.
boost::json::value text(std::string_view bytes) { return boost::json::string(bytes); }

// The rows go in order to one server, so the persons they create add up, and the count at the end
// depends on which rows are accepted.
TEST(RequestTextControls, RefusedByFieldButTabAndLineBreaksWhereLinesAreHeld) {
  FamilySite site;
  // Gives the event rows a stored person to be attached to, so that their outcome depends on the
  // text alone. It is also the first person in the final count.
  std::string person = site.person("Jean");
  using boost::json::array;
  using boost::json::object;
  auto named = [](const char* first_name) { return object{{"first_name", first_name}, {"last_name", "Martin"}}; };
  // Takes the body by value, so the shared jean object stays as it is from row to row. The key is
  // added when absent (source) and overwritten when present (first_name).
  auto with = [](object body, const char* key, boost::json::value value) {
    body[key] = std::move(value);
    return body;
  };
  // A body that is accepted as it stands: each person row changes one field of it, so a refusal
  // can only come from that field.
  const object jean = named("Jean");
  // Texts with a NUL carry their length, counting the NUL: 9 for "Nul", NUL, "Octet". The literal
  // after \x7f is split because a hex escape takes every hex digit that follows, and the "a" of
  // "an" is one. In a loc, a number is a place in a list counted from 0: 1 is the second
  // profession.
  const std::vector<ControlCase> table{
      {"nul_in_a_first_name", "POST", "/persons", with(jean, "first_name", text({"Nul\0Octet", 9})), 422,
       array{"body", "first_name"}},
      {"escape_in_a_first_name", "POST", "/persons", with(jean, "first_name", "Jean\x1b[31m"), 422,
       array{"body", "first_name"}},
      {"line_break_in_a_last_name", "POST", "/persons", with(jean, "last_name", "Mar\ntin"), 422,
       array{"body", "last_name"}},
      {"unit_separator_in_a_profession", "POST", "/persons", with(jean, "professions", array{"Meunier", "Bou\x1f"}),
       422, array{"body", "professions", 1}},
      {"carriage_return_in_a_birth_place", "POST", "/persons", with(jean, "birth", object{{"place", "Lyon\r"}}), 422,
       array{"body", "birth", "place"}},
      {"bell_in_a_source", "POST", "/persons", with(jean, "source", "Registre\a"), 422, array{"body", "source"}},
      {"tab_in_a_first_name_is_accepted", "POST", "/persons", with(jean, "first_name", "Jean\tPierre"), 201},
      {"delete_and_c1_are_no_c0", "POST", "/persons",
       with(jean, "first_name",
            "Je\x7f"
            "an\u0085"),
       201},
      {"line_breaks_in_a_source_are_accepted", "POST", "/persons", with(jean, "source", "Registre\r\nfolio 3\nacte 12"),
       201},
      {"line_breaks_in_a_death_source_are_accepted", "POST", "/persons",
       with(jean, "death", object{{"source", "ligne\nligne"}}), 201},
      {"nul_in_a_source_that_holds_lines", "POST", "/persons", with(jean, "source", text({"a\n\0", 3})), 422,
       array{"body", "source"}},
      {"line_break_in_an_event_title", "POST", "/persons/" + person + "/events",
       object{{"kind", "other"}, {"title", "Fête\n"}}, 422, array{"body", "title"}},
      {"line_breaks_in_an_event_description_are_accepted", "POST", "/persons/" + person + "/events",
       object{{"kind", "other"}, {"description", "une\nautre"}}, 201},
      {"form_feed_in_an_event_description", "POST", "/persons/" + person + "/events",
       object{{"kind", "other"}, {"description", "une\fautre"}}, 422, array{"body", "description"}},
      {"bell_in_a_profile_name", "POST", "/api/profiles", object{{"name", "Arbre\a"}}, 422, array{"body", "name"}},
      {"line_breaks_in_a_profile_description_are_accepted", "POST", "/api/profiles",
       object{{"name", "Autre"}, {"description", "une\nautre"}}, 201},
      {"nul_in_a_place_query", "PUT", "/map/places", object{{"key", "lyon"}, {"query", text({"Lyon\0", 5})}}, 422,
       array{"body", "query"}},
  };
  for (const auto& c : table) {
    std::string body = boost::json::serialize(c.body);
    // Profiles are created outside any profile, so their path is sent whole; site.send puts the
    // profile's prefix before the others.
    auto answer = c.path.starts_with("/api")
                      ? site.client().request(c.method, c.path, {{"content-type", "application/json"}}, body)
                      : site.send(c.method, c.path, body);
    // A wrong status ends the whole test, the remaining rows included, since what follows reads
    // the body as a refusal.
    ASSERT_EQ(answer.status, c.status) << c.fault << " " << answer.body;
    if (c.status != 422) continue;
    // Kept in a variable because errors refers into it; a temporary would be gone by the next
    // line.
    auto json = answer.json();
    const auto& errors = json.at("detail").as_array();
    // Exactly one error: the faulty field is reported once and the valid ones not at all. It also
    // guards errors[0] below.
    ASSERT_EQ(errors.size(), 1u) << c.fault << " " << answer.body;
    EXPECT_EQ(errors[0].at("type"), "string_control_character") << c.fault;
    EXPECT_EQ(errors[0].at("loc"), c.loc) << c.fault;
  }
  // Jean, and the four accepted person rows: tab, delete with C1, and line breaks in a source and
  // in a death source. A refused row that stored its person all the same would raise the count.
  EXPECT_EQ(site.repository()->all_persons().size(), 5u);
}

// The form fields of a document upload follow the same rule.
TEST(RequestTextControls, DocumentFormFieldsToo) {
  FamilySite site;
  std::string person = site.person("Jean");
  // The content type and the body must come from the same call, as the type names the boundary
  // that separates the parts of that body.
  auto upload = [&](const std::string& title, const std::string& description) {
    auto [type, body] = test::multipart_body(
        {{"document", "%PDF-1.4", "acte.pdf", "application/pdf"}, {"title", title}, {"description", description}});
    return site.client().request("POST", site.prefix() + "/persons/" + person + "/documents", {{"content-type", type}},
                                 body);
  };
  auto refused = upload("Acte\x01", "");
  ASSERT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(refused.json().at("detail").at(0).at("type"), "string_control_character");
  EXPECT_EQ(refused.json().at("detail").at(0).at("loc"), (boost::json::array{"body", "title"}));
  // The same kind of character is accepted in the description and refused in the title on the next
  // line: the field decides, not the character.
  EXPECT_EQ(upload("Acte", "Deux\r\nlignes").status, 201);
  EXPECT_EQ(upload("Acte\nde naissance", "").status, 422);
}

}  // namespace
}  // namespace arborel
