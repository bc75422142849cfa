// ulmgr_impl_factories.cpp - oru::IFactoryRegistry of the manager: object factories registered
// at run time as factory-only components of the database, and the factory of any component.

#include "oru/trace_stream.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

oru::ResultCode ULMgr_Impl::Register(oru::clsid_t clsid, oru::IObjectFactory* factory) {
  if (clsid == 0 || !factory) return oru::kResultInvalidArgument;
  try {
    database_.RegisterFactory(clsid, factory);
    oru::Trace(GetTracer(), oru::kTraceParameter, "Factory registered for ",
               oru::trace::ClassId{clsid});
    return oru::kResultNoError;
  } catch (...) {
    oru::Trace(GetTracer(), oru::kTraceError, "Register for ", oru::trace::ClassId{clsid},
               " failed");
    return HandleFailure(nullptr);
  }
}

oru::ResultCode ULMgr_Impl::Unregister(oru::clsid_t clsid) {
  if (clsid == 0) return oru::kResultInvalidArgument;
  try {
    database_.UnregisterFactory(clsid);
    oru::Trace(GetTracer(), oru::kTraceParameter, "Factory unregistered for ",
               oru::trace::ClassId{clsid});
    return oru::kResultNoError;
  } catch (...) {
    oru::Trace(GetTracer(), oru::kTraceError, "Unregister for ", oru::trace::ClassId{clsid},
               " failed");
    return HandleFailure(nullptr);
  }
}

oru::ResultCode ULMgr_Impl::GetClassFactory(oru::clsid_t clsid, oru::IObjectFactory** out) {
  if (clsid == 0 || !out) return oru::kResultInvalidArgument;
  try {
    database_.GetClassFactory(clsid, out);
    return oru::kResultNoError;
  } catch (...) {
    oru::Trace(GetTracer(), oru::kTraceError, "GetClassFactory for ", oru::trace::ClassId{clsid},
               " failed");
    return HandleFailure(nullptr);
  }
}

}  // namespace ulm::detail
