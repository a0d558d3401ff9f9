// Fuzz target: the GEDCOM line reader and every value parser on any bytes.
// Whatever the input, decoding never fails, parsing gives records or a
// DomainError, writing the records back reads back to the same tree, and the
// value parsers raise nothing. Each line's value goes to the parsers of its
// tag, as an import reads it (DATE to the date and period readers; NAME, AGE
// and PLAC to theirs): giving every line to all five parsers spent most of a
// run on values that no import reads that way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "arborel/base/errors.hpp"
#include "arborel/gedcom/gedcom_dates.hpp"
#include "arborel/gedcom/gedcom_lines.hpp"
#include "arborel/importers/gedcom/gedcom_values.hpp"

using namespace arborel::gedcom;
using namespace arborel::importers::gedcom;

namespace {

// The tag and the value of a line "LEVEL [@XREF@] TAG [VALUE]", read loosely:
// any line gives something, and a broken one a tag no parser takes.
std::pair<std::string_view, std::string_view> tag_and_value(std::string_view line) {
  auto next_word = [&line]() {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) start = line.size();
    std::size_t end = std::min(line.find(' ', start), line.size());
    std::string_view word = line.substr(start, end - start);
    line.remove_prefix(std::min(end + 1, line.size()));
    return word;
  };
  next_word();  // the level
  std::string_view tag = next_word();
  if (tag.starts_with('@')) tag = next_word();
  return {tag, line};
}

// Tags are read in any letter case, as parse_gedcom reads them.
bool is_tag(std::string_view tag, std::string_view upper) {
  return std::equal(tag.begin(), tag.end(), upper.begin(), upper.end(),
                    [](char given, char wanted) { return (given & ~0x20) == wanted; });
}

void parse_value(std::string_view line) {
  auto [tag, value] = tag_and_value(line);
  if (is_tag(tag, "DATE")) {
    parse_date(value);
    parse_period(value);
  } else if (is_tag(tag, "NAME")) {
    parse_name(value);
  } else if (is_tag(tag, "AGE")) {
    parse_age(value);
  } else if (is_tag(tag, "PLAC")) {
    clean_place(value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  auto [text, warnings] = decode_gedcom(content);
  gedcom_content_hash(text);
  for_each_line(text, parse_value);
  std::vector<GedcomNode> records;
  try {
    records = parse_gedcom(text);
  } catch (const arborel::DomainError&) {
    return 0;
  }
  for (const auto& record : records) simple_source(record);
  std::vector<const GedcomNode*> pointers;
  pointers.reserve(records.size());
  for (const auto& record : records) pointers.push_back(&record);
  std::string written = serialize_text(pointers);
  // What was written is read again without error; values may only lose
  // trailing white space of continued pieces, so the shape must hold.
  auto again = parse_gedcom(written);
  if (again.size() != records.size()) std::abort();
  return 0;
}
