/*
 * Checks how module paths are built, how module files are loaded and how objects are created
 * through a module's entry function. The loading tests use a separate probe module and free it
 * again. For creation this binary plays the module itself: it defines oruGetObjectFactory over a
 * small class table with one working class and one whose factory fails. CreateInstance goes
 * through that entry, and the tests then check that allocator blocks and factory references are
 * back at zero.
 */
#include "helpers/common/module.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/common/exception.h"
#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/live_object_counter.h"
#include "oru/objptr.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/failing_factory.h"
#include "tests/support/probe_interfaces.h"
#include "tests/support/test_paths.h"

namespace {

using oru_test::Wide;

std::string Narrow(const oru::types::wstring_t& text) {
  return std::string(text.begin(), text.end());
}

TEST(GetModulePath, AppendsTheSuffixAndResolvesAgainstTheExecutablesFolder) {
  namespace Path = tarvik::helpers::Path;
  // Taken at run time, so the expected paths hold wherever the test binary is placed.
  const Path::string_t folder = Path::GetExecutableDirectoryLongPath();
  struct Case {
    const char16_t* name;
    Path::string_t expected;
  };
  // The suffix is added even to a name that has it, so mod.dll becomes mod.dll.dll. Relative names
  // are joined to the folder and tidied, so sub/./mod ends as sub\mod.dll. Names that start with
  // either slash count as rooted and keep their separators.
  const Case cases[] = {
      {u"zt_service", Path::Combine(folder, u"zt_service.dll")},
      {u"mod.dll", Path::Combine(folder, u"mod.dll.dll")},
      {u"sub/./mod", Path::Combine(folder, u"sub\\mod.dll")},
      {u"/opt/app/mod", u"/opt/app/mod.dll"},
      {u"\\opt\\mod", u"\\opt\\mod.dll"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(Path::GetModulePath(c.name)), Narrow(c.expected)) << Narrow(c.name);
  }
  // Spells the separator out instead of calling Combine, so a fault shared by Combine and
  // GetModulePath would still show.
  EXPECT_EQ(Narrow(Path::GetModulePath(u"zt_service")), Narrow(folder) + "\\zt_service.dll");
}

TEST(LoadModule, LoadsAModuleBesideTheExecutableByItsName) {
  // probe_module.dll is built next to the test binaries.
  platform::ModuleHandle module = nullptr;
  tarvik::helpers::LoadModule(tarvik::helpers::Path::GetModulePath(u"probe_module"), module);
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(platform::FreeLibrary(module));
}

TEST(LoadModule, LoadsAModuleFileByItsPath) {
  platform::ModuleHandle module = nullptr;
  const std::u16string path = Wide(oru_test::ProbeModulePath());
  tarvik::helpers::LoadModule(oru::types::wstring_t(path.c_str()), module);
  ASSERT_NE(module, nullptr);
  // Finding the exported entry shows that the handle belongs to a loaded module with the expected
  // interface.
  EXPECT_NE(platform::GetProcAddress(module, "oruGetObjectFactory"), nullptr);
  EXPECT_TRUE(platform::FreeLibrary(module));
}

TEST(LoadModule, MissingFileThrowsWithThePathAndThePlatformError) {
  const oru::types::wstring_t path(u"/no/such/folder/mod.dll");
  // Starts as a non-null value, so the null check in the handler proves that LoadModule cleared it
  // before throwing.
  platform::ModuleHandle module = reinterpret_cast<platform::ModuleHandle>(0x1);
  try {
    tarvik::helpers::LoadModule(path, module);
    FAIL() << "no exception";
  } catch (const tarvik::helpers::Exception& e) {
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(e.GetResultCode(), oru::kResultPathNotFound);
    EXPECT_EQ(Narrow(e.description()),
              "Open module \"/no/such/folder/mod.dll\") failed (platform error code: 3)");
    // GetDescription puts the plain description in quotes and appends the meaning and number of
    // the result code.
    EXPECT_EQ(Narrow(e.GetDescription()),
              "\"Open module \"/no/such/folder/mod.dll\") failed (platform error code: 3)\" : "
              "failed, Path not found (0x80010103)");
    EXPECT_STREQ(e.GetFile(), "helpers/common/module");
    EXPECT_EQ(e.GetLine(), 43);
  }
}

TEST(LoadModule, EveryPlatformErrorIsAFailure) {
  struct Case {
    uint32_t error;
    oru::ResultCode code;
  };
  // Errors 2 and 5 have result codes of their own, while 126 and 193 share the unspecified one.
  // Error 0 must not turn into success.
  const Case cases[] = {
      {0, oru::kResultUnspecifiedPlatformError},  // no module, whatever the error says
      {2, oru::kResultFileNotFound},
      {5, oru::kResultAccessDenied},
      {126, oru::kResultUnspecifiedPlatformError},
      {193, oru::kResultUnspecifiedPlatformError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tarvik::helpers::detail::ModuleLoadResult(c.error), c.code) << c.error;
  }
}

// This binary's own class table, so that CreateInstance has a module entry to call.
class Made : public oru_test::IProbeA, public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru_test::IProbeA>;
  explicit Made(oru::IServiceLocator* locator) : ObjectRootEx(locator) {}
  int A() override { return 7; }
};

constexpr oru::clsid_t kMadeClsid = 0x7e57c001;
constexpr oru::clsid_t kFailingClsid = 0x7e57c002;

// Answers a failure and hands out an object anyway.
oru_test::FailingFactory failing_factory(oru::kResultNotReady);

oru::ResultCode GetFailingFactory(oru::IObjectFactory** out) {
  // The caller receives a counted reference, as from any factory getter; the failure test later
  // checks that it was given back.
  failing_factory.AddRef();
  *out = &failing_factory;
  return oru::kResultNoError;
}

constexpr oru::ClassEntry kTestClasses[] = {{kMadeClsid, &oru::GetStaticFactory<Made>},
                                            {kFailingClsid, &GetFailingFactory}};

}  // namespace

// Stands outside the unnamed namespace because a function inside one would have internal linkage.
// C linkage keeps the name plain, as a lookup by name needs.
extern "C" oru::ResultCode oruGetObjectFactory(oru::IServiceLocator* /*locator*/,
                                               oru::clsid_t clsid, oru::IObjectFactory** out) {
  return oru::GetClassFactory(kTestClasses, clsid, out);
}

namespace {

TEST(CreateInstanceOfThisModule, CreatesThroughTheModulesOwnEntry) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  oru::objptr_t<oru_test::IProbeA> made;
  tarvik::helpers::CreateInstance(&locator, kMadeClsid, oru_test::IProbeA::kIid, made.put_void());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->A(), 7);
  // Releases the object before the allocator is checked, since a live object could still hold a
  // block.
  made = nullptr;
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(CreateInstanceOfThisModule, FailuresThrowComponentErrorWithTheClassIdAndTheCode) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  struct Case {
    oru::clsid_t clsid;
    oru::iid_t iid;
    oru::ResultCode code;
  };
  // The cases fail at different stages: no table entry for the class, a class that lacks the
  // interface, and a factory that reports an error although it hands out an object.
  const Case cases[] = {
      {0x7391fddd, oru_test::IProbeA::kIid, oru::kResultNotImplemented},  // unknown class
      {kMadeClsid, 0x0badf00d, oru::kResultInterfaceNotSupported},
      {kFailingClsid, oru_test::IProbeA::kIid, oru::kResultNotReady},  // with an object
  };
  for (const auto& c : cases) {
    // Not null at the start, so the handler can tell that CreateInstance cleared the output on
    // failure.
    void* out = reinterpret_cast<void*>(0x5e57);
    try {
      tarvik::helpers::CreateInstance(&locator, c.clsid, c.iid, &out);
      ADD_FAILURE() << "no exception";
    } catch (const tarvik::helpers::ComponentError& e) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(e.GetResultCode(), c.code);
      EXPECT_EQ(e.GetClassId(), c.clsid);
      // The same line is expected for all three cases, so they must leave through one throw.
      EXPECT_EQ(e.GetLine(), 23);
      EXPECT_STREQ(e.GetFile(), "helpers/common/module");
      EXPECT_EQ(Narrow(e.description()), "Can't create instance");
    }
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  // The object that came with the error has been released, and so has the factory reference from
  // GetFailingFactory.
  EXPECT_EQ(failing_factory.made.refs(), 0u);
  EXPECT_EQ(failing_factory.refs(), 0u);
}

}  // namespace
