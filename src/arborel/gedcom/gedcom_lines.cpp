#include "arborel/gedcom/gedcom_lines.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

#include "arborel/base/allocator.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/text.hpp"

namespace arborel::gedcom {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string latin1_to_utf8(std::string_view content) {
  std::string text;
  text.reserve(content.size() + content.size() / 8);
  for (unsigned char byte : content) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

// Calls `line` for each line of `text` (see for_each_line).
template <typename LineHandler>
void split_lines(std::string_view text, LineHandler&& line) {
  const char* data = text.data();
  std::size_t size = text.size();
  std::size_t start = 0;
  std::size_t index = 0;
  while (index < size) {
    auto byte = static_cast<unsigned char>(data[index]);
    std::size_t break_length = 0;
    if (byte == '\n' || byte == '\v' || byte == '\f' || byte == 0x1C || byte == 0x1D || byte == 0x1E) {
      break_length = 1;
    } else if (byte == '\r') {
      break_length = (index + 1 < size && data[index + 1] == '\n') ? 2 : 1;
    } else if (byte == 0xC2 && index + 1 < size && static_cast<unsigned char>(data[index + 1]) == 0x85) {
      break_length = 2;
    } else if (byte == 0xE2 && index + 2 < size && static_cast<unsigned char>(data[index + 1]) == 0x80 &&
               (static_cast<unsigned char>(data[index + 2]) == 0xA8 ||
                static_cast<unsigned char>(data[index + 2]) == 0xA9)) {
      break_length = 3;
    }
    if (break_length == 0) {
      ++index;
      continue;
    }
    line(text.substr(start, index - start));
    index += break_length;
    start = index;
  }
  if (start < size) line(text.substr(start));
}

// The byte length of the white-space character at `position`, or 0.
std::size_t white_space_at(std::string_view line, std::size_t position) {
  auto byte = static_cast<unsigned char>(line[position]);
  if (byte < 0x80) return ((byte >= 0x09 && byte <= 0x0D) || (byte >= 0x1C && byte <= 0x20)) ? 1 : 0;
  std::size_t next = position;
  char32_t code_point = next_code_point(line, next);
  return is_white_space(code_point) ? next - position : 0;
}

// The byte length and value of the decimal digit at `position`; length 0
// when there is none.
std::pair<std::size_t, int> digit_at(std::string_view line, std::size_t position) {
  auto byte = static_cast<unsigned char>(line[position]);
  if (byte < 0x80)
    return (byte >= '0' && byte <= '9') ? std::pair<std::size_t, int>{1, byte - '0'}
                                        : std::pair<std::size_t, int>{0, 0};
  std::size_t next = position;
  char32_t code_point = next_code_point(line, next);
  if (auto value = decimal_digit_value(code_point)) return {next - position, *value};
  return {0, 0};
}

bool is_tag_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank(std::string_view line) {
  for (std::size_t position = 0; position < line.size();) {
    std::size_t length = white_space_at(line, position);
    if (length == 0) return false;
    position += length;
  }
  return true;
}

// One line split into its parts; the views point into the line.
struct LineParts {
  std::string level_digits;  // ASCII digits, no leading zero ("0" for zero)
  std::size_t level = 0;     // SIZE_MAX when it does not fit
  std::string_view xref;
  std::string tag;
  std::string_view value;
};

// Reads "ws* digits ws+ (@[^@]+@ ws+)? tag (ws value)?" over the whole line.
// The grammar never needs to backtrack: digits, white space, "@" and tag
// characters exclude one another where they meet.
bool read_line(std::string_view line, LineParts& parts) {
  std::size_t position = 0;
  std::size_t size = line.size();
  while (position < size) {
    std::size_t length = white_space_at(line, position);
    if (length == 0) break;
    position += length;
  }
  parts.level_digits.clear();
  parts.level = 0;
  bool any_digit = false;
  while (position < size) {
    auto [length, digit] = digit_at(line, position);
    if (length == 0) break;
    any_digit = true;
    position += length;
    if (parts.level_digits.empty() && digit == 0) continue;
    parts.level_digits.push_back(static_cast<char>('0' + digit));
  }
  if (!any_digit) return false;
  if (parts.level_digits.empty()) parts.level_digits = "0";
  if (parts.level_digits.size() > 18) {
    parts.level = SIZE_MAX;
  } else {
    parts.level = std::stoull(parts.level_digits);
  }
  auto skip_white_space = [&]() {
    std::size_t begin = position;
    while (position < size) {
      std::size_t length = white_space_at(line, position);
      if (length == 0) break;
      position += length;
    }
    return position > begin;
  };
  if (!skip_white_space()) return false;
  parts.xref = {};
  if (position < size && line[position] == '@') {
    std::size_t close = line.find('@', position + 1);
    if (close == std::string_view::npos || close == position + 1) return false;
    parts.xref = line.substr(position, close + 1 - position);
    position = close + 1;
    if (!skip_white_space()) return false;
  }
  std::size_t tag_begin = position;
  while (position < size && is_tag_byte(line[position])) ++position;
  if (position == tag_begin) return false;
  parts.tag.assign(line.substr(tag_begin, position - tag_begin));
  for (char& c : parts.tag) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  parts.value = {};
  if (position == size) return true;
  std::size_t separator = white_space_at(line, position);
  if (separator == 0) return false;
  parts.value = line.substr(position + separator);
  return true;
}

// Closes the open nodes deeper than `level`. A closed node gets no more
// children, so its list gives back the room it grew for.
void close_nodes(std::vector<GedcomNode*>& stack, std::size_t level) {
  while (stack.size() > level) {
    auto& children = stack.back()->children;
    if (children.capacity() != children.size()) children.shrink_to_fit();
    stack.pop_back();
  }
}

[[noreturn]] void unreadable(std::size_t number) {
  throw DomainError("Ligne GEDCOM " + std::to_string(number) + " illisible.");
}

void write_node(const GedcomNode& node, int level, std::vector<std::string>& lines) {
  std::string head = std::to_string(level);
  head += ' ';
  if (!node.xref.empty()) {
    head += node.xref.view();
    head += ' ';
  }
  head += node.tag.view();
  std::string continuation_level = std::to_string(level + 1);
  std::string_view value = node.value.view();
  bool first_line = true;
  std::size_t start = 0;
  while (true) {
    std::size_t end = value.find('\n', start);
    std::string_view line = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto pieces = value_line_pieces(line, MAXIMUM_SERIALIZED_VALUE);
    for (std::size_t index = 0; index < pieces.size(); ++index) {
      if (first_line && index == 0) {
        if (pieces[0].empty()) {
          lines.push_back(head);
        } else {
          lines.push_back(head + " " + std::string(pieces[0]));
        }
        continue;
      }
      std::string written = continuation_level + (index == 0 ? " CONT " : " CONC ") + std::string(pieces[index]);
      lines.emplace_back(trim_end(written));
    }
    first_line = false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

template <typename NodeAt>
std::vector<std::string> serialize_all(std::size_t count, NodeAt node_at, int level) {
  std::vector<std::string> lines;
  // Depth first without recursion: the stack holds what is still to write,
  // the next node on top.
  std::vector<std::pair<const GedcomNode*, int>> pending;
  for (std::size_t index = count; index-- > 0;) pending.emplace_back(node_at(index), level);
  while (!pending.empty()) {
    auto [node, node_level] = pending.back();
    pending.pop_back();
    write_node(*node, node_level, lines);
    for (std::size_t index = node->children.size(); index-- > 0;) {
      pending.emplace_back(&node->children[index], node_level + 1);
    }
  }
  return lines;
}

}  // namespace

std::pair<std::string, std::vector<std::string>> decode_gedcom(std::string content) {
  if (is_valid_utf8(content)) {
    if (std::string_view(content).starts_with(BYTE_ORDER_MARK)) content.erase(0, BYTE_ORDER_MARK.size());
    return {std::move(content), std::vector<std::string>{}};
  }
  return {latin1_to_utf8(content), {std::string(LATIN1_WARNING)}};
}

void for_each_line(std::string_view text, const std::function<void(std::string_view)>& line) {
  split_lines(text, line);
}

std::string gedcom_content_hash(std::string_view text) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 indisponible");
  }
  bool first = true;
  split_lines(text, [&](std::string_view line) {
    if (!first) EVP_DigestUpdate(context.get(), "\n", 1);
    first = false;
    EVP_DigestUpdate(context.get(), line.data(), line.size());
  });
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hash;
  for (unsigned int index = 0; index < length; ++index) {
    hash.push_back(HEX[digest[index] >> 4]);
    hash.push_back(HEX[digest[index] & 0x0F]);
  }
  return hash;
}

namespace {

// The records of one piece of a text, read alone.
std::vector<GedcomNode> parse_piece(std::string_view text) {
  std::vector<GedcomNode> records;
  // The open nodes: stack[n] is the node of level n. A pointer into a
  // children list stays valid: a list only grows while its owner is on top.
  std::vector<GedcomNode*> stack;
  std::size_t number = 0;
  LineParts parts;
  split_lines(text, [&](std::string_view line) {
    ++number;
    if (is_blank(line)) return;
    if (!read_line(line, parts)) unreadable(number);
    if (parts.level > stack.size()) {
      throw DomainError("Ligne GEDCOM " + std::to_string(number) + " : niveau " + parts.level_digits + " inattendu.");
    }
    close_nodes(stack, parts.level);
    if (parts.level >= 1 && (parts.tag == "CONC" || parts.tag == "CONT")) {
      GedcomNode& continued = *stack.back();
      if (parts.tag == "CONT") continued.value.append("\n");
      continued.value.append(parts.value);
      return;
    }
    std::vector<GedcomNode>& siblings = stack.empty() ? records : stack.back()->children;
    siblings.emplace_back(parts.tag, parts.value, parts.xref);
    stack.push_back(&siblings.back());
  });
  close_nodes(stack, 0);
  records.shrink_to_fit();
  return records;
}

// Below this many bytes per thread, another thread costs more than it saves.
constexpr std::size_t BYTES_PER_THREAD = std::size_t{128} << 10;
// Reading is mostly allocation: threads beyond the allocator's arenas wait
// for each other's allocations, and four threads on two arenas read a file
// more slowly than two.
constexpr auto MAXIMUM_THREADS = static_cast<std::size_t>(ALLOCATOR_ARENAS);

// `text` cut into about `count` pieces, each cut just before a line that
// starts with "0 " after a line feed: a record of level 0 begins there, so
// the reading of a piece starts with nothing open, as the reading of the
// whole text does at that line.
std::vector<std::string_view> record_pieces(std::string_view text, std::size_t count) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t index = 1; index < count; ++index) {
    const std::size_t cut = text.find("\n0 ", std::max(start, text.size() * index / count));
    if (cut == std::string_view::npos) break;
    pieces.push_back(text.substr(start, cut + 1 - start));
    start = cut + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

std::vector<GedcomNode> parse_gedcom(std::string_view text) {
  const std::size_t threads = std::clamp<std::size_t>(
      std::min<std::size_t>(text.size() / BYTES_PER_THREAD, std::thread::hardware_concurrency()), 1, MAXIMUM_THREADS);
  const auto pieces = record_pieces(text, threads);
  if (pieces.size() == 1) return parse_piece(text);
  std::vector<std::vector<GedcomNode>> parsed(pieces.size());
  std::vector<std::exception_ptr> errors(pieces.size());
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(pieces.size() - 1);
    auto read = [&](std::size_t index) {
      try {
        parsed[index] = parse_piece(pieces[index]);
      } catch (...) {
        errors[index] = std::current_exception();
      }
    };
    for (std::size_t index = 1; index < pieces.size(); ++index) helpers.emplace_back(read, index);
    read(0);
  }
  // A piece counts its lines from 1: the whole text read again in order
  // names the first faulty line by its number in the file.
  if (std::any_of(errors.begin(), errors.end(), [](const auto& error) { return error != nullptr; })) {
    parsed.clear();
    return parse_piece(text);
  }
  std::size_t total = 0;
  for (const auto& records : parsed) total += records.size();
  std::vector<GedcomNode> records;
  records.reserve(total);
  for (auto& piece : parsed) {
    for (auto& record : piece) records.push_back(std::move(record));
    std::vector<GedcomNode>().swap(piece);
  }
  return records;
}

std::vector<std::string_view> value_line_pieces(std::string_view line, std::size_t maximum) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t position = start;
    std::size_t count = 0;
    std::size_t solid_end = std::string_view::npos;  // end of the last code point that is not white space
    while (position < line.size() && count < maximum) {
      bool white = is_white_space(next_code_point(line, position));
      ++count;
      if (!white) solid_end = position;
    }
    std::size_t end = position;
    if (end < line.size() && solid_end != std::string_view::npos) end = solid_end;
    pieces.push_back(line.substr(start, end - start));
    start = end;
  }
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

std::vector<std::string> serialize_nodes(const std::vector<GedcomNode>& nodes, int level) {
  return serialize_all(
      nodes.size(), [&](std::size_t index) { return &nodes[index]; }, level);
}

std::vector<std::string> serialize_nodes(const std::vector<const GedcomNode*>& nodes, int level) {
  return serialize_all(
      nodes.size(), [&](std::size_t index) { return nodes[index]; }, level);
}

std::string serialize_text(const std::vector<const GedcomNode*>& nodes) {
  std::string text;
  // Every written line holds at least its level, so no line is empty.
  for (const auto& line : serialize_nodes(nodes)) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

}  // namespace arborel::gedcom
