/*
 * Checks the wrapper that lets a reference-counted class live on the stack or in static storage,
 * where its scope and not its last release ends it. A factory covers reference counts and
 * interface queries, and a small helper without interfaces covers the final construction step that
 * the wrapper's constructor runs. The namespace-scope factory is used by several tests, while a
 * local one shows when destruction happens.
 */
#include "oru/auto_object.h"

#include <gtest/gtest.h>

#include "oru/exceptions.h"
#include "oru/iobject_factory.h"
#include "oru/live_object_counter.h"
#include "oru/service_strategy.h"
#include "tests/support/probe_interfaces.h"

namespace oru {
namespace {

using oru_test::IProbeA;
using oru_test::kUnknownIid;

// Counts the ends of all Factory objects. The static g_factory is still alive while the tests run,
// so the count of 1 below comes from the local one.
int g_destroyed = 0;

class Factory : public IObjectFactory, public ObjectRootEx<NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IObjectFactory>;
  ~Factory() { ++g_destroyed; }
  ResultCode CreateInstance(IServiceLocator*, iid_t, void**) override { return Code(0x80000043); }
};

AutoObject<Factory> g_factory;

TEST(AutoObject, CountsNothingAndOutlivesEveryRelease) {
  const int32_t live_before = LiveObjectCounter::Value();
  {
    AutoObject<Factory> local;
    EXPECT_EQ(LiveObjectCounter::Value(), live_before);
    // Two releases follow each AddRef, so three rounds make 3 against 6. An object that really
    // counted would have destroyed itself here.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(local.AddRef(), 0u);
      EXPECT_EQ(local.Release(), 0u);
      EXPECT_EQ(local.Release(), 0u);
    }
    // The release through the interface pointer must reach the same override that counts nothing.
    IObjectFactory* as_factory = &local;
    EXPECT_EQ(as_factory->Release(), 0u);
    EXPECT_EQ(g_destroyed, 0);
  }
  EXPECT_EQ(g_destroyed, 1);  // only its own scope ends it
  EXPECT_EQ(g_factory.Release(), 0u);
  EXPECT_EQ(g_factory.CreateInstance(nullptr, 0, nullptr), Code(0x80000043));
}

TEST(AutoObject, CastAnswersTheListedInterfacesAndStoresNullOtherwise) {
  void* out = nullptr;
  // Id 0 is answered too, with the same pointer as the listed interface.
  ASSERT_EQ(g_factory.QueryInterface(0, &out), 0);
  EXPECT_EQ(out, static_cast<IObjectFactory*>(&g_factory));
  out = nullptr;
  ASSERT_EQ(g_factory.QueryInterface(IObjectFactory::kIid, &out), 0);
  EXPECT_EQ(out, static_cast<IObjectFactory*>(&g_factory));
  EXPECT_EQ(g_factory.QueryInterface(kUnknownIid, &out), Code(0x80000001));
  EXPECT_EQ(out, nullptr);
}

// A stack helper that is no interface at all: it answers nothing.
class Converter : public ObjectRootEx<NoServiceStrategy> {
 public:
  explicit Converter(ResultCode final_code) : final_code_(final_code) {}
  ResultCode FinalConstruct() {
    ++final_runs;
    return final_code_;
  }
  int final_runs = 0;

 private:
  ResultCode final_code_;
};

TEST(AutoObject, RunsTheFinalConstructionStepAndThrowsWhenItFails) {
  AutoObject<Converter> good(ResultCode{0});
  EXPECT_EQ(good.final_runs, 1);
  // Starts as a non-null address, so the null found afterwards must have been stored by the failed
  // query.
  void* out = &out;
  EXPECT_EQ(good.QueryInterface(0, &out), Code(0x80000001));
  EXPECT_EQ(out, nullptr);

  // Code 1 is a success code other than 0: construction has to test for failure, not for a nonzero
  // value.
  AutoObject<Converter> also_good(ResultCode{1});
  EXPECT_EQ(also_good.final_runs, 1);

  try {
    // The exception leaves the constructor, so no object exists afterwards and the failure code
    // travels in the exception.
    AutoObject<Converter> bad(Code(0x8000006b));
    ADD_FAILURE() << "no exception";
  } catch (const ResultCodeException& error) {
    EXPECT_EQ(error.GetResultCode(), Code(0x8000006b));
    EXPECT_TRUE(error.description() == u"FinalConstruct returns error");
    EXPECT_NE(error.GetFile(), nullptr);
  }
}

}  // namespace
}  // namespace oru
