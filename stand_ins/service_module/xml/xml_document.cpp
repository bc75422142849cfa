// xml_document.cpp - reading, checking and writing back an XML document.

#include "stand_ins/service_module/xml/xml_document.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "oru/catch_all.h"
#include "oru/result.h"
#include "oru/trace_record.h"
#include "oru/trace_stream.h"
#include "stand_ins/service_module/xml/xml_names.h"
#include "stand_ins/service_module/xml/xml_node.h"

namespace stand_in::service_module {
namespace {

// No end-of-line or attribute whitespace normalisation: values stay byte for byte. Fragment
// parsing keeps text outside the root element, so that the check below can refuse it.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_comments |
                                   pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype |
                                   pugi::parse_ws_pcdata_single | pugi::parse_fragment;
constexpr unsigned kFormatOptions =
    pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags;

// The smallest buffer grown into when a stream gives more than it announced, and the most that
// one Read asks for.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

class StringWriter final : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string* text) noexcept : text_(text) {}
  void write(const void* data, std::size_t size) override {
    text_->append(static_cast<const char*>(data), size);
  }

 private:
  std::string* text_;
};

// The offset of the markup that begins a node: the '<' in front of its name or value.
std::size_t MarkupOffset(std::string_view text, pugi::xml_node node) noexcept {
  const ptrdiff_t offset = node.offset_debug();
  if (offset < 0) return 0;
  std::size_t i = static_cast<std::size_t>(offset);
  if (node.type() == pugi::node_pcdata) return i;
  while (i > 0 && text[i] != '<') --i;
  return i;
}

}  // namespace

XmlDocument::XmlDocument(oru::IIO* stream, bool read_only, oru::ITracer* tracer)
    : stream_(stream), tracer_(tracer), read_only_(read_only) {}

oru::ResultCode XmlDocument::Create(oru::IIO* stream, const char* root_name, oru::ITracer* tracer,
                                    std::unique_ptr<XmlDocument>* out) {
  if (!stream || !out) return oru::kResultInvalidArgument;
  if (!IsXmlName(root_name)) return oru::kResultInvalidArgument;
  std::unique_ptr<XmlDocument> document(new XmlDocument(stream, false, tracer));
  if (!document->document_.append_child(root_name)) return oru::kResultOutOfMemory;
  document->changed_ = true;
  *out = std::move(document);
  return oru::kResultNoError;
}

oru::ResultCode XmlDocument::Open(oru::IIO* stream, bool read_only, oru::ITracer* tracer,
                                  std::unique_ptr<XmlDocument>* out, XmlReadFailure* failure) {
  if (!stream || !out) return oru::kResultInvalidArgument;
  std::unique_ptr<XmlDocument> document(new XmlDocument(stream, read_only, tracer));
  std::unique_ptr<char[]> text;
  std::size_t size = 0;
  const oru::ResultCode read = document->ReadStream(&text, &size);
  if (oru::Failed(read)) return read;
  document->positions_ = TextPositions(std::move(text), size);
  const std::string_view kept = document->positions_.text();
  const pugi::xml_parse_result parsed =
      document->document_.load_buffer(kept.data(), kept.size(), kParseOptions, pugi::encoding_utf8);
  if (parsed.status == pugi::status_out_of_memory) return oru::kResultOutOfMemory;
  XmlReadFailure found;
  bool ok = true;
  if (!parsed) {
    found.message = parsed.description();
    // pugixml may point one past the end of a truncated document.
    found.offset = parsed.offset > 0 ? std::min(static_cast<std::size_t>(parsed.offset), size) : 0;
    ok = false;
  } else {
    ok = document->Check(&found);
  }
  if (!ok) {
    found.position = document->positions_.Locate(found.offset);
    if (failure) *failure = std::move(found);
    return oru::kResultInvalidArgument;
  }
  *out = std::move(document);
  return oru::kResultNoError;
}

oru::ResultCode XmlDocument::ReadStream(std::unique_ptr<char[]>* text, std::size_t* size) {
  uint64_t expected = 0;
  if (oru::Failed(stream_->GetSize(&expected))) expected = 0;
  if (expected > kMaxSize) return oru::kResultInvalidSize;
  const oru::ResultCode sought = stream_->Seek(oru::kSeekBegin, 0, nullptr);
  if (oru::Failed(sought)) return sought;
  // One byte more than announced, so that the read that finds the end needs no new buffer.
  std::size_t capacity = static_cast<std::size_t>(expected) + 1;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::size_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity > kMaxSize) return oru::kResultInvalidSize;
      const std::size_t grown = capacity < kReadChunk ? kReadChunk : 2 * capacity;
      std::unique_ptr<char[]> larger(new char[grown]);
      std::memcpy(larger.get(), buffer.get(), used);
      buffer = std::move(larger);
      capacity = grown;
    }
    const std::size_t room = capacity - used;
    const auto asked = static_cast<uint32_t>(room < kLargestRead ? room : kLargestRead);
    uint32_t read = 0;
    const oru::ResultCode result = stream_->Read(buffer.get() + used, asked, &read);
    if (oru::Failed(result)) return result;
    if (read > asked) return oru::kResultUnexpected;  // a stream that overran the buffer
    if (read == 0) break;
    used += read;
    if (used > kMaxSize) return oru::kResultInvalidSize;
  }
  *text = std::move(buffer);
  *size = used;
  return oru::kResultNoError;
}

bool XmlDocument::Check(XmlReadFailure* failure) const {
  const std::string_view text = positions_.text();
  const auto fail = [&](pugi::xml_node node, const char* message) {
    failure->message = message;
    failure->offset = node ? MarkupOffset(text, node) : text.size();
    return false;
  };
  bool first = true;
  pugi::xml_node root;
  for (pugi::xml_node node = document_.first_child(); node; node = node.next_sibling()) {
    switch (node.type()) {
      case pugi::node_element:
        if (root) return fail(node, "More than one root element");
        root = node;
        break;
      case pugi::node_declaration:
        if (!first) return fail(node, "XML declaration not at the start of the document");
        break;
      case pugi::node_doctype:
        return fail(node, "DOCTYPE declarations are not allowed");
      case pugi::node_pcdata:
      case pugi::node_cdata:
        return fail(node, "Text outside the root element");
      default:  // comments and processing instructions
        break;
    }
    first = false;
  }
  if (!root) return fail(pugi::xml_node(), "No document element found");

  // Every element below the root, in document order, with its depth; no recursion.
  uint32_t depth = 1;
  pugi::xml_node node = root;
  for (;;) {
    if (node.type() == pugi::node_element) {
      if (depth > kMaxDepth) return fail(node, "Elements nested too deeply");
      for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
          const char* other = b.name();
          if (other[0] == name[0] && std::strcmp(other, name) == 0) {
            return fail(node, "Duplicate attribute");
          }
        }
      }
    } else if (node.type() == pugi::node_declaration) {
      return fail(node, "XML declaration not at the start of the document");
    } else if (node.type() == pugi::node_doctype) {
      return fail(node, "DOCTYPE declarations are not allowed");
    }
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      ++depth;
      continue;
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == root) return true;
    node = node.next_sibling();
  }
}

void XmlDocument::MarkChanged(bool structural) noexcept {
  changed_ = true;
  if (structural) ++generation_;
}

std::string XmlDocument::Serialize() const {
  std::string text;
  StringWriter writer(&text);
  document_.save(writer, "", kFormatOptions, pugi::encoding_utf8);
  return text;
}

oru::ResultCode XmlDocument::WriteBack() {
  if (!changed_ || read_only_) return oru::kResultNoError;
  const std::string text = Serialize();
  if (text.size() > kMaxSize) return oru::kResultInvalidSize;
  oru::ResultCode result = stream_->SetSize(0);
  if (oru::Failed(result)) return result;
  result = stream_->Seek(oru::kSeekBegin, 0, nullptr);
  if (oru::Failed(result)) return result;
  uint32_t written = 0;
  result = stream_->Write(text.data(), static_cast<uint32_t>(text.size()), &written);
  if (oru::Failed(result)) return result;
  if (written != text.size()) return oru::kResultMediaError;
  changed_ = false;
  return oru::kResultNoError;
}

bool XmlDocument::Locate(pugi::xml_node element, TextPosition* position) {
  if (!element || element.offset_debug() < 0) return false;
  *position = positions_.Locate(MarkupOffset(positions_.text(), element));
  return true;
}

uint32_t XmlDocument::DepthOf(pugi::xml_node element) noexcept {
  uint32_t depth = 0;
  for (; element && element.type() == pugi::node_element; element = element.parent()) ++depth;
  return depth;
}

void XmlDocument::AddNode(XmlNode* node) noexcept {
  node_count_.fetch_add(1, std::memory_order_relaxed);
  const oru::ScopedSpinLock lock(nodes_lock_);
  node->next_node_ = first_node_;
  node->prev_node_ = nullptr;
  if (first_node_) first_node_->prev_node_ = node;
  first_node_ = node;
}

void XmlDocument::RemoveNode(XmlNode* node) noexcept {
  {
    const oru::ScopedSpinLock lock(nodes_lock_);
    if (node->prev_node_) {
      node->prev_node_->next_node_ = node->next_node_;
    } else {
      first_node_ = node->next_node_;
    }
    if (node->next_node_) node->next_node_->prev_node_ = node->prev_node_;
  }
  if (node_count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The last node: nobody else can reach the document any more.
  oru::ResultCode written = oru::kResultNoError;
  try {
    written = WriteBack();
  } catch (...) {
    written = oru::ManageExceptionSilently();
  }
  if (oru::Failed(written)) {
    const oru::TraceRecord record(tracer_, oru::kTraceError);
    if (record) {
      oru::TraceStream stream(record);
      stream << "XML storage: the changed document could not be written back; ";
      stream.WriteResultCode(written);
      stream.Commit();
    }
  }
  delete this;
}

void XmlDocument::DetachNodesWithin(pugi::xml_node element) noexcept {
  const oru::ScopedSpinLock lock(nodes_lock_);
  for (XmlNode* node = first_node_; node; node = node->next_node_) {
    for (pugi::xml_node up = node->element_; up; up = up.parent()) {
      if (up == element) {
        node->element_ = pugi::xml_node();
        break;
      }
    }
  }
}

}  // namespace stand_in::service_module
