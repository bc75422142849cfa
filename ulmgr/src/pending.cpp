// pending.cpp - the operations of the service manager core that later work fills in. Each
// answers 0x80000043 ("Not implemented") until then; the database's throw it, the collector's
// passes free nothing. Whoever builds one removes it here.

#include "oru/exceptions.h"
#include "oru/result.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/service_garbage_collector.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {


constexpr oru::ResultCode kNotBuilt = oru::kResultNotImplemented;

}  // namespace

// Service lookup, registration and collection entry points.
oru::ResultCode ULMgr_Impl::CreateWeakPtr(oru::iid_t, oru::service_key_t, oru::IWeakServicePtr**,
                                          bool) {
  return kNotBuilt;
}
void ULMgr_Impl::FreeUnusedServicesImpl(bool) noexcept {}

// Collection of unused services: nothing is freed yet.
void ServiceGarbageCollector::Run(Database&, bool) {}
void ServiceGarbageCollector::FinalPass(Database&) {}

}  // namespace ulm::detail
