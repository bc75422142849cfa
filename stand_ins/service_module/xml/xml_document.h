// xml_document.h - one XML document behind a tree of storage nodes, and its write-back.
//
// An XmlDocument holds the parsed tree (pugixml), the stream it came from and is written to, the
// text it was read from (for row and column answers) and whether it has changed since it was
// read or last written. Its nodes (XmlNode) count it: it lives while any of them lives, and the
// release of the last one writes a changed document back and ends it. A read-only document
// refuses changes and is never written.
//
// Reading checks what pugixml lets through (document_check.h). Values are kept byte for byte (no
// end-of-line or whitespace normalisation), so what is written reads back the same. The document
// is UTF-8; output is UTF-8 without byte-order mark, without added declaration or indentation,
// and with empty elements written as a start and an end tag, so the same tree always gives the
// same bytes.
//
// The text is read into one buffer that pugixml parses in place and then owns; the row and column
// answers count the same buffer, so no value read from it is ever overwritten there (new text
// gets memory of its own, SetText).
//
// Thread safety: the document and its nodes are used by one thread at a time, except that nodes
// may be created and released on any thread: the count is atomic and nodes_lock_ (a spin lock)
// guards the list of live nodes. A read-only document keeps no list (nothing can be removed from
// it, so no node is ever cut off). No call goes out (stream, tracer) while nodes_lock_ is held.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "oru/iio.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/result_code.h"
#include "oru/spin_lock.h"
#include "platform/thread_annotations.h"
#include "stand_ins/service_module/xml/document_check.h"
#include "stand_ins/service_module/xml/text_positions.h"

namespace stand_in::service_module {

class XmlNode;

class XmlDocument {
 public:
  // Elements nested deeper than this are refused, when read and when created.
  static constexpr uint32_t kMaxDepth = stand_in::service_module::kMaxDepth;
  // Documents larger than this (bytes) are refused.
  static constexpr uint64_t kMaxSize = 0x7FFFFFFF;

  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  // Only for a document that no node holds yet; nothing is written.
  ~XmlDocument() = default;

  // A new document with an empty root element; it counts as changed, so that it is written.
  [[nodiscard]] static oru::ResultCode Create(oru::IIO* stream, const char* root_name,
                                              oru::ITracer* tracer,
                                              std::unique_ptr<XmlDocument>* out);
  // The stream's document, read from its beginning. A malformed document answers 0x80000046
  // and fills *failure (when given); a stream failure answers the stream's code.
  [[nodiscard]] static oru::ResultCode Open(oru::IIO* stream, bool read_only, oru::ITracer* tracer,
                                            std::unique_ptr<XmlDocument>* out,
                                            XmlReadFailure* failure);

  pugi::xml_node root() const noexcept { return document_.document_element(); }
  bool read_only() const noexcept { return read_only_; }
  oru::ITracer* tracer() const noexcept { return tracer_.get(); }
  bool changed() const noexcept { return changed_; }
  // Called after every change of the tree; a structural change also moves the generation on.
  void MarkChanged(bool structural) noexcept;
  uint64_t generation() const noexcept { return generation_; }

  // Writes a changed document to the stream: truncated, then one Write of the whole text. A
  // failure keeps the document changed, so that the next flush tries again.
  [[nodiscard]] oru::ResultCode WriteBack();
  // The text that WriteBack writes.
  std::string Serialize() const;

  // Where an element stands in the text it was read from; false for an element made later.
  [[nodiscard]] bool Locate(pugi::xml_node element, TextPosition* position);

  // New text for an attribute or a text node, in memory apart from the text that was read.
  // False when memory runs out.
  template <class Item>
  [[nodiscard]] bool SetText(Item item, std::string_view text) {
    if (InReadText(item.value()) && !item.set_value("")) return false;
    return item.set_value(text.data(), text.size());
  }

  // Nodes count the document and list themselves while they live.
  void AddNode(XmlNode* node) noexcept;
  void RemoveNode(XmlNode* node) noexcept;  // the last one writes back and deletes the document
  // Before `element` leaves the tree: every live node at or below it is cut off from the tree.
  void DetachNodesWithin(pugi::xml_node element) noexcept;

  // Depth of an element: 1 for the root element.
  static uint32_t DepthOf(pugi::xml_node element) noexcept;

 private:
  XmlDocument(oru::IIO* stream, bool read_only, oru::ITracer* tracer);

  // Parses the text, which the document then owns (allocated with pugixml's allocation
  // function, with a NUL after its size bytes); false with *failure filled for a malformed one.
  [[nodiscard]] oru::ResultCode Parse(char* text, std::size_t size, XmlReadFailure* failure);
  bool InReadText(const char* value) const noexcept;

  const oru::objptr_t<oru::IIO> stream_;
  const oru::objptr_t<oru::ITracer> tracer_;
  const bool read_only_;
  bool changed_ = false;
  uint64_t generation_ = 0;
  pugi::xml_document document_;
  std::string_view text_;  // what document_ was parsed from, in its buffer; empty when created
  TextPositions positions_;

  std::atomic<uint32_t> node_count_{0};
  // Held for a few pointer updates (or the walk of DetachNodesWithin); guards first_node_ and
  // the links of the listed nodes.
  oru::spin_lock_word_t nodes_lock_{0};
  XmlNode* first_node_ ORU_GUARDED_BY(nodes_lock_) = nullptr;
};

}  // namespace stand_in::service_module
