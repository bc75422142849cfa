// Settings pushed into running services: the live instance found by key or by name, the
// filter chain working on a copy of the caller's settings, the codes of a service that is not
// running, has no settings interface or refuses them, and no setting value in any trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "oru/anydescrptr.h"
#include "oru/ser_describe.h"
#include "stand_ins/host/descriptor_registry.h"
#include "tarvik/service_manager/isettings_filter.h"
#include "tests/ulmgr/src/creation_support.h"
#include "tests/ulmgr/src/manager_support.h"
#include "ulm/iservice_settings.h"

namespace ulm::detail {
namespace {

using oru_test::ProbeSettings;
using tarvik::service_manager::ServiceId;

// Each of these three keys gets its own configured record in the fixture, and the records differ
// in the settings interface id: the one the test service has, one it lacks, and 0 for none.
constexpr oru::service_key_t kKey = 0x71;
constexpr oru::service_key_t kNoInterface = 0x72;
constexpr oru::service_key_t kNoSettings = 0x73;
// Added to the key to give each record its own class id: for kKey, 0x7e5c1201 + 0x71 = 0x7e5c1272.
constexpr oru::clsid_t kClass = 0x7e5c1201;
// A value that no trace may show, in decimal or in hexadecimal.
constexpr uint32_t kSecret = 0x5ec12e7;

struct ISettingsProbe : ulm::IServiceSettings {
  static constexpr oru::iid_t kIid = 0x7e5c1202;

 protected:
  // Protected, so nobody holding an ISettingsProbe pointer can delete the service through it; its
  // life is ruled by its references.
  ~ISettingsProbe() = default;
};

// A running service that keeps the level of the settings it is given.
class SettingsService final : public oru::SimpleObjectBase<oru::NoServiceStrategy, ISettingsProbe> {
 public:
  oru::ResultCode SetSettings(const void* settings) override {
    // Counted before the failure check, so refused calls count too. A test that finds 0 here
    // therefore knows the service was never asked, not merely that it refused.
    ++sets;
    if (oru::Failed(set_failure)) return set_failure;
    // The pointer carries no type, so this cast holds only while the record names ProbeSettings as
    // the settings type, as Configure does.
    level = static_cast<const ProbeSettings*>(settings)->level;
    return oru::kResultNoError;
  }
  oru::ResultCode GetSettings(void* settings) override {
    // On failure the caller's object is left unwritten.
    if (oru::Failed(get_failure)) return get_failure;
    static_cast<ProbeSettings*>(settings)->level = level;
    return oru::kResultNoError;
  }
  // The tests push levels other than 1, so a level still at 1 shows that no settings were taken
  // over.
  uint32_t level = 1;
  int sets = 0;
  oru::ResultCode set_failure = 0;
  oru::ResultCode get_failure = 0;
};

// The filter chain: records what passes, imposes a level or vetoes.
class Filter final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy,
                                   tarvik::service_manager::ISettingsFilterCallback> {
 public:
  oru::ResultCode ApplyFromStorageFilter(const oru::types::wstring_t& name,
                                         oru::anydescrptr_holder_t<>& settings) override {
    // Name and level are recorded before the veto and before anything is imposed, so `seen` holds
    // what came in, even for a rejected push, and not what went on to the service.
    names.emplace_back(name.c_str());
    seen.push_back(static_cast<ProbeSettings*>(settings.object())->level);
    // A veto wins over `impose`: the settings stay unchanged when both are set.
    if (oru::Failed(veto)) return veto;
    if (impose) static_cast<ProbeSettings*>(settings.object())->level = *impose;
    return oru::kResultNoError;
  }
  oru::ResultCode ApplyToStorageFilter(const oru::types::wstring_t&,
                                       const oru::anydescrptr_holder_t<>&,
                                       oru::anydescrptr_holder_t<>&) override {
    // This direction records nothing and refuses; the tests look only at settings on their way to
    // a service.
    return oru::kResultNotImplemented;
  }
  std::vector<std::u16string> names;
  std::vector<uint32_t> seen;
  std::optional<uint32_t> impose;
  oru::ResultCode veto = 0;
};

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    // The filter and the descriptor registry share key 0, so a single UnregisterService(0) takes
    // both away.
    m_.host.locator.RegisterService(tarvik::service_manager::ISettingsFilterCallback::kIid, 0,
                                    filter_.get());
    m_.host.locator.RegisterService(oru::IDescriptorRegistry::kIid, 0, &descriptors_);
    // Apply brings its descriptor along in the holder, but Actualize starts from a service id
    // alone and depends on this registration to describe the settings type.
    EXPECT_EQ(descriptors_.Register(oru::DescriptorOf<ProbeSettings>()), 0);
    Configure(kKey, u"probe", ISettingsProbe::kIid);
    Configure(kNoInterface, u"no interface", 0x7e5c12ff);
    Configure(kNoSettings, u"no settings", 0);
  }

  // A configured service of the settings type with the settings interface id given.
  void Configure(oru::service_key_t key, const char16_t* name, oru::iid_t settings_iid) {
    // The tests attach the instance themselves with MakeLive, so the module path need not lead to
    // a file.
    ComponentRecord record = oru_test::MakeRecord(key, kClass + key, name, u"/nowhere/absent.dll");
    record.settings_type_id = oru::DescriptorOf<ProbeSettings>()->serid;
    record.settings_iface_id = settings_iid;
    oru::types::vector_t<ComponentRecord> records;
    records.push_back(record);
    m_.Db().RegisterComponents(records, nullptr);
  }
  void Run(oru::service_key_t key) {
    // Makes service_ the live instance of the record. The record is dereferenced unchecked, so the
    // key must have been configured before; without this step a configured service answers
    // kResultNotFound.
    oru_test::MakeLive(*m_.Db().Services().FindByKey(key).get(), service_.get());
  }
  oru::anydescrptr_holder_t<> Settings(uint32_t level) {
    auto settings =
        oru::anydescrptr_holder_t<>::Create(oru::DescriptorOf<ProbeSettings>(), &m_.host.allocator);
    static_cast<ProbeSettings*>(settings.object())->level = level;
    return settings;
  }
  // Either half may be left blank, key 0 or an empty name, but the manager treats the two
  // differently: a name alone is enough, while the key of a configured service with an empty name
  // is refused as inconsistent.
  static ServiceId Id(oru::service_key_t key, const char16_t* name) {
    return ServiceId{key, oru::types::wstring_t(name)};
  }
  oru::ResultCode Apply(const ServiceId& id, uint32_t level) {
    return m_.manager->ApplySettingsToLiveService(id, Settings(level));
  }
  bool Traced(const std::string& text) const {
    // Searches the texts of the whole host, not just the manager's, and matches any part of a
    // text.
    for (const std::string& t : m_.host.AllTexts()) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Registered by plain address, so it must outlive the host's use of it. Members are destroyed in
  // reverse order, so m_, declared last, goes first, before the filter, the service and this
  // registry.
  stand_in::host::DescriptorRegistry descriptors_;
  oru::objptr_t<SettingsService> service_{new SettingsService};
  oru::objptr_t<Filter> filter_{new Filter};
  oru_test::ManagerHost m_;
};

// Three levels tell the stages apart: the caller gives 5, the filter sees 5 and writes 9, the
// service gets 9, and the caller's object still holds 5.
TEST_F(SettingsTest, TheFiltersWorkOnACopyAndTheServiceGetsWhatTheyMade) {
  Run(kKey);
  filter_->impose = 9;
  const oru::anydescrptr_holder_t<> given = Settings(5);
  ASSERT_EQ(m_.manager->ApplySettingsToLiveService(Id(kKey, u"probe"), given), 0);
  EXPECT_EQ(filter_->seen, std::vector<uint32_t>{5});
  EXPECT_EQ(filter_->names, std::vector<std::u16string>{u"probe"});
  EXPECT_EQ(service_->level, 9u) << "the filtered settings";
  EXPECT_EQ(static_cast<ProbeSettings*>(given.object())->level, 5u) << "the caller's, untouched";

  // A view of the caller's object is copied all the same.
  ProbeSettings plain;
  plain.level = 6;
  // With nothing imposed the filter passes the level on, so 6 must arrive unchanged.
  filter_->impose.reset();
  const oru::anydescrptr_holder_t<> view(&plain, oru::DescriptorOf<ProbeSettings>());
  ASSERT_EQ(m_.manager->ApplySettingsToLiveService(Id(kKey, u"probe"), view), 0);
  EXPECT_EQ(service_->level, 6u);
}

TEST_F(SettingsTest, AServiceIsFoundByItsKeyOrByItsName) {
  Run(kKey);
  EXPECT_EQ(Apply(Id(0, u"probe"), 3), 0) << "the key is looked up by name";
  EXPECT_EQ(service_->level, 3u);
  EXPECT_EQ(Apply(Id(kKey, u"probe"), 4), 0);
  EXPECT_EQ(service_->level, 4u);
}

TEST_F(SettingsTest, TheCodesOfServicesThatCannotTakeSettings) {
  Run(kNoInterface);
  // A second instance under kNoSettings makes sure that this case fails on its interface id of 0
  // and not for want of a live instance. kKey stays without one for the "never created" case.
  oru::objptr_t<SettingsService> other(new SettingsService);
  oru_test::MakeLive(*m_.Db().Services().FindByKey(kNoSettings).get(), other.get());
  struct Case {
    const char* what;
    ServiceId id;
    oru::ResultCode code;
    // The operation's failure text, when the convention ran (a key without a service fails
    // only the lookup of its live instance).
    const char* failure_text;
  };
  // The codes also show an order: the unknown key 0x7f with an empty name gives kResultNotFound,
  // so the missing service is noticed first, while a configured key with an empty name gives
  // kResultInvalidArgument.
  const Case cases[] = {
      {"never created", Id(kKey, u"probe"), oru::kResultNotFound, nullptr},
      {"a name without a service", Id(0, u"nobody"), oru::kResultNotFound,
       "ApplySettingsToLiveService failed"},
      {"a key without a service", Id(0x7f, u""), oru::kResultNotFound, nullptr},
      {"no settings interface configured", Id(kNoSettings, u"no settings"), oru::Code(0x86440002),
       nullptr},
      {"the instance lacks the interface", Id(kNoInterface, u"no interface"),
       oru::kResultInterfaceNotSupported, "ApplySettingsToLiveService failed"},
      {"a key and an empty name", Id(kNoInterface, u""), oru::kResultInvalidArgument,
       "ApplySettingsToLiveService failed"},
      {"a key and another service's name", Id(kNoInterface, u"probe"), oru::kResultInvalidArgument,
       "ApplySettingsToLiveService failed"},
  };
  for (const Case& c : cases) {
    // The checks below look at the last error and count errors, so traces of the previous case
    // must be gone.
    m_.host.tracer.Clear();
    EXPECT_EQ(Apply(c.id, 2), c.code) << c.what;
    const auto errors = m_.Texts(oru::kTraceError);
    if (c.failure_text) {
      ASSERT_FALSE(errors.empty()) << c.what;
      EXPECT_EQ(errors.back(), c.failure_text) << c.what;
    } else {
      // Other error records are allowed here; only the operation's own failure text must be
      // absent.
      EXPECT_EQ(std::count(errors.begin(), errors.end(), "ApplySettingsToLiveService failed"), 0)
          << c.what;
    }
  }
  EXPECT_TRUE(filter_->seen.empty()) << "nothing reached the filters";
  EXPECT_EQ(other->sets, 0);

  m_.host.tracer.Clear();
  EXPECT_EQ(Apply(Id(kKey, u"probe"), 2), oru::kResultNotFound);
  // A service that is simply not running leaves one detail record, with its key padded to eight
  // hexadecimal digits.
  EXPECT_EQ(m_.Texts(oru::kTraceDetail),
            std::vector<std::string>{
                "Not found live service {service 'probe', {servicekey:0x00000071}}"});
  EXPECT_FALSE(Traced("inconsistent Service Id"));
  m_.host.tracer.Clear();
  EXPECT_EQ(Apply(Id(kNoInterface, u"probe"), 2), oru::kResultInvalidArgument);
  EXPECT_TRUE(Traced("\"inconsistent Service Id\" {service 'probe', {servicekey:0x00000072}}"));
}

// The code of whoever refuses, filter or service, comes back unchanged. A veto ends the push
// before SetSettings, which is why `sets` stays 0.
TEST_F(SettingsTest, AVetoOrAFailingServiceKeepsThePreviousSettings) {
  Run(kKey);
  filter_->veto = oru::kResultAccessDenied;
  EXPECT_EQ(Apply(Id(kKey, u"probe"), 8), oru::kResultAccessDenied);
  EXPECT_EQ(service_->sets, 0);
  EXPECT_EQ(service_->level, 1u);
  EXPECT_TRUE(Traced("Settings for service rejected by filter"));

  filter_->veto = 0;
  service_->set_failure = oru::kResultMediaError;
  EXPECT_EQ(Apply(Id(kKey, u"probe"), 8), oru::kResultMediaError);
  EXPECT_TRUE(Traced("Live service's SetSettings failed for service"));
  EXPECT_EQ(m_.Texts(oru::kTraceError).back(), "ApplySettingsToLiveService failed");
}

TEST_F(SettingsTest, ActualizeTakesTheServicesOwnSettingsThroughTheFiltersAgain) {
  Run(kKey);
  // Written directly instead of pushed, so the filter has recorded nothing before Actualize and
  // `seen` can be compared whole.
  service_->level = 4;
  filter_->impose = 12;
  ASSERT_EQ(m_.manager->ActualizeSettingsOfLiveService(Id(kKey, u"probe")), 0);
  EXPECT_EQ(filter_->seen, std::vector<uint32_t>{4}) << "what the service had";
  EXPECT_EQ(service_->level, 12u) << "what the policy imposes";

  service_->get_failure = oru::kResultMediaError;
  EXPECT_EQ(m_.manager->ActualizeSettingsOfLiveService(Id(kKey, u"probe")), oru::kResultMediaError);
  EXPECT_TRUE(Traced("Live service's GetSettings failed for service"));
  EXPECT_EQ(m_.Texts(oru::kTraceError).back(), "ActualizeSettingsOfLiveService failed");
  // Still the one entry of the first call: a failed GetSettings ends the operation before the
  // filters run.
  EXPECT_EQ(filter_->seen.size(), 1u);

  service_->get_failure = 0;
  // The service would answer again by now, so the missing descriptor alone causes the failure that
  // follows.
  ASSERT_EQ(descriptors_.Unregister(oru::DescriptorOf<ProbeSettings>()->serid), 0);
  EXPECT_EQ(m_.manager->ActualizeSettingsOfLiveService(Id(kKey, u"probe")), oru::kResultNotFound)
      << "a settings type the host does not describe";
  // Key 0x171 belongs to no record.
  EXPECT_EQ(m_.manager->ActualizeSettingsOfLiveService(Id(kKey + 0x100, u"")),
            oru::kResultNotFound);
}

TEST_F(SettingsTest, WithoutAFilterChainNoSettingsAreSet) {
  m_.host.locator.UnregisterService(0);  // the filter and the descriptor registry go
  Run(kKey);
  // Only failure is required, not a particular code; the trace below shows that acquiring the
  // filter chain is what failed.
  EXPECT_NE(Apply(Id(kKey, u"probe"), 8), 0);
  EXPECT_EQ(service_->sets, 0);
  EXPECT_TRUE(Traced("Acquire() failed"));
}

// Walks the veto, the failing SetSettings, the success and the failing GetSettings, since each
// path writes its own traces.
TEST_F(SettingsTest, NoSettingValueIsEverTraced) {
  Run(kKey);
  filter_->veto = oru::kResultAccessDenied;
  EXPECT_NE(Apply(Id(kKey, u"probe"), kSecret), 0);
  filter_->veto = 0;
  service_->set_failure = oru::kResultMediaError;
  EXPECT_NE(Apply(Id(kKey, u"probe"), kSecret), 0);
  service_->set_failure = 0;
  // This push succeeds, so the service itself holds the secret when its GetSettings fails next.
  EXPECT_EQ(Apply(Id(kKey, u"probe"), kSecret), 0);
  service_->get_failure = oru::kResultMediaError;
  EXPECT_NE(m_.manager->ActualizeSettingsOfLiveService(Id(kKey, u"probe")), 0);
  // Without any record the searches below would pass while proving nothing.
  ASSERT_FALSE(m_.host.AllTexts().empty());
  EXPECT_FALSE(Traced(std::to_string(kSecret)));
  // The search respects case, so both spellings are tried. Leaving out the prefix and leading
  // zeros lets it match a padded form such as 0x05ec12e7 too.
  EXPECT_FALSE(Traced("5ec12e7"));
  EXPECT_FALSE(Traced("5EC12E7"));
}

}  // namespace
}  // namespace ulm::detail
