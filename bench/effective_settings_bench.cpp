// effective_settings_bench.cpp - what the filter chain adds to a service's settings:
//   effective_settings_50_fields_3_filters  GetEffectiveSettings of a 50-field structure through
//                                           a chain of three filters (one for every service,
//                                           two for the service, each imposing one field),
//                                           against the settings manager's cached GetSettings
//                                           of the same structure alone.

#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "bench/settings50.h"
#include "bench/settings_bench_host.h"
#include "oru/object.h"
#include "service_manager/source/effective_settings_provider/effective_settings_provider.h"
#include "service_manager/source/settings_filter/settings_filter.h"

namespace {

using bench::Settings50;
using tarvik::service_manager::ISettingsFilter;
using tarvik::service_manager::ISettingsFilterCallback;
using Holder = oru::anydescrptr_holder_t<>;

// Compares two ways to get the same 50-field structure for one service: through the provider with
// three filters behind it, and straight from the settings manager. Both cases start from the same
// Setup, which stores the settings once under the service's name. Effective_Ours then builds the
// filter chain, registers manager and chain with the host's locator, and only after that creates
// the provider from the same locator. It takes all this down again after the loop, since the
// filters live on its stack.
constexpr oru::service_key_t kManagerKey = 4;
constexpr oru::service_key_t kChainKey = 5;

// Imposes one field, as a policy imposes a locked one.
class LockingFilter final : public ISettingsFilterCallback {
 public:
  // The pointer to member picks the field, so one class serves for three filters that write
  // different fields.
  explicit LockingFilter(uint32_t Settings50::*field) : field_(field) {}
  // The counts are fixed because the filters are local variables: a Release must not delete them.
  // Whoever registers one has to unregister it before it goes out of scope.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  oru::ResultCode QueryInterface(oru::iid_t, void**) override {
    return oru::kResultInterfaceNotSupported;
  }
  oru::ResultCode ApplyFromStorageFilter(const oru::types::wstring_t&, Holder& settings) override {
    // Writes into the holder's structure in place. The cast is unchecked, so the holder must
    // contain a Settings50 and not be empty.
    static_cast<Settings50*>(settings.object())->*field_ = 7;
    return 0;
  }
  // The saving direction changes nothing and reports success.
  oru::ResultCode ApplyToStorageFilter(const oru::types::wstring_t&, const Holder&,
                                       Holder&) override {
    return 0;
  }

 private:
  uint32_t Settings50::*field_;
};

// A settings manager with the service's settings cached, on a host that also offers the chain.
struct Setup {
  // The members are ready before this body runs, so name can be used although it is declared last.
  // A failure throws, as there is no benchmark state here to report it to.
  Setup() {
    Settings50 settings;
    bench::Fill(settings);
    if (manager->SetSettings(name, Holder(&settings, oru::DescriptorOf<Settings50>())) != 0) {
      throw std::runtime_error("SetSettings");
    }
  }

  // The order of the members matters: the manager is made from the host and the database, and the
  // database from a file in the folder. Destruction runs backwards, so manager and database are
  // let go before the folder is deleted.
  bench::Host host;
  bench::Folder folder;
  oru::objptr_t<kvs::KeyValueDatabase> database = bench::OpenFile(folder.File("effective.kvdb"));
  oru::objptr_t<tarvik::settings_manager::SettingsManager> manager =
      host.CreateManager(database.get());
  const oru::types::wstring_t name{u"Scanner"};
};

void Effective_Ours(benchmark::State& state) {
  Setup setup;
  LockingFilter global(&Settings50::u03), first(&Settings50::u07), second(&Settings50::u11);
  oru::objptr_t<ISettingsFilter> filters;
  // The conditions stop at the first failure, so filters is not used unless its creation
  // succeeded.
  if (oru::LocatorObjectFactory::CreateInstance<tarvik::service_manager::SettingsFilter>(
          &setup.host.locator, filters.put()) != 0 ||
      filters->RegisterFilter(&global) != 0 ||
      filters->RegisterServiceFilter(setup.name, &first) != 0 ||
      filters->RegisterServiceFilter(setup.name, &second) != 0) {
    state.SkipWithError("the chain");
    return;
  }
  setup.host.locator.RegisterService(
      tarvik::settings_manager::ISettingsManager::kIid, kManagerKey,
      static_cast<tarvik::settings_manager::ISettingsManager*>(setup.manager.get()));
  // The chain is registered under the interface id of a single filter's callback, so it can be
  // called as if it were one filter.
  setup.host.locator.RegisterService(ISettingsFilterCallback::kIid, kChainKey, filters.get());
  oru::objptr_t<tarvik::service_manager::IEffectiveSettingsProvider> provider;
  if (oru::LocatorObjectFactory::CreateInstance<tarvik::service_manager::EffectiveSettingsProvider>(
          &setup.host.locator, provider.put()) != 0) {
    state.SkipWithError("the provider");
    return;
  }
  Holder out;
  for (auto _ : state) {
    // Without the reset, the second pass would start with the result of the first and no longer
    // measure the same path.
    out.Reset();  // an empty holder: the provider asks the manager
    if (provider->GetEffectiveSettings(setup.name, out) != 0) state.SkipWithError("effective");
    benchmark::DoNotOptimize(out.object());
  }
  // The provider goes first, then the two registrations it was created against, and last the
  // filters, before their stack frame ends.
  provider.reset();
  setup.host.locator.UnregisterService(kManagerKey);
  setup.host.locator.UnregisterService(kChainKey);
  (void)filters->UnregisterFilter(&global);
  (void)filters->UnregisterFilter(&first);
  (void)filters->UnregisterFilter(&second);
}

void Effective_Base(benchmark::State& state) {
  Setup setup;
  Holder out;
  for (auto _ : state) {
    // The holder is reused as it is, so from the second pass on it still has the earlier result
    // when the call starts.
    if (setup.manager->GetSettings(setup.name, &out) != 0) state.SkipWithError("GetSettings");
    benchmark::DoNotOptimize(out.object());
  }
}

}  // namespace

BENCHMARK(Effective_Ours)->Name("effective_settings_50_fields_3_filters/ours");
BENCHMARK(Effective_Base)->Name("effective_settings_50_fields_3_filters/base");
