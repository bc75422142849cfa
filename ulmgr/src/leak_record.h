// leak_record.h - LeakRecord, the post-mortem record of a service still held when the service
// database was finalized, and the copy of a leak report that stays in memory for a debugger.
//
// A report makes one record per leaked instance ('svc') and per leaked entry ('svce') and
// copies them, in order, into pages of their own that nothing points to and nothing frees, so
// that a dump of the process shows them. The working records are ordinary values: destroying
// one flips its label, as every labelled object of the core does; the copy keeps its labels.
// The instance address has the pointer's natural width; every other field has a fixed width.
// Thread safety: records are values owned by one pass; the copy is never changed once written.

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "helpers/common/memory_label.h"
#include "oru/types/basic_string.h"

namespace ulm::detail {

struct LeakRecord {
  static constexpr uint32_t kLabel = 0x4c45414b;     // 'LEAK'
  static constexpr uint32_t kInstance = 0x00737663;  // 'svc'
  static constexpr uint32_t kEntry = 0x73766365;     // 'svce'
  static constexpr std::size_t kTextSize = 64;

  // A record of the kind; the texts are converted to the multibyte code page and cut to 63
  // bytes (a text that cannot be converted stays all zero).
  LeakRecord(uint32_t kind, const oru::types::wstring_t& module_file,
             const oru::types::wstring_t& service_name, const void* instance = nullptr,
             uint32_t references_left = 0) noexcept;
  LeakRecord(const LeakRecord&) = default;
  LeakRecord& operator=(const LeakRecord&) = default;
  ~LeakRecord();

  tarvik::helpers::MemoryLabel2<kLabel> label;
  uint32_t kind;
  char module[kTextSize] = {};
  char service_name[kTextSize] = {};
  const void* instance;
  uint32_t references_left;
  uint32_t reserved = 0;
};

// The records copied, byte for byte, into fresh pages (platform::VirtualAlloc) of exactly their
// size; the copy is returned for tests and never freed. Empty when there are no records or no
// pages (the trace records of the report are then all that is left).
std::span<const LeakRecord> KeepLeakRecords(std::span<const LeakRecord> records) noexcept;

}  // namespace ulm::detail
