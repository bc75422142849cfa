// istorage.h - one node of a storage tree: named child nodes and named, typed values.
//
// Names are narrow NUL-terminated texts; indexes run from 0 to the count minus 1. The name
// queries follow a size-query protocol: with a null buffer and length 0 the call reports in
// *length how many characters to reserve; with a buffer of that capacity it fills it and reports
// the count again. ReadValue takes the wanted type in the Variant's code (a reference code
// makes the storage write straight into the caller's object); the name "" is the node's own
// value. An absent child or value answers 0x80010103, 0x80010102 or 0x8000004c. Every call in
// the library passes flags 0. A node is used by one thread at a time unless its storage says
// otherwise. Returned nodes are counted references that the caller owns.

#pragma once

#include <cstdint>

#include "oru/iobject.h"

namespace oru {

class Variant;

struct IStorage : IObject {
  static constexpr iid_t kIid = 0xfcbede64;

  [[nodiscard]] virtual ResultCode CreateChild(const char* name, IStorage** out) = 0;
  [[nodiscard]] virtual ResultCode RemoveChild(const char* name) = 0;
  [[nodiscard]] virtual ResultCode GetChild(uint32_t index, IStorage** out) = 0;
  [[nodiscard]] virtual ResultCode OpenChild(const char* name, IStorage** out) = 0;
  [[nodiscard]] virtual ResultCode GetName(char* buffer, uint32_t* length) = 0;
  [[nodiscard]] virtual ResultCode GetChildCount(uint32_t* count) = 0;
  [[nodiscard]] virtual ResultCode GetChildName(uint32_t index, char* buffer, uint32_t* length) = 0;
  [[nodiscard]] virtual ResultCode GetValueCount(uint32_t* count) = 0;
  [[nodiscard]] virtual ResultCode GetValueName(uint32_t index, char* buffer, uint32_t* length) = 0;
  [[nodiscard]] virtual ResultCode WriteValue(const char* name, const Variant* value,
                                              uint32_t flags) = 0;
  [[nodiscard]] virtual ResultCode ReadValueAt(uint32_t index, Variant* value, uint32_t flags) = 0;
  [[nodiscard]] virtual ResultCode ReadValue(const char* name, Variant* value, uint32_t flags) = 0;
  [[nodiscard]] virtual ResultCode Flush() = 0;

 protected:
  ~IStorage() = default;
};

// Where a node stands in its XML text; a storage that cannot tell does not answer it.
struct IStoragePosition : IObject {
  static constexpr iid_t kIid = 0x840a08ea;

  [[nodiscard]] virtual ResultCode GetPosition(uint32_t* row, uint32_t* column) = 0;

 protected:
  ~IStoragePosition() = default;
};

}  // namespace oru
