// character_references.h - the references in the raw text of an attribute value or of element
// text: the five predefined entities and decimal or hexadecimal character references.
//
// The document is parsed without pugixml's own expansion, so that a reference that names no
// character XML allows is refused with its offset instead of cutting the value short (&#0;) or
// storing bytes that are no UTF-8 (&#xD800;, &#x110000;). What is no reference at all (a lone
// "&", an unknown entity such as &x;, "&#65" without ";", "&#X41;") stays text as it stands, as
// before: no entity is ever declared or resolved.
// Stateless; any thread may call.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace stand_in::service_module {

enum class ReferenceOutcome {
  kNone,     // no reference: the raw text is the value
  kDecoded,  // *decoded holds the value
  kRefused,  // a reference to a character that XML does not allow; *offset is its "&"
};

[[nodiscard]] ReferenceOutcome DecodeReferences(std::string_view raw, std::string* decoded,
                                                std::size_t* offset);

}  // namespace stand_in::service_module
