// xml_names.h - which texts may name an element or an attribute.
//
// A name begins with an ASCII letter, "_", ":" or a non-ASCII character and goes on with those,
// digits, "-" and "."; a null or empty text is no name. Names that fail would make the written
// document unreadable, so the storage refuses them.
// Stateless; any thread may call.

#pragma once

namespace stand_in::service_module {

[[nodiscard]] bool IsXmlName(const char* name) noexcept;

}  // namespace stand_in::service_module
