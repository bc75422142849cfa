// The effective settings provider over the settings manager of a SQLite file and the settings
// filter chain: stored settings filtered, settings given by the caller filtered without a look
// at the store, a service without settings, a veto, and partners that the locator lacks.

#include "service_manager/source/effective_settings_provider/effective_settings_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/program_result_codes.h"
#include "oru/result.h"
#include "service_manager/source/settings_filter/settings_filter.h"
#include "tests/service_manager/source/recording_filter.h"
#include "tests/settings_manager/source/settings_host.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/stand_ins/key_value_storage/kvs_module.h"
#include "tests/support/described_samples.h"
#include "tests/support/temp_folder.h"

namespace oru_test {
namespace {

using tarvik::service_manager::EffectiveSettingsProvider;
using tarvik::service_manager::IEffectiveSettingsProvider;
using tarvik::service_manager::ISettingsFilter;
using tarvik::service_manager::ISettingsFilterCallback;
using tarvik::service_manager::SettingsFilter;
using tarvik::settings_manager::ISettingsManager;
using Holder = oru::anydescrptr_holder_t<>;
using Log = std::vector<std::string>;

constexpr uint32_t kDelay = 30000;
// Separate keys let the two partners be registered and withdrawn one by one.
constexpr oru::service_key_t kManagerKey = 0x7e5c0201;
constexpr oru::service_key_t kChainKey = 0x7e5c0202;
// A failure code of the test's own, so finding it in the provider's answer shows that it was
// passed on unchanged.
constexpr oru::ResultCode kVeto = oru::Code(0x80000123);

// The holder refers to the given object itself, so filters write into it and it has to outlive the
// holder.
Holder PointView(Point& point) {
  return Holder(&point, oru::DescriptorOf<Point>());
}
// Reads without looking at the descriptor, so the holder must be known to hold a Point.
int32_t X(const Holder& holder) {
  return static_cast<const Point*>(holder.object())->x;
}

// One start of the host: the settings file open in key_value_storage.dll, a settings manager
// over it, the filter chain, both registered in the locator, and a provider made on it.
class Start {
 public:
  // The order follows the dependencies: the database comes before the manager that works on it,
  // and both partners are registered before the provider, whose creation fails without them.
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow.
  explicit Start(const std::u16string& file) {
    host_.AddDescriptor(oru::DescriptorOf<Point>());
    EXPECT_EQ(kvs_.CreateFactory(&host_.locator)->OpenPrimary(FrameworkPath(file), db_.put()), 0);
    manager_ = host_.CreateManager(db_.get(), kDelay);
    EXPECT_EQ(
        oru::LocatorObjectFactory::CreateInstance<SettingsFilter>(&host_.locator, filters_.put()),
        0);
    host_.locator.RegisterService(ISettingsManager::kIid, kManagerKey, manager_.get());
    host_.locator.RegisterService(ISettingsFilterCallback::kIid, kChainKey, filters_.get());
    EXPECT_EQ(oru::LocatorObjectFactory::CreateInstance<EffectiveSettingsProvider>(&host_.locator,
                                                                                   provider_.put()),
              0);
  }
  // Takes things down from the user to the used: first the provider, then the registrations, then
  // the partners behind them. The manager has to go before the database, because its release may
  // still write there.
  ~Start() {
    provider_.reset();
    host_.locator.UnregisterService(kManagerKey);
    host_.locator.UnregisterService(kChainKey);
    filters_.reset();
    manager_.reset();  // writes what is still pending
    db_.reset();
  }

  // Members are destroyed in reverse order, so the host with its locator, allocator and tracer
  // outlives everything made on it.
  SettingsHost host_;
  KvsModule kvs_;
  oru::objptr_t<kvs::KeyValueDatabase> db_;
  oru::objptr_t<ISettingsManager> manager_;
  oru::objptr_t<ISettingsFilter> filters_;
  oru::objptr_t<IEffectiveSettingsProvider> provider_;
};

class EffectiveSettingsProviderTest : public ::testing::Test {
 protected:
  // Has to stay ahead of file_, whose initializer asks it for the path. Each start in a test opens
  // that same file.
  TempFolder folder_;
  const std::u16string file_ = folder_.Wide("settings.kvdb");
  Log log_;
};

TEST_F(EffectiveSettingsProviderTest, StoredSettingsComeFromTheFileThroughTheChain) {
  {
    // Lives only in this block: its end writes the settings and closes the database, so the second
    // start has to read them from the file.
    Start first(file_);
    Point stored{7, 0, kLongLabel};
    ASSERT_EQ(first.manager_->SetSettings(u"Scanner", PointView(stored)), 0);
  }
  Start second(file_);
  // The shared log shows the order of the calls: the filter for all services runs before the one
  // for this service. Adding 10 and 100 keeps their shares apart in the sum, 7 + 10 + 100 = 117.
  RecordingFilter global("global", &log_, 10), own("own", &log_, 100);
  ASSERT_EQ(second.filters_->RegisterFilter(&global), 0);
  ASSERT_EQ(second.filters_->RegisterServiceFilter(u"Scanner", &own), 0);

  // An empty holder makes the provider fetch the stored settings from the manager.
  Holder settings;
  ASSERT_EQ(second.provider_->GetEffectiveSettings(u"Scanner", settings), 0);
  ASSERT_EQ(settings.descriptor(), oru::DescriptorOf<Point>());
  EXPECT_EQ(X(settings), 7 + 10 + 100);
  EXPECT_EQ(static_cast<const Point*>(settings.object())->label, kLongLabel);
  EXPECT_EQ(log_, (Log{"global(Scanner)", "own(Scanner)"}));

  // The filters changed the copy, not what the manager keeps.
  Holder again;
  ASSERT_EQ(second.manager_->GetSettings(u"Scanner", &again), 0);
  EXPECT_EQ(X(again), 7);
  // The filters are locals declared after the start and so are destroyed before it; they have to
  // leave the chain first. The same call removes both kinds of filter.
  EXPECT_EQ(second.filters_->UnregisterFilter(&global), 0);
  EXPECT_EQ(second.filters_->UnregisterFilter(&own), 0);
}

TEST_F(EffectiveSettingsProviderTest, SettingsAlreadyInTheHolderAreFilteredWithoutTheManager) {
  Start start(file_);
  Point stored{7, 0, {}};
  // Stored only to be noticed if it were used: the result would then be 7 + 1 = 8 and not 40 + 1 =
  // 41.
  ASSERT_EQ(start.manager_->SetSettings(u"Scanner", PointView(stored)), 0);
  RecordingFilter filter("filter", &log_, 1);
  ASSERT_EQ(start.filters_->RegisterFilter(&filter), 0);

  Point defaults{40, 2, {}};
  Holder settings = PointView(defaults);
  ASSERT_EQ(start.provider_->GetEffectiveSettings(u"Scanner", settings), 0);
  EXPECT_EQ(settings.object(), &defaults) << "the holder's own object is filtered";
  EXPECT_EQ(defaults.x, 41) << "not replaced by the stored 7";
  // A service without stored settings: asking the manager would fail.
  ASSERT_EQ(start.provider_->GetEffectiveSettings(u"Nobody", settings), 0);
  // The holder still refers to defaults, so the second pass adds to the first: 41 + 1 = 42.
  EXPECT_EQ(defaults.x, 42);
  EXPECT_EQ(start.filters_->UnregisterFilter(&filter), 0);
}

TEST_F(EffectiveSettingsProviderTest, AServiceWithoutSettingsFailsAndIsTraced) {
  Start start(file_);
  RecordingFilter filter("filter", &log_);
  ASSERT_EQ(start.filters_->RegisterFilter(&filter), 0);
  Holder settings;
  // The failed lookup ends the call before the chain is reached, which leaves the holder empty,
  // the log without an entry and one error in the trace.
  EXPECT_EQ(start.provider_->GetEffectiveSettings(u"Nobody", settings),
            tarvik::helpers::SettingsManagerSettingsNotFound);
  EXPECT_TRUE(settings.empty());
  EXPECT_EQ(log_, Log{}) << "nothing to filter";
  const auto records = start.host_.tracer.Texts(oru::kTraceError);
  ASSERT_EQ(records.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this compares a prefix and
  // leaves open what follows it. The mixed separators and the number in brackets belong to the
  // expected text.
  EXPECT_EQ(records[0].rfind("NamedObjectError - \"Failed to get settings from SettingsManager\" "
                             "'Nobody': failed, Settings not found (0x86430001). At "
                             "service_manager\\source\\effective_settings_provider/"
                             "effective_settings_provider(41)",
                             0),
            0u)
      << records[0];
  EXPECT_EQ(start.filters_->UnregisterFilter(&filter), 0);
}

TEST_F(EffectiveSettingsProviderTest, TheChainsVetoIsTheAnswer) {
  Start start(file_);
  Point stored{7, 0, {}};
  ASSERT_EQ(start.manager_->SetSettings(u"Scanner", PointView(stored)), 0);
  // This filter records its call and then answers kVeto, so the log shows that the chain was
  // really asked before the provider gave up.
  RecordingFilter veto("veto", &log_, 1, kVeto);
  ASSERT_EQ(start.filters_->RegisterServiceFilter(u"Scanner", &veto), 0);
  Holder settings;
  EXPECT_EQ(start.provider_->GetEffectiveSettings(u"Scanner", settings), kVeto);
  EXPECT_EQ(log_, Log{"veto(Scanner)"});
  EXPECT_EQ(start.filters_->UnregisterFilter(&veto), 0);
}

// Creation is tried first with no partner registered and then with the chain alone; both attempts
// have to fail in the same way.
TEST(EffectiveSettingsProviderCreation, FailsWithoutEitherPartnerAndLeavesNothing) {
  SettingsHost host;
  oru::objptr_t<ISettingsFilterCallback> chain;
  ASSERT_EQ(oru::LocatorObjectFactory::CreateInstance<SettingsFilter>(&host.locator, chain.put()),
            0);
  // Counted once the chain exists, so its blocks are part of the base. An equal count at the end
  // shows that the failed attempts gave back whatever they had allocated.
  const uint64_t live = host.allocator.LiveBlocks();
  oru::objptr_t<IEffectiveSettingsProvider> provider;
  EXPECT_EQ(oru::LocatorObjectFactory::CreateInstance<EffectiveSettingsProvider>(&host.locator,
                                                                                 provider.put()),
            oru::kResultInterfaceNotSupported);
  host.locator.RegisterService(ISettingsFilterCallback::kIid, kChainKey, chain.get());
  EXPECT_EQ(oru::LocatorObjectFactory::CreateInstance<EffectiveSettingsProvider>(&host.locator,
                                                                                 provider.put()),
            oru::kResultInterfaceNotSupported)
      << "the chain alone is not enough";
  EXPECT_EQ(provider.get(), nullptr);
  EXPECT_EQ(host.allocator.LiveBlocks(), live);
  bool traced = false;
  // Other errors may be traced as well, so it is enough that one of them holds this text.
  for (const std::string& text : host.tracer.Texts(oru::kTraceError)) {
    traced = traced || text.find("Can't get interface") != std::string::npos;
  }
  EXPECT_TRUE(traced);
  host.locator.UnregisterService(kChainKey);
}

}  // namespace
}  // namespace oru_test
