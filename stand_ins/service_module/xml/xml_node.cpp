// xml_node.cpp - the storage operations of an element.

#include "stand_ins/service_module/xml/xml_node.h"

#include <cstring>
#include <limits>
#include <string>

#include "helpers/common/handled_exception.h"
#include "oru/result.h"
#include "oru/variant.h"
#include "stand_ins/service_module/xml/value_text.h"
#include "stand_ins/service_module/xml/xml_document.h"
#include "stand_ins/service_module/xml/xml_names.h"

namespace stand_in::service_module {
namespace {

// Moves *node to the first element at or after it among its siblings; false when there is none.
// One call into the library per step: the type of a null handle is node_null.
bool NextElement(pugi::xml_node* node) noexcept {
  for (;;) {
    const pugi::xml_node_type type = node->type();
    if (type == pugi::node_element) return true;
    if (type == pugi::node_null) return false;
    *node = node->next_sibling();
  }
}

bool IsText(pugi::xml_node node) noexcept {
  const pugi::xml_node_type type = node.type();
  return type == pugi::node_pcdata || type == pugi::node_cdata;
}

// The size-query protocol over a NUL-terminated name.
oru::ResultCode CopyName(const char* name, char* buffer, uint32_t* length) noexcept {
  if (!length) return oru::kResultInvalidArgument;
  const std::size_t size = std::strlen(name);
  if (size >= std::numeric_limits<uint32_t>::max()) return oru::kResultInvalidSize;
  const auto needed = static_cast<uint32_t>(size);
  if (!buffer) {
    *length = needed;
    return oru::kResultNoError;
  }
  // For the name "item", a capacity of 3 gives an empty text, 4 the four characters without a NUL,
  // 5 the NUL as well; *length ends as 4 each time. With a capacity of 0 not even a NUL fits, so
  // the buffer stays untouched.
  if (*length < needed) {
    if (*length > 0) buffer[0] = '\0';
    *length = needed;
    return oru::kResultBufferTooSmall;
  }
  std::memcpy(buffer, name, needed);
  if (*length > needed) buffer[needed] = '\0';
  *length = needed;
  return oru::kResultNoError;
}

}  // namespace

XmlNode::XmlNode(XmlDocument* document, pugi::xml_node element)
    : document_(document), element_(element) {
  document_->AddNode(this);
}

XmlNode::~XmlNode() {
  document_->RemoveNode(this);  // may write the document back and end it
}

oru::ResultCode XmlNode::HandOut(pugi::xml_node element, oru::IStorage** out) const {
  auto* node = new XmlNode(document_, element);
  node->AddRef();
  *out = node;
  return oru::kResultNoError;
}

// Resumes from the cursor when the document's generation is unchanged and the index is not behind
// it, else walks from the first child. After child 3 was found, asking for 5 takes two steps,
// asking for 3 none, and asking for 2 starts over.
pugi::xml_node XmlNode::ChildAt(uint32_t index) {
  pugi::xml_node child;
  uint32_t at = 0;
  if (cursor_generation_ == document_->generation() && index >= cursor_index_) {
    child = cursor_;
    at = cursor_index_;
  } else {
    child = element_.first_child();
  }
  // Skips comments and text in front of the first element; a child taken from the cursor is an
  // element already and stays.
  if (!NextElement(&child)) return {};
  for (; at < index; ++at) {
    child = child.next_sibling();
    if (!NextElement(&child)) return {};
  }
  // Reached only on success, so an index past the end leaves the former cursor in place.
  cursor_ = child;
  cursor_index_ = index;
  cursor_generation_ = document_->generation();
  return child;
}

// Scans from the first child without using the cursor and gives the first match in document order,
// so OpenChild and RemoveChild act on the first of several children with one name.
pugi::xml_node XmlNode::ChildNamed(const char* name) const noexcept {
  for (pugi::xml_node child = element_.first_child(); NextElement(&child);
       child = child.next_sibling()) {
    if (std::strcmp(child.name(), name) == 0) return child;
  }
  return {};
}

// Keeps its finding for one generation, also when there is no text: text_ is then null and later
// calls skip the scan. A change that moves or removes text must therefore advance the generation,
// or a removed text node would be handed out again.
pugi::xml_node XmlNode::TextNode() noexcept {
  if (text_generation_ != document_->generation()) {
    text_ = pugi::xml_node();
    for (pugi::xml_node child = element_.first_child();; child = child.next_sibling()) {
      const pugi::xml_node_type type = child.type();
      if (type == pugi::node_null) break;
      if (type == pugi::node_pcdata || type == pugi::node_cdata) {
        text_ = child;
        break;
      }
    }
    text_generation_ = document_->generation();
  }
  return text_;
}

// Extends attributes_ only as far as the index asks. The end is not remembered: an attribute
// appended later is found by the next call, since the walk goes on from the last one stored.
pugi::xml_attribute XmlNode::AttributeAt(uint32_t index) {
  while (attributes_.size() <= index) {
    const pugi::xml_attribute next =
        attributes_.empty() ? element_.first_attribute() : attributes_.back().next_attribute();
    if (!next) return {};
    attributes_.push_back(next);
  }
  return attributes_[index];
}

// The index asked for lies beyond any real list, so the walk stops only at a missing attribute.
// With one of three attributes stored, it adds the other two and then ends.
uint32_t XmlNode::AttributeCount() {
  (void)AttributeAt(UINT32_MAX - 1);  // finds the rest, if any
  return static_cast<uint32_t>(attributes_.size());
}

oru::ResultCode XmlNode::CheckWritable() const noexcept {
  return document_->read_only() ? oru::kResultAccessDenied : oru::kResultNoError;
}

oru::ResultCode XmlNode::CreateChild(const char* name, oru::IStorage** out) noexcept {
  try {
    if (!out) return oru::kResultInvalidArgument;
    if (cut_off_) return oru::kResultInvalidState;
    if (const oru::ResultCode writable = CheckWritable(); oru::Failed(writable)) return writable;
    if (!IsXmlName(name)) return oru::kResultInvalidArgument;
    // The child would lie one level below this element, so an element already at the limit takes
    // none.
    if (XmlDocument::DepthOf(element_) >= XmlDocument::kMaxDepth) {
      return oru::kResultInvalidArgument;
    }
    const pugi::xml_node child = element_.append_child(name);
    if (!child) return oru::kResultOutOfMemory;
    // Passing true reports a structural change; cursors and own texts kept under the former
    // generation then have to be found again.
    document_->MarkChanged(true);
    return HandOut(child, out);
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::RemoveChild(const char* name) noexcept {
  try {
    if (!name) return oru::kResultInvalidArgument;
    if (cut_off_) return oru::kResultInvalidState;
    if (const oru::ResultCode writable = CheckWritable(); oru::Failed(writable)) return writable;
    const pugi::xml_node child = ChildNamed(name);
    if (!child) return oru::kResultNotFound;
    // Nodes still held over the child or its descendants must be cut off while their handles are
    // valid: remove_child destroys the subtree, and afterwards they would point into released
    // memory.
    document_->DetachNodesWithin(child);
    element_.remove_child(child);
    document_->MarkChanged(true);
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::GetChild(uint32_t index, oru::IStorage** out) noexcept {
  try {
    if (!out) return oru::kResultInvalidArgument;
    if (cut_off_) return oru::kResultInvalidState;
    const pugi::xml_node child = ChildAt(index);
    if (!child) return oru::kResultInvalidIndex;
    return HandOut(child, out);
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::OpenChild(const char* name, oru::IStorage** out) noexcept {
  try {
    if (!out || !name) return oru::kResultInvalidArgument;
    if (cut_off_) return oru::kResultInvalidState;
    const pugi::xml_node child = ChildNamed(name);
    if (!child) return oru::kResultNotFound;
    return HandOut(child, out);
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::GetName(char* buffer, uint32_t* length) noexcept {
  if (cut_off_) return oru::kResultInvalidState;
  return CopyName(element_.name(), buffer, length);
}

oru::ResultCode XmlNode::GetChildCount(uint32_t* count) noexcept {
  if (!count) return oru::kResultInvalidArgument;
  if (cut_off_) return oru::kResultInvalidState;
  uint32_t n = 0;
  // Counts afresh on every call and leaves the cursor alone, so a loop that asks for the count
  // each time walks all children each time.
  for (pugi::xml_node child = element_.first_child(); NextElement(&child);
       child = child.next_sibling()) {
    ++n;
  }
  *count = n;
  return oru::kResultNoError;
}

oru::ResultCode XmlNode::GetChildName(uint32_t index, char* buffer, uint32_t* length) noexcept {
  if (cut_off_) return oru::kResultInvalidState;
  // Moves the cursor to this child, so a GetChild with the same index needs no further step.
  const pugi::xml_node child = ChildAt(index);
  if (!child) return oru::kResultInvalidIndex;
  return CopyName(child.name(), buffer, length);
}

oru::ResultCode XmlNode::GetValueCount(uint32_t* count) noexcept {
  try {
    if (!count) return oru::kResultInvalidArgument;
    if (cut_off_) return oru::kResultInvalidState;
    *count = AttributeCount() + (TextNode() ? 1 : 0);
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::GetValueName(uint32_t index, char* buffer, uint32_t* length) noexcept {
  try {
    if (cut_off_) return oru::kResultInvalidState;
    if (const pugi::xml_attribute a = AttributeAt(index)) return CopyName(a.name(), buffer, length);
    // The own text follows the attributes: with two of them, indexes 0 and 1 name attributes, 2
    // answers the empty name if there is a text, and 3 is invalid.
    if (index == AttributeCount() && TextNode()) return CopyName("", buffer, length);
    return oru::kResultInvalidIndex;
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::WriteValue(const char* name, const oru::Variant* value,
                                    uint32_t) noexcept {
  try {
    if (!name || !value) return oru::kResultInvalidArgument;
    if (cut_off_) return oru::kResultInvalidState;
    if (const oru::ResultCode writable = CheckWritable(); oru::Failed(writable)) return writable;
    const bool own_text = *name == '\0';
    if (!own_text && !IsXmlName(name)) return oru::kResultInvalidArgument;
    std::string text;
    // Converted before the element is touched, so a value that cannot be formatted changes
    // nothing.
    if (const oru::ResultCode formatted = FormatValue(*value, &text); oru::Failed(formatted)) {
      return formatted;
    }
    if (own_text) {
      const pugi::xml_node current = TextNode();
      // Writing the text already there, or an empty one where none exists, is no change and does
      // not mark the document.
      if (current ? text == current.value() : text.empty()) return oru::kResultNoError;
      // One text node, in front of the child elements; an empty text is no text.
      for (pugi::xml_node child = element_.first_child(); child;) {
        // Taken first, because removing child invalidates its handle.
        const pugi::xml_node next = child.next_sibling();
        if (IsText(child)) element_.remove_child(child);
        child = next;
      }
      // Counted as a structural change: it moves the own text of the element.
      document_->MarkChanged(true);
      // The parser keeps a blank text only where it is the element's single child, a CDATA
      // section always: so a blank text reads back after the next write-back too.
      const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
      // The change is marked before this step, because the old texts are gone even if memory runs
      // out here. One test covers both failures: set_value on the null node of a failed
      // prepend_child answers false too.
      if (!text.empty() && !element_.prepend_child(blank ? pugi::node_cdata : pugi::node_pcdata)
                                .set_value(text.c_str())) {
        return oru::kResultOutOfMemory;
      }
      return oru::kResultNoError;
    }
    pugi::xml_attribute attribute = element_.attribute(name);
    // An equal text leaves the document unmarked. An absent attribute goes on to be created even
    // for an empty text, unlike an absent own text.
    if (attribute && text == attribute.value()) return oru::kResultNoError;
    // Appending at the end keeps the indexes already stored in attributes_ right.
    if (!attribute) attribute = element_.append_attribute(name);
    if (!attribute || !document_->SetText(attribute, text)) return oru::kResultOutOfMemory;
    // Neither the children nor the own text moved, so what the nodes have kept stays usable.
    document_->MarkChanged(false);
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::ReadValueAt(uint32_t index, oru::Variant* value, uint32_t) noexcept {
  try {
    if (!value) return oru::kResultInvalidArgument;
    if (cut_off_) return oru::kResultInvalidState;
    if (const pugi::xml_attribute a = AttributeAt(index)) return ParseValue(a.value(), value);
    if (index == AttributeCount()) {
      if (const pugi::xml_node text = TextNode()) return ParseValue(text.value(), value);
    }
    return oru::kResultInvalidIndex;
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::ReadValue(const char* name, oru::Variant* value, uint32_t) noexcept {
  try {
    if (!name || !value) return oru::kResultInvalidArgument;
    if (cut_off_) return oru::kResultInvalidState;
    if (*name == '\0') {
      const pugi::xml_node text = TextNode();
      if (!text) return oru::kResultNotFound;
      return ParseValue(text.value(), value);
    }
    const pugi::xml_attribute attribute = element_.attribute(name);
    if (!attribute) return oru::kResultNotFound;
    return ParseValue(attribute.value(), value);
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::Flush() noexcept {
  try {
    return document_->WriteBack();
  }
  ORU_CATCH_ALL(document_->tracer())
}

oru::ResultCode XmlNode::GetPosition(uint32_t* row, uint32_t* column) noexcept {
  try {
    if (!row || !column) return oru::kResultInvalidArgument;
    if (cut_off_) return oru::kResultInvalidState;
    // Filled first, so *row and *column stay as they were when no position is found.
    TextPosition position;
    if (!document_->Locate(element_, &position)) return oru::kResultNotFound;
    *row = position.row;
    *column = position.column;
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL(document_->tracer())
}

}  // namespace stand_in::service_module
