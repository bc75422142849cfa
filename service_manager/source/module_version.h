// module_version.h - the version text that the module manager writes after a loaded module's
// path: " (version 1.2.3.4)", or nothing when the file has no readable version.
//
// Stateless: any thread.

#pragma once

#include <cstdint>

#include "oru/types/basic_string.h"

namespace tarvik::service_manager::module_manager {

// " (version " major "." minor "." build "." revision ")" from the two words of a file version
// (major and minor in the high and low halves of the most significant word, build and revision
// in those of the least significant one), each an unsigned 16-bit decimal number. Throws only
// for want of memory.
[[nodiscard]] oru::types::string_t FormatFileVersion(uint32_t most_significant,
                                                     uint32_t least_significant);

// The version text of the module file from its version resource; empty when the file has none
// or it cannot be read, and for any failure while the text is built.
[[nodiscard]] oru::types::string_t FormatModuleVersion(const oru::types::wstring_t& path) noexcept;

}  // namespace tarvik::service_manager::module_manager
