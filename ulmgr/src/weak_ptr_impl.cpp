// weak_ptr_impl.cpp - weak service pointers.

#include "ulmgr/src/weak_ptr_impl.h"

#include "oru/catch_all.h"
#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/clock.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

WeakPtrImpl::~WeakPtrImpl() {
  if (pinned_ && zombie_) {
    if (const oru::objptr_t<ulm::IServiceManager> manager = GetManager()) {
      (void)manager->UnlockService(key_);
    } else {
      oru::Trace(GetTracer(), oru::kTraceError,
                 "WeakPtr destroying: Can't call UnlockService, ULM is unlinked");
    }
  }
  if (link_) Unbind();
}

void WeakPtrImpl::Attach(Zombie::Self* zombie, oru::iid_t iid, oru::service_key_t key,
                         bool pinned) noexcept {
  zombie_ = oru::objptr_t<Zombie::Self>(zombie);
  iid_ = iid;
  key_ = key;
  pinned_ = pinned;
}

oru::objptr_t<ulm::IServiceManager> WeakPtrImpl::GetManager() const {
  if (!zombie_) return {};
  return zombie_->GetManager();
}

void WeakPtrImpl::Unbind() noexcept {
  LiveServiceLink* link = link_;
  link_ = nullptr;
  {
    oru::ScopedCriticalSection lock(link->Lock());
    link->RemoveWeakUnlocked(&hook_);
  }
  LiveServiceLink::ReleaseShare(link);
}

oru::ResultCode WeakPtrImpl::Lock(void** out) {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  try {
    if (link_) {
      {
        oru::ScopedCriticalSection lock(link_->Lock());
        if (LiveService* record = link_->BackUnlocked()) {
          link_->TouchUnlocked(NowSeconds(*ticks_));
          // A failure leaves the pointer bound: the instance is still the current one.
          return record->Instance()->QueryInterface(iid_, out);
        }
      }
      Unbind();  // the instance it saw is gone
    }
    const oru::objptr_t<ulm::IServiceManager> manager = GetManager();
    if (!manager) {
      oru::Trace(GetTracer(), oru::kTraceError, "WeakPtr Lock: ULM is unlinked");
      return oru::kResultInvalidState;
    }
    Database& database = ULMgr_Impl::From(manager.get())->GetDatabase();
    LiveServiceLink* link = nullptr;
    if (!database.GetService(iid_, key_, out, &link)) return oru::kResultInterfaceNotSupported;
    // A prototype has no record to bind to: each Lock makes a new instance.
    if (link) {
      oru::ScopedCriticalSection lock(link->Lock());
      link->AppendWeakUnlocked(&hook_);  // with the share that GetService took for it
      link_ = link;
      ticks_ = &database.Ticks();
    }
    return oru::kResultNoError;
  } catch (...) {
    return oru::ManageException({GetTracer(), "Exception in WeakPtrImpl::Lock: "});
  }
}

}  // namespace ulm::detail
