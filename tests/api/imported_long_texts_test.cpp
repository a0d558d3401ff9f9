/*
 * Imports a GEDCOM text for one person straight into the site's repository, then reads that
 * person's page over HTTP and compares each long text with the string it was built from.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/family_site.hpp"
#include "arborel/importers/gedcom/gedcom_import.hpp"

namespace arborel {
namespace {

using testing::FamilySite;

// An imported file may hold texts longer than what a request body may carry:
// they are stored as read and every answer gives them back unchanged.
TEST(ImportedLongTexts, ComeBackWholeThroughThePersonPage) {
  FamilySite site;
  std::string place(700, 'p');
  std::string profession(400, 'o');
  std::string title(400, 't');
  std::string note(5000, 'n');
  std::string source(1200, 's');
  // EVEN's TYPE line comes back as the event's title and its NOTE as the description, while the
  // one place string serves both the birth and the event.
  std::string text = "0 HEAD\n0 @I1@ INDI\n1 NAME Jean /Dupont/\n1 OCCU " + profession + "\n1 BIRT\n2 PLAC " + place +
                     "\n2 SOUR " + source + "\n1 EVEN\n2 TYPE " + title + "\n2 NOTE " + note + "\n2 PLAC " + place +
                     "\n0 TRLR\n";
  importers::gedcom::import_gedcom(text, *site.repository(), "arbre");
  auto persons = site.repository()->all_persons();
  // This stops the test on any other count, as persons[0] is read next.
  ASSERT_EQ(persons.size(), 1u);
  auto answer = site.get("/persons/" + persons[0].identifier());
  ASSERT_EQ(answer.status, 200) << answer.body.substr(0, 300);
  auto page = answer.json();
  const auto& person = page.at("person");
  EXPECT_EQ(person.at("birth").at("place").as_string(), place);
  EXPECT_EQ(person.at("birth").at("source").as_string(), source);
  EXPECT_EQ(person.at("professions").at(0).as_string(), profession);
  const auto& event = page.at("events").at(0);
  EXPECT_EQ(event.at("title").as_string(), title);
  EXPECT_EQ(event.at("description").as_string(), note);
  EXPECT_EQ(event.at("place").as_string(), place);
}

}  // namespace
}  // namespace arborel
