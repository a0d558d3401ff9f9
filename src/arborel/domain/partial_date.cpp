/*
 * Validates dates once, when they are built, and derives the bounds by which they are compared.
 * Both constructors end in the one that checks the date's own parts before its second date,
 * because the later steps rely on a valid month and day. sort_key fills a missing part with 0,
 * while earliest_day and latest_day widen it to the first or last possible day, and
 * is_certainly_before compares those two bounds.
 */
#include "arborel/domain/partial_date.hpp"

#include <string>

#include "arborel/base/errors.hpp"
#include "arborel/base/hashing.hpp"

namespace arborel::domain {

std::ostream& operator<<(std::ostream& stream, const DayTriple& triple) {
  return stream << '(' << triple.year << ", " << triple.month << ", " << triple.day << ')';
}

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    // 1900 is divisible by 100 but not by 400, so February has 28 days; in 2000 it has 29.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  // The month indexes the table, so it must already lie within 1..12; check_parts tests that
  // before calling.
  return DAYS[month - 1];
}

PartialDate::PartialDate(const Fields& fields)
    : PartialDate(fields.year, fields.month, fields.day, fields.qualifier, fields.second) {}

PartialDate::PartialDate(int year, std::optional<int> month, std::optional<int> day, DateQualifier qualifier,
                         std::optional<PartialDate> second)
    : year_(year), month_(month), day_(day), qualifier_(qualifier) {
  check_parts();
  if (TWO_DATE_QUALIFIERS.contains(qualifier_)) {
    if (!second) throw DomainError("Une date « entre » ou « ou » demande une seconde date.");
    // Since a second date cannot have one of its own, nesting stops at one level, and so do the
    // recursions in latest_day and the comparison.
    if (second->qualifier_ != DateQualifier::EXACT || second->second_) {
      throw DomainError("La seconde date d'un intervalle doit être une date simple.");
    }
    // Missing parts count as 0, so 1900 followed by 1900-03 is accepted: (1900, 3, 0) is greater
    // than (1900, 0, 0). Equal keys are refused.
    if (second->sort_key() <= sort_key()) throw DomainError("La seconde date doit être postérieure à la première.");
    second_ = std::make_shared<const PartialDate>(std::move(*second));
  } else if (second) {
    throw DomainError("Seules les dates « entre » et « ou » ont une seconde date.");
  }
}

void PartialDate::check_parts() const {
  if (year_ < 1 || year_ > 9999) throw DomainError("Année hors limites : " + std::to_string(year_));
  if (!month_) {
    if (day_) throw DomainError("Un jour ne peut pas être donné sans mois.");
    return;
  }
  if (*month_ < 1 || *month_ > 12) throw DomainError("Mois hors limites : " + std::to_string(*month_));
  if (!day_) return;
  if (*day_ < 1 || *day_ > days_in_month(year_, *month_)) {
    throw DomainError("Jour hors limites : " + std::to_string(*day_));
  }
}

std::optional<PartialDate> PartialDate::second() const {
  if (!second_) return std::nullopt;
  return *second_;
}

DayTriple PartialDate::sort_key() const { return {year_, month_.value_or(0), day_.value_or(0)}; }

std::optional<DayTriple> PartialDate::earliest_day() const {
  if (qualifier_ == DateQualifier::BEFORE || VAGUE_QUALIFIERS.contains(qualifier_)) return std::nullopt;
  return DayTriple{year_, month_.value_or(1), day_.value_or(1)};
}

std::optional<DayTriple> PartialDate::latest_day() const {
  if (qualifier_ == DateQualifier::AFTER || VAGUE_QUALIFIERS.contains(qualifier_)) return std::nullopt;
  // The second date is EXACT, so its latest day is always known.
  if (second_) return second_->latest_day();
  int month = month_.value_or(12);
  // 1900 alone gives 1900-12-31, and 1900-02 gives 1900-02-28.
  return DayTriple{year_, month, day_.value_or(days_in_month(year_, month))};
}

bool operator==(const PartialDate& left, const PartialDate& right) {
  if (left.year_ != right.year_ || left.month_ != right.month_ || left.day_ != right.day_ ||
      left.qualifier_ != right.qualifier_) {
    return false;
  }
  // Two absent second dates are equal, one absent is not; otherwise the values are compared, not
  // the pointers.
  if (!left.second_ || !right.second_) return !left.second_ && !right.second_;
  return *left.second_ == *right.second_;
}

std::ostream& operator<<(std::ostream& stream, const PartialDate& date) {
  stream << date.qualifier_ << ' ' << date.year_;
  if (date.month_) stream << '-' << *date.month_;
  if (date.day_) stream << '-' << *date.day_;
  if (date.second_) stream << " / " << *date.second_;
  return stream;
}

bool is_certainly_before(const PartialDate& first, const PartialDate& second) {
  auto latest = first.latest_day();
  auto earliest = second.earliest_day();
  // 1899 is certainly before 1900, as 1899-12-31 precedes 1900-01-01. 1900 is not certainly before
  // 1900-03, since it may mean December. An unknown bound gives false.
  return latest && earliest && *latest < *earliest;
}

}  // namespace arborel::domain

std::size_t std::hash<arborel::domain::PartialDate>::operator()(
    const arborel::domain::PartialDate& date) const noexcept {
  std::size_t seed = 0;
  arborel::hash_combine(seed, date.year());
  arborel::hash_combine(seed, date.month());
  arborel::hash_combine(seed, date.day());
  arborel::hash_combine(seed, date.qualifier());
  arborel::hash_combine(seed, date.second());
  return seed;
}
