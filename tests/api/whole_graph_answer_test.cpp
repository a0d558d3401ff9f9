// The kept whole-graph answer under requests and writes from several
// threads at once.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "arborel/api/whole_graph_answer.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/web/shared_answer.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::api {
namespace {

// Asks with a request that has no accept-encoding header, so that the shared answer comes back as
// readable text, then drains the chunk source until it yields no value. A body of another kind
// makes std::get throw, which fails the test.
std::string inflated(const web::SharedAnswer& answer) {
  web::Request plain("GET", "/", web::Headers{{"host", "127.0.0.1"}}, "");
  auto response = web::send_shared(plain, answer, "application/json");
  std::string text;
  auto& source = std::get<web::ChunkSource>(response.body);
  while (auto piece = source()) text += *piece;
  return text;
}

// Four threads share one repository and one kept answer. A thread looks only for the identifier it
// has just stored, so an answer built before that write and handed out again would fail the
// search, whatever the other threads add meanwhile.
TEST(WholeGraphAnswers, EachAnswerHoldsEveryWriteAcknowledgedBeforeItWasAsked) {
  test::TemporaryDirectory directory;
  storage::FamilyRepository repository(storage::open_database(directory.path() / "arborel.sqlite3"));
  // Short runs: a small tree has many.
  WholeGraphAnswers answers(2);
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 12;
  std::vector<std::future<void>> writers;
  writers.reserve(THREADS);
  for (int thread = 0; thread < THREADS; ++thread) {
    // The thread number is captured by value because the loop changes it while earlier tasks run.
    // The rest is shared by reference and must outlive the tasks.
    writers.push_back(std::async(std::launch::async, [&, thread] {
      for (int round = 0; round < ROUNDS; ++round) {
        domain::Person person({.first_name = "P" + std::to_string(thread), .last_name = std::to_string(round)});
        repository.add_person(person);
        // Asked while other threads write and ask: the build that serves it
        // began after the person was stored.
        const std::string text = inflated(*answers.answer(repository, "/p"));
        EXPECT_NE(text.find(person.identifier()), std::string::npos) << thread << " " << round;
      }
    }));
  }
  // get() waits for each task and rethrows what it threw, so the count below starts once no writer
  // is left.
  for (auto& writer : writers) writer.get();
  const std::string last = inflated(*answers.answer(repository, "/p"));
  std::size_t persons = 0;
  // Counts the quoted key once per person: 4 threads of 12 rounds must give 48. Searching again
  // from at + 1 steps past the match just found.
  for (auto at = last.find(R"("generation")"); at != std::string::npos; at = last.find(R"("generation")", at + 1)) {
    ++persons;
  }
  EXPECT_EQ(persons, static_cast<std::size_t>(THREADS * ROUNDS));
}

// Compares the rows and years held by a long-lived repository with those of a new repository on
// the same file, after each write.
TEST(WholeGraphAnswers, RowsAndYearsItComputesAreKeptOnlyForTheirOwnState) {
  test::TemporaryDirectory directory;
  const auto path = directory.path() / "arborel.sqlite3";
  storage::FamilyRepository repository(storage::open_database(path));
  WholeGraphAnswers answers;
  std::vector<std::string> persons;
  // The last name is the person's index, and the identifier is kept so that later steps can name
  // the person.
  auto add = [&](std::optional<int> birth) {
    domain::Person::Fields fields{.first_name = "P", .last_name = std::to_string(persons.size())};
    if (birth) fields.birth = domain::LifeEvent({.date = domain::PartialDate(*birth)});
    domain::Person person(std::move(fields));
    repository.add_person(person);
    persons.push_back(person.identifier());
  };
  // Each write changes the rows, the years or both; the answer is asked
  // first, so the values it computed outside the lock serve what follows.
  const std::vector<std::function<void()>> writes{
      [&] { add(1900); },
      [&] { add(std::nullopt); },
      [&] { repository.add_parent_link(domain::ParentLink(persons[0], persons[1])); },
      [&] { add(std::nullopt); },
      [&] { repository.add_parent_link(domain::ParentLink(persons[1], persons[2])); },
      [&] {
        auto person = repository.get_person(persons[0]);
        // The identifier of the first person is given again, so the update replaces that person
        // and moves the birth from 1900 to 1850.
        domain::Person::Fields fields{.first_name = "P", .last_name = "0", .identifier = persons[0]};
        fields.birth = domain::LifeEvent({.date = domain::PartialDate(1850)});
        domain::Person changed(std::move(fields));
        repository.update_person(changed);
      },
      [&] { repository.delete_person(persons[1]); },
  };
  for (std::size_t step = 0; step < writes.size(); ++step) {
    // The order matters: write, ask, then compare. Without the answer in between, the repository
    // would not have been offered values computed for the state just written.
    writes[step]();
    answers.answer(repository, "/p");
    storage::FamilyRepository fresh(storage::open_database(path));
    EXPECT_EQ(*repository.shared_generations(), *fresh.shared_generations()) << step;
    EXPECT_EQ(*repository.shared_birth_years(), *fresh.shared_birth_years()) << step;
  }
}

}  // namespace
}  // namespace arborel::api
