// A module's factory export that cannot be called through, or that answers success without a
// factory, gives a code instead of a call through null.

#include "ulmgr/src/module_factory.h"

#include <gtest/gtest.h>

#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "tests/ulmgr/src/ulm_test_support.h"

namespace ulm::detail {
namespace {

// Claims success but hands back null. The caller must not pass that success on, so the test
// expects kResultUnexpected.
oru::ResultCode SucceedsWithoutFactory(oru::IServiceLocator*, oru::clsid_t,
                                       oru::IObjectFactory** out) {
  *out = nullptr;
  return oru::kResultNoError;
}

// A failure code from the export itself must come back unchanged, here access denied.
oru::ResultCode Refuses(oru::IServiceLocator*, oru::clsid_t, oru::IObjectFactory** out) {
  *out = nullptr;
  return oru::kResultAccessDenied;
}

TEST(ModuleFactory, ABrokenExportGivesACodeAndNoFactory) {
  const oru::objptr_t<ModuleEntry> module(
      new ModuleEntry(oru::types::wstring_t(u"m.dll"), nullptr));
  const auto component = CreateComponent(oru_test::MakeRecord(1, 0x7e5c1301, u"m"), module.get());
  struct Case {
    oru::GetObjectFactoryFn entry;
    oru::ResultCode code;
  };
  for (const Case& c : {Case{nullptr, oru::kResultUnexpected},
                        Case{&SucceedsWithoutFactory, oru::kResultUnexpected},
                        Case{&Refuses, oru::kResultAccessDenied}}) {
    // Setting the entry and asking for the factory both work on state guarded by the usage lock,
    // so one lock spans the two calls. It is taken afresh for each case.
    oru::ScopedCriticalSection lock(module->UsageLock());
    module->SetFactoryEntryUnlocked(c.entry);
    // A non-null marker that is not dereferenced. Finding null afterwards proves that the call
    // wrote the output, also when the export is null and can't have done it.
    auto* out = reinterpret_cast<oru::IObjectFactory*>(1);
    EXPECT_EQ(GetModuleFactoryUnlocked(*component.get(), *module.get(), nullptr, &out), c.code);
    EXPECT_EQ(out, nullptr);
  }
}

}  // namespace
}  // namespace ulm::detail
