// memory_storage.h - an in-memory oru::IStorage for tests and benchmarks.
//
// A node has a name, ordered children and ordered named values (oru::Variant). ReadValue of a
// stored value hands it back in its stored type (a reference target of the same base type is
// written through), so a typed reader can tell a wrong type; absent children and values answer
// the absence code set with SetAbsentCode (default 0x8000004c). A node can be given a position
// (then it answers oru::IStoragePosition) and a failure code per operation, which that operation
// then answers every time. The name queries follow the size-query protocol and count no
// terminating NUL.
// Thread safety: none; one thread at a time, like the storages it stands in for.

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oru/istorage.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/variant.h"

namespace stand_in::host {

class MemoryStorage final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IStorage, oru::IStoragePosition> {
 public:
  enum class Op {
    kCreateChild,
    kRemoveChild,
    kGetChild,
    kOpenChild,
    kGetName,
    kGetChildCount,
    kGetChildName,
    kGetValueCount,
    kGetValueName,
    kWriteValue,
    kReadValueAt,
    kReadValue,
    kFlush,
    kGetPosition,
    // Only the second call of a name query, the one with a buffer.
    kGetNameFetch,
    kGetChildNameFetch
  };

  // A new root node with one reference.
  static oru::objptr_t<MemoryStorage> Create(std::string name);

  // Test controls.
  void SetPosition(uint32_t row, uint32_t column);
  void SetFailure(Op op, oru::ResultCode code);
  void SetAbsentCode(oru::ResultCode code) { absent_code_ = code; }
  MemoryStorage* Child(const std::string& name);             // null when absent; no reference
  const oru::Variant* Value(const std::string& name) const;  // null when absent
  uint32_t FlushCount() const { return flushes_; }

  oru::ResultCode CreateChild(const char* name, oru::IStorage** out) override;
  oru::ResultCode RemoveChild(const char* name) override;
  oru::ResultCode GetChild(uint32_t index, oru::IStorage** out) override;
  oru::ResultCode OpenChild(const char* name, oru::IStorage** out) override;
  oru::ResultCode GetName(char* buffer, uint32_t* length) override;
  oru::ResultCode GetChildCount(uint32_t* count) override;
  oru::ResultCode GetChildName(uint32_t index, char* buffer, uint32_t* length) override;
  oru::ResultCode GetValueCount(uint32_t* count) override;
  oru::ResultCode GetValueName(uint32_t index, char* buffer, uint32_t* length) override;
  oru::ResultCode WriteValue(const char* name, const oru::Variant* value, uint32_t flags) override;
  oru::ResultCode ReadValueAt(uint32_t index, oru::Variant* value, uint32_t flags) override;
  oru::ResultCode ReadValue(const char* name, oru::Variant* value, uint32_t flags) override;
  oru::ResultCode Flush() override;
  oru::ResultCode GetPosition(uint32_t* row, uint32_t* column) override;

 protected:
  oru::ResultCode QueryInterfaceImpl(oru::iid_t iid, void** out) noexcept override;

 private:
  explicit MemoryStorage(std::string name) : name_(std::move(name)) {}
  bool Fails(Op op, oru::ResultCode* code) const;
  static oru::ResultCode CopyName(const std::string& name, char* buffer, uint32_t* length);

  std::string name_;
  std::vector<oru::objptr_t<MemoryStorage>> children_;
  std::vector<std::pair<std::string, oru::Variant>> values_;
  std::map<Op, oru::ResultCode> failures_;
  oru::ResultCode absent_code_ = oru::Code(0x8000004c);
  bool has_position_ = false;
  uint32_t row_ = 0;
  uint32_t column_ = 0;
  uint32_t flushes_ = 0;
};

}  // namespace stand_in::host
