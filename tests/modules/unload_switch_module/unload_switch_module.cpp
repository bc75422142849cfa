// unload_switch_module.cpp - a module whose unload answer a test sets.

#include <atomic>

#include "oru/catch_all.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/service_strategy.h"
#include "oru/visibility.h"
#include "tests/modules/unload_switch_module/unload_switch.h"

namespace unload_switch {
namespace {

std::atomic<oru::ResultCode> g_answer{0};
std::atomic<uint32_t> g_calls{0};

class UnloadSwitch : public IUnloadSwitch, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IUnloadSwitch>;

  void SetAnswer(oru::ResultCode answer) override { g_answer = answer; }
  uint32_t Calls() override { return g_calls.load(); }
};

constexpr oru::ClassEntry kClasses[] = {
    {kUnloadSwitchClsid, &oru::GetStaticFactory<UnloadSwitch, oru::SimpleObjectFactory>},
};

}  // namespace
}  // namespace unload_switch

extern "C" ORU_VISIBLE oru::ResultCode oruGetObjectFactory(oru::IServiceLocator* /*locator*/,
                                                           oru::clsid_t clsid,
                                                           oru::IObjectFactory** out) {
  if (out == nullptr) return oru::kResultInvalidArgument;
  try {
    return oru::GetClassFactory(unload_switch::kClasses, clsid, out);
  } catch (...) {
    *out = nullptr;
    return oru::ManageExceptionSilently();
  }
}

extern "C" ORU_VISIBLE oru::ResultCode oruCanUnloadModule() {
  ++unload_switch::g_calls;
  return unload_switch::g_answer.load();
}
