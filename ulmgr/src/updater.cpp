// updater.cpp - the update run: its context, the order of its steps, the tracing of a failure,
// and the rollback of what was not committed.

#include "ulmgr/src/updater.h"

#include <exception>
#include <utility>

#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/trace_stream.h"
#include "platform/case_mapping.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/updater_support.h"

namespace ulm::detail {

namespace {

// The record of a failure that leaves the run, written before it is thrown on.
void TraceFailure(oru::ITracer* tracer) noexcept {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type. It may
    // only be called from inside a catch block: with no exception active, a bare throw ends the
    // process.
    throw;
  } catch (const oru::SystemException& error) {
    oru::TraceException({tracer, "Update: Failure: "}, error);
  } catch (const std::exception& error) {
    oru::TraceStdException({tracer, "Update: Failure (generic exception): "}, error);
  } catch (...) {
    oru::Trace(tracer, oru::kTraceError, "Update: Failure (unspecified exception)");
  }
}

}  // namespace

bool CompareNoCaseLess::operator()(const oru::types::wstring_t& a,
                                   const oru::types::wstring_t& b) const noexcept {
  // Names that differ only in case compare as 0 and so count as one key: with "Core.dll" in the
  // set, a lookup of "CORE.DLL" finds it.
  return platform::CompareNoCase(a.data(), a.size(), b.data(), b.size()) < 0;
}

Updater::Item::~Item() {
  // Gives back the share that CollectLiveServices took. The link stays null for an item whose
  // service never had a live instance, and then nothing is owed.
  if (old_link) LiveServiceLink::ReleaseShare(old_link);
}

void Updater::DoUpdate(const UpdateRequest& request) {
  if (!request.database || !request.new_records || !request.categories) {
    ORU_THROW(oru::ResultCodeException(u"Incomplete update request", oru::kResultInvalidArgument));
  }
  // Built outside the try block, so the run still exists when the handler traces the failure. The
  // rethrow then destroys it, and its destructor does the rollback: the trace shows the cause
  // first and the rollback after it.
  Updater run(request);
  try {
    run.Run();
  } catch (...) {
    TraceFailure(run.database_.Tracer());
    throw;
  }
}

Updater::Updater(const UpdateRequest& request)
    : database_(*request.database),
      old_records_(request.old_records),
      new_records_(*request.new_records),
      categories_(*request.categories),
      new_storage_(request.new_storage_or_null),
      change_(request.change_or_null),
      provider_(request.provider_or_null) {}

Updater::~Updater() {
  if (!committed_) {
    oru::Trace(database_.Tracer(), oru::kTraceWarning,
               "Update: Update failed. Rollback everything");
    RollbackDelegates();
    RollbackEntries();
  }
  // Unpinning writes through the raw entry pointers in pinned_, so the references in unmatched_
  // and queue_ that keep those entries alive must be dropped after it, not before.
  retired_handlers_.clear();
  updated_files_.clear();
  UnpinAll();
  unmatched_.clear();
  queue_.clear();
}

void Updater::Run() {
  oru::Trace(database_.Tracer(), oru::kTraceProgress, "Update: Start");
  CollectUpdatedFiles();
  BuildQueue();
  // Entries without a new record never join the queue, so they are pinned here for the length of
  // the run.
  for (const EntryRef& entry : unmatched_) Pin(*entry.get());
  (void)CollectLiveServices();
  VerifyAll();
  ProcessEntries();
  // Instances that other threads create meanwhile are taken in until a pass finds none.
  while (CollectLiveServices()) {
    // A repeated pass costs little: VerifyAll passes over items already asked, and ProcessEntries
    // makes only the new entries and instances that are still absent.
    VerifyAll();
    ProcessEntries();
  }
  Commit();
  if (new_storage_) UpdateStoragePointers();
  // Set only once both the commit and the storage pointers are through, so an exception from
  // either still leads to the rollback. The handlers are told afterwards, when nothing can be
  // undone.
  committed_ = true;
  NotifyHandlers();
}

void Updater::Pin(ServiceEntry& entry) {
  // The set remembers which entries this run raised, so pinning one entry twice adds 1 to its
  // count, not 2.
  if (pinned_.insert(&entry).second) ++entry.PinCount();
}

void Updater::Unpin(ServiceEntry& entry) noexcept {
  // SwapEntry unpins a listed entry early. Erasing it here keeps UnpinAll from lowering the same
  // count a second time.
  if (pinned_.erase(&entry) != 0) --entry.PinCount();
}

void Updater::UnpinAll() noexcept {
  for (ServiceEntry* entry : pinned_) --entry->PinCount();
  pinned_.clear();
}

oru::objptr_t<updater::IUpdateDelegate> Updater::FileDelegate(const Item& item) const {
  return update::QueryOf<updater::IUpdateDelegate>(item.old_instance.get());
}

oru::objptr_t<updater::IStorageUpdateDelegate> Updater::StorageDelegate(const Item& item) const {
  return update::QueryOf<updater::IStorageUpdateDelegate>(item.old_instance.get());
}

void Updater::RollbackDelegates() noexcept {
  for (const ItemPtr& item : queue_) {
    // Only a delegate that accepted the update and has not been through HandleUpdate is called. If
    // three accepted and the commit fails after the first was handled, the second and third get
    // RollbackUpdate. A HandleUpdate that returned an error counts as handled too.
    if (!item->handle_update || item->handled) continue;
    oru::ResultCode code = oru::kResultNoError;
    if (new_storage_) {
      const auto delegate = StorageDelegate(*item);
      if (!delegate) continue;
      TraceRollbackCall(*item);
      code = delegate->RollbackUpdate();
    } else {
      const auto delegate = FileDelegate(*item);
      if (!delegate) continue;
      TraceRollbackCall(*item);
      code = delegate->RollbackUpdate();
    }
    if (oru::Failed(code)) {
      oru::Trace(database_.Tracer(), oru::kTraceError,
                 "Update: RollbackUpdate() failed: ", oru::trace::ResultMessage{code});
    } else {
      oru::Trace(database_.Tracer(), oru::kTraceProgress, "Update: RollbackUpdate succeeded");
    }
  }
}

void Updater::TraceRollbackCall(const Item& item) const noexcept {
  oru::Trace(database_.Tracer(), oru::kTraceProgress, "Update: calling RollbackUpdate() of ",
             item.display_name);
}

void Updater::RollbackEntries() noexcept {
  oru::ITracer* const tracer = database_.Tracer();
  for (const ItemPtr& item : queue_) {
    // After a swap the new-entry field refers to an entry that is listed and in use, so going on
    // would take the live service away from clients.
    if (item->swapped) {
      oru::Trace(tracer, oru::kTraceWarning, "Update: Can't rollback service entry ",
                 item->display_name, " because it is already committed");
      continue;
    }
    if (!item->new_entry) continue;
    oru::Trace(tracer, oru::kTraceWarning, "Update: Rollback service entry ", item->display_name,
               "...");
    std::unique_ptr<LiveService> taken;
    try {
      ServiceEntry& entry = *item->new_entry.get();
      oru::lock_traits::WriteGuard guard(entry.Lock());
      const Component* component = entry.ComponentUnlocked();
      if (component && component->Module() && item->new_live) {
        oru::Trace(tracer, oru::kTraceWarning, "Update: Rollback: deleting live service ",
                   item->display_name, "...");
        // The link must stop pointing at the live record before the record is taken out, because
        // the record is destroyed below while the link may still have other holders.
        item->new_live->Link()->ClearBack();
        taken = entry.TakeLiveUnlocked();
        item->new_live = nullptr;
      }
    } catch (...) {
      // The new entry is not listed anywhere: its instance goes with it below.
      (void)oru::ManageException({tracer, nullptr});
    }
    // The new instance is released after the entry's lock is left: its release runs its code.
    taken.reset();
    item->new_instance.reset();
    item->new_entry.reset();
    oru::Trace(tracer, oru::kTraceWarning, "Update: Rollback done for service entry ",
               item->display_name);
  }
}

}  // namespace ulm::detail
