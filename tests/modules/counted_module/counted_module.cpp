// counted_module.cpp - a module that refuses to be unmapped while one of its objects is alive.

#include <cstdio>
#include <cstdlib>

#include "oru/catch_all.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/live_object_counter.h"
#include "oru/service_strategy.h"
#include "oru/visibility.h"
#include "tests/modules/counted_module/counted.h"

namespace counted {
namespace {

class Counted : public probe::IProbeFirst, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<probe::IProbeFirst>;

  uint32_t First() override { return probe::kFirstAnswer; }
};

constexpr oru::ClassEntry kClasses[] = {
    {kCountedClsid, &oru::GetStaticFactory<Counted, oru::SimpleObjectFactory>},
};

// Runs when the library is unmapped (dlclose) and at process exit.
__attribute__((destructor)) void RefuseToGoWithObjectsAlive() {
  const int32_t alive = oru::LiveObjectCounter::Value();
  if (alive == 0) return;
  std::fprintf(stderr, "counted_module.dll unmapped with %d objects alive\n", alive);
  std::abort();
}

}  // namespace
}  // namespace counted

extern "C" ORU_VISIBLE oru::ResultCode oruGetObjectFactory(oru::IServiceLocator* /*locator*/,
                                                           oru::clsid_t clsid,
                                                           oru::IObjectFactory** out) {
  if (out == nullptr) return oru::kResultInvalidArgument;
  try {
    return oru::GetClassFactory(counted::kClasses, clsid, out);
  } catch (...) {
    *out = nullptr;
    return oru::ManageExceptionSilently();
  }
}

extern "C" ORU_VISIBLE oru::ResultCode oruCanUnloadModule() {
  return oru::LiveObjectCounter::Value() == 0 ? oru::kResultNoError : oru::kResultFalse;
}
