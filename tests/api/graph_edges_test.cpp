/*
 * Checks which links and unions edges_within() keeps for a chosen set of persons, and in what
 * order. One small family serves all the cases: edges_among() turns short names into identifiers,
 * asks for the edges and writes each as a short text that the table can spell out.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "arborel/api/graph_routes.hpp"
#include "domain/family_fixture.hpp"

namespace arborel::api {
namespace {

using domain::testing_family::Family;
using domain::testing_family::id;
using domain::testing_family::name_of;

// p and q are the parents of c (q adoptive); q fosters f; p married q twice
// and o once; c married x.
Family family() {
  return Family()
      .child_of("c", {"p"})
      .link("q", "c", domain::ParentLinkKind::ADOPTIVE)
      .link("q", "f", domain::ParentLinkKind::FOSTER)
      .union_of("q", "p")
      .union_of("p", "q")
      .union_of("o", "p")
      .union_of("c", "x");
}

// "p>c adoptive" per link, "q=p" per union, in answer order.
std::vector<std::string> edges_among(const std::vector<std::string>& names) {
  std::vector<std::string> identifiers;
  for (const auto& name : names) identifiers.push_back(id(name));
  auto graph = family().graph();
  auto edges = edges_within(graph, {identifiers.begin(), identifiers.end()});
  std::vector<std::string> described;
  for (const auto& link : edges.parent_links) {
    // Links come first, then unions, each in the order received and without sorting, so the
    // expected lists also fix the order of the answer.
    described.push_back(name_of(link.parent_identifier) + ">" + name_of(link.child_identifier) + " " +
                        std::string(link.kind.text()));
  }
  for (const auto& union_ : edges.unions) {
    described.push_back(name_of(union_.first_partner_identifier) + "=" + name_of(union_.second_partner_identifier));
  }
  return described;
}

// `fault` says what would be wrong if the case failed, and is printed then.
struct EdgesCase {
  const char* fault;
  std::vector<std::string> members;
  std::vector<std::string> edges;
};

TEST(EdgesWithin, OnlyFiliationAndUnionsAmongTheMembersOnce) {
  // The first case names everyone in reverse order, yet the edges come out the same way as ever,
  // and q's foster link to f is left out. The two unions of p and q both stay, since they are
  // separate unions.
  const EdgesCase cases[] = {
      {"EveryoneMissesOrRepeatsAnEdge",
       {"x", "q", "p", "o", "f", "c"},
       {"p>c biological", "q>c adoptive", "c=x", "o=p", "q=p", "p=q"}},
      {"ParentOutsideKept", {"c", "q"}, {"q>c adoptive"}},
      {"PartnerOutsideKept", {"p", "c"}, {"p>c biological"}},
      {"SecondUnionOfACoupleDropped", {"q", "p"}, {"q=p", "p=q"}},
      {"RepeatedMemberListedTwice", {"p", "c", "p", "c"}, {"p>c biological"}},
      {"CareLinkBecomesAnEdge", {"q", "f"}, {}},
      {"UnknownMemberBreaks", {"nobody", "o", "p"}, {"o=p"}},
      {"NoMemberHasEdges", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(edges_among(c.members), c.edges) << c.fault;
}

}  // namespace
}  // namespace arborel::api
