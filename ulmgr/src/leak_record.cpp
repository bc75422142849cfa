// leak_record.cpp - leak records and the copy that stays in memory.

#include "ulmgr/src/leak_record.h"

#include <algorithm>
#include <cstring>

#include "oru/text_conversion.h"
#include "platform/virtual_memory.h"

namespace ulm::detail {

namespace {

void CopyText(char (&target)[LeakRecord::kTextSize], const oru::types::wstring_t& text) noexcept {
  if (text.empty()) return;
  try {
    const oru::types::string_t narrow = oru::ToNarrowString(text);
    std::memcpy(target, narrow.data(), std::min<std::size_t>(narrow.size(), sizeof target - 1));
  } catch (...) {
    // No room or no conversion: the field stays zero, the trace records still name the service.
  }
}

}  // namespace

LeakRecord::LeakRecord(uint32_t record_kind, const oru::types::wstring_t& module_file,
                       const oru::types::wstring_t& name, const void* address,
                       uint32_t references) noexcept
    : kind(record_kind), instance(address), references_left(references) {
  CopyText(module, module_file);
  CopyText(service_name, name);
}

// Out of line, so that no caller sees the end of the record's lifetime before the label flips.
LeakRecord::~LeakRecord() = default;

std::span<const LeakRecord> KeepLeakRecords(std::span<const LeakRecord> records) noexcept {
  if (records.empty()) return {};
  void* pages = platform::VirtualAlloc(records.size_bytes());
  if (!pages) return {};
  // Bytes, not copies: a copy would write its label afresh, and the pages never see a
  // destructor.
  std::memcpy(pages, static_cast<const void*>(records.data()), records.size_bytes());
  return {static_cast<const LeakRecord*>(pages), records.size()};
}

}  // namespace ulm::detail
