// settings_file_test.cpp - settings survive a restart: the library's settings manager factory
// (qz_service_layer.dll) over a SQLite file of key_value_storage.dll, flushed by the manual
// timer, then everything destroyed and the file opened again with new objects.

#include <gtest/gtest.h>

#include <string>

#include "oru/iobject_factory.h"
#include "oru/result.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/key_value_storage/faulty_database.h"
#include "tarvik/settings_manager/isettings_manager_factory.h"
#include "tests/settings_manager/source/settings_host.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/stand_ins/key_value_storage/kvs_module.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"

namespace oru_test {
namespace {

using stand_in::key_value_storage::FaultyDatabase;
using tarvik::settings_manager::ISettingsManager;
using Holder = oru::anydescrptr_holder_t<>;

constexpr oru::clsid_t kSettingsManagerFactoryClsid = 0x5f3ffeb0;
constexpr uint32_t kDelay = 30000;

// One start of the host: the two modules loaded, the settings file open, one manager.
class Start {
 public:
  explicit Start(const std::u16string& file) : library_(oru_test::ServiceLayerModulePath()) {
    EXPECT_TRUE(library_.ok());
    auto storage = kvs_.CreateFactory(&host_.locator);
    oru::objptr_t<kvs::KeyValueDatabase> inner;
    EXPECT_EQ(storage->OpenPrimary(oru_test::FrameworkPath(file), inner.put()), 0);
    db_ = FaultyDatabase::Wrap(inner.get());

    oru::objptr_t<oru::IObjectFactory> class_factory;
    EXPECT_EQ(
        library_.get_factory()(&host_.locator, kSettingsManagerFactoryClsid, class_factory.put()),
        0);
    oru::objptr_t<tarvik::settings_manager::ISettingsManagerFactory> factory;
    EXPECT_EQ(class_factory->CreateInstance(&host_.locator,
                                            tarvik::settings_manager::ISettingsManagerFactory::kIid,
                                            factory.put_void()),
              0);
    EXPECT_EQ(factory->CreateSettingsManager(db_.get(), kDelay, manager_.put()), 0);
  }
  ~Start() {
    manager_.reset();
    db_.reset();
    // A flush run that the timer still holds is the library's code: the library must stay.
    if (host_.timer->PendingCount() > 0) {
      EXPECT_EQ(library_.can_unload()(), oru::kResultFalse);
      host_.timer->Advance(kDelay);
    }
    EXPECT_EQ(library_.can_unload()(), 0) << "nothing of the library is left alive";
  }

  SettingsHost host_;
  oru_test::KvsModule kvs_;
  stand_in::host::LoadedModule library_;
  oru::objptr_t<FaultyDatabase> db_;
  oru::objptr_t<ISettingsManager> manager_;
};

TEST(SettingsFile, SettingsSurviveARestartAndFactorySettingsAndLevelsOverlay) {
  oru_test::TempFolder folder;
  const std::u16string file = folder.Wide("settings.kvdb");
  {
    Start first(file);
    ASSERT_EQ(first.manager_->SetSettings(u"Scanner", View(MakeSettings(7))), 0);
    first.host_.timer->Advance(kDelay);
    EXPECT_EQ(first.db_->Calls(stand_in::key_value_storage::kKvBegin), 1u);
    EXPECT_EQ(first.db_->Calls(stand_in::key_value_storage::kKvCommit), 1u);
    // Still pending when the host goes: written by the manager's destruction.
    ASSERT_EQ(first.manager_->SetSettings(u"Updater", View(MakeSettings(8))), 0);
    // Seeded as the product's installer would leave them.
    ASSERT_EQ(oru_test::Insert(first.db_.get(), "Scanner/factory_settings",
                               first.host_.Record(MakeSettings(1, u"factory"))),
              0);
    ASSERT_EQ(oru_test::Insert(first.db_.get(), "Scanner/settings_level_0",
                               "<root unique_id=\"2119958529\" title=\"level zero\"/>"),
              0);
    ASSERT_EQ(oru_test::Insert(first.db_.get(), "Scanner/settings_level_2",
                               "<root unique_id=\"2119958529\" retries=\"222\"/>"),
              0);
    EXPECT_EQ(first.host_.tracer.Texts(oru::kTraceError), std::vector<std::string>{});
  }
  Start second(file);
  Holder scanner, updater, factory;
  ASSERT_EQ(second.manager_->GetSettings(u"Scanner", &scanner), 0);
  EXPECT_EQ(As(scanner), MakeSettings(7));
  ASSERT_EQ(second.manager_->GetSettings(u"Updater", &updater), 0);
  EXPECT_EQ(As(updater), MakeSettings(8));

  auto provider = SettingsHost::Factory(second.manager_.get());
  ASSERT_EQ(provider->GetFactorySettings(u"Scanner", &factory), 0);
  EXPECT_EQ(As(factory), MakeSettings(1, u"factory"));
  ASSERT_EQ(provider->AdjustSettingsToLevel(u"Scanner", 2, &factory), 0);
  ServiceSettings expected = MakeSettings(1, u"level zero");
  expected.retries = 222;
  EXPECT_EQ(As(factory), expected);
  EXPECT_EQ(second.db_->Calls(stand_in::key_value_storage::kKvWrites), 0u);
}

}  // namespace
}  // namespace oru_test
