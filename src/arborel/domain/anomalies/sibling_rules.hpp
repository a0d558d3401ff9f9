// The rule on the births of one mother's children.
#pragma once

#include <vector>

#include "arborel/domain/anomalies/anomaly.hpp"
#include "arborel/domain/person.hpp"

namespace arborel::domain::anomalies {

// One "siblings_too_close" warning per pair of consecutive births (children
// whose birth has a day, in birth order, stable among equal days) that are
// more than TWIN_DAYS and fewer than MINIMUM_SIBLING_DAYS days apart; a pair
// whose days cannot be counted (a vague or two-date birth) is skipped and its
// neighbours are not compared. Persons: the later child, the earlier child,
// `mother`. Checks neither the mother's gender nor the links. Raises nothing.
std::vector<Anomaly> sibling_anomalies(const Person& mother, const std::vector<const Person*>& children);

}  // namespace arborel::domain::anomalies
