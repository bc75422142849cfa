// ulmgr_impl_factories.cpp - oru::IFactoryRegistry of the manager: object factories registered
// at run time as factory-only components of the database, and the factory of any component.

#include "oru/trace_stream.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {

// The own record of a factory operation: "<operation> for <class id> failed".
auto FailedFor(oru::ITracer* tracer, const char* operation, oru::clsid_t clsid) {
  return [=] {
    oru::Trace(tracer, oru::kTraceError, operation, oru::trace::ClassId{clsid}, " failed");
  };
}

}  // namespace

oru::ResultCode ULMgr_Impl::Register(oru::clsid_t clsid, oru::IObjectFactory* factory) {
  if (clsid == 0 || !factory) return oru::kResultInvalidArgument;
  return Guarded(
      nullptr,
      [&] {
        database_.RegisterFactory(clsid, factory);
        oru::Trace(GetTracer(), oru::kTraceParameter, "Factory registered for ",
                   oru::trace::ClassId{clsid});
      },
      FailedFor(GetTracer(), "Register for ", clsid));
}

oru::ResultCode ULMgr_Impl::Unregister(oru::clsid_t clsid) {
  if (clsid == 0) return oru::kResultInvalidArgument;
  return Guarded(
      nullptr,
      [&] {
        database_.UnregisterFactory(clsid);
        oru::Trace(GetTracer(), oru::kTraceParameter, "Factory unregistered for ",
                   oru::trace::ClassId{clsid});
      },
      FailedFor(GetTracer(), "Unregister for ", clsid));
}

oru::ResultCode ULMgr_Impl::GetClassFactory(oru::clsid_t clsid, oru::IObjectFactory** out) {
  if (clsid == 0 || !out) return oru::kResultInvalidArgument;
  return Guarded(
      nullptr, [&] { database_.GetClassFactory(clsid, out); },
      FailedFor(GetTracer(), "GetClassFactory for ", clsid));
}

}  // namespace ulm::detail
