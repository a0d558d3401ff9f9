// The words of a name search: repeated words ask nothing more, and a query of
// more distinct words than the search in memory takes at once is still
// answered, by the database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/repository_fixture.hpp"

namespace arborel::storage {
namespace {

// Keeps the order of the page, so comparing two results also compares how they are sorted.
std::vector<std::string> identifiers_of(const PersonSearchResult& found) {
  std::vector<std::string> identifiers;
  identifiers.reserve(found.persons.size());
  for (const auto& person : found.persons) identifiers.push_back(person.identifier());
  return identifiers;
}

// "w0 w1 ... w<count - 1>"
std::string numbered_words(int count) {
  std::string words;
  for (int word = 0; word < count; ++word) {
    if (!words.empty()) words += ' ';
    words += 'w';
    words += std::to_string(word);
  }
  return words;
}

class SearchWords : public RepositoryTest {
 protected:
  void SetUp() override {
    added("Jean", "Dupont");
    added("Jeanne", "Lejean");
    added("Élise", "Martin");
    added("Zoé", "Dupont");
    // A single person whose first name holds all 70 words, w0 to w69, so any shorter run of these
    // words matches that name too.
    many_ = added(numbered_words(70), "Plusieurs").identifier();
  }
  std::string many_;
};

TEST_F(SearchWords, RepeatedWordsGiveWhatTheWordsOnceGive) {
  std::string letters;
  for (int word = 0; word < 66; ++word) {
    // Cycles through e, a, n and J: 66 words, yet four distinct ones once case is folded.
    letters += "eanJ"[word % 4];
    letters += ' ';
  }
  const std::vector<std::pair<std::string, std::string>> cases{
      {"jean jean JEAN", "jean"}, {"dupont Dupont jean", "dupont jean"}, {letters, "e a n j"}};
  for (const auto& [repeated, once] : cases) {
    auto found = repository_.search_persons(repeated, -1, 0);
    auto expected = repository_.search_persons(once, -1, 0);
    // Guards against two empty results passing as equal.
    EXPECT_GT(expected.total, 0) << once;
    EXPECT_EQ(found.total, expected.total) << once;
    EXPECT_EQ(identifiers_of(found), identifiers_of(expected)) << once;
  }
}

TEST_F(SearchWords, MoreDistinctWordsThanOnePassTakesStillFindTheirPerson) {
  // 64 and 65 lie on either side of a likely boundary, and 70 uses every word of the name.
  for (int count : {64, 65, 70}) {
    auto found = repository_.search_persons(numbered_words(count), 50, 0);
    EXPECT_EQ(found.total, 1) << count;
    EXPECT_EQ(identifiers_of(found), std::vector<std::string>{many_}) << count;
    // One more word that no name contains must bring the total to 0, which shows that the last
    // word is not dropped. With a count of 64 it is the 65th.
    auto none = repository_.search_persons(numbered_words(count) + " absent", 50, 0);
    EXPECT_EQ(none.total, 0) << count;
  }
}

}  // namespace
}  // namespace arborel::storage
