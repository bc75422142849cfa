// extract_method_name.h - the qualified method name cut out of a function-signature text.
//
// The name starts after the nearest blank before the first ':' and ends before the first '('
// after it; a text without ':' is returned whole. Used by the catch-all of interface methods for
// its "handled exception" record. Never fails apart from the allocation of the string form.
// Stateless; any thread may call it.

#pragma once

#include <string_view>

#include "oru/types/basic_string.h"

namespace tarvik::helpers {

// The name as a view into the signature text.
[[nodiscard]] std::string_view ExtractMethodNameView(std::string_view signature) noexcept;

// The name as a new narrow string (process heap).
[[nodiscard]] oru::types::basic_string_t<char> ExtractMethodName(const char* signature);

// The signature from its qualified name on: what comes before the name (return type, calling
// convention, "virtual", "static") is skipped. GCC and Clang qualify the return type
// ("virtual oru::ResultCode ns::Class::Method(int)"), which would make the first ':' fall into
// the return type; a text in which no name is found is returned whole.
[[nodiscard]] const char* SkipReturnType(const char* signature) noexcept;

}  // namespace tarvik::helpers
