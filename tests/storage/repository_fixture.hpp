// A repository over a fresh profile database in a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include "arborel/domain/person.hpp"
#include "arborel/storage/database.hpp"
#include "arborel/storage/repository.hpp"
#include "storage/repository_internals.hpp"
#include "support/temporary_directory.hpp"

namespace arborel::storage {

// Gives each test a fresh database file with a repository over it. Its helpers build persons,
// store them through the repository, or read a single value by SQL from the repository's own
// connection, past its public reads.
class RepositoryTest : public testing::Test {
 protected:
  test::TemporaryDirectory directory_;
  std::filesystem::path path_ = directory_.path() / "arborel.sqlite3";
  FamilyRepository repository_{open_database(path_)};

  Connection& connection() { return RepositoryInternals::connection(repository_); }

  static domain::Person person(std::string first_name, std::string last_name, domain::Person::Fields fields = {}) {
    // The two names given replace any already set in the fields.
    fields.first_name = std::move(first_name);
    fields.last_name = std::move(last_name);
    return domain::Person(std::move(fields));
  }

  domain::Person added(std::string first_name, std::string last_name, domain::Person::Fields fields = {}) {
    auto result = person(std::move(first_name), std::move(last_name), std::move(fields));
    repository_.add_person(result);
    // Returned after it was stored, so that tests can use its identifier in links and queries.
    return result;
  }

  std::int64_t scalar(const std::string& sql, const SqlValues& parameters = {}) {
    // The row is dereferenced unchecked, so the query must give at least one, as SELECT COUNT(*)
    // does.
    return integer((*connection().query_one(sql, parameters))[0]);
  }

  std::optional<std::string> text_scalar(const std::string& sql, const SqlValues& parameters = {}) {
    return optional_text((*connection().query_one(sql, parameters))[0]);
  }
};

}  // namespace arborel::storage
