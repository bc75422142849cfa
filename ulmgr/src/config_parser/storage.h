// storage.h - how the configuration reader reads the nodes of a configuration document: checked
// node access and the attribute readers.
//
// Node access (child count, child by index, name of the child at an index, the node's own name)
// makes the node's own calls and throws oru::CheckResultFailedException with the storage's code
// on any failure, at the source "config_parser/storage". The attribute readers ask the node for
// the named value in one type (unsigned 32-bit, signed 32-bit, wide or narrow text) with flags 0
// and give the caller's default when the value is absent; any other failure of the node throws
// as the storage access functions do (oru/util/storage.h), and a value handed back in another
// type, such as a number whose text does not convert, throws oru::bad_cast ("bad cast").
// Stateless; a node is used by one thread at a time.

#pragma once

#include <cstdint>

#include "oru/istorage.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"

namespace ulm::detail::config_parser {

[[nodiscard]] uint32_t GetChildCount(oru::IStorage* node);
[[nodiscard]] oru::objptr_t<oru::IStorage> GetChild(oru::IStorage* node, uint32_t index);
[[nodiscard]] oru::types::string_t GetChildName(oru::IStorage* node, uint32_t index);
[[nodiscard]] oru::types::string_t GetNodeName(oru::IStorage* node);

[[nodiscard]] uint32_t ReadIdAttribute(oru::IStorage* node, const char* name,
                                       uint32_t default_value);
[[nodiscard]] oru::types::wstring_t ReadStringAttribute(oru::IStorage* node, const char* name,
                                                        const oru::types::wstring_t& default_value);
[[nodiscard]] oru::types::string_t ReadNarrowAttribute(oru::IStorage* node, const char* name,
                                                       const oru::types::string_t& default_value);
// The attribute "timeout".
[[nodiscard]] int32_t ReadTimeoutAttribute(oru::IStorage* node, int32_t default_value);

}  // namespace ulm::detail::config_parser
