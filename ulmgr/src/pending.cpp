// pending.cpp - the operations of the service manager core that later work fills in. Each
// answers 0x80000043 ("Not implemented") until then. Whoever builds one removes it here.

#include "oru/result.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {

constexpr oru::ResultCode kNotBuilt = oru::kResultNotImplemented;

}  // namespace

// Update entry points.
oru::ResultCode ULMgr_Impl::Update(const oru::types::vector_t<ulm::UpdateCategory>&) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::OnUpdateInstalled(const updater::UpdateInfo&) {
  return kNotBuilt;
}
oru::ResultCode ULMgr_Impl::OnDataStorageChanged(storage::IDataStorage*,
                                                 const storage::DataStorageChange*) {
  return kNotBuilt;
}

}  // namespace ulm::detail
