// Births calculated from an age stated at the person's death, at the start
// of one of its unions or at one of its events, kept in step with that date.
// Every operation here runs inside the caller's transaction scope.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "arborel/base/errors.hpp"
#include "arborel/storage/birth_ages.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

const std::string& refresh_birth_sql() {
  static const std::string sql = [] {
    std::string assignments;
    for (const auto& column : event_columns("birth")) {
      if (!assignments.empty()) assignments += ", ";
      assignments += column + " = ?";
    }
    return "UPDATE persons SET " + assignments + ", updated_at = CURRENT_TIMESTAMP WHERE identifier = ?";
  }();
  return sql;
}

constexpr std::string_view FORGET_AGE_SQL =
    "UPDATE persons SET birth_age = NULL, birth_age_reference = NULL WHERE birth_age_reference = ?";

domain::LifeEvent calculated_birth(const domain::BirthFromAge& birth_from_age,
                                   const std::optional<domain::PartialDate>& reference_date,
                                   const std::optional<std::string>& place) {
  return domain::LifeEvent({.date = birth_from_age.birth_date(reference_date), .place = place, .source = {}});
}

}  // namespace

std::pair<bool, std::optional<domain::PartialDate>> age_reference_date(Connection& connection,
                                                                       std::string_view person_identifier,
                                                                       const domain::AgeReference& reference,
                                                                       const domain::LifeEvent& death) {
  if (reference.kind == domain::AgeReferenceKind::DEATH) return {true, death.date()};
  SqlValues parameters{reference.identifier, std::string(person_identifier)};
  if (reference.kind == domain::AgeReferenceKind::UNION) {
    auto row = connection.query_one(
        "SELECT * FROM unions WHERE identifier = ? AND ? IN (first_partner_identifier, second_partner_identifier)",
        parameters);
    if (!row) return {false, std::nullopt};
    return {true, event_from_row(*row, "start").date()};
  }
  auto row = connection.query_one("SELECT * FROM events WHERE identifier = ? AND person_identifier = ?", parameters);
  if (!row) return {false, std::nullopt};
  return {true, event_from_row(*row, "date").date()};
}

void apply_birth_from_age(Connection& connection, domain::Person& person) {
  const auto& birth_from_age = person.birth_from_age();
  if (!birth_from_age) return;
  auto [belongs, date] =
      age_reference_date(connection, person.identifier(), birth_from_age->reference(), person.death());
  if (!belongs) throw DomainError("L'événement de référence de l'âge n'appartient pas à cette personne.");
  person.set_birth(calculated_birth(*birth_from_age, date, person.birth().place()));
}

void refresh_ages(Connection& connection, const domain::AgeReference& reference) {
  auto rows = connection.query("SELECT * FROM persons WHERE birth_age_reference = ?", SqlValues{reference.text()});
  for (const auto& row : rows) {
    // An age that another program stored beyond any int is refused by the
    // rule like any age out of range, never wrapped into a plausible one.
    std::int64_t stored_age = std::clamp<std::int64_t>(integer(row["birth_age"]), INT_MIN, INT_MAX);
    domain::BirthFromAge birth_from_age(static_cast<int>(stored_age), text(row["birth_age_reference"]));
    const auto& identifier = text(row["identifier"]);
    auto [belongs, date] =
        age_reference_date(connection, identifier, birth_from_age.reference(), event_from_row(row, "death"));
    if (!belongs) {
      // The union's partners (or the event's person) changed and this person
      // is no longer part of it: treat it as a removal for this person, so
      // that its birth stays and its next save is not refused.
      connection.execute(
          "UPDATE persons SET birth_age = NULL, birth_age_reference = NULL, updated_at = CURRENT_TIMESTAMP "
          "WHERE identifier = ?",
          SqlValues{identifier});
      continue;
    }
    auto parameters = event_values(calculated_birth(birth_from_age, date, optional_text(row["birth_place"])));
    parameters.push_back(identifier);
    connection.execute(refresh_birth_sql(), parameters);
  }
}

void forget_ages(Connection& connection, const std::vector<domain::AgeReference>& references) {
  std::vector<SqlValues> rows;
  rows.reserve(references.size());
  for (const auto& reference : references) rows.push_back({reference.text()});
  connection.execute_many(FORGET_AGE_SQL, rows);
}

}  // namespace arborel::storage
