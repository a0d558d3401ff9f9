// Person matching on generated trees with the surname skew of real trees: a
// long tail of rare surnames, one surname borne by thousands, and thousands of
// unknown names ("?").
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "arborel/domain/family_graph.hpp"
#include "arborel/domain/matching/duplicates.hpp"
#include "arborel/domain/matching/graph_matching.hpp"
#include "support/synthetic_tree.hpp"

namespace {

using namespace arborel;
using namespace arborel::domain;
using bench::synthetic_detail::Random;

constexpr std::string_view CONSONANTS = "bcdfghjlmnprstvz";
constexpr std::array<std::string_view, 8> VOWELS{"a", "e", "i", "o", "u", "é", "ou", "au"};
constexpr std::array<std::string_view, 16> ENDINGS{"rd",  "t",   "n",   "rin",  "let", "ville", "mont", "court",
                                                   "ard", "ier", "eau", "elle", "ot",  "and",   "ez",   "oux"};
constexpr int POOL = 16 * 8 * 16 * 16;

// A surname of the long tail: rank r of POOL drawn with probability about
// 1/r, so that a few names are common and most are rare.
std::string tail_surname(Random& random) {
  double u = static_cast<double>(random.below(1 << 20)) / (1 << 20);
  auto rank = static_cast<std::size_t>(std::pow(static_cast<double>(POOL), u)) - 1;
  std::string name(1, static_cast<char>(CONSONANTS[rank % 16] - 'a' + 'A'));
  name += VOWELS[(rank / 16) % 8];
  name += CONSONANTS[(rank / 128) % 16];
  name += ENDINGS[(rank / 2048) % 16];
  return name;
}

struct Tree {
  std::vector<Person> persons;
  std::vector<ParentLink> links;
  std::vector<Union> unions;
  FamilyGraph graph() const {
    GenderMap genders;
    for (const Person& person : persons) genders.insert_or_assign(person.identifier(), person.gender());
    return FamilyGraph::build(genders, links, unions);
  }
};

// `size` persons: children bear their father's surname, founders and spouses
// one of the long tail; `shared` persons (one in size / shared) are renamed
// "Martin", 2% bear "?" as last name; 1% are recorded a second time.
Tree skewed_tree(std::size_t size, std::size_t shared, std::uint64_t seed) {
  auto synthetic = bench::generate_synthetic_tree({.persons = size - size / 100, .seed = seed});
  Random random(seed * 7919);
  std::unordered_map<std::string, std::string> father_of;
  for (const auto& link : synthetic.parent_links)
    father_of.try_emplace(link.child_identifier(), link.parent_identifier());
  std::unordered_map<std::string, std::string> surname_of;
  Tree tree;
  tree.links = synthetic.parent_links;
  tree.unions = synthetic.unions;
  for (Person person : synthetic.persons) {
    auto father = father_of.find(person.identifier());
    std::string surname = father != father_of.end() ? surname_of.at(father->second) : tail_surname(random);
    surname_of[person.identifier()] = surname;
    person.set_last_name(surname);
    tree.persons.push_back(std::move(person));
  }
  std::size_t step = tree.persons.size() / shared;
  for (std::size_t index = 0; index < tree.persons.size(); ++index) {
    if (index % step == 0) tree.persons[index].set_last_name("Martin");
    if (random.chance(2)) tree.persons[index].set_last_name("?");
  }
  while (tree.persons.size() < size) {
    Person copy = tree.persons[static_cast<std::size_t>(random.below(static_cast<int>(tree.persons.size())))];
    copy.set_identifier(random.identifier());
    tree.persons.push_back(std::move(copy));
  }
  return tree;
}

void BM_FindDuplicates(benchmark::State& state) {
  const Tree tree = skewed_tree(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)), 1);
  const FamilyGraph graph = tree.graph();
  std::size_t found = 0;
  for (auto _ : state) {
    auto duplicates = matching::find_duplicates(tree.persons, graph);
    found = duplicates.size();
    benchmark::DoNotOptimize(duplicates);
  }
  state.counters["duplicates"] = static_cast<double>(found);
}
BENCHMARK(BM_FindDuplicates)
    ->Args({10000, 500})
    ->Args({10000, 5000})
    ->Args({100000, 5000})
    ->Unit(benchmark::kMillisecond);

// The other graph: the same persons, half of them under their own
// identifiers (a copied tree), the other half under new identifiers with
// altered records (a first name cut to its initial, a birth date dropped).
Tree altered_copy(const Tree& tree, std::uint64_t seed) {
  Random random(seed);
  std::unordered_map<std::string, std::string> renamed;
  Tree copy;
  for (std::size_t index = 0; index < tree.persons.size(); ++index) {
    Person person = tree.persons[index];
    if (index % 2 == 1) {
      std::string identifier = random.identifier();
      renamed[person.identifier()] = identifier;
      person.set_identifier(identifier);
      if (random.chance(20) && person.first_name() != "?") person.set_first_name(person.first_name().substr(0, 1));
      if (random.chance(20)) person.set_birth(LifeEvent());
    }
    copy.persons.push_back(std::move(person));
  }
  auto map = [&](const std::string& identifier) {
    auto found = renamed.find(identifier);
    return found == renamed.end() ? identifier : found->second;
  };
  for (const auto& link : tree.links)
    copy.links.emplace_back(map(link.parent_identifier()), map(link.child_identifier()), link.kind());
  for (const auto& union_ : tree.unions) {
    copy.unions.emplace_back(Union::Fields{.first_partner_identifier = map(union_.first_partner_identifier()),
                                           .second_partner_identifier = map(union_.second_partner_identifier()),
                                           .kind = union_.kind()});
  }
  return copy;
}

void BM_FindMatches(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Tree local = skewed_tree(size, size / 20, 2);
  const Tree foreign = altered_copy(local, 3);
  const FamilyGraph local_graph = local.graph();
  const FamilyGraph foreign_graph = foreign.graph();
  std::size_t found = 0;
  for (auto _ : state) {
    auto matches = matching::find_matches(local.persons, local_graph, foreign.persons, foreign_graph);
    found = matches.size();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_FindMatches)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
