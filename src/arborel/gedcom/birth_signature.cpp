/*
 * Builds the signature text; the LifeEvent form goes through EventFacts, so both forms share one
 * format.
 */
#include "arborel/gedcom/birth_signature.hpp"

namespace arborel::gedcom {

std::string birth_signature(const domain::LifeEvent& event) { return birth_signature(EventFacts::of(event)); }

std::string birth_signature(const EventFacts& event) {
  std::string signature;
  if (const auto* date = event.date) {
    auto part = [](std::optional<int> value) { return value ? std::to_string(*value) : std::string("None"); };
    signature = std::to_string(date->year()) + "-" + part(date->month()) + "-" + part(date->day()) + "-" +
                std::string(date->qualifier().text());
  }
  // The bar is written even without a date, so a place alone gives "|Lyon", distinct from any
  // dated text.
  signature += '|';
  if (event.place) signature += *event.place;
  return signature;
}

}  // namespace arborel::gedcom
