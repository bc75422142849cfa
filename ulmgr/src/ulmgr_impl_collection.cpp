// ulmgr_impl_collection.cpp - the service manager's weak pointers and its collection passes.

#include "oru/catch_all.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/service_garbage_collector.h"
#include "ulmgr/src/ulmgr_impl.h"
#include "ulmgr/src/weak_ptr_impl.h"

namespace ulm::detail {

namespace {

// Creates weak pointers to services and runs the service database's garbage collection. A new weak
// pointer is attached to the manager's shared zombie_ object together with the interface id, the
// key and the pin flag. Both operations stop exceptions here: one turns them into a result code,
// the other only traces them.
constexpr int32_t kWeakPtrLine = 503;

}  // namespace

oru::ResultCode ULMgr_Impl::CreateWeakPtr(oru::iid_t iid, oru::service_key_t key,
                                          oru::IWeakServicePtr** out, bool pin) {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  try {
    oru::objptr_t<oru::IWeakServicePtr> weak;
    ThrowIfFailed(
        oru::LocatorObjectFactory::CreateInstance<WeakPtrImpl>(GetServiceLocator(), weak.put()),
        kWeakPtrLine);
    // The service is locked before Attach is told of the pin. If locking throws, the weak pointer
    // is released unattached and *out stays null.
    if (pin) database_.LockService(key);
    static_cast<WeakPtrImpl*>(weak.get())->Attach(zombie_.get(), iid, key, pin);
    *out = weak.detach();
    return oru::kResultNoError;
  } catch (...) {
    oru::Trace(GetTracer(), oru::kTraceError, "CreateWeakPtr failed for ",
               oru::trace::ClassId{key});
    return HandleFailure(nullptr);
  }
}

// Being noexcept, this would terminate the process if an exception escaped, so the second handler
// also takes types not derived from std::exception.
void ULMgr_Impl::FreeUnusedServicesImpl(bool aggressive) noexcept {
  try {
    ServiceGarbageCollector::Run(database_, aggressive);
  } catch (const std::exception& exception) {
    oru::Trace(GetTracer(), oru::kTraceError, "Unexpected exception in FreeUnusedServicesImpl ",
               static_cast<const void*>(&exception));
  } catch (...) {
    oru::Trace(GetTracer(), oru::kTraceError, "Unexpected exception in FreeUnusedServicesImpl");
  }
}

}  // namespace ulm::detail
