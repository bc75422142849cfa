// Service entries, components, module entries and live-service records.

#include "ulmgr/src/service_entry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "oru/sync/lock_traits.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/component.h"

namespace ulm::detail {
namespace {

using oru_test::MakeRecord;

// Builds entries, components and module entries from hand-made records, then reads them back under
// their own locks. Creation is checked first: what is copied from the record, and how a trace name
// is chosen. The later tests follow ownership, where an entry's end must undo each reference it
// took on the locator, the instance and the module. Reads through methods ending in Unlocked come
// after taking the lock of the object concerned.
TEST(CreateServiceEntry, CopiesTheRecordAndAddsKeyZeroWhenDependenciesAreOff) {
  ComponentRecord record = MakeRecord(12, 0x99, u"svc");
  record.tracer_prefix = "pfx";
  record.prototype = true;
  record.autostart = true;
  record.timeout = -1;
  record.dependencies.push_back(7);
  record.dependencies.push_back(9);
  struct Case {
    bool enabled;
    std::vector<uint32_t> keys;
  };
  // One record serves both cases and only the flag changes, so the extra key can come from nothing
  // else. With it off, {7, 9} becomes {7, 9, 0}: the listed keys stay, in order, and 0 goes last.
  for (const Case& c : {Case{true, {7, 9}}, Case{false, {7, 9, 0}}}) {
    record.dependencies_enabled = c.enabled;
    const oru::objptr_t<Component> component = CreateComponent(record, nullptr);
    const oru::objptr_t<ServiceEntry> entry = CreateServiceEntry(record, component.get());
    // Declared after the entry, so the lock is let go before the entry's reference is dropped at
    // the end of each round.
    oru::lock_traits::ReadGuard guard(entry->Lock());
    const auto& keys = entry->DependencyKeysUnlocked();
    EXPECT_EQ(std::vector<uint32_t>(keys.begin(), keys.end()), c.keys) << c.enabled;
    EXPECT_EQ(entry->Key(), 12u);
    EXPECT_TRUE(entry->NameUnlocked() == u"svc");
    EXPECT_TRUE(entry->TracerPrefixUnlocked() == "pfx");
    EXPECT_TRUE(entry->IsPrototypeUnlocked());
    EXPECT_TRUE(entry->IsAutostartUnlocked());
    EXPECT_EQ(entry->TimeoutUnlocked(), -1);
    EXPECT_EQ(entry->ComponentUnlocked(), component.get());
    EXPECT_EQ(entry->PinCount().load(), 0);
  }
}

TEST(ServiceEntry, TraceNames) {
  struct Case {
    oru::service_key_t key;
    const char16_t* name;
    const char* text;
  };
  // Without a name the key is written as eight lowercase hex digits, padded with zeros: 42 is
  // 0x2a, hence 0000002a. A name replaces the key altogether and keeps its case.
  const Case kCases[] = {
      {42, u"", "{0000002a}"},
      {0xdeadbeef, u"", "{deadbeef}"},
      {42, u"Svc", "{Svc}"},
  };
  for (const Case& c : kCases) {
    const auto entry = oru_test::MakeEntry(c.key, c.name);
    oru::lock_traits::ReadGuard guard(entry->Lock());
    EXPECT_TRUE(entry->GetTraceNameUnlocked() == c.text) << c.text;
  }
}

TEST(CreateComponent, TakesTheIdsInOrderAndTheCategory) {
  // The list repeats 3 and is not sorted, so sorting or removing duplicates on the way would show.
  // The ids are all different, so that two swapped fields fail too.
  ComponentRecord record = MakeRecord(1, 0x77, u"c", u"m.dll", {3, 1, 3}, u"bases");
  record.settings_type_id = 0x51;
  record.settings_iface_id = 0x52;
  record.construct_iface_id = 0x53;
  const oru::objptr_t<ModuleEntry> module(new ModuleEntry(record.module, nullptr));
  const oru::objptr_t<Component> component = CreateComponent(record, module.get());
  EXPECT_EQ(component->ClassId(), 0x77u);
  EXPECT_EQ(component->SettingsTypeId(), 0x51u);
  EXPECT_EQ(component->SettingsInterfaceId(), 0x52u);
  EXPECT_EQ(component->ConstructInterfaceId(), 0x53u);
  const auto& ids = component->InterfaceIdList();
  EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), (std::vector<uint32_t>{3, 1, 3}));
  EXPECT_TRUE(component->HasCategory());
  EXPECT_EQ(component->Module(), module.get());
  EXPECT_TRUE(component->IsCategoryFileModule()) << "a category and no data storage";
  EXPECT_FALSE(component->IsFactoryOnly());

  const oru::objptr_t<Component> factory_only(new Component(0x78, nullptr));
  // This one has no module storage either, but no category was given: missing storage alone is not
  // enough.
  EXPECT_FALSE(factory_only->IsCategoryFileModule());
  EXPECT_FALSE(factory_only->GetModuleStorage());
}

// A proxy over a locator, as the personal locator's proxy is.
class LocatorProxy final : public tarvik::helpers::ObjectProxyBase<oru::IServiceLocator> {
 public:
  explicit LocatorProxy(oru::IServiceLocator* target) : ObjectProxyBase(target) {}
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is kept in a local because the object may be gone by the return. The atomic
    // decrement lets just one caller see zero.
    const uint32_t count = --refs_;
    if (count == 0) delete this;
    return count;
  }
  oru::ResultCode QueryInterface(oru::iid_t, void**) override {
    return oru::kResultInterfaceNotSupported;
  }
  oru::ResultCode GetInterface(oru::iid_t, oru::service_key_t, void**) override {
    return oru::kResultInterfaceNotSupported;
  }

 private:
  // Private, so the proxy cannot live on the stack or be deleted from outside: Release is the way
  // it ends.
  ~LocatorProxy() = default;
  // Starts at zero, so the first owner has to call AddRef. A Release before that would wrap the
  // count and never delete the proxy.
  std::atomic<uint32_t> refs_{0};
};

TEST(ServiceEntry, ItsEndCutsTheProxyOffAndReleasesTheInstanceAndTheModuleUsage) {
  oru_test::UlmHost host;
  oru_test::ShutdownProbe::Log log;
  const oru::objptr_t<oru_test::ShutdownProbe> instance(new oru_test::ShutdownProbe(1, &log));
  const oru::objptr_t<ModuleEntry> module(new ModuleEntry(oru::types::wstring_t(u"m"), nullptr));
  const oru::objptr_t<LocatorProxy> proxy(new LocatorProxy(&host.locator));
  // Taken after the proxy was made, so it includes the proxy's reference; one less is expected
  // once the entry has gone.
  const uint32_t locator_refs = host.locator.RefCount();
  LiveServiceLink* link = nullptr;
  {
    const auto entry = oru_test::MakeEntry(3, u"e", 0x10);
    // The block's locks are released in reverse order before the entry itself is destroyed, so its
    // end runs with none of them held here.
    oru::lock_traits::WriteGuard guard(entry->Lock());
    entry->SetPersonalLocatorUnlocked(oru::objptr_t<PersonalLocatorProxy>(proxy.get()));
    entry->SetLiveUnlocked(std::make_unique<LiveService>(instance->AsShutdown(), module.get()));
    link = entry->LiveUnlocked()->Link();
    {
      oru::ScopedCriticalSection link_lock(link->Lock());
      // The link is used after its record has gone. Without a share of its own, the test's raw
      // pointer could be left pointing at freed memory.
      link->AddShareUnlocked();  // a weak pointer bound to the link
      EXPECT_EQ(link->BackUnlocked(), entry->LiveUnlocked());
      EXPECT_EQ(link->LastAccessUnlocked(), 0u);
    }
    oru::ScopedCriticalSection usage_lock(module->UsageLock());
    EXPECT_EQ(module->UsageCountUnlocked(), 1u);
    // One reference is the test's and one the live record's; the second goes with the entry, which
    // leaves 1.
    EXPECT_EQ(instance->Count(), 2u);
  }
  EXPECT_FALSE(proxy->GetTarget()) << "the proxy no longer reaches the service manager";
  EXPECT_EQ(host.locator.RefCount(), locator_refs - 1);
  EXPECT_EQ(instance->Count(), 1u);
  {
    oru::ScopedCriticalSection usage_lock(module->UsageLock());
    EXPECT_EQ(module->UsageCountUnlocked(), 0u);
  }
  {
    // The block closes before the last share is released, since that frees the link together with
    // the lock held here.
    oru::ScopedCriticalSection link_lock(link->Lock());
    EXPECT_EQ(link->BackUnlocked(), nullptr) << "the bound pointer sees the record gone";
    EXPECT_EQ(link->SharesUnlocked(), 1);
  }
  LiveServiceLink::ReleaseShare(link);  // the last share frees the link
}

TEST(ModuleEntry, UsagesAreCountedAndEndedOnce) {
  const oru::objptr_t<ModuleEntry> module(new ModuleEntry(oru::types::wstring_t(u"m"), nullptr));
  ModuleUsage first = module->AddUsage();
  auto second = std::make_unique<ModuleUsage>(module->AddUsage());
  {
    oru::ScopedCriticalSection lock(module->UsageLock());
    EXPECT_EQ(module->UsageCountUnlocked(), 2u);
    // Counting a usage does not load the module.
    EXPECT_FALSE(module->IsLoadedUnlocked());
  }
  // This form takes the owning pointer and leaves it empty, while the one below ends a usage that
  // stays in place as an object. The count goes 2, 1, 0 and must stay 0 on the repeated call.
  ModuleEntry::ReleaseUsage(second);
  EXPECT_FALSE(second);
  ModuleEntry::ReleaseUsage(first);
  ModuleEntry::ReleaseUsage(first);  // ended already: nothing happens
  oru::ScopedCriticalSection lock(module->UsageLock());
  EXPECT_EQ(module->UsageCountUnlocked(), 0u);
}

}  // namespace
}  // namespace ulm::detail
