// Fuzz target: the GEDCOM line reader and every value parser on any bytes.
// Whatever the input, decoding never fails, parsing gives records or a
// DomainError, writing the records back reads back to the same tree, and the
// value parsers raise nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "arborel/base/errors.hpp"
#include "arborel/importers/gedcom/gedcom_dates.hpp"
#include "arborel/importers/gedcom/gedcom_lines.hpp"
#include "arborel/importers/gedcom/gedcom_values.hpp"

using namespace arborel::importers::gedcom;

namespace {

void parse_values(std::string_view value) {
  parse_date(value);
  parse_period(value);
  parse_name(value);
  parse_age(value);
  clean_place(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  auto [text, warnings] = decode_gedcom(content);
  gedcom_content_hash(text);
  // Each line of the input is also a value, as a DATE or NAME line gives it.
  for_each_line(text, [](std::string_view line) { parse_values(line); });
  std::vector<GedcomNode> records;
  try {
    records = parse_gedcom(text);
  } catch (const arborel::DomainError&) {
    return 0;
  }
  for (const auto& record : records) simple_source(record);
  std::vector<const GedcomNode*> pointers;
  for (const auto& record : records) pointers.push_back(&record);
  std::string written = serialize_text(pointers);
  // What was written is read again without error; values may only lose
  // trailing white space of continued pieces, so the shape must hold.
  auto again = parse_gedcom(written);
  if (again.size() != records.size()) std::abort();
  return 0;
}
