// service_garbage_collector.cpp - collection passes and the leak report.
//
// The rule is "one instance per scan, each scan afresh from the start of the service list, then
// of the garbage list". Done literally that is quadratic: every scan walks again over all the
// entries that the earlier scans passed by. A walk here keeps its place instead and, after a
// release, looks again only at the entries passed by for a reason that a release can undo (held,
// pinned, busy), in list order, before it goes on. The other verdicts cannot change within a
// pass: "now" is fixed for the whole pass, a last access only grows, and an entry without a live
// record gets one only when a record is made, which LiveService::MadeCount shows. So the walk
// starts afresh, as the rule does, whenever the service list's snapshot has changed or a record
// has been made; otherwise it frees the same instances in the same order as the rule, one at a
// time. The garbage list is copied once per fresh start; its entries never get a live record
// again, and it is purged once at the end of the pass rather than after each scan, which leaves
// it as the rule leaves it.

#include "ulmgr/src/service_garbage_collector.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "helpers/common/path.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"
#include "tarvik/helpers/ipersistent_storage_release_callback.h"
#include "ulmgr/src/clock.h"

namespace ulm::detail {

namespace {

constexpr int32_t kNeverTimeout = -1;

// The instance's reference count as its Release answers it.
uint32_t Probe(oru::IObject* instance) noexcept {
  instance->AddRef();
  return instance->Release();
}

oru::types::wstring_t ModuleFileOf(ServiceEntry& entry) ORU_REQUIRES_SHARED(entry.Lock()) {
  const Component* component = entry.ComponentUnlocked();
  const ModuleEntry* module = component ? component->Module() : nullptr;
  if (!module) return {};
  return tarvik::helpers::Path::GetFileName(module->Path());
}

}  // namespace

struct ServiceGarbageCollector::Walk {
  void Start(oru::objptr_t<ServiceSnapshot> taken) {
    snapshot = std::move(taken);
    entries = &snapshot->Entries();
  }
  void Start(EntryRefs taken) {
    copy = std::move(taken);
    entries = &copy;
  }

  oru::objptr_t<ServiceSnapshot> snapshot;
  EntryRefs copy;
  const EntryRefs* entries = nullptr;
  std::size_t next = 0;            // the first entry not looked at yet
  std::vector<std::size_t> retry;  // passed by for now, ascending, all before next
};

void ServiceGarbageCollector::Run(Database& database, bool aggressive) {
  ServiceGarbageCollector pass(database, aggressive, false);
  pass.Pass();
}

std::span<const LeakRecord> ServiceGarbageCollector::FinalPass(Database& database) {
  ServiceGarbageCollector pass(database, true, true);
  pass.Pass();
  return pass.ReportLeaks();
}

void ServiceGarbageCollector::Pass() {
  now_ = NowSeconds(database_.Ticks());
  Walk services;
  Walk garbage;
  uint64_t made = 0;
  do {
    repeat_ = false;
    oru::objptr_t<ServiceSnapshot> snapshot = database_.Services().GetSnapshot();
    const uint64_t made_now = LiveService::MadeCount();
    if (!services.entries || snapshot.get() != services.snapshot.get() || made_now != made) {
      services = Walk{};
      services.Start(std::move(snapshot));
      garbage = Walk{};
      made = made_now;
    }
    in_garbage_list_ = false;
    if (ReleaseUnused(services)) continue;
    if (!garbage.entries) garbage.Start(database_.CopyGarbage());
    in_garbage_list_ = true;
    (void)ReleaseUnused(garbage);
  } while (repeat_);
  if (garbage_found_) database_.PurgeReleasedGarbage();
}

bool ServiceGarbageCollector::ReleaseUnused(Walk& walk) {
  const EntryRefs& entries = *walk.entries;
  for (std::size_t i = 0; i < walk.retry.size();) {
    const Verdict verdict = ReleaseEntry(*entries[walk.retry[i]].get());
    if (verdict == Verdict::kRetry) {
      ++i;
      continue;
    }
    walk.retry.erase(walk.retry.begin() + static_cast<std::ptrdiff_t>(i));
    if (verdict == Verdict::kReleased) return true;
  }
  while (walk.next < entries.size()) {
    const std::size_t index = walk.next++;
    const Verdict verdict = ReleaseEntry(*entries[index].get());
    if (verdict == Verdict::kRetry) walk.retry.push_back(index);
    if (verdict == Verdict::kReleased) return true;
  }
  return false;
}

ServiceGarbageCollector::Verdict ServiceGarbageCollector::ReleaseEntry(ServiceEntry& entry)
    ORU_NO_THREAD_SAFETY_ANALYSIS {  // the critical section is left on every path, throws too
  {
    oru::lock_traits::ReadGuard guard(entry.Lock());
    if (!entry.LiveUnlocked()) {
      if (in_garbage_list_) garbage_found_ = true;
      return Verdict::kSettled;
    }
  }
  if (!entry.CollectionLock().TryEnter()) return Verdict::kRetry;
  std::unique_ptr<LiveService> released;
  Verdict verdict = Verdict::kSettled;
  try {
    verdict = ReleaseEntered(entry, &released);
  } catch (...) {
    entry.CollectionLock().Leave();
    throw;
  }
  entry.CollectionLock().Leave();
  if (released) {
    released.reset();  // the instance goes now, outside every lock of the pass
    repeat_ = true;
    // The next scan of the rule would find it without a record, and so purge the list.
    if (in_garbage_list_) garbage_found_ = true;
  }
  return verdict;
}

ServiceGarbageCollector::Verdict ServiceGarbageCollector::ReleaseEntered(
    ServiceEntry& entry, std::unique_ptr<LiveService>* released) {
  const bool normal = !in_garbage_list_ && !aggressive_ && !leak_report_;
  if (leak_report_) DropPersistentStorage(entry);
  Verdict verdict = CheckUnused(entry, normal);
  if (verdict != Verdict::kReleased) return verdict;
  oru::lock_traits::WriteGuard guard(entry.Lock());
  verdict = CheckUnused(entry, normal);
  if (verdict != Verdict::kReleased) return verdict;
  LiveServiceLink* link = entry.LiveUnlocked()->Link();
  {
    oru::ScopedCriticalSection link_lock(link->Lock());
    if (Probe(entry.LiveUnlocked()->Instance()) != 1) return Verdict::kRetry;
    if (normal) {
      const uint64_t last = link->LastAccessUnlocked();
      const uint64_t idle =
          std::min<uint64_t>(now_ > last ? now_ - last : 0, std::numeric_limits<int64_t>::max());
      if (static_cast<int64_t>(idle) < entry.TimeoutUnlocked()) return Verdict::kSettled;
    }
    link->ClearBackUnlocked();
  }
  oru::Trace(database_.Tracer(), oru::kTraceParameter, "Deleting unused service ",
             entry.TraceIdUnlocked());
  *released = entry.TakeLiveUnlocked();
  return Verdict::kReleased;
}

// kReleased here means "may go": it has an instance that only its record holds and no pin.
// Under the caller's write lock the read level is the writer's own re-entry.
ServiceGarbageCollector::Verdict ServiceGarbageCollector::CheckUnused(ServiceEntry& entry,
                                                                      bool normal) {
  oru::lock_traits::ReadGuard guard(entry.Lock());
  const LiveService* live = entry.LiveUnlocked();
  if (!live) {
    if (in_garbage_list_) garbage_found_ = true;
    return Verdict::kSettled;
  }
  if (normal && entry.TimeoutUnlocked() == kNeverTimeout) return Verdict::kSettled;
  if (Probe(live->Instance()) != 1 || entry.PinCount().load() != 0) return Verdict::kRetry;
  return Verdict::kReleased;
}

void ServiceGarbageCollector::DropPersistentStorage(ServiceEntry& entry) {
  oru::objptr_t<PersonalLocatorProxy> proxy;
  {
    oru::lock_traits::ReadGuard guard(entry.Lock());
    proxy = oru::objptr_t<PersonalLocatorProxy>(entry.PersonalLocatorUnlocked());
  }
  const oru::objptr_t<oru::IServiceLocator> locator = proxy ? proxy->GetTarget() : nullptr;
  if (!locator) return;
  oru::objptr_t<tarvik::helpers::IPersistentStorageReleaseCallback> callback;
  if (oru::Succeeded(locator->QueryInterface(
          tarvik::helpers::IPersistentStorageReleaseCallback::kIid, callback.put_void())) &&
      callback) {
    (void)callback->OnPersistentStorageRelease();
  }
}

std::span<const LeakRecord> ServiceGarbageCollector::ReportLeaks() {
  oru::types::vector_t<LeakRecord> records;
  // Copied and then read: an entry's lock is never taken under the garbage lock.
  const EntryRefs garbage = database_.CopyGarbage();
  CollectLeaks("service_garbage", garbage, &records);
  const oru::objptr_t<ServiceSnapshot> snapshot = database_.Services().GetSnapshot();
  CollectLeaks("service_list", snapshot->Entries(), &records);
  return KeepLeakRecords({records.data(), records.size()});
}

void ServiceGarbageCollector::CollectLeaks(const char* list_name, const EntryRefs& entries,
                                           oru::types::vector_t<LeakRecord>* records) {
  oru::ITracer* tracer = database_.Tracer();
  for (const EntryRef& held : entries) {
    ServiceEntry& entry = *held.get();
    oru::lock_traits::ReadGuard guard(entry.Lock());
    const oru::types::wstring_t module = ModuleFileOf(entry);
    if (const LiveService* live = entry.LiveUnlocked()) {
      const uint32_t references_left = Probe(live->Instance()) - 1;
      const void* instance = live->Instance();
      oru::Trace(tracer, oru::kTraceWarning, "Service (", list_name, ") ", entry.TraceIdUnlocked(),
                 " leaking at ", instance, ", ", references_left, " references left");
      records->push_back(LeakRecord(LeakRecord::kInstance, module, entry.NameUnlocked(), instance,
                                    references_left));
    }
    oru::Trace(tracer, oru::kTraceWarning, "Service ", entry.TraceIdUnlocked(),
               " leaking (garbage)");
    records->push_back(LeakRecord(LeakRecord::kEntry, module, entry.NameUnlocked()));
  }
}

}  // namespace ulm::detail
