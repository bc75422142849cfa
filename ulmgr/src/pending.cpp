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

[[noreturn]] void ThrowNotBuilt() {
  ORU_THROW(oru::ResultCodeException(u"Not implemented", oru::kResultNotImplemented));
}

constexpr oru::ResultCode kNotBuilt = oru::kResultNotImplemented;

}  // namespace

// Service lookup, registration and collection entry points.
oru::ResultCode ULMgr_Impl::CreateWeakPtr(oru::iid_t, oru::service_key_t, oru::IWeakServicePtr**,
                                          bool) {
  return kNotBuilt;
}
void ULMgr_Impl::FreeUnusedServicesImpl(bool) noexcept {}

// Service creation and lookup in the database.
void Database::GetModuleClassFactory(Component&, oru::IObjectFactory**) {
  ThrowNotBuilt();
}
void Database::CreateFromModule(ServiceEntry&, const Component&, oru::IServiceLocator*,
                                oru::objptr_t<oru::IObject>*, std::unique_ptr<ModuleUsage>&) {
  ThrowNotBuilt();
}

// Collection of unused services: nothing is freed yet.
void ServiceGarbageCollector::Run(Database&, bool) {}
void ServiceGarbageCollector::FinalPass(Database&) {}

}  // namespace ulm::detail
