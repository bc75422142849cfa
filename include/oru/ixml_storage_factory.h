// ixml_storage_factory.h - the host's XML storage factory: storage trees over XML documents.
//
// The factory puts an oru::IStorage tree over an XML document held by a stream (oru::IIO). The
// root node is the document's root element; its children are its child elements in document
// order, its values its attributes in stored order, and its own text is the value named "".
// Every node also answers oru::IStoragePosition (row and column of the element in the text).
//
//   CreateDocument  a new document with one empty root element of the given name; the stream's
//                   old content is replaced when the document is written.
//   OpenDocument    the document that the stream holds, read from its beginning.
//   ParseDocument   the same; a malformed document also fills the parse-error record.
//
// A document is UTF-8 (a UTF-16 one is refused as such) without DOCTYPE, NUL bytes, duplicate
// attributes, elements nested deeper than 256 or references to characters that XML does not
// allow (&#0;, surrogates, beyond U+10FFFF); any of them answers 0x80000046 with its row and
// column. Opening, reading every value and every position cost at most a logarithmic step each,
// also for an element of many attributes or a document of one long line.
//
// Modes: kXmlDocumentReadWrite, or kXmlDocumentReadOnly, whose storages refuse every change
// with 0x80000045 and never write. A storage writes its document back only when it has changed:
// whole, in one Write after truncating the stream, on Flush and at the latest when the last
// node of the document is released. Each storage holds a reference to its stream while it lives.
//
// Thread safety: the factory may be called from any thread. A document and all of its nodes are
// used by one thread at a time.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/types/basic_string.h"

namespace oru {

struct IIO;
struct IStorage;

inline constexpr uint32_t kXmlDocumentReadWrite = 0;
inline constexpr uint32_t kXmlDocumentReadOnly = 1;

// Where and why a document could not be read. Rows and columns count from 1; the column counts
// characters; offset is the byte offset in the stream.
struct XmlParseError {
  types::wstring_t message;
  uint32_t line = 0;
  uint32_t character = 0;
  uint32_t offset = 0;
};

struct IXmlStorageFactory : IObject {
  static constexpr iid_t kIid = 0x47eaa67d;

  [[nodiscard]] virtual ResultCode CreateDocument(IIO* stream, const char* root_name,
                                                  IStorage** out) = 0;
  [[nodiscard]] virtual ResultCode OpenDocument(IIO* stream, uint32_t mode, IStorage** out) = 0;
  [[nodiscard]] virtual ResultCode ParseDocument(IIO* stream, uint32_t mode, IStorage** out,
                                                 XmlParseError* error) = 0;

 protected:
  ~IXmlStorageFactory() = default;
};

}  // namespace oru
