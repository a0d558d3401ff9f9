// Parent links : read, add, change the kind, remove.
#include "arborel/storage/link_store.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/storage/record_rows.hpp"

namespace arborel::storage {

namespace {

// What names a missing link: a link has no identifier of its own.
std::string link_key(std::string_view parent_identifier, std::string_view child_identifier) {
  return std::string(parent_identifier) + " -> " + std::string(child_identifier);
}

}  // namespace

domain::ParentLink LinkStore::get_parent_link(std::string_view parent_identifier, std::string_view child_identifier) {
  std::optional<Row> row;
  {
    MutexLock guard(database_.mutex());
    row = database_.connection().query_one(
        "SELECT * FROM parent_links WHERE parent_identifier = ? AND child_identifier = ?",
        SqlValues{std::string(parent_identifier), std::string(child_identifier)});
  }
  if (!row) throw NotFoundError(link_key(parent_identifier, child_identifier));
  return parent_link_from_row(*row);
}

const domain::ParentLink& LinkStore::add_parent_link(const domain::ParentLink& link) {
  database_.checked_write(
      [&] {
        persons_.get_person(link.parent_identifier());
        persons_.get_person(link.child_identifier());
        graph_.graph_for_check()->check_new_parent_link(link);
      },
      [&](Connection& connection) {
        connection.execute(
            "INSERT INTO parent_links (parent_identifier, child_identifier, kind, provenance) VALUES (?, ?, ?, ?)",
            parent_link_values(link));
      });
  return link;
}

const domain::ParentLink& LinkStore::update_parent_link(const domain::ParentLink& link) {
  database_.checked_write(
      [&] {
        database_.mutex().assert_held();  // checked_write runs the check under the lock
        // A stored link implies both persons: they are not looked up.
        if (!database_.connection().query_one(
                "SELECT 1 FROM parent_links WHERE parent_identifier = ? AND child_identifier = ?",
                SqlValues{link.parent_identifier(), link.child_identifier()})) {
          throw NotFoundError(link_key(link.parent_identifier(), link.child_identifier()));
        }
        // As if the link were absent: only the cycle and biological parents
        // rules can fire, and the link does not count among the parents.
        graph_.graph_for_check()->check_changed_parent_link(link);
      },
      [&](Connection& connection) {
        connection.execute(
            "UPDATE parent_links SET kind = ? WHERE parent_identifier = ? AND child_identifier = ?",
            SqlValues{std::string(link.kind().text()), link.parent_identifier(), link.child_identifier()});
      });
  return link;
}

void LinkStore::remove_parent_link(std::string_view parent_identifier, std::string_view child_identifier) {
  database_.transaction([&](Connection& connection) {
    auto changed = connection.execute("DELETE FROM parent_links WHERE parent_identifier = ? AND child_identifier = ?",
                                      SqlValues{std::string(parent_identifier), std::string(child_identifier)});
    if (changed == 0) throw NotFoundError(link_key(parent_identifier, child_identifier));
  });
}

}  // namespace arborel::storage
