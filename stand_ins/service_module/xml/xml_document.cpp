// xml_document.cpp - reading, checking and writing back an XML document.

#include "stand_ins/service_module/xml/xml_document.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "oru/catch_all.h"
#include "oru/result.h"
#include "oru/trace_record.h"
#include "oru/trace_stream.h"
#include "stand_ins/service_module/xml/xml_names.h"
#include "stand_ins/service_module/xml/xml_node.h"

namespace stand_in::service_module {
namespace {

// No end-of-line or attribute whitespace normalisation and no expansion of references (the check
// expands them): values stay byte for byte. Fragment parsing keeps text outside the root
// element, so that the check can refuse it.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration | pugi::parse_doctype |
                                   pugi::parse_ws_pcdata_single | pugi::parse_fragment;
// format_no_declaration only keeps pugixml from adding a declaration of its own; one that was read
// is a node of the tree and is still written.
constexpr unsigned kFormatOptions =
    pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags;

// The smallest buffer grown into when a stream gives more than it announced, and the most that
// one Read asks for.
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

// Collects the output in a string. pugixml may call write several times for one document, so each
// call appends.
class StringWriter final : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string* text) noexcept : text_(text) {}
  void write(const void* data, std::size_t size) override {
    text_->append(static_cast<const char*>(data), size);
  }

 private:
  std::string* text_;
};

// Memory from pugixml's allocation function, so that the parser can take it over.
class ParseBuffer {
 public:
  ParseBuffer() = default;
  explicit ParseBuffer(std::size_t size)
      : data_(static_cast<char*>(pugi::get_memory_allocation_function()(size))) {
    if (!data_) throw std::bad_alloc();
  }
  ParseBuffer(ParseBuffer&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  // Swaps instead of freeing: the old memory moves into the other object and goes away with it.
  // ReadStream relies on this when it replaces a full buffer by a larger one.
  ParseBuffer& operator=(ParseBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~ParseBuffer() {
    if (data_) pugi::get_memory_deallocation_function()(data_);
  }
  static ParseBuffer Adopt(char* data) noexcept {
    ParseBuffer buffer;
    buffer.data_ = data;
    return buffer;
  }
  char* get() const noexcept { return data_; }
  // Gives the memory up without freeing it; the destructor then finds a null pointer and does
  // nothing.
  char* release() noexcept { return std::exchange(data_, nullptr); }

 private:
  char* data_ = nullptr;
};

// The whole stream from its beginning, into *text with a NUL after its *size bytes.
oru::ResultCode ReadStream(oru::IIO* stream, ParseBuffer* text, std::size_t* size) {
  uint64_t expected = 0;
  // The size is only a first guess for the buffer, so a stream that cannot tell it is still read,
  // starting with a capacity of 1.
  if (oru::Failed(stream->GetSize(&expected))) expected = 0;
  if (expected > XmlDocument::kMaxSize) return oru::kResultInvalidSize;
  const oru::ResultCode sought = stream->Seek(oru::kSeekBegin, 0, nullptr);
  if (oru::Failed(sought)) return sought;
  // One byte more than announced, so that the read that finds the end needs no new buffer and
  // the terminator fits.
  std::size_t capacity = static_cast<std::size_t>(expected) + 1;
  ParseBuffer buffer(capacity);
  std::size_t used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity > XmlDocument::kMaxSize) return oru::kResultInvalidSize;
      // Doubling keeps the copying linear in the size of the stream. With an unknown size the
      // capacity goes from 1 to 64 KiB, then to 128 KiB and so on.
      const std::size_t grown = capacity < kReadChunk ? kReadChunk : 2 * capacity;
      ParseBuffer larger(grown);
      std::memcpy(larger.get(), buffer.get(), used);
      buffer = std::move(larger);
      capacity = grown;
    }
    const std::size_t room = capacity - used;
    // Read takes a 32-bit count, so the room is capped at 1 GiB before the cast; a larger document
    // takes several rounds.
    const auto asked = static_cast<uint32_t>(room < kLargestRead ? room : kLargestRead);
    uint32_t read = 0;
    const oru::ResultCode result = stream->Read(buffer.get() + used, asked, &read);
    if (oru::Failed(result)) return result;
    if (read > asked) return oru::kResultUnexpected;  // a stream that overran the buffer
    if (read == 0) break;
    used += read;
    // Tested after each read, because the stream may hold more than GetSize announced.
    if (used > XmlDocument::kMaxSize) return oru::kResultInvalidSize;
  }
  if (used == capacity) {  // room for the terminator
    ParseBuffer larger(capacity + 1);
    std::memcpy(larger.get(), buffer.get(), used);
    buffer = std::move(larger);
  }
  // Parse passes this byte to pugixml as part of the buffer, so that the parser finds its
  // terminator there and not in the last character of the document.
  buffer.get()[used] = '\0';
  *text = std::move(buffer);
  *size = used;
  return oru::kResultNoError;
}

}  // namespace

XmlDocument::XmlDocument(oru::IIO* stream, bool read_only, oru::ITracer* tracer)
    : stream_(stream), tracer_(tracer), read_only_(read_only) {}

oru::ResultCode XmlDocument::Create(oru::IIO* stream, const char* root_name, oru::ITracer* tracer,
                                    std::unique_ptr<XmlDocument>* out) {
  if (!stream || !out) return oru::kResultInvalidArgument;
  if (!IsXmlName(root_name)) return oru::kResultInvalidArgument;
  std::unique_ptr<XmlDocument> document(new XmlDocument(stream, false, tracer));
  // An empty handle from append_child means that no node could be allocated; the name was checked
  // above.
  if (!document->document_.append_child(root_name)) return oru::kResultOutOfMemory;
  document->changed_ = true;
  *out = std::move(document);
  return oru::kResultNoError;
}

oru::ResultCode XmlDocument::Open(oru::IIO* stream, bool read_only, oru::ITracer* tracer,
                                  std::unique_ptr<XmlDocument>* out, XmlReadFailure* failure) {
  if (!stream || !out) return oru::kResultInvalidArgument;
  std::unique_ptr<XmlDocument> document(new XmlDocument(stream, read_only, tracer));
  ParseBuffer text;
  std::size_t size = 0;
  const oru::ResultCode read = ReadStream(stream, &text, &size);
  if (oru::Failed(read)) return read;
  XmlReadFailure found;
  // The buffer changes hands here, and Parse is responsible for it from its first line on, also
  // when it fails. Of its failures only a malformed document fills `found`, which is why the next
  // line tests for that code alone.
  const oru::ResultCode parsed = document->Parse(text.release(), size, &found);
  if (parsed == oru::kResultInvalidArgument && failure) *failure = std::move(found);
  if (oru::Failed(parsed)) return parsed;
  *out = std::move(document);
  return oru::kResultNoError;
}

oru::ResultCode XmlDocument::Parse(char* text, std::size_t size, XmlReadFailure* failure) {
  // Adopted before anything that may throw: if Index runs out of memory, the text is still freed.
  ParseBuffer owned = ParseBuffer::Adopt(text);
  // The lines are taken before the parser writes its terminators over some of their ends.
  positions_.Index(text, size);
  bool ok = CheckText({text, size}, failure);
  bool references = false;
  if (ok) {
    // Searched once over the whole text, so that CheckTree can skip the expansion for a document
    // without an "&".
    references = std::memchr(text, '&', size) != nullptr;
    // From here the document owns the text, whatever the parse gives.
    const pugi::xml_parse_result result = document_.load_buffer_inplace_own(
        owned.release(), size + 1, kParseOptions, pugi::encoding_utf8);
    text_ = std::string_view(text, size);
    if (result.status == pugi::status_out_of_memory) return oru::kResultOutOfMemory;
    if (!result) {
      failure->message = result.description();
      // pugixml may point at the terminator, or past it for a truncated document.
      failure->offset =
          result.offset > 0 ? std::min(static_cast<std::size_t>(result.offset), size) : 0;
      ok = false;
    } else {
      ok = CheckTree(document_, text_, references, failure);
    }
  }
  if (!ok) {
    // Has to happen before returning, while the text is alive: it belongs to `owned` if CheckText
    // refused it, and to document_ after that.
    failure->position = positions_.Locate(failure->offset);
    return oru::kResultInvalidArgument;
  }
  return oru::kResultNoError;
}

// Tells whether a value still lies in the parsed buffer. std::less_equal orders pointers into
// unrelated memory, where a plain <= would be unspecified. The end counts as inside, because an
// empty value may point at the final NUL.
bool XmlDocument::InReadText(const char* value) const noexcept {
  const std::less_equal<const char*> at_most;
  return !text_.empty() && at_most(text_.data(), value) &&
         at_most(value, text_.data() + text_.size());
}

void XmlDocument::MarkChanged(bool structural) noexcept {
  changed_ = true;
  // A changed value leaves the generation alone, so a caller that compares generations learns only
  // about changes to the structure.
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
  // Checked before the stream is truncated, so a document that is too large leaves the stored one
  // as it is. The limit also makes the cast to 32 bits below lossless.
  if (text.size() > kMaxSize) return oru::kResultInvalidSize;
  oru::ResultCode result = stream_->SetSize(0);
  if (oru::Failed(result)) return result;
  result = stream_->Seek(oru::kSeekBegin, 0, nullptr);
  if (oru::Failed(result)) return result;
  uint32_t written = 0;
  result = stream_->Write(text.data(), static_cast<uint32_t>(text.size()), &written);
  if (oru::Failed(result)) return result;
  // A short write counts as a failure and returns before changed_ is cleared, so a later call
  // writes the whole text again.
  if (written != text.size()) return oru::kResultMediaError;
  changed_ = false;
  return oru::kResultNoError;
}

bool XmlDocument::Locate(pugi::xml_node element, TextPosition* position) {
  // offset_debug gives the offset of the element's name, or -1 if the name is not in the parsed
  // buffer. In "<a><b></b></a>" the name "b" is at 4, its "<" at 3, so the answer is row 1, column
  // 4.
  const ptrdiff_t name = element ? element.offset_debug() : -1;
  if (name <= 0) return false;
  *position = positions_.Locate(static_cast<std::size_t>(name) - 1);  // its "<"
  return true;
}

// Counts the element and its ancestors. The walk ends at the document node, which is not an
// element; an empty handle gives 0.
uint32_t XmlDocument::DepthOf(pugi::xml_node element) noexcept {
  uint32_t depth = 0;
  for (; element && element.type() == pugi::node_element; element = element.parent()) ++depth;
  return depth;
}

// Counts the node even for a read-only document, since the count alone decides when the document
// ends. New nodes go to the head of the list, which needs no search under the lock.
void XmlDocument::AddNode(XmlNode* node) noexcept {
  node_count_.fetch_add(1, std::memory_order_relaxed);
  if (read_only_) return;
  const oru::ScopedSpinLock lock(nodes_lock_);
  node->next_node_ = first_node_;
  node->prev_node_ = nullptr;
  if (first_node_) first_node_->prev_node_ = node;
  first_node_ = node;
}

// Unlinks the node before it gives up its count. Once the count has dropped, another thread may
// release the last node and delete the document, so nothing of the document may be touched after
// that except by the caller that took the count from 1 to 0.
void XmlDocument::RemoveNode(XmlNode* node) noexcept {
  if (!read_only_) {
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
  // Serialize allocates and may throw, and an exception must not leave this noexcept function.
  try {
    written = WriteBack();
  } catch (...) {
    written = oru::ManageExceptionSilently();
  }
  if (oru::Failed(written)) {
    // The releasing caller gets no result, so the trace is the only report of a failed write-back.
    // A caller that needs the result has to call WriteBack while it still holds a node.
    const oru::TraceRecord record(tracer_, oru::kTraceError);
    if (record) {
      oru::TraceStream stream(record);
      stream << "XML storage: the changed document could not be written back; ";
      stream.WriteResultCode(written);
      stream.Commit();
    }
  }
  // Requires that no unique_ptr from Create or Open still owns the document, or it would be
  // deleted twice.
  delete this;
}

// Must run while `element` is still in the tree, because it follows the parent links. Nodes that
// are cut off stay in the list until RemoveNode takes them out. The cost is the number of live
// nodes times their depth, all under the spin lock.
void XmlDocument::DetachNodesWithin(pugi::xml_node element) noexcept {
  const oru::ScopedSpinLock lock(nodes_lock_);
  for (XmlNode* node = first_node_; node; node = node->next_node_) {
    if (node->cut_off_) continue;
    for (pugi::xml_node up = node->element_; up; up = up.parent()) {
      // The walk starts at the node's own element, so a node that stands for `element` itself is
      // cut off too.
      if (up == element) {
        node->element_ = pugi::xml_node();
        node->cut_off_ = true;
        break;
      }
    }
  }
}

}  // namespace stand_in::service_module
