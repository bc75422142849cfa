// module_leak_records.h - post-mortem records of the modules that were still held when a module
// manager was destroyed.
//
// One ModuleLeakRecord per module, in a heap-allocated list reached through one module-wide
// pointer, for a debugger to find in a process dump; the program itself never reads it. A new
// manager clears the pointer (an earlier list stays allocated); a manager destroyed with modules
// left sets it to a new list. The lists are never freed: they are kept on purpose, and marked so
// that a leak checker does not report them.
// Thread safety: the pointer is atomic; a list is filled completely before it is published and
// never changed afterwards.

#pragma once

#include <cstdint>
#include <span>

#include "helpers/common/memory_label.h"
#include "oru/types/basic_string.h"
#include "platform/module_loader.h"

namespace tarvik::service_manager::module_manager {

struct ModuleLeakRecord {
  static constexpr uint32_t kLabel = 0x4c45414b;     // 'LEAK'
  static constexpr uint32_t kModLabel = 0x4d4f445f;  // 'MOD_'
  static constexpr uint32_t kTag = 0x006d6f64;       // 'mod'
  static constexpr uint32_t kFileNameSize = 64;

  // The record of one module: its file name (narrow, cut to 63 characters) and its handle.
  ModuleLeakRecord(const oru::types::string_t& file_name, platform::ModuleHandle handle) noexcept;
  ModuleLeakRecord(const ModuleLeakRecord&) = default;
  ModuleLeakRecord& operator=(const ModuleLeakRecord&) = default;
  ~ModuleLeakRecord();

  // A record that is destroyed carries its labels XOR 0xFEFEFEFE.
  tarvik::helpers::MemoryLabel2<kLabel, kModLabel> label;
  uint32_t tag = kTag;
  char file_name[kFileNameSize] = {};
  platform::ModuleHandle module_handle = nullptr;
};

// Clears the module-wide pointer; the list it pointed to stays allocated.
void ResetModuleLeakRecords() noexcept;
// Publishes a new list with these records. Throws only for want of memory (nothing is then
// published).
void PublishModuleLeakRecords(std::span<const ModuleLeakRecord> records);
// The records of the list that the module-wide pointer names; empty when it is null.
[[nodiscard]] std::span<const ModuleLeakRecord> CurrentModuleLeakRecords() noexcept;

}  // namespace tarvik::service_manager::module_manager
