// A closed set of members, each with an upper-case name and a stored text
// (its name in lower case) that the database and the JSON API carry.
//
// A member behaves as its stored text: it equals, orders, hashes and prints as
// that text. Walking `members()` gives the declaration order. Immutable and
// safe to share between threads.
//
// Declare an enumeration as a traits struct holding an unscoped `Value` enum
// and the array `TEXTS` of stored texts in the same order, plus `NAME`:
//
//   struct GenderTraits {
//     enum Value : unsigned char { MALE, FEMALE, UNKNOWN };
//     static constexpr std::string_view NAME = "Gender";
//     static constexpr std::array<std::string_view, 3> TEXTS{"male", "female", "unknown"};
//   };
//   using Gender = Enumeration<GenderTraits>;
//
// Then `Gender::MALE`, `Gender::from_text("male")`, `g.text()`, `switch (g.value())`.
// An optional `DESCRIPTION` (a sentence) is published with the enumeration in
// the API description.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "arborel/base/errors.hpp"

namespace arborel {

template <typename Traits>
class Enumeration : public Traits {
 public:
  using Value = typename Traits::Value;
  static constexpr std::size_t SIZE = Traits::TEXTS.size();

  constexpr Enumeration(Value value) : value_(value) {}  // NOLINT: members convert implicitly

  constexpr Value value() const { return value_; }
  constexpr std::string_view text() const { return Traits::TEXTS[static_cast<std::size_t>(value_)]; }

  // The member whose stored text is `text` exactly (case matters).
  // Throws InvalidValue when there is none.
  static Enumeration from_text(std::string_view text) {
    for (std::size_t index = 0; index < SIZE; ++index) {
      if (Traits::TEXTS[index] == text) return Enumeration(static_cast<Value>(index));
    }
    throw InvalidValue("'" + std::string(text) + "' is not a valid " + std::string(Traits::NAME));
  }

  // True when `text` is the stored text of a member.
  static constexpr bool is_member(std::string_view text) {
    for (auto candidate : Traits::TEXTS) {
      if (candidate == text) return true;
    }
    return false;
  }

  // Every member, in declaration order.
  static constexpr std::array<Enumeration, SIZE> members() { return make_members(std::make_index_sequence<SIZE>{}); }

  friend constexpr bool operator==(Enumeration left, Enumeration right) { return left.value_ == right.value_; }
  friend constexpr std::strong_ordering operator<=>(Enumeration left, Enumeration right) {
    return left.text() <=> right.text();
  }
  friend constexpr bool operator==(Enumeration left, std::string_view right) { return left.text() == right; }
  friend std::ostream& operator<<(std::ostream& stream, Enumeration member) { return stream << member.text(); }

 private:
  template <std::size_t... I>
  static constexpr std::array<Enumeration, SIZE> make_members(std::index_sequence<I...>) {
    return {Enumeration(static_cast<Value>(I))...};
  }

  Value value_;
};

}  // namespace arborel

template <typename Traits>
struct std::hash<arborel::Enumeration<Traits>> {
  std::size_t operator()(arborel::Enumeration<Traits> member) const noexcept {
    return std::hash<std::string_view>{}(member.text());
  }
};
