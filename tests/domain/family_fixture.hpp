// Small hand-built family graphs for the tests of the graph computations.
// Persons are named by short lower-case words; their identifiers are the
// hexadecimal bytes of the name, padded with zeros, so that identifiers sort
// as the names do.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arborel/domain/family_graph.hpp"

namespace arborel::domain::testing_family {

inline std::string id(std::string_view name) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string identifier;
  for (unsigned char byte : name) {
    identifier += DIGITS[byte >> 4];
    identifier += DIGITS[byte & 0x0f];
  }
  identifier.resize(32, '0');
  return identifier;
}

inline std::string name_of(std::string_view identifier) {
  std::string name;
  for (std::size_t index = 0; index + 1 < identifier.size(); index += 2) {
    int byte = std::stoi(std::string(identifier.substr(index, 2)), nullptr, 16);
    if (byte == 0) break;
    name += static_cast<char>(byte);
  }
  return name;
}

class Family {
 public:
  Family& man(std::string_view name) { return person(name, Gender::MALE); }
  Family& woman(std::string_view name) { return person(name, Gender::FEMALE); }
  Family& person(std::string_view name, Gender gender = Gender::UNKNOWN) {
    genders_.insert_or_assign(id(name), gender);
    return *this;
  }

  // One link from `parent` to `child`, written as the repository would load
  // it: no rule is checked, so a cycle can be built on purpose.
  Family& link(std::string_view parent, std::string_view child, ParentLinkKind kind = ParentLinkKind::BIOLOGICAL) {
    links_.emplace_back(id(parent), id(child), kind);
    return *this;
  }

  // Biological links from each parent to `child`.
  Family& child_of(std::string_view child, std::initializer_list<std::string_view> parents) {
    for (std::string_view parent : parents) link(parent, child);
    return *this;
  }

  Family& union_of(std::string_view first, std::string_view second, UnionKind kind = UnionKind::MARRIAGE,
                   std::optional<UnionEndReason> end_reason = std::nullopt) {
    unions_.emplace_back(Union::Fields{.first_partner_identifier = id(first),
                                       .second_partner_identifier = id(second),
                                       .kind = kind,
                                       .end_reason = end_reason});
    return *this;
  }

  FamilyGraph graph() const { return FamilyGraph::build(genders_, links_, unions_); }

 private:
  GenderMap genders_;
  std::vector<ParentLink> links_;
  std::vector<Union> unions_;
};

// A search between two persons of a small family and the descriptions of what
// it must find, in order; named after the fault it catches.
struct PairCase {
  const char* fault;
  std::function<Family()> family;
  const char* first;
  const char* second;
  bool include_adoptive;
  std::vector<std::string> expected;
};

// The description of every record, in order.
template <typename Record, typename Describe>
std::vector<std::string> describe_all(const std::vector<Record>& records, Describe describe) {
  std::vector<std::string> texts;
  for (const Record& record : records) texts.push_back(describe(record));
  return texts;
}

}  // namespace arborel::domain::testing_family
