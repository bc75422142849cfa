// service_garbage_collector.h - ServiceGarbageCollector, the collection of the service
// instances that nobody but the service database holds.
//
// Run makes one pass over the database (the service manager's FreeUnusedServices); FinalPass is
// the aggressive last pass of the database's finalization, with the leak report. A pass frees
// an unpinned singleton whose instance only its live record holds: in a normal pass once it has
// been idle for its timeout in seconds (0: at once; -1: never), in an aggressive pass and for an
// entry of the garbage list whatever its timeout. One instance is freed per scan, and scans are
// repeated until one frees nothing, so that what a freed service alone held goes in the same
// pass. Each instance is released on its own, after every lock of the pass is left.
//
// Thread safety: passes may run side by side on any threads. A pass takes an entry's critical
// section (try only: a busy entry is skipped, never waited for), its write lock and its link's
// lock, in that order; the garbage lock and the list locks alone. Instances and the persistent
// storages of personal locators are released outside every lock.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "ulmgr/src/database.h"
#include "ulmgr/src/leak_record.h"
#include "ulmgr/src/live_service.h"
#include "ulmgr/src/service_entry.h"

namespace ulm::detail {

class ServiceGarbageCollector {
 public:
  static void Run(Database& database, bool aggressive);
  // Also traces every service still held and keeps their leak records in memory; returns that
  // copy (empty when nothing leaked or no pages could be had).
  static std::span<const LeakRecord> FinalPass(Database& database);

 private:
  // What a look at one entry found: it stays as it is for the rest of the pass (no instance,
  // not idle long enough), it may change when something is released (held, pinned, busy), or
  // its instance was released.
  enum class Verdict { kSettled, kRetry, kReleased };
  struct Walk;

  ServiceGarbageCollector(Database& database, bool aggressive, bool leak_report) noexcept
      : database_(database), aggressive_(aggressive), leak_report_(leak_report) {}

  void Pass();
  // Frees the first entry of the walk that can go; false when none can.
  bool ReleaseUnused(Walk& walk);
  Verdict ReleaseEntry(ServiceEntry& entry);
  // The steps under the entry's critical section; the record given up goes into *released.
  Verdict ReleaseEntered(ServiceEntry& entry, std::unique_ptr<LiveService>* released);
  Verdict CheckUnused(ServiceEntry& entry, bool normal);
  void DropPersistentStorage(ServiceEntry& entry);
  std::span<const LeakRecord> ReportLeaks();
  void CollectLeaks(const char* list_name, const EntryRefs& entries,
                    oru::types::vector_t<LeakRecord>* records);

  Database& database_;
  const bool aggressive_;
  const bool leak_report_;
  bool garbage_found_ = false;
  bool in_garbage_list_ = false;
  bool repeat_ = false;
  uint64_t now_ = 0;
};

}  // namespace ulm::detail
