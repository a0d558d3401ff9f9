// Unions : add, read, replace, remove.
#include "arborel/storage/union_store.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/storage/birth_ages.hpp"
#include "arborel/storage/record_rows.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

namespace {

// Every column but the identifier and the last two (provenance,
// gedcom_extra), which an update never rewrites.
const std::string& update_union_sql() {
  // The SET list holds all but three columns in UNION_COLUMNS order, so update_union must bind its
  // values in that same order, with the identifier last for the WHERE clause.
  static const std::string sql = "UPDATE unions SET " +
                                 assignments(std::span(UNION_COLUMNS).subspan(1, UNION_COLUMNS.size() - 3)) +
                                 " WHERE identifier = ?";
  return sql;
}

const std::string& insert_union_sql() {
  static const std::string sql = insert_statement("unions", UNION_COLUMNS);
  return sql;
}

}  // namespace

const domain::Union& UnionStore::add_union(const domain::Union& union_) {
  database_.checked_write(
      [&] {
        // Called only for the NotFoundError it throws; the person returned is dropped.
        persons_.get_person(union_.first_partner_identifier());
        persons_.get_person(union_.second_partner_identifier());
      },
      [&](Connection& connection) { connection.execute(insert_union_sql(), union_values(union_)); });
  // This is the caller's own object, not a fresh read, so the reference lives no longer than the
  // argument.
  return union_;
}

domain::Union UnionStore::get_union(std::string_view identifier) {
  std::optional<Row> row;
  {
    // The lock covers the query alone; the row is checked and converted after its release.
    MutexLock guard(database_.mutex());
    row = database_.connection().query_one("SELECT * FROM unions WHERE identifier = ?",
                                           SqlValues{std::string(identifier)});
  }
  if (!row) throw NotFoundError(std::string(identifier));
  return union_from_row(*row);
}

const domain::Union& UnionStore::update_union(const domain::Union& union_) {
  database_.checked_write(
      [&] {
        persons_.get_person(union_.first_partner_identifier());
        persons_.get_person(union_.second_partner_identifier());
      },
      [&](Connection& connection) {
        auto values = union_values(union_);
        // Drops the same columns as update_union_sql: with ten columns, values 1 to 7 are bound
        // here and the identifier becomes the eighth parameter.
        SqlValues parameters(values.begin() + 1, values.end() - 2);
        parameters.push_back(union_.identifier());
        if (connection.execute(update_union_sql(), parameters) == 0) throw NotFoundError(union_.identifier());
        // Comes after the UPDATE on the same connection, so the recalculation can see the union's
        // new dates.
        refresh_ages(connection, domain::AgeReference::of_union(union_.identifier()));
      });
  return union_;
}

void UnionStore::remove_union(std::string_view identifier) {
  database_.transaction([&](Connection& connection) {
    // Runs before the DELETE has shown whether the union exists, so an unknown identifier passes
    // through here too.
    forget_ages(connection, {domain::AgeReference::of_union(std::string(identifier))});
    if (connection.execute("DELETE FROM unions WHERE identifier = ?", SqlValues{std::string(identifier)}) == 0) {
      throw NotFoundError(std::string(identifier));
    }
  });
}

}  // namespace arborel::storage
