#include "arborel/gedcom/gedcom_dates.hpp"

#include <algorithm>
#include <vector>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"

namespace arborel::gedcom {

using domain::DateQualifier;
using domain::PartialDate;

namespace {

constexpr std::string_view UNSUPPORTED_CALENDAR = "date dans un calendrier non pris en charge ignorée (";
constexpr std::string_view JULIAN_KEPT = "date du calendrier julien gardée telle quelle (";
constexpr std::string_view FREE_TEXT = "date en texte libre ignorée (";
constexpr std::string_view REVERSED_RANGE = "intervalle inversé ou vide ramené à une année approximative (";
constexpr std::string_view PERIOD_FIRST_DATE = "période ramenée à sa première date (";
constexpr std::string_view UNREADABLE = "date illisible ignorée (";
constexpr std::string_view IMPOSSIBLE_DAY = "jour impossible ignoré (";
constexpr std::string_view REVERSED_PERIOD = "fin de période antérieure au début ignorée (";

// The value of a run of `minimum` to `maximum` decimal digits of any script,
// each valued by its position; absent when `word` is anything else.
std::optional<int> digits_value(std::string_view word, std::size_t minimum, std::size_t maximum) {
  int value = 0;
  std::size_t count = 0;
  for (std::size_t position = 0; position < word.size();) {
    auto digit = decimal_digit_value(next_code_point(word, position));
    if (!digit || ++count > maximum) return std::nullopt;
    value = value * 10 + *digit;
  }
  if (count < minimum) return std::nullopt;
  return value;
}

bool is_month_word(std::string_view word) {
  return word.size() == 3 && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// A year of 1 to 4 digits, optionally followed by "/" and the 1 or 2 digits
// of the second half of a dual year, which is not read.
std::optional<int> year_value(std::string_view word) {
  std::size_t slash = word.find('/');
  if (slash == std::string_view::npos) return digits_value(word, 1, 4);
  if (!digits_value(word.substr(slash + 1), 1, 2)) return std::nullopt;
  return digits_value(word.substr(0, slash), 1, 4);
}

std::optional<PartialDate> build_date(int year, std::optional<int> month, std::optional<int> day,
                                      DateQualifier qualifier) {
  try {
    return PartialDate(year, month, day, qualifier);
  } catch (const DomainError&) {
  }
  try {
    return PartialDate(year, month, std::nullopt, qualifier);
  } catch (const DomainError&) {
  }
  return std::nullopt;
}

// "[day ws] [MON ws] year[/yy]", the whole text; a day without a month is
// dropped; a day the month cannot have is dropped; a year out of range gives
// no date.
std::optional<PartialDate> simple_date(std::string_view text, DateQualifier qualifier) {
  auto words = split_words(text);
  std::optional<int> day;
  std::optional<std::string_view> month_name;
  std::optional<int> year;
  if (words.size() == 1) {
    year = year_value(words[0]);
  } else if (words.size() == 2) {
    if (is_month_word(words[0])) {
      month_name = words[0];
    } else if (!digits_value(words[0], 1, 2)) {
      return std::nullopt;
    }
    year = year_value(words[1]);
  } else if (words.size() == 3) {
    day = digits_value(words[0], 1, 2);
    if (!day || !is_month_word(words[1])) return std::nullopt;
    month_name = words[1];
    year = year_value(words[2]);
  }
  if (!year) return std::nullopt;
  std::optional<int> month;
  if (month_name) {
    for (const auto& [name, number] : MONTHS) {
      if (name == *month_name) month = number;
    }
    if (!month) return std::nullopt;
  } else {
    day.reset();
  }
  return build_date(*year, month, day, qualifier);
}

// The phrase "(a OU b)" closing the text, searched leftmost with both groups
// as short as they can be: the groups, or absent.
std::optional<std::pair<std::string_view, std::string_view>> or_phrase(std::string_view text) {
  std::string_view closed = trim_end(text);
  if (closed.empty() || closed.back() != ')') return std::nullopt;
  std::size_t close = closed.size() - 1;
  for (std::size_t open = text.find('('); open != std::string_view::npos && open < close;
       open = text.find('(', open + 1)) {
    // The first " OU " that leaves at least one character to each group.
    std::size_t separator = text.find(" OU ", open + 2);
    if (separator != std::string_view::npos && separator + 4 < close) {
      return std::pair{text.substr(open + 1, separator - open - 1), text.substr(separator + 4, close - separator - 4)};
    }
  }
  return std::nullopt;
}

// The text without a closing parenthesised phrase and the white space before
// it: cut at the leftmost "(" that the ")" ending the text follows.
std::string_view without_trailing_phrase(std::string_view text) {
  std::string_view closed = trim_end(text);
  if (closed.empty() || closed.back() != ')') return text;
  std::size_t open = text.find('(');
  if (open == std::string_view::npos || open >= closed.size() - 1) return text;
  return trim_end(text.substr(0, open));
}

// True when some word of 1 or 2 digits is followed by a word of three
// capitals and then by another word: a day written before a month.
bool has_day_before_month(std::string_view text) {
  auto words = split_words(text);
  for (std::size_t index = 0; index + 2 < words.size(); ++index) {
    if (digits_value(words[index], 1, 2) && is_month_word(words[index + 1])) return true;
  }
  return false;
}

std::optional<DateQualifier> qualifier_of(std::string_view prefix, const auto& table) {
  for (const auto& [name, qualifier] : table) {
    if (name == prefix) return qualifier;
  }
  return std::nullopt;
}

}  // namespace

std::string collapse_upper(std::string_view value) { return collapse_white_space(upper_case(value)); }

DateReading parse_date(std::string_view value) {
  std::string collapsed = collapse_upper(value);
  if (collapsed.empty()) return {};
  std::string_view quoted = trim(value);
  auto warning_of = [&](std::string_view prefix) { return std::string(prefix) + std::string(quoted) + ")"; };
  std::optional<std::string> warning;
  auto warn_once = [&](std::string_view prefix) {
    if (!warning) warning = warning_of(prefix);
  };

  std::string_view text = collapsed;
  if (text.starts_with("@#D")) {
    std::size_t close = text.find('@', 3);
    if (close != std::string_view::npos && close >= 4) {
      std::string_view escape = text.substr(0, close + 1);
      if (escape != SUPPORTED_CALENDARS[0] && escape != SUPPORTED_CALENDARS[1]) {
        return {std::nullopt, warning_of(UNSUPPORTED_CALENDAR)};
      }
      if (escape == "@#DJULIAN@") warning = warning_of(JULIAN_KEPT);
      text = trim(text.substr(close + 1));
    }
  }

  bool interpreted = text.starts_with("INT ");
  if (interpreted) {
    if (auto phrase = or_phrase(text)) {
      auto first = simple_date(trim(phrase->first), DateQualifier::EXACT);
      auto second = simple_date(trim(phrase->second), DateQualifier::EXACT);
      if (first && second && second->sort_key() > first->sort_key()) {
        return {PartialDate(first->year(), first->month(), first->day(), DateQualifier::OR, second), warning};
      }
    }
  }
  text = without_trailing_phrase(text);
  if (text.starts_with("INT ")) text.remove_prefix(4);
  if (text.empty()) return {std::nullopt, warning_of(FREE_TEXT)};

  std::size_t space = text.find(' ');
  std::string_view prefix = text.substr(0, space);
  std::optional<std::string_view> rest;
  if (space != std::string_view::npos) rest = text.substr(space + 1);

  std::optional<PartialDate> date;
  if (auto qualifier = qualifier_of(prefix, APPROXIMATE_PREFIXES); qualifier && rest) {
    date = simple_date(*rest, *qualifier);
  } else if (auto range = qualifier_of(prefix, RANGE_PREFIXES); range && rest) {
    date = simple_date(*rest, *range);
  } else if (prefix == "BET" && rest && rest->find(" AND ") != std::string_view::npos) {
    std::size_t separator = rest->find(" AND ");
    auto first = simple_date(rest->substr(0, separator), DateQualifier::EXACT);
    auto second = simple_date(rest->substr(separator + 5), DateQualifier::EXACT);
    if (first && second) {
      if (second->sort_key() > first->sort_key()) {
        date = PartialDate(first->year(), first->month(), first->day(), DateQualifier::BETWEEN, second);
      } else {
        date = PartialDate(std::min(first->year(), second->year()), std::nullopt, std::nullopt, DateQualifier::ABOUT);
        warn_once(REVERSED_RANGE);
      }
    }
  } else if ((prefix == "FROM" || prefix == "TO") && rest) {
    date = simple_date(rest->substr(0, rest->find(" TO ")), DateQualifier::ABOUT);
    warn_once(PERIOD_FIRST_DATE);
  } else {
    date = simple_date(text, DateQualifier::EXACT);
  }
  if (!date) return {std::nullopt, warning_of(UNREADABLE)};
  if (!date->day() && prefix != "BET" && has_day_before_month(text)) warn_once(IMPOSSIBLE_DAY);
  return {date, warning};
}

PeriodReading parse_period(std::string_view value) {
  std::string collapsed = collapse_upper(value);
  std::string_view text = collapsed;
  // "FROM start [TO end]", the start as short as it can be: it stops before
  // the first " TO " that follows its first character and has text after it.
  if (!text.starts_with("FROM ") || text.size() <= 5) {
    auto reading = parse_date(value);
    return {reading.date, std::nullopt, reading.warning};
  }
  std::string_view body = text.substr(5);
  std::string_view start_text = body;
  std::optional<std::string_view> end_text;
  for (std::size_t separator = body.find(" TO ", 1); separator != std::string_view::npos;
       separator = body.find(" TO ", separator + 1)) {
    if (separator + 4 < body.size()) {
      start_text = body.substr(0, separator);
      end_text = body.substr(separator + 4);
      break;
    }
  }
  auto start = parse_date(start_text);
  DateReading end;
  if (end_text) end = parse_date(*end_text);
  if (start.date && end.date && end.date->sort_key() < start.date->sort_key()) {
    return {start.date, std::nullopt, std::string(REVERSED_PERIOD) + std::string(trim(value)) + ")"};
  }
  return {start.date, end.date, start.warning ? start.warning : end.warning};
}

}  // namespace arborel::gedcom
