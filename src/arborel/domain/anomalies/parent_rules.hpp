// The rules on a child's birth against the life of one of its parents.
#pragma once

#include <vector>

#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/enumerations.hpp"
#include "arborel/domain/person.hpp"

namespace arborel::domain::anomalies {

// The anomalies of the link from `parent` to `child` of kind `kind`, each
// naming the child then the parent. Nothing without a birth date of the
// child. "child_before_parent" alone when the child is certainly born
// first (any kind of link). Otherwise, for a biological link only: an age
// warning ("parent_too_young" below MINIMUM_PARENT_AGE, else
// "parent_too_old" above the father's or mother's maximum; a parent of
// unknown gender is never too old), then "child_after_parent_death" when
// the birth certainly follows the death and cannot be posthumous: a mother,
// or more than POSTHUMOUS_DAYS between exact days, or, without a day count,
// a birth year more than one after the last possible year of the death.
// Raises nothing.
std::vector<Anomaly> parent_anomalies(const Person& parent, const Person& child, ParentLinkKind kind);

}  // namespace arborel::domain::anomalies
