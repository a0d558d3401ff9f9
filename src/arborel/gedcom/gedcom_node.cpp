/*
 * Gives the sixteen-byte texts their storage and the node tree its deep operations. A text moves
 * by copying its raw bytes and emptying the source, so a heap block has one owner at a time, and
 * new content is complete before the old block is freed. Copying, comparing and destroying a tree
 * each walk it with a list of pending nodes instead of recursion, and both assignments of a node
 * rest on its move and its destructor.
 */
#include "arborel/gedcom/gedcom_node.hpp"

#include <bit>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

namespace arborel::gedcom {

NodeText& NodeText::operator=(const NodeText& other) {
  if (this != &other) *this = other.view();
  return *this;
}

NodeText& NodeText::operator=(NodeText&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.clear_inline();
  }
  return *this;
}

NodeText& NodeText::operator=(std::string_view text) {
  // `text` may lie inside this very text: build first, release after.
  NodeText fresh(text);
  *this = std::move(fresh);
  return *this;
}

// Overwrites the bytes without freeing anything, so it may run only where no heap block is held,
// as in the constructors.
void NodeText::assign_new(std::string_view text) {
  if (text.size() <= INLINE_CAPACITY) {
    // An empty view may carry a null pointer, which memcpy may not see.
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    // A text of 3 bytes sets byte 3 to 0 and byte 15 to 12; at 15 bytes both writes put the same 0
    // in byte 15.
    bytes_[text.size()] = 0;
    bytes_[INLINE_CAPACITY] = static_cast<unsigned char>(INLINE_CAPACITY - text.size());
    return;
  }
  if (text.size() > UINT32_MAX) throw std::length_error("texte de nœud trop long");
  // The room is a power of two so that one byte can hold its logarithm: 17 bytes get 32, stored as
  // 5.
  std::size_t capacity = std::bit_ceil(text.size());
  auto* data = static_cast<char*>(std::malloc(capacity));
  if (data == nullptr) throw std::bad_alloc();
  std::memcpy(data, text.data(), text.size());
  std::memcpy(bytes_, &data, sizeof data);
  auto size = static_cast<std::uint32_t>(text.size());
  std::memcpy(bytes_ + 8, &size, sizeof size);
  bytes_[14] = static_cast<unsigned char>(std::countr_zero(capacity));
  bytes_[INLINE_CAPACITY] = HEAP_MARK;
}

void NodeText::release() noexcept {
  if (on_heap()) std::free(heap_data());
  clear_inline();
}

void NodeText::append(std::string_view text) {
  if (text.empty()) return;
  std::size_t old_size = size();
  std::size_t new_size = old_size + text.size();
  if (!on_heap() && new_size <= INLINE_CAPACITY) {
    std::memcpy(bytes_ + old_size, text.data(), text.size());
    if (new_size < INLINE_CAPACITY) bytes_[new_size] = 0;
    bytes_[INLINE_CAPACITY] = static_cast<unsigned char>(INLINE_CAPACITY - new_size);
    return;
  }
  if (new_size > UINT32_MAX) throw std::length_error("texte de nœud trop long");
  if (on_heap() && new_size <= heap_capacity()) {
    std::memmove(heap_data() + old_size, text.data(), text.size());
  } else {
    // Outgrowing a power of two gives at least the next one: 16 bytes plus 1 need 17 and get 32,
    // which keeps reallocations rare.
    std::size_t capacity = std::bit_ceil(new_size);
    auto* data = static_cast<char*>(std::malloc(capacity));
    if (data == nullptr) throw std::bad_alloc();
    std::string_view old = view();
    std::memcpy(data, old.data(), old.size());
    // `text` may lie inside the old block: copy it before that block goes.
    std::memcpy(data + old_size, text.data(), text.size());
    // The old pointer sits in the bytes written next, so its block has to be freed before they are
    // overwritten.
    release();
    std::memcpy(bytes_, &data, sizeof data);
    bytes_[14] = static_cast<unsigned char>(std::countr_zero(capacity));
    bytes_[INLINE_CAPACITY] = HEAP_MARK;
  }
  auto size32 = static_cast<std::uint32_t>(new_size);
  std::memcpy(bytes_ + 8, &size32, sizeof size32);
}

namespace {

// A node with the fields of `other` and no children.
GedcomNode shallow_copy(const GedcomNode& other) {
  GedcomNode node;
  node.tag = other.tag;
  node.value = other.value;
  node.xref = other.xref;
  return node;
}

}  // namespace

// Each step copies one list of children through shallow_copy, since copying them with this
// constructor would recurse. A filled list is not resized again, so the addresses pushed from it
// hold.
GedcomNode::GedcomNode(const GedcomNode& other) : tag(other.tag), value(other.value), xref(other.xref) {
  std::vector<std::pair<const GedcomNode*, GedcomNode*>> pending{{&other, this}};
  while (!pending.empty()) {
    auto [source, target] = pending.back();
    pending.pop_back();
    // Reserved first, so that the addresses pushed below stay valid.
    target->children.reserve(source->children.size());
    for (const auto& child : source->children) target->children.push_back(shallow_copy(child));
    for (std::size_t index = 0; index < source->children.size(); ++index) {
      if (!source->children[index].children.empty()) {
        pending.emplace_back(&source->children[index], &target->children[index]);
      }
    }
  }
}

GedcomNode& GedcomNode::operator=(const GedcomNode& other) {
  if (this != &other) {
    // Copied in full before the old tree goes, since `other` may be a node inside it; a failed
    // allocation also leaves this node as it was.
    GedcomNode copy(other);
    *this = std::move(copy);
  }
  return *this;
}

GedcomNode& GedcomNode::operator=(GedcomNode&& other) noexcept {
  if (this != &other) {
    // The old children go with `old`, whose destructor does not recurse;
    // `other` may be one of them, and its storage moves along unharmed.
    GedcomNode old(std::move(*this));
    tag = std::move(other.tag);
    value = std::move(other.value);
    xref = std::move(other.xref);
    children = std::move(other.children);
  }
  return *this;
}

GedcomNode::~GedcomNode() {
  if (children.empty()) return;
  // Every descendant is moved out to a flat list and destroyed there once it
  // has no children left, so no destructor ever runs a nested one.
  std::vector<GedcomNode> pending = std::move(children);
  while (!pending.empty()) {
    GedcomNode last = std::move(pending.back());
    pending.pop_back();
    for (auto& child : last.children) {
      if (child.children.empty()) continue;
      pending.push_back(std::move(child));
    }
    // What is left here is leaves and moved-out nodes, all without children; once they are
    // cleared, the destructor of `last` returns at once.
    last.children.clear();
  }
}

const GedcomNode* GedcomNode::first(std::string_view wanted) const {
  for (const auto& child : children) {
    if (child.tag == wanted) return &child;
  }
  return nullptr;
}

std::vector<const GedcomNode*> GedcomNode::all(std::string_view wanted) const {
  std::vector<const GedcomNode*> found;
  for (const auto& child : children) {
    if (child.tag == wanted) found.push_back(&child);
  }
  return found;
}

// The view points into the child's own value, and a short value lies inside the node itself, so it
// must not outlive a change or move of the children.
std::optional<std::string_view> GedcomNode::value_of(std::string_view wanted) const {
  if (const auto* child = first(wanted)) return child->value.view();
  return std::nullopt;
}

bool operator==(const GedcomNode& left, const GedcomNode& right) {
  std::vector<std::pair<const GedcomNode*, const GedcomNode*>> pending{{&left, &right}};
  while (!pending.empty()) {
    auto [a, b] = pending.back();
    pending.pop_back();
    if (a->tag != b->tag || a->value != b->value || a->xref != b->xref) return false;
    // The counts are compared before pairing, so one index serves both lists below.
    if (a->children.size() != b->children.size()) return false;
    for (std::size_t index = 0; index < a->children.size(); ++index) {
      pending.emplace_back(&a->children[index], &b->children[index]);
    }
  }
  return true;
}

}  // namespace arborel::gedcom
