// The rules on the start of a union against the lives of its partners.
#pragma once

#include <vector>

#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/person.hpp"
#include "arborel/domain/union.hpp"

namespace arborel::domain::anomalies {

// The anomalies of `union_`, whose first and second partners are `first`
// and `second`: nothing without a start date; otherwise for each partner in
// turn "union_before_birth" (certainly before the birth) or
// "union_too_young" (under MINIMUM_UNION_AGE, less VAGUE_MARGIN for a vague
// date), then "union_after_death" (certainly after the death). Each names
// its own partner first, the other second. Raises nothing.
std::vector<Anomaly> union_anomalies(const Union& union_, const Person& first, const Person& second);

}  // namespace arborel::domain::anomalies
