// document_check.h - what a document's text and parsed tree must hold beyond pugixml's own rules.
//
// Before parsing, the text: UTF-8 (a UTF-16 document is refused as such) without a NUL byte,
// which would end the parse early and lose the rest at the next write-back. After parsing, the
// tree: exactly one root element, no text outside it, an XML declaration only at the very start,
// no DOCTYPE (so nothing is ever declared, let alone loaded from outside), no attribute twice in
// one element, at most kMaxDepth nested elements, and no reference to a character that XML does
// not allow. The tree check is one walk; it also expands the references of attribute values and
// element text (the parser leaves them as written, see character_references.h).
//
// Cost: linear in the document. The duplicate-attribute test compares an element's names in a
// local table, pair by pair for a few attributes and sorted for many, so a single element of
// many attributes costs n log n and never n squared.
//
// Stateless; any thread may call (one document per call).

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "stand_ins/service_module/xml/text_positions.h"

namespace stand_in::service_module {

// Elements nested deeper than this are refused, when read and when created.
inline constexpr uint32_t kMaxDepth = 256;

// Why a document could not be read: a message and the byte offset in the text.
struct XmlReadFailure {
  std::string message;
  std::size_t offset = 0;
  TextPosition position;
};

// The raw text, before it is parsed.
[[nodiscard]] bool CheckText(std::string_view text, XmlReadFailure* failure);
// The tree that was parsed in place from `text`. `references`: whether the text holds an "&" at
// all (without one there is nothing to expand). Expanded values get memory of their own, so
// that the text keeps its bytes for the row and column answers.
[[nodiscard]] bool CheckTree(const pugi::xml_document& document, std::string_view text,
                             bool references, XmlReadFailure* failure);

}  // namespace stand_in::service_module
