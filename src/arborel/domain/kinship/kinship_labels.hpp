// French labels naming a person B as seen from a person A: blood relatives
// by their two distances to the closest common ancestors, partners, carers and
// cared children, step-siblings and in-laws.
//
// Distances are whole numbers of generations from A (`up_from_first`) and
// from B (`up_from_second`) up to their closest common ancestors; a person is
// their own ancestor at distance 0, so (2, 0) makes B a grandparent of A and
// (0, 2) a grandchild. Every label is the form for B's gender: masculine for
// MALE, feminine for FEMALE, neutral otherwise. All operations are pure and
// thread-safe.
#pragma once

#include <string>

#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/kinship/gendered_word.hpp"

namespace arborel::domain::kinship {

// The word naming B for a blood relation at distances (`up_from_first`,
// `up_from_second`), without any half qualifier: direct line, sibling,
// nephew and uncle at any remove, the Breton words for (2, 3) and (3, 2),
// cousins by degree with the generation gap as a suffix.
// Throws InvalidValue "A person has no kinship with themself." when both
// distances are 0, and InvalidValue when either is negative.
GenderedWord blood_word(int up_from_first, int up_from_second);

// `blood_word` of the distances, with "demi-" before it when `half`, in the
// form for `gender`. Throws as `blood_word`.
std::string blood_label(int up_from_first, int up_from_second, Gender gender, bool half);

// A partner by the kind of union: époux/épouse for a marriage, "partenaire de
// PACS" for a civil partnership, compagnon/compagne otherwise; with "ex-" when
// `ended` (a divorce or a separation, not a death). Never throws.
std::string partner_label(UnionKind kind, bool ended, Gender gender);

// The adult (`caregiver` true) or the child of a care link: père/mère
// d'accueil and enfant accueilli(e) for FOSTER, tuteur/tutrice and pupille
// for any other kind. Never throws.
std::string care_label(ParentLinkKind kind, bool caregiver, Gender gender);

// A step-sibling: quasi-frère, quasi-sœur. Never throws.
std::string step_sibling_label(Gender gender);

// B as a blood relative of A's partner, the distances measured from that
// partner and from B: beau-père/belle-mère for (1, 0), beau-fils/belle-fille
// for (0, 1), beau-frère/belle-sœur for (1, 1), otherwise the blood word
// followed by " par alliance". Throws as `blood_word`.
std::string affinity_label_through_partner(int up_from_partner, int up_from_second, Gender gender);

// B as the partner of a blood relative of A, the distances measured from A
// and from that relative: beau-père/belle-mère for (1, 0), gendre/belle-fille
// for (0, 1), beau-frère/belle-sœur for (1, 1), otherwise the blood word
// followed by " par alliance". Throws as `blood_word`.
std::string affinity_label_through_relative(int up_from_first, int up_from_relative, Gender gender);

}  // namespace arborel::domain::kinship
