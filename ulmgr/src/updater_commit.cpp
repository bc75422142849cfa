// updater_commit.cpp - the update run's commit: the delegates' HandleUpdate, the new instances'
// Init, the swap of the new content into the entries that clients hold, the data-storage
// pointers of a storage change, and the handlers' OnUpdate.

#include <utility>

#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"
#include "platform/thread_annotations.h"
#include "ulm/iobject_state.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/errors.h"
#include "ulmgr/src/updater.h"
#include "ulmgr/src/updater_support.h"

namespace ulm::detail {

namespace {

constexpr int32_t kInitLine = 641;

}  // namespace

void Updater::Commit() {
  oru::Trace(database_.Tracer(), oru::kTraceProgress, "Update: Commit");
  for (const ItemPtr& item : queue_) {
    if (!item->entry) {
      CommitEntry(*item);
      continue;
    }
    // The collector only try-enters the critical section, so it skips the entry meanwhile.
    ServiceEntry& entry = *item->entry.get();
    oru::ScopedCriticalSection collection(entry.CollectionLock());
    oru::lock_traits::WriteGuard guard(entry.Lock());
    CommitEntry(*item);
  }
}

void Updater::CommitEntry(Item& item) {
  oru::ITracer* const tracer = database_.Tracer();
  if (item.update) {
    oru::Trace(tracer, oru::kTraceProgress, "Update: Commiting service entry ", item.display_name);
  }
  if (item.handle_update) HandleUpdate(item);
  if (item.new_entry) {
    try {
      if (item.new_live) CommitLiveService(item);
      SwapEntry(item);
    } catch (...) {
      // The old instance keeps serving: weak pointers reach it again.
      if (item.live && !item.swapped) {
        oru::ScopedCriticalSection link_lock(item.old_link->Lock());
        if (!item.old_link->BackUnlocked()) item.old_link->RestoreBackUnlocked(item.live);
      }
      throw;
    }
  }
  if (item.update) {
    oru::Trace(tracer, oru::kTraceProgress, "Update: Done commiting service entry",
               item.display_name);
  }
}

void Updater::HandleUpdate(Item& item) {
  oru::ITracer* const tracer = database_.Tracer();
  oru::Trace(tracer, oru::kTraceProgress, "Update: Calling HandleUpdate for ", item.display_name);
  oru::ResultCode code = oru::kResultUnexpected;
  if (new_storage_) {
    if (const auto delegate = StorageDelegate(item)) {
      oru::Trace(tracer, oru::kTraceProgress, "Update: Calling delegate ", item.display_name,
                 ".HandleUpdate()");
      code = delegate->HandleUpdate(new_storage_.get(), change_);
    }
  } else if (const auto delegate = FileDelegate(item)) {
    oru::Trace(tracer, oru::kTraceProgress, "Update: Calling delegate ", item.display_name,
               ".HandleUpdate()");
    code = delegate->HandleUpdate(categories_);
  }
  if (oru::Failed(code)) {
    oru::Trace(tracer, oru::kTraceError, "Update: Delegate ", item.display_name,
               ".HandleUpdate() failed: ", oru::trace::ResultMessage{code});
  } else {
    oru::Trace(tracer, oru::kTraceProgress, "Update: Delegate ", item.display_name,
               ".HandleUpdate() succeeded");
  }
  item.handled = true;
}

void Updater::CommitLiveService(Item& item) {
  if (item.live) {
    oru::ScopedCriticalSection link_lock(item.old_link->Lock());
    item.old_link->ClearBackUnlocked();
  }
  oru::Trace(database_.Tracer(), oru::kTraceProgress, "Update: Commiting live service ",
             item.display_name);
  if (!item.old_instance) return;
  const auto state = update::QueryOf<ulm::IObjectState>(item.new_instance.get());
  if (!state) return;
  oru::Trace(database_.Tracer(), oru::kTraceProgress, "Update: Calling Init() for ",
             item.display_name);
  const oru::ResultCode code = state->Init(item.old_instance.get());
  if (oru::Failed(code)) update::Throw(oru::CheckResultFailedException(u"", code), kInitLine);
}

void Updater::SwapEntry(Item& item) ORU_NO_THREAD_SAFETY_ANALYSIS {
  // The caller holds the listed entry's write lock (Commit); the new entry is not visible to
  // other threads before the swap.
  ServiceEntry& fresh = *item.new_entry.get();
  oru::objptr_t<Component> given_away;  // the retired content's component, released unlocked
  oru::lock_traits::WriteGuard guard(fresh.Lock());
  Component* const component = fresh.ComponentUnlocked();
  if (!item.entry) {
    if (auto handler = database_.TakePendingHandler(fresh.Key())) {
      (void)fresh.ExchangeHandlerUnlocked(std::move(handler));
    }
    const bool inserted = database_.Components().Insert(component);
    if (!database_.Services().Insert(&fresh)) {
      if (inserted) (void)database_.Components().Erase(component->ClassId());
      ORU_THROW(ServiceEntryError(u"Update: Service key is registered already", &fresh,
                                  oru::kResultAlreadyExists));
    }
    item.swapped = true;
    return;
  }

  ServiceEntry& listed = *item.entry.get();
  const ComponentRef old_component(listed.ComponentUnlocked());
  const bool replaced =
      old_component && database_.Components().Replace(*old_component.get(), component);
  const bool inserted = !replaced && database_.Components().Insert(component);
  // When the content swap fails nothing of the listed entry changed: the component list goes
  // back too.
  auto restore_components = [&] {
    if (replaced) (void)database_.Components().Replace(*component, old_component.get());
    if (inserted) (void)database_.Components().Erase(component->ClassId());
  };
  bool swapped = false;
  try {
    swapped = database_.Services().SwapContent(listed, fresh);
  } catch (...) {
    restore_components();
    throw;
  }
  if (!swapped) {
    restore_components();
    ORU_THROW(ServiceEntryError(u"Update: Service entry is no longer listed", &listed,
                                oru::kResultNotFound));
  }
  // From here the listed entry serves the new content: nothing below is rolled back.
  item.swapped = true;
  // The content swap took the handlers along: the listed entry keeps its own.
  (void)listed.ExchangeHandlerUnlocked(
      fresh.ExchangeHandlerUnlocked(oru::objptr_t<ulm::IServiceHandler>(listed.HandlerUnlocked())));
  Unpin(listed);
  // From here the entry field holds the old content, the new-entry field the listed entry.
  std::swap(item.entry, item.new_entry);
  given_away = fresh.TakeComponentUnlocked();
  if (auto handler = database_.RetireEntry(*item.entry.get())) {
    retired_handlers_.push_back(std::move(handler));
  }
}

void Updater::UpdateStoragePointers() {
  oru::ITracer* const tracer = database_.Tracer();
  if (!change_ || !database_.ReplacePathStorage(change_->storage_path, new_storage_.get())) return;
  oru::Trace(tracer, oru::kTraceProgress,
             "Update: Updating storage pointer in storages_by_path for path ",
             change_->storage_path);
  for (const ItemPtr& item : queue_) {
    // A swapped item's new module entry has the new storage already.
    if (!item->entry || item->swapped) continue;
    const ComponentRef component = ComponentInChangedStorage(*item->entry.get());
    if (!component) continue;
    oru::Trace(tracer, oru::kTraceProgress,
               "Update: Updating storage pointer in service entry and module for service ",
               static_cast<const void*>(item->entry.get()), " in update category ",
               component->Category());
    if (ModuleEntry* module = component->Module()) module->SetStorage(new_storage_.get());
  }
}

void Updater::NotifyHandlers() {
  oru::ITracer* const tracer = database_.Tracer();
  for (const ItemPtr& item : queue_) {
    if (!item->entry || !item->live) continue;
    const bool recreated = item->new_entry && item->new_live;
    if (!recreated && !item->handled) continue;
    // After the swap the listed entry is in the new-entry field.
    ServiceEntry& listed = recreated ? *item->new_entry.get() : *item->entry.get();
    oru::IObject* const updated = recreated ? item->new_instance.get() : item->old_instance.get();
    // The run has committed: whatever goes wrong here is traced, and the next handler is told.
    try {
      oru::lock_traits::ReadGuard guard(listed.Lock());
      ulm::IServiceHandler* handler = listed.HandlerUnlocked();
      if (!handler) continue;
      oru::Trace(tracer, oru::kTraceProgress, "Update: Calling OnUpdate() for ",
                 item->display_name);
      const oru::ResultCode code =
          handler->OnUpdate(listed.Key(), item->old_instance.get(), updated);
      if (oru::Failed(code) && code != oru::kResultNotImplemented) {
        oru::Trace(tracer, oru::kTraceWarning, "IServiceHandler::OnUpdate for ", item->display_name,
                   " returned error: ", oru::trace::ResultMessage{code});
      }
    } catch (...) {
      (void)oru::ManageException({tracer, nullptr});
    }
  }
}

}  // namespace ulm::detail
