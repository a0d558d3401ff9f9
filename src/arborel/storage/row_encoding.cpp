#include "arborel/storage/row_encoding.hpp"

#include <boost/json.hpp>

#include <climits>

#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"
#include "arborel/storage/database.hpp"

namespace arborel::storage {

namespace {

using domain::DateQualifier;
using domain::LifeEvent;
using domain::PartialDate;

// A stored integer as an int; out of range is refused rather than wrapped.
int to_int(std::int64_t value, std::string_view column) {
  if (value < INT_MIN || value > INT_MAX) {
    throw InvalidValue("integer out of range in column " + std::string(column) + ": " + std::to_string(value));
  }
  return static_cast<int>(value);
}

std::optional<int> optional_int(const Row& row, const std::string& column) {
  auto value = optional_integer(row[column]);
  if (!value) return std::nullopt;
  return to_int(*value, column);
}

void append_nulls(SqlValues& values, int count) {
  for (int index = 0; index < count; ++index) values.emplace_back();
}

SqlValue int_value(std::optional<int> value) {
  if (!value) return std::monostate{};
  return std::int64_t{*value};
}

}  // namespace

std::vector<std::string> event_columns(std::string_view prefix) {
  std::string base(prefix);
  std::vector<std::string> columns{base + "_year", base + "_month", base + "_day", base + "_qualifier",
                                   base + "_place"};
  for (auto suffix : SECOND_DATE_COLUMNS) columns.push_back(base + "_" + std::string(suffix));
  columns.push_back(base + "_source");
  return columns;
}

SqlValues event_values(const LifeEvent& event) {
  SqlValues values;
  values.reserve(9);
  const auto& date = event.date();
  if (!date) {
    append_nulls(values, 4);
    values.push_back(sql_value(event.place()));
    append_nulls(values, 3);
    values.push_back(sql_value(event.source()));
    return values;
  }
  auto second = date->second();
  values.push_back(std::int64_t{date->year()});
  values.push_back(int_value(date->month()));
  values.push_back(int_value(date->day()));
  values.push_back(std::string(date->qualifier().text()));
  values.push_back(sql_value(event.place()));
  if (second) {
    values.push_back(std::int64_t{second->year()});
    values.push_back(int_value(second->month()));
    values.push_back(int_value(second->day()));
  } else {
    append_nulls(values, 3);
  }
  values.push_back(sql_value(event.source()));
  return values;
}

LifeEvent event_from_row(const Row& row, std::string_view prefix) {
  const std::string base(prefix);
  std::optional<PartialDate> date;
  if (auto year = optional_int(row, base + "_year")) {
    std::optional<PartialDate> second;
    if (auto second_year = optional_int(row, base + "_second_year")) {
      second = PartialDate(*second_year, optional_int(row, base + "_second_month"),
                           optional_int(row, base + "_second_day"));
    }
    auto qualifier_text = optional_text(row[base + "_qualifier"]);
    DateQualifier qualifier = qualifier_text && !qualifier_text->empty() ? DateQualifier::from_text(*qualifier_text)
                                                                         : DateQualifier::EXACT;
    date = PartialDate(*year, optional_int(row, base + "_month"), optional_int(row, base + "_day"), qualifier,
                       std::move(second));
  }
  return LifeEvent({.date = std::move(date),
                    .place = optional_text(row[base + "_place"]),
                    .source = optional_text(row[base + "_source"])});
}

std::string json_string(std::string_view raw) {
  static constexpr char HEX[] = "0123456789abcdef";
  // Stored JSON is read by every later load of the tree: a text that is not
  // UTF-8 (a kept GEDCOM line in another encoding) is repaired, never
  // written raw.
  std::string repaired;
  if (!is_valid_utf8(raw)) repaired = repair_utf8(raw);
  std::string_view text = repaired.empty() ? raw : std::string_view(repaired);
  std::string result;
  result.reserve(text.size() + 2);
  result += '"';
  for (char character : text) {
    auto byte = static_cast<unsigned char>(character);
    switch (character) {
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\t':
        result += "\\t";
        break;
      case '\b':
        result += "\\b";
        break;
      case '\f':
        result += "\\f";
        break;
      default:
        if (byte < 0x20) {
          result += "\\u00";
          result += HEX[byte >> 4];
          result += HEX[byte & 0xf];
        } else {
          result += character;  // non-ASCII stays as it is
        }
    }
  }
  result += '"';
  return result;
}

std::string json_text_array(const std::vector<std::string>& texts) {
  std::string result = "[";
  for (std::size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) result += ',';
    result += json_string(texts[index]);
  }
  result += ']';
  return result;
}

std::optional<std::string> extra_json(const domain::GedcomExtra& extra) {
  std::string result;
  for (const auto& [key, value] : extra) {
    if (value.empty()) continue;
    result += result.empty() ? "{" : ", ";
    result += json_string(key);
    result += ": ";
    result += json_string(value);
  }
  if (result.empty()) return std::nullopt;
  return result + "}";
}

domain::GedcomExtra extra_from_json(const std::optional<std::string>& value) {
  domain::GedcomExtra result;
  if (!value || value->empty()) return result;
  // Another program may have written raw bytes that are not UTF-8: read
  // them repaired rather than failing every read of the tree.
  auto decoded = boost::json::parse(is_valid_utf8(*value) ? *value : repair_utf8(*value));
  const auto* object = decoded.if_object();
  if (object == nullptr) throw InvalidValue("gedcom_extra is not a JSON object: " + *value);
  for (const auto& member : *object) {
    std::string key(member.key());
    if (const auto* string = member.value().if_string()) {
      result.insert_or_assign(std::move(key), std::string(*string));
    } else {
      result.insert_or_assign(std::move(key), boost::json::serialize(member.value()));
    }
  }
  return result;
}

SqlValues person_values(const domain::Person& person) {
  SqlValues values;
  values.reserve(PERSON_COLUMNS.size());
  values.push_back(person.identifier());
  values.push_back(person.first_name());
  values.push_back(person.last_name());
  values.push_back(std::string(person.gender().text()));
  values.push_back(std::string(person.vital_status().text()));
  for (auto& value : event_values(person.birth())) values.push_back(std::move(value));
  for (auto& value : event_values(person.death())) values.push_back(std::move(value));
  values.push_back(sql_value(person.photo_file_name()));
  if (const auto& birth_from_age = person.birth_from_age()) {
    values.push_back(std::int64_t{birth_from_age->age()});
    values.push_back(birth_from_age->reference());
  } else {
    append_nulls(values, 2);
  }
  values.push_back(sql_value(person.source()));
  values.push_back(std::string(person.provenance().text()));
  values.push_back(sql_value(extra_json(person.gedcom_extra())));
  return values;
}

domain::Person person_from_row(const Row& row, std::vector<std::string> professions,
                               const std::set<domain::PersonSituation>& situations) {
  std::optional<domain::BirthFromAge> birth_from_age;
  auto reference = optional_text(row["birth_age_reference"]);
  if (reference && !reference->empty()) {
    birth_from_age.emplace(to_int(integer(row["birth_age"]), "birth_age"), *reference);
  }
  std::vector<domain::SituationValue> situation_values(situations.begin(), situations.end());
  return domain::Person({.first_name = text(row["first_name"]),
                         .last_name = text(row["last_name"]),
                         .identifier = text(row["identifier"]),
                         .gender = domain::Gender::from_text(text(row["gender"])),
                         .vital_status = domain::VitalStatus::from_text(text(row["vital_status"])),
                         .birth = event_from_row(row, "birth"),
                         .death = event_from_row(row, "death"),
                         .professions = std::move(professions),
                         .photo_file_name = optional_text(row["photo_file_name"]),
                         .situations = std::move(situation_values),
                         .birth_from_age = std::move(birth_from_age),
                         .provenance = domain::Provenance::from_text(text(row["provenance"])),
                         .source = optional_text(row["source"]),
                         .gedcom_extra = extra_from_json(optional_text(row["gedcom_extra"]))});
}

domain::Union union_from_row(const Row& row) {
  std::optional<domain::UnionEndReason> end_reason;
  auto reason = optional_text(row["end_reason"]);
  if (reason && !reason->empty()) end_reason = domain::UnionEndReason::from_text(*reason);
  return domain::Union({.first_partner_identifier = text(row["first_partner_identifier"]),
                        .second_partner_identifier = text(row["second_partner_identifier"]),
                        .identifier = text(row["identifier"]),
                        .kind = domain::UnionKind::from_text(text(row["kind"])),
                        .start = event_from_row(row, "start"),
                        .end = event_from_row(row, "end"),
                        .end_reason = end_reason,
                        .provenance = domain::Provenance::from_text(text(row["provenance"])),
                        .gedcom_extra = extra_from_json(optional_text(row["gedcom_extra"]))});
}

}  // namespace arborel::storage
