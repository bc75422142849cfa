/*
 * Loads real shared libraries through LoadedModule, once along a table of paths that must fail and
 * once through the whole life of a good module. A failed load has to leave an object that still
 * answers its calls, with an error text and no factory. The good path runs from loading through
 * CreateInstance to Close, and its nested scopes set the order: the created object goes first,
 * then the module, and only then are the allocator's live blocks counted.
 */
#include "stand_ins/host/loaded_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/modules/probe_module/probe_module.h"
#include "tests/support/test_paths.h"

namespace stand_in::host {
namespace {

bool StartsWith(const std::string& text, const std::string& start) {
  // Searching backwards from position 0 can match only at index 0, so this tests the prefix
  // without scanning the rest of the text.
  return text.rfind(start, 0) == 0;
}

TEST(LoadedModule, RefusesWhatItCannotLoad) {
  Dl_info libc{};
  // dladdr gives the file of the library that holds fopen, which serves as a library that loads
  // but lacks the factory export.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&std::fopen), &libc), 0);
  struct Case {
    std::string path;
    std::string error_start;
  };
  const Case kCases[] = {
      {"probe_module.dll", "not a full path"},  // never searched for by the dynamic loader
      {"", "not a full path"},
      {oru_test::BinaryDir() + "/tests/no_such_module.dll", "dlopen "},
      {libc.dli_fname, std::string(libc.dli_fname) + " lacks oruGetObjectFactory"},
  };
  for (const auto& c : kCases) {
    LoadedModule module(c.path);
    EXPECT_FALSE(module.ok()) << c.path;
    EXPECT_TRUE(StartsWith(module.error(), c.error_start)) << module.error();
    EXPECT_EQ(module.get_factory(), nullptr);
    // Starts as non-null so that the null check below proves CreateInstance cleared it.
    void* out = &module;
    EXPECT_EQ(module.CreateInstance(nullptr, oru_test::kTwoInterfacesClsid, 0, &out),
              oru::kResultNotInitialized);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(module.Close());
  }
}

TEST(LoadedModule, CreatesThroughTheModulesFactoryAndCloses) {
  const std::string path = oru_test::ProbeModulePath();
  ASSERT_FALSE(LoadedModule::IsMapped(path)) << "another test left the module loaded";
  CountingAllocator allocator;
  Tracer tracer;
  ServiceLocator locator(&allocator, &tracer);
  {
    LoadedModule module(path);
    ASSERT_TRUE(module.ok()) << module.error();
    EXPECT_TRUE(LoadedModule::IsMapped(path));
    {
      oru::objptr_t<oru_test::IProbeB> probe;
      ASSERT_EQ(module.CreateInstance(&locator, oru_test::kTwoInterfacesClsid,
                                      oru_test::IProbeB::kIid, probe.put_void()),
                oru::kResultNoError);
      EXPECT_EQ(probe->B(), oru_test::kSecondAnswer);
      void* out = &module;
      EXPECT_TRUE(oru::Failed(module.CreateInstance(&locator, 0x0badc1d5, 0, &out)));
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(module.CreateInstance(&locator, oru_test::kThrowingConstructorClsid, 0, &out),
                oru_test::kProbeConstructorResult);
      // `probe` is still alive, so the module declines to unload; the end of this scope releases
      // it, and the same question is then answered with kResultNoError.
      EXPECT_EQ(module.can_unload()(), oru::kResultFalse);
    }
    EXPECT_EQ(module.can_unload()(), oru::kResultNoError);
    EXPECT_TRUE(module.Close()) << module.error();
    EXPECT_EQ(module.can_unload(), nullptr);
    EXPECT_FALSE(LoadedModule::IsMapped(path)) << "dlclose kept the module loaded";
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

}  // namespace
}  // namespace stand_in::host
