// The store of staged graphs: private directories, the six most recent kept,
// clean-up on failure and at shutdown, shared ownership of evicted graphs.
#include "arborel/storage/staged_graphs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"

namespace arborel::storage {
namespace {

// Stands for the GEDCOM import: one person named after the stream's text,
// or the import's refusal for the text "refus".
void fake_import(std::istream& stream, FamilyRepository& repository, const FileStore&, const std::string&) {
  std::string text(std::istreambuf_iterator<char>(stream), {});
  // Refuses before any person is added, so a failed import has written no row of its own.
  if (text == "refus") throw DomainError("Aucune personne (INDI) dans ce fichier.");
  domain::Person person({.first_name = text, .last_name = "Martin"});
  repository.add_person(person);
}

// The result shares ownership of the graph. A caller that drops it leaves the store as the holder,
// so that eviction can then remove the directory.
std::shared_ptr<StagedGraph> stage(StagedGraphs& store, const std::string& text, const std::string& name = "arbre") {
  std::istringstream stream(text);
  return store.stage(stream, name, fake_import);
}

TEST(StagedGraphs, StagesIntoAPrivateDirectoryUnderANewToken) {
  StagedGraphs store;
  auto graph = stage(store, "Jean", "famille");
  EXPECT_TRUE(is_identifier(graph->token()));
  EXPECT_EQ(graph->name(), "famille");
  EXPECT_EQ(graph->repository().count_persons(), 1);
  EXPECT_TRUE(graph->directory().filename().string().starts_with(STAGED_DIRECTORY_PREFIX));
  // The keyword struct is needed because a function named stat hides the type.
  struct stat status {};
  ASSERT_EQ(stat(graph->directory().c_str(), &status), 0);
  // The mask keeps the permission bits alone: 0700 lets the owner read, write and enter, and
  // nobody else.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(store.get(graph->token()), graph);
  // The same text staged twice gets two tokens, so a token does not stand for the content.
  EXPECT_NE(stage(store, "Jean")->token(), graph->token());
}

TEST(StagedGraphs, KeepsTheSixMostRecentAndRemovesTheOldest) {
  StagedGraphs store;
  std::vector<std::string> tokens;
  std::filesystem::path first_directory;
  {
    // The block ends the test's own share of the first graph; held any longer, it would keep the
    // directory alive past the eviction.
    auto first = stage(store, "Jean");
    first_directory = first->directory();
    tokens.push_back(first->token());
  }
  // Five more make six, the most the store keeps, so nothing is evicted yet.
  for (int index = 1; index < 6; ++index) tokens.push_back(stage(store, "Jean")->token());
  store.get(tokens.front());  // reading does not make it newer
  // The seventh staging pushes out the first token although it was just read: age counts from the
  // staging.
  tokens.push_back(stage(store, "Jean")->token());

  try {
    store.get(tokens.front());
    FAIL() << "the oldest graph is still held";
  } catch (const NotFoundError& error) {
    EXPECT_EQ(std::string(error.what()).find(tokens.front()) != std::string::npos, true);
  }
  EXPECT_FALSE(std::filesystem::exists(first_directory));
  for (std::size_t index = 1; index < tokens.size(); ++index) EXPECT_NO_THROW(store.get(tokens[index]));
}

TEST(StagedGraphs, AFailedImportLeavesNothingAndEvictsNothing) {
  StagedGraphs store;
  std::vector<std::string> tokens;
  // Fills the store to its limit, so that an eviction made before the import succeeds would lose
  // one of these tokens.
  for (std::size_t index = 0; index < MAXIMUM_STAGED; ++index) tokens.push_back(stage(store, "Jean")->token());
  std::filesystem::path directory;
  std::istringstream stream("refus");
  auto remember = [&](std::istream& input, FamilyRepository& repository, const FileStore& files,
                      const std::string& name) {
    // The file store lies one level below the staged directory, so its parent is the path that
    // must be gone after the failure.
    directory = files.directory().parent_path();
    fake_import(input, repository, files, name);
  };
  EXPECT_THROW(store.stage(stream, "arbre", remember), DomainError);
  // Proves that the import ran. An empty path does not exist either, so without this the next
  // check could pass for nothing.
  ASSERT_FALSE(directory.empty());
  EXPECT_FALSE(std::filesystem::exists(directory));
  for (const auto& token : tokens) EXPECT_NO_THROW(store.get(token));
}

TEST(StagedGraphs, AnEvictedGraphLivesWhileARequestHoldsIt) {
  StagedGraphs store;
  auto held = stage(store, "Jean");
  // As many new graphs as the store keeps push the first one out, leaving held as its last owner.
  for (std::size_t index = 0; index < MAXIMUM_STAGED; ++index) stage(store, "Jean");
  EXPECT_THROW(store.get(held->token()), NotFoundError);
  EXPECT_FALSE(held->closed());
  EXPECT_EQ(held->repository().count_persons(), 1);
  // Copies the path first, since the graph can no longer be asked once the last pointer is reset.
  auto directory = held->directory();
  held.reset();
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST(StagedGraphs, CloseRemovesEveryGraphEvenOneStillHeld) {
  StagedGraphs store;
  auto held = stage(store, "Jean");
  // Only the path is kept here; the pointer ends with the statement, so this graph belongs to the
  // store alone, unlike held.
  auto other = stage(store, "Paul")->directory();
  store.close();
  EXPECT_TRUE(held->closed());
  // A closed graph still tells its path, although the directory is gone.
  EXPECT_FALSE(std::filesystem::exists(held->directory()));
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_THROW(store.get(held->token()), NotFoundError);
  EXPECT_THROW(stage(store, "Jean"), NotFoundError);
  store.close();
}

// Stagings that run at once are bounded: a third one, started while two
// imports are still running, is refused; once they end, staging works again.
TEST(StagedGraphs, RefusesAStagingPastTheRunningBound) {
  // The nesting below is two imports deep, so another bound would need another test.
  static_assert(MAXIMUM_RUNNING_STAGINGS == 2);
  StagedGraphs store;
  std::string refusal;
  // Runs as the import of the second staging, when both places are taken. The refusal is caught
  // here because, let through, it would make the two outer stagings fail as well.
  auto third = [&](std::istream& stream, FamilyRepository& repository, const FileStore& files,
                   const std::string& name) {
    try {
      stage(store, "Paul");
    } catch (const DomainError& error) {
      refusal = error.what();
    }
    fake_import(stream, repository, files, name);
  };
  // Runs as the import of the first staging and starts the second from inside it. Two are thus
  // running at once on a single thread, with no timing involved.
  auto second = [&](std::istream& stream, FamilyRepository& repository, const FileStore& files,
                    const std::string& name) {
    std::istringstream inner("Anne");
    store.stage(inner, "arbre", third);
    fake_import(stream, repository, files, name);
  };
  std::istringstream outer("Jean");
  store.stage(outer, "arbre", second);
  // The text stays empty if the third staging is let in, so this also fails when no refusal comes.
  EXPECT_EQ(refusal, BUSY_STAGING_MESSAGE);
  EXPECT_NO_THROW(stage(store, "Marie"));
}

TEST(StagedGraphs, TokensAreThirtyTwoHexadecimalDigits) {
  auto token = generate_token();
  EXPECT_EQ(token.size(), 32u);
  // Finding no character outside the set means that all are lowercase hexadecimal digits.
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(generate_token(), token);
}

}  // namespace
}  // namespace arborel::storage
