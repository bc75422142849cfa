// counted_module.cpp - a module that refuses to be unmapped while one of its objects is alive.

#include <cstdio>
#include <cstdlib>

#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/live_object_counter.h"
#include "oru/module_exports.h"
#include "oru/service_strategy.h"
#include "tests/modules/counted_module/counted.h"

namespace oru_test {
namespace {

class Counted : public IProbeA, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;

  int A() override { return kFirstAnswer; }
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
}  // namespace oru_test

ORU_MODULE_EXPORTS(oru_test::kClasses)
