// xml_document.h - one XML document behind a tree of storage nodes, and its write-back.
//
// An XmlDocument holds the parsed tree (pugixml), the stream it came from and is written to, the
// text it was read from (for row and column answers) and whether it has changed since it was
// read or last written. Its nodes (XmlNode) count it: it lives while any of them lives, and the
// release of the last one writes a changed document back and ends it. A read-only document
// refuses changes and is never written.
//
// Reading checks what pugixml lets through: exactly one root element, no text outside it, an XML
// declaration only at the very start, no DOCTYPE (so nothing is ever declared, let alone loaded
// from outside; pugixml itself expands only the predefined entities and character references),
// no attribute twice in one element, and at most kMaxDepth nested elements. Values are kept
// byte for byte (no end-of-line or whitespace normalisation), so what is written reads back
// the same. The document is UTF-8; output is UTF-8 without byte-order mark, without added
// declaration or indentation, and with empty elements written as a start and an end tag, so the
// same tree always gives the same bytes.
//
// Thread safety: the document and its nodes are used by one thread at a time, except that nodes
// may be created and released on any thread: the count is atomic and nodes_lock_ (a spin lock)
// guards the list of live nodes. No call goes out (stream, tracer) while nodes_lock_ is held.

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "oru/iio.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/result_code.h"
#include "oru/spin_lock.h"
#include "platform/thread_annotations.h"
#include "stand_ins/service_module/xml/text_positions.h"

namespace stand_in::service_module {

class XmlNode;

// Why a document could not be read: a message and the byte offset in the text.
struct XmlReadFailure {
  std::string message;
  std::size_t offset = 0;
  TextPosition position;
};

class XmlDocument {
 public:
  // Elements nested deeper than this are refused, when read and when created.
  static constexpr uint32_t kMaxDepth = 256;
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

  // Nodes count the document and list themselves while they live.
  void AddNode(XmlNode* node) noexcept;
  void RemoveNode(XmlNode* node) noexcept;  // the last one writes back and deletes the document
  // Before `element` leaves the tree: every live node at or below it is cut off from the tree.
  void DetachNodesWithin(pugi::xml_node element) noexcept;

  // Depth of an element: 1 for the root element.
  static uint32_t DepthOf(pugi::xml_node element) noexcept;

 private:
  XmlDocument(oru::IIO* stream, bool read_only, oru::ITracer* tracer);

  // The whole stream from its beginning.
  [[nodiscard]] oru::ResultCode ReadStream(std::unique_ptr<char[]>* text, std::size_t* size);
  [[nodiscard]] bool Check(XmlReadFailure* failure) const;

  const oru::objptr_t<oru::IIO> stream_;
  const oru::objptr_t<oru::ITracer> tracer_;
  const bool read_only_;
  bool changed_ = false;
  uint64_t generation_ = 0;
  pugi::xml_document document_;
  TextPositions positions_;

  std::atomic<uint32_t> node_count_{0};
  // Held for a few pointer updates (or the walk of DetachNodesWithin); guards first_node_ and
  // the links of the listed nodes.
  oru::spin_lock_word_t nodes_lock_{0};
  XmlNode* first_node_ ORU_GUARDED_BY(nodes_lock_) = nullptr;
};

}  // namespace stand_in::service_module
