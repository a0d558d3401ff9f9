// A small application exercising every feature of the web layer, served by a
// real server on 127.0.0.1 for the tests of this folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arborel/domain/enumerations.hpp"
#include "arborel/web/model.hpp"
#include "arborel/web/web_application.hpp"

namespace arborel::web::testing {

struct DateModel {
  std::int64_t year = 0;
  std::optional<std::int64_t> month;

  static void describe(ModelBuilder<DateModel>& model) {
    model.name("DateModel").description("A year and maybe a month.");
    model.field("year", &DateModel::year).required().ge(1).le(9999);
    model.field("month", &DateModel::month).ge(1).le(12);
  }
};

struct ItemInput {
  std::string name;
  std::optional<std::string> note;
  domain::Gender gender = domain::Gender::UNKNOWN;
  std::vector<std::string> tags;
  DateModel date;
  std::optional<DateModel> second;
  bool active = true;
  double score = 0.5;
  std::vector<DateModel> dates;
  std::optional<std::string> code;

  static void describe(ModelBuilder<ItemInput>& model) {
    model.name("ItemInput").description("An item sent by a client.");
    model.field("name", &ItemInput::name).required().min_length(1).max_length(5).description("Its name.");
    model.field("note", &ItemInput::note).max_length(10);
    model.field("gender", &ItemInput::gender);
    model.field("tags", &ItemInput::tags).max_length(2);
    model.field("date", &ItemInput::date).required();
    model.field("second", &ItemInput::second);
    model.field("active", &ItemInput::active);
    model.field("score", &ItemInput::score).ge(0).le(1);
    model.field("dates", &ItemInput::dates);
    model.field("code", &ItemInput::code).pattern("^[0-9a-f]{4}$");
  }
};

// Two models that share a name, in two modules.
namespace first {
struct UnionInput {
  std::string partner;
  static void describe(ModelBuilder<UnionInput>& model) {
    model.name("UnionInput").module("arborel.api.schemas").description("A union of the tree.");
    model.field("partner", &UnionInput::partner).required();
  }
};
}  // namespace first
namespace second {
struct UnionInput {
  std::int64_t weight = 1;
  static void describe(ModelBuilder<UnionInput>& model) {
    model.name("UnionInput").module("arborel.api.edition").description("A union of the editor.");
    model.field("weight", &UnionInput::weight);
  }
};
}  // namespace second

// Released by a test: the route "/api/faults/wait" blocks until then.
void release_waiting_handler();

// `size` bytes of text that compresses well but not to nothing: numbered
// lines, as a large JSON answer would be. The route "/api/faults/shared/N"
// answers it, compressed once beside it at level 1.
std::string varied_text(std::size_t size);

// Builds the application; `static_directory` is served under "/static".
std::shared_ptr<Application> make_test_application(const std::filesystem::path& static_directory);

}  // namespace arborel::web::testing
