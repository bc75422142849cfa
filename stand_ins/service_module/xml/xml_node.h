// xml_node.h - one element of an XML document as an oru::IStorage node.
//
// Children are the element's child elements in document order; values are its attributes in
// stored order, followed by its own text (the value named "") when it has any. Every value is
// stored as text (value_text.h); ReadValueAt and a wanted code of 0 give narrow text. An own
// text of blanks only is written as a CDATA section, which the parser keeps beside child
// elements (a blank text node it would drop). A node also answers oru::IStoragePosition: the
// row and column of its start tag in the text that the document was read from (0x8000004c for
// an element made after reading).
//
// Answers: an absent child or value 0x8000004c; an index past the end 0x8000005e; a name that
// is no XML name, or a child below XmlDocument::kMaxDepth, 0x80000046; any change of a read-only
// document 0x80000045; a node whose element was removed from the document (by RemoveChild of an
// ancestor) answers 0x8000006a to everything. Name queries report the length without the
// terminating NUL; a buffer of that capacity gets the name (and a NUL when there is room); a
// smaller one gets an empty text and 0x80000044. Flags are not used.
//
// Cost: sequential indexes of children and any index of values cost one step each (the node keeps
// what it has found); the own text is found once per structural change.
//
// Ownership: a node counts its document (see xml_document.h). Thread safety: one thread at a
// time per document; AddRef and Release on any thread.

#pragma once

#include <cstdint>
#include <vector>

#include <pugixml.hpp>

#include "oru/istorage.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"

namespace stand_in::service_module {

class XmlDocument;

class XmlNode final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IStorage, oru::IStoragePosition> {
 public:
  // The node counts the document from here on.
  XmlNode(XmlDocument* document, pugi::xml_node element);
  ~XmlNode() override;

  oru::ResultCode CreateChild(const char* name, oru::IStorage** out) noexcept override;
  oru::ResultCode RemoveChild(const char* name) noexcept override;
  oru::ResultCode GetChild(uint32_t index, oru::IStorage** out) noexcept override;
  oru::ResultCode OpenChild(const char* name, oru::IStorage** out) noexcept override;
  oru::ResultCode GetName(char* buffer, uint32_t* length) noexcept override;
  oru::ResultCode GetChildCount(uint32_t* count) noexcept override;
  oru::ResultCode GetChildName(uint32_t index, char* buffer, uint32_t* length) noexcept override;
  oru::ResultCode GetValueCount(uint32_t* count) noexcept override;
  oru::ResultCode GetValueName(uint32_t index, char* buffer, uint32_t* length) noexcept override;
  oru::ResultCode WriteValue(const char* name, const oru::Variant* value,
                             uint32_t flags) noexcept override;
  oru::ResultCode ReadValueAt(uint32_t index, oru::Variant* value,
                              uint32_t flags) noexcept override;
  oru::ResultCode ReadValue(const char* name, oru::Variant* value,
                            uint32_t flags) noexcept override;
  oru::ResultCode Flush() noexcept override;

  oru::ResultCode GetPosition(uint32_t* row, uint32_t* column) noexcept override;

  // A new node over an element of the same document, with one reference, into *out.
  [[nodiscard]] oru::ResultCode HandOut(pugi::xml_node element, oru::IStorage** out) const;

 private:
  friend class XmlDocument;  // lists the node and cuts it off when its element is removed

  // The element child at an index, or null; sequential indexes cost one step each.
  pugi::xml_node ChildAt(uint32_t index);
  pugi::xml_node ChildNamed(const char* name) const noexcept;
  // The first element of the node's own text, or null.
  pugi::xml_node TextNode() noexcept;
  // The attribute at an index, or null. May throw std::bad_alloc.
  pugi::xml_attribute AttributeAt(uint32_t index);
  uint32_t AttributeCount();
  // A change is refused on a read-only document: 0x80000045, else 0.
  oru::ResultCode CheckWritable() const noexcept;

  XmlDocument* const document_;
  pugi::xml_node element_;  // null once the element has left the document
  // The same, without a call into the library for every operation's check.
  bool cut_off_ = false;

  // The last child found by index, valid while the document's generation stays the same.
  uint64_t cursor_generation_ = UINT64_MAX;  // none yet
  uint32_t cursor_index_ = 0;
  pugi::xml_node cursor_;
  // The own text as found in that generation.
  uint64_t text_generation_ = UINT64_MAX;
  pugi::xml_node text_;
  // The attributes found so far, by index. Attributes are only ever added at the end, so what
  // was found stays valid while the element is in the document.
  std::vector<pugi::xml_attribute> attributes_;

  // The list of the document's live nodes (XmlDocument::nodes_lock_).
  XmlNode* prev_node_ = nullptr;
  XmlNode* next_node_ = nullptr;
};

}  // namespace stand_in::service_module
