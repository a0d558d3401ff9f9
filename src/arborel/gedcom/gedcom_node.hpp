// One GEDCOM line with its sub-lines, the tree that the line reader builds
// and the writer writes back. Read by the import, built by the export.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arborel::gedcom {

// A text of a node: a tag, a value or a cross reference. Sixteen bytes, the
// text held inline up to 15 bytes, else on the heap with room to grow, so
// that a file of a million lines fits in a few times its size. Behaves as a
// std::string_view for reading. One owner; not safe to change while another
// thread reads it.
class NodeText {
 public:
  NodeText() noexcept { clear_inline(); }
  NodeText(std::string_view text) { assign_new(text); }  // NOLINT: a text is a node text
  NodeText(const char* text) : NodeText(std::string_view(text)) {}
  NodeText(const std::string& text) : NodeText(std::string_view(text)) {}
  NodeText(const NodeText& other) { assign_new(other.view()); }
  NodeText(NodeText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.clear_inline();
  }
  NodeText& operator=(const NodeText& other);
  NodeText& operator=(NodeText&& other) noexcept;
  NodeText& operator=(std::string_view text);
  NodeText& operator=(const char* text) { return *this = std::string_view(text); }
  NodeText& operator=(const std::string& text) { return *this = std::string_view(text); }
  ~NodeText() { release(); }

  std::string_view view() const noexcept {
    if (on_heap()) return {heap_data(), heap_size()};
    return {reinterpret_cast<const char*>(bytes_), INLINE_CAPACITY - bytes_[INLINE_CAPACITY]};
  }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: read as a view
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }

  // Appends `text`; the room doubles as needed, so repeated appends (the
  // continuation lines of a long note) cost linear time.
  void append(std::string_view text);

  friend bool operator==(const NodeText& left, const NodeText& right) noexcept { return left.view() == right.view(); }
  friend bool operator==(const NodeText& left, std::string_view right) noexcept { return left.view() == right; }
  friend bool operator==(const NodeText& left, const char* right) noexcept { return left.view() == right; }

 private:
  static constexpr std::size_t INLINE_CAPACITY = 15;
  static constexpr unsigned char HEAP_MARK = 0xFF;
  // Inline: bytes_[0..14] the text, bytes_[15] = 15 - size (0 at 15 bytes,
  // which doubles as the terminating NUL). Heap: bytes_[0..7] the pointer,
  // bytes_[8..11] the size, bytes_[14] log2 of the room, bytes_[15] HEAP_MARK.
  alignas(8) unsigned char bytes_[16];

  bool on_heap() const noexcept { return bytes_[INLINE_CAPACITY] == HEAP_MARK; }
  char* heap_data() const noexcept {
    char* pointer;
    std::memcpy(&pointer, bytes_, sizeof pointer);
    return pointer;
  }
  std::uint32_t heap_size() const noexcept {
    std::uint32_t size;
    std::memcpy(&size, bytes_ + 8, sizeof size);
    return size;
  }
  std::size_t heap_capacity() const noexcept { return std::size_t{1} << bytes_[14]; }
  void clear_inline() noexcept {
    bytes_[0] = 0;
    bytes_[INLINE_CAPACITY] = INLINE_CAPACITY;
  }
  void assign_new(std::string_view text);
  void release() noexcept;
};

// One GEDCOM line and its sub-lines. A node owns its children, in file order;
// no child is shared and no child knows its parent. Building, copying,
// comparing and destroying never recurse, so a tree nested a million levels
// deep costs no call stack. Not safe to change while another thread reads it.
struct GedcomNode {
  NodeText tag;    // upper case when read by parse_gedcom
  NodeText value;  // the line's text, continuation lines merged ("\n" for CONT)
  NodeText xref;   // "@I1@" as written; empty when the line has none
  std::vector<GedcomNode> children;

  GedcomNode() = default;
  explicit GedcomNode(std::string_view tag, std::string_view value = {}, std::string_view xref = {})
      : tag(tag), value(value), xref(xref) {}
  GedcomNode(const GedcomNode& other);
  GedcomNode(GedcomNode&& other) noexcept = default;
  GedcomNode& operator=(const GedcomNode& other);
  GedcomNode& operator=(GedcomNode&& other) noexcept;
  ~GedcomNode();

  // The first child whose tag is exactly `tag`, or null.
  const GedcomNode* first(std::string_view tag) const;
  // Every child whose tag is exactly `tag`, in order (the children themselves).
  std::vector<const GedcomNode*> all(std::string_view tag) const;
  // The value of first(tag), empty values included; absent without such a child.
  std::optional<std::string_view> value_of(std::string_view tag) const;
  // The cross reference, or absent when the line has none.
  std::optional<std::string_view> cross_reference() const {
    if (xref.empty()) return std::nullopt;
    return xref.view();
  }

  // Equal when tag, value, xref and the children, in order, are equal.
  friend bool operator==(const GedcomNode& left, const GedcomNode& right);
};

}  // namespace arborel::gedcom
