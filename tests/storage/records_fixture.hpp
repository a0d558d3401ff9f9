// A repository over a fresh profile database, with what the tests of the
// family records store share: a probe of the cache, the outside assistant's
// own connection, and the expected kinds of errors.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "arborel/base/errors.hpp"
#include "storage/repository_fixture.hpp"
#include "support/error_messages.hpp"

namespace arborel::storage {

class RecordsTest : public RepositoryTest {
 protected:
  // True when the cached probe was computed again since the last call, that
  // is when the state of the database changed for the cache.
  bool cache_recomputed() {
    int before = probe_runs_;
    repository_.cached(CacheKey<int>("records_probe"), [this] { return ++probe_runs_; });
    return probe_runs_ != before;
  }

  // Primes the probe, so that the next cache_recomputed() tells whether
  // something in between counted as a write.
  void prime_cache() { cache_recomputed(); }

  // A second real connection to the same file, as the outside assistant
  // opens it.
  Connection outside() { return open_database(path_); }

  // The whole content of the tables that a refused write must leave alone.
  std::string snapshot() {
    std::string result;
    for (const char* table :
         {"persons", "parent_links", "unions", "events", "documents", "professions", "person_situations",
          "external_references", "gedcom_records", "imports", "tree_settings", "ignored_anomalies", "places"}) {
      result += table;
      result += ':';
      for (const auto& row : connection().query(std::string("SELECT * FROM ") + table + " ORDER BY rowid")) {
        for (std::size_t index = 0; index < row.size(); ++index) {
          const auto& value = row[index];
          if (const auto* text = std::get_if<std::string>(&value)) {
            result += *text;
          } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            result += std::to_string(*number);
          } else if (const auto* real = std::get_if<double>(&value)) {
            result += std::to_string(*real);
          } else {
            result += "NULL";
          }
          result += '|';
        }
        result += '\n';
      }
    }
    return result;
  }

  std::string person_id(std::string first_name, domain::Person::Fields fields = {}) {
    return added(std::move(first_name), "Martin", std::move(fields)).identifier();
  }

 private:
  int probe_runs_ = 0;
};

using test::message_of;

}  // namespace arborel::storage
