// module_leak_records.cpp - the module-wide list of module leak records.

#include "service_manager/source/module_leak_records.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "oru/std_errors.h"
#include "oru/types/vector.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORU_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORU_LEAK_CHECKER 1
#endif
#endif
#if defined(ORU_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

namespace tarvik::service_manager::module_manager {

namespace {

using RecordList = oru::types::vector_t<ModuleLeakRecord>;

std::atomic<RecordList*> g_records{nullptr};

// The lists are kept for a debugger on purpose; the leak checker must not count them as lost.
void KeepForever([[maybe_unused]] const void* block) noexcept {
#if defined(ORU_LEAK_CHECKER)
  if (block) __lsan_ignore_object(block);
#endif
}

}  // namespace

ModuleLeakRecord::ModuleLeakRecord(const oru::types::string_t& name,
                                   platform::ModuleHandle handle) noexcept
    : module_handle(handle) {
  std::memcpy(file_name, name.data(), std::min<std::size_t>(name.size(), kFileNameSize - 1));
}

// Out of line, so that no caller sees the end of the record's lifetime before it reads the
// labels that a dump would show.
ModuleLeakRecord::~ModuleLeakRecord() = default;

void ResetModuleLeakRecords() noexcept {
  g_records.store(nullptr, std::memory_order_release);
}

void PublishModuleLeakRecords(std::span<const ModuleLeakRecord> records) {
  auto* list = new (std::nothrow) RecordList();
  if (!list) oru::ThrowBadAlloc();
  try {
    list->reserve(records.size());
  } catch (...) {
    delete list;
    throw;
  }
  for (const auto& record : records) list->push_back(record);  // within the reserved room
  KeepForever(list);
  KeepForever(list->data());
  g_records.store(list, std::memory_order_release);
}

std::span<const ModuleLeakRecord> CurrentModuleLeakRecords() noexcept {
  const RecordList* list = g_records.load(std::memory_order_acquire);
  if (!list) return {};
  return {list->data(), list->size()};
}

}  // namespace tarvik::service_manager::module_manager
