// unload_switch_module.cpp - a module whose unload answer a test sets.

#include <atomic>

#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/module_exports.h"
#include "oru/service_strategy.h"
#include "tests/modules/unload_switch_module/unload_switch.h"

namespace oru_test {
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
}  // namespace oru_test

ORU_MODULE_FACTORY_EXPORT(oru_test::kClasses)

// The answer is the test's, not the count of live objects.
extern "C" oru::ResultCode oruCanUnloadModule() {
  ++oru_test::g_calls;
  return oru_test::g_answer.load();
}
