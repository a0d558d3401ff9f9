// Loading the family graph of a whole tree.
#include "arborel/storage/repository.hpp"
#include "arborel/storage/row_encoding.hpp"

namespace arborel::storage {

// Drains the three queries under one hold of the lock, so other holders of that lock cannot change
// rows between them, and builds the graph after releasing it. The excluded pair is parent first,
// child second: a link between those two is skipped whatever its kind, while the same two persons
// in the opposite roles stay in.
domain::FamilyGraph FamilyRepository::load_graph(
    const std::optional<std::pair<std::string, std::string>>& excluded_link) {
  domain::GenderMap genders;
  std::vector<domain::ParentLink> links;
  std::vector<Row> union_rows;
  {
    std::lock_guard guard(lock_);
    auto persons = connection_.prepare("SELECT identifier, gender FROM persons");
    while (persons.step()) {
      genders.insert_or_assign(text(persons.column(0)), domain::Gender::from_text(text(persons.column(1))));
    }
    auto rows = connection_.prepare("SELECT * FROM parent_links");
    while (rows.step()) {
      auto row = rows.row();
      const auto& parent = text(row["parent_identifier"]);
      const auto& child = text(row["child_identifier"]);
      if (excluded_link && excluded_link->first == parent && excluded_link->second == child) continue;
      links.emplace_back(parent, child, domain::ParentLinkKind::from_text(text(row["kind"])),
                         domain::Provenance::from_text(text(row["provenance"])));
    }
    // Only the rows are fetched here; turning them into unions waits until the lock is free.
    union_rows = connection_.query("SELECT * FROM unions");
  }
  std::vector<domain::Union> unions;
  unions.reserve(union_rows.size());
  for (const auto& row : union_rows) unions.push_back(union_from_row(row));
  return domain::FamilyGraph::build(std::move(genders), links, unions);
}

// Loads without an excluded link, so a graph with a link left out never lands under this cache
// key.
std::shared_ptr<const domain::FamilyGraph> FamilyRepository::shared_graph() {
  return cached("graph", [this] { return load_graph(); });
}

}  // namespace arborel::storage
