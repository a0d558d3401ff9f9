/*
 * Checks the root person of a tree: the one that was set, or else the person suggested from the
 * parent links. Each test builds a small family in its own site, reads or changes "/root", and
 * compares the answer through root_of, which shortens it to one line. Setting, clearing and
 * deleting are followed by a new reading, so the stored state is checked and not just the reply.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/family_site.hpp"

namespace arborel {
namespace {

using testing::at_path;
using testing::FamilySite;
using testing::NOT_FOUND_BODY;

// "root suggestion ancestors": first names or null, and the count.
std::string root_of(const boost::json::value& answer) {
  // A JSON null becomes the word "null", so "null Enfant 3" reads: no root set, Enfant suggested,
  // with 3 ancestors.
  auto name = [&](const char* key) {
    const auto& person = answer.at(key);
    return person.is_null() ? std::string("null") : std::string(person.at("first_name").as_string());
  };
  return name("root") + " " + name("suggestion") + " " + std::to_string(answer.at("suggestion_ancestors").as_int64());
}

TEST(Root, EmptyTreeAndTreeWithoutLinksHaveNoSuggestion) {
  FamilySite site;
  EXPECT_EQ(root_of(site.get("/root").json()), "null null 0");
  // One person without links has no ancestor, and is not suggested even as the only candidate.
  site.person("Seul");
  auto answer = site.get("/root");
  EXPECT_EQ(answer.body, R"({"root":null,"suggestion":null,"suggestion_ancestors":0})");
}

// Père has one ancestor; Aîné, Cadet, Benjamin and Anonyme have two, Père and Aïeul. Of these,
// 1990 beats 1985 and the missing date, which leaves Cadet and Benjamin, and Benjamin comes first
// by name. He is created after Cadet, so order of entry would give the wrong one.
TEST(Root, SuggestionIsTheMostAncestorsThenTheYoungestThenNameOrder) {
  FamilySite site;
  auto grandfather = site.person("Aïeul", "A");
  auto father = site.person("Père", "B", R"("birth":{"date":{"year":1950}})");
  auto older = site.person("Aîné", "C", R"("birth":{"date":{"year":1985}})");
  auto younger = site.person("Cadet", "C", R"("birth":{"date":{"year":1990,"month":1}})");
  auto twin = site.person("Benjamin", "C", R"("birth":{"date":{"year":1990,"month":12}})");
  auto undated = site.person("Anonyme", "C");
  auto fostered = site.person("Accueilli", "C");
  // The parent comes first, the child second.
  site.link(grandfather, father);
  for (const auto& child : {older, younger, twin, undated}) site.link(father, child);
  site.link(father, fostered, "foster");
  EXPECT_EQ(root_of(site.get("/root").json()), "null Benjamin 2") << "same year: first in name order";
}

TEST(Root, AncestorReachedTwiceCountsOnce) {
  FamilySite site;
  auto ancestor = site.person("Ancêtre");
  auto left = site.person("Gauche");
  auto right = site.person("Droite");
  auto child = site.person("Enfant");
  site.link(ancestor, left);
  site.link(ancestor, right);
  site.link(left, child);
  site.link(right, child);
  // Gauche, Droite and Ancêtre make 3; counting paths instead of persons would give 4.
  EXPECT_EQ(root_of(site.get("/root").json()), "null Enfant 3");
}

TEST(Root, SetClearAndDeletedRoot) {
  FamilySite site;
  auto parent = site.person("Parent");
  auto child = site.person("Enfant");
  site.link(parent, child);
  auto set = site.send("PUT", "/root", R"({"identifier":")" + parent + "\"}");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(root_of(set.json()), "Parent null 0") << "a set root wins over any suggestion";
  EXPECT_EQ(root_of(site.get("/root").json()), "Parent null 0");
  // A body without the identifier clears the root, just as an explicit null does below. The root
  // is set again in between so that the null has something to clear.
  EXPECT_EQ(root_of(site.send("PUT", "/root", "{}").json()), "null Enfant 1");
  site.send("PUT", "/root", R"({"identifier":")" + parent + "\"}");
  EXPECT_EQ(root_of(site.send("PUT", "/root", R"({"identifier":null})").json()), "null Enfant 1");
  site.send("PUT", "/root", R"({"identifier":")" + child + "\"}");
  site.send("DELETE", "/persons/" + child);
  // Deleting the root person leaves no root behind. Parent remains, but the only link went with
  // the child, so there is no suggestion either.
  EXPECT_EQ(root_of(site.get("/root").json()), "null null 0");
}

TEST(Root, RefusedChangesKeepTheRoot) {
  FamilySite site;
  auto person = site.person("Racine");
  // A root must be set first, or the last check could not tell a kept root from one that was never
  // there.
  site.send("PUT", "/root", R"({"identifier":")" + person + "\"}");
  std::string upper(32, 'A');
  // Wrong case, wrong length, a body that is no object and an empty body are refused as malformed.
  // The last identifier is well formed but belongs to nobody, hence 404.
  for (const auto& [body, status] :
       std::vector<std::pair<std::string, int>>{{R"({"identifier":")" + upper + "\"}", 422},
                                                {R"({"identifier":")" + std::string(31, 'a') + "\"}", 422},
                                                {"[]", 422},
                                                {"", 422},
                                                {R"({"identifier":")" + std::string(32, 'a') + "\"}", 404}}) {
    auto answer = site.send("PUT", "/root", body);
    EXPECT_EQ(answer.status, status) << body;
    if (status == 404) {
      EXPECT_EQ(answer.body, NOT_FOUND_BODY);
    }
  }
  EXPECT_EQ(root_of(site.get("/root").json()), "Racine null 0");
}

}  // namespace
}  // namespace arborel
