// ulmgr_impl_lookup.cpp - the manager as a service locator and the service operations of
// ulm::IServiceManager: its own interfaces first, then the services of the database, created on
// demand under the process's own identity; pins, handlers, live instances, the host's registry
// and personal locators.

#include "oru/catch_all.h"
#include "oru/iservice_registry.h"
#include "oru/security/scoped_revert_impersonation.h"
#include "oru/service_strategy.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/personal_service_locator.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {

// The own record of an operation on a service: the text and the key.
auto FailedFor(oru::ITracer* tracer, const char* text, oru::service_key_t key) {
  // Everything is captured by value because Guarded runs the callable after FailedFor has
  // returned. The text is captured as a pointer only, so it must outlive the callable, as the
  // string literals passed below do.
  return [=] { oru::Trace(tracer, oru::kTraceError, text, oru::trace::ServiceKey{key}); };
}

}  // namespace

// Gives one of three results: success from the manager itself or from the database,
// kResultInterfaceNotSupported for a plain miss, or the code of an exception thrown on the way.
// The out pointer is cleared first, so a miss does not leave the caller's old value in it.
oru::ResultCode ULMgr_Impl::GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  // Any failure here, whatever its code, only means that the database is asked next.
  if (oru::Succeeded(GetOwnInterface(iid, key, out))) return oru::kResultNoError;
  try {
    // A service is created and its module loaded as the process, not as the caller's client.
    oru::ScopedRevertImpersonation revert;
    if (database_.GetService(iid, key, out)) return oru::kResultNoError;
    oru::Trace(GetTracer(), oru::kTraceDetail, "GetInterface: No service found for ",
               oru::trace::InterfaceId{iid}, " and ", oru::trace::ServiceKey{key});
    return oru::kResultInterfaceNotSupported;
  } catch (...) {
    // Unwinding has already destroyed revert, so the handler runs under the caller's identity
    // again. HandleFailure gets no exception argument and has to be called inside the handler.
    const oru::ResultCode code = HandleFailure(nullptr);
    oru::Trace(GetTracer(), oru::kTraceProgress, "GetInterface: ULM can't provide service with ",
               oru::trace::InterfaceId{iid}, " and ", oru::trace::ServiceKey{key});
    return code;
  }
}

oru::ResultCode ULMgr_Impl::LockService(oru::service_key_t key) {
  if (key == 0) return oru::kResultInvalidArgument;
  // Guarded gets no text because the FailedFor callable writes the record, which also carries the
  // key.
  return Guarded(
      nullptr, [&] { database_.LockService(key); },
      FailedFor(GetTracer(), "LockService failed for ", key));
}

oru::ResultCode ULMgr_Impl::UnlockService(oru::service_key_t key) {
  if (key == 0) return oru::kResultInvalidArgument;
  return Guarded(
      nullptr, [&] { database_.UnlockService(key); },
      FailedFor(GetTracer(), "UnlockService failed for ", key));
}

// Only the key is checked; a null handler is passed on to the database as it is.
oru::ResultCode ULMgr_Impl::SetHandler(oru::service_key_t key, ulm::IServiceHandler* handler) {
  if (key == 0) return oru::kResultInvalidArgument;
  return Guarded(
      nullptr, [&] { database_.SetHandler(key, handler); },
      FailedFor(GetTracer(), "SetHandler failed for ", key));
}

oru::ResultCode ULMgr_Impl::GetLiveService(oru::service_key_t key, oru::IObject** out) {
  if (key == 0 || !out) return oru::kResultInvalidArgument;
  // The flag carries the answer out of the lambda, which keeps "nothing live" apart from an error:
  // with no exception and found false, the caller gets kResultNotFound.
  bool found = false;
  const oru::ResultCode code = Guarded(
      nullptr,
      [&] {
        // The local pointer owns the reference until detach hands it to the caller, so an
        // exception from the lookup leaves the out pointer unassigned.
        oru::objptr_t<oru::IObject> live;
        found = database_.GetLiveService(key, &live);
        *out = live.detach();
      },
      FailedFor(GetTracer(), "GetLiveService failed for ", key));
  if (oru::Failed(code)) return code;
  return found ? oru::kResultNoError : oru::kResultNotFound;
}

// The registration goes to the host's registry, not to this manager's database. If the host has no
// registry, its lookup code is returned unchanged.
oru::ResultCode ULMgr_Impl::RegisterService(oru::service_key_t key, const oru::iid_t* ids,
                                            uint32_t count, oru::IObject* object) {
  oru::objptr_t<oru::IServiceRegistry> registry;
  const oru::ResultCode found =
      GetServiceLocator()->GetInterface(oru::IServiceRegistry::kIid, 0, registry.put_void());
  if (oru::Failed(found)) return found;
  try {
    oru::types::vector_t<oru::iid_t> iids{oru::Allocator<oru::iid_t>(GetAllocator())};
    // Null ids give an empty list whatever count says; otherwise exactly count entries are read,
    // so 3 copies ids[0] to ids[2].
    if (ids) iids.insert(iids.end(), ids, ids + count);
    return registry->RegisterService(key, iids, object);
  } catch (...) {
    return HandleFailure(nullptr);
  }
}

// The registry is looked up on each call and released on return, so the manager keeps no reference
// to it.
oru::ResultCode ULMgr_Impl::UnregisterService(oru::service_key_t key) {
  oru::objptr_t<oru::IServiceRegistry> registry;
  const oru::ResultCode found =
      GetServiceLocator()->GetInterface(oru::IServiceRegistry::kIid, 0, registry.put_void());
  if (oru::Failed(found)) return found;
  return registry->UnregisterService(key);
}

oru::ResultCode ULMgr_Impl::CreatePersonalLocator(
    const tarvik::service_manager::ServiceId& id, const oru::types::string_t& tracer_prefix,
    const oru::types::vector_t<tarvik::service_manager::DependencyEntry>& objects,
    const oru::types::vector_t<uint32_t>& dependency_keys, oru::IServiceLocator** out) {
  try {
    oru::IServiceLocator* host = GetServiceLocator();
    // The local owner keeps the tracer alive while Create uses the raw pointer.
    const oru::objptr_t<oru::ITracer> host_tracer = oru::GetTracer(host);
    // The persistent manager is null when Init2 was given no key-value storage, and is passed on
    // as null.
    return PersonalServiceLocator::Create(host, host_tracer.get(), tracer_prefix, id,
                                          persistent_manager_.get(), objects, dependency_keys, out);
  } catch (...) {
    return HandleFailure("CreatePersonalLocator failed");
  }
}

}  // namespace ulm::detail
