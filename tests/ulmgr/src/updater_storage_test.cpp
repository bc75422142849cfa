// The update run for a changed data storage: modules of an update category that lie in the
// category's storage, the new storage handed to re-created instances and asked of untouched
// ones through their storage delegates, and the storage pointers moved to the new storage.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "stand_ins/host/data_storage.h"
#include "stand_ins/host/updateable_categories_provider.h"
#include "storage/idata_storage_events.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/ulmgr/src/updater_host.h"

namespace oru_test {
namespace {

using namespace update_service;
using ulm::detail::EntryRef;

constexpr char16_t kStoragePath[] = u"/storages/update_test";
constexpr oru::ResultCode kFailure = oru::kResultAccessDenied;

// Both folders hold their build under the same file name, and the run gets records_ as its old and
// new records alike, so the storage alone decides which version is loaded. Each test starts with a
// running v1 instance of Full in the old storage.
class UpdaterStorageTest : public ::testing::Test {
 protected:
  UpdaterStorageTest() {
    std::filesystem::copy_file(UpdateServicePath("v1"), v1_.native() + "/update_service.dll");
    std::filesystem::copy_file(UpdateServicePath("v2"), v2_.native() + "/update_service.dll");
    host_.database->SetShadowFolder(oru::types::wstring_t(shadow_.Wide("cache").c_str()));
    old_storage_ = stand_in::host::FolderDataStorage::Create(v1_.Wide());
    new_storage_ = stand_in::host::FolderDataStorage::Create(v2_.Wide());
    host_.database->SetStorageForPath(oru::types::wstring_t(kUpdateCategory),
                                      oru::types::wstring_t(kStoragePath), old_storage_.get());
    provider_->AddCategory(kUpdateCategory, kStoragePath);
    records_.push_back(MakeRecord(kFullKey, kFullClsid, u"update.full", u"update_service.dll",
                                  {IUpdateProbe::kIid}, kUpdateCategory));
    host_.database->RegisterComponents(records_, nullptr);
    host_.Start(kFullKey);
    change_.storage_path = oru::types::wstring_t(kStoragePath);
    storage::DataStorageChangeEntry changed;
    changed.name = oru::types::wstring_t(u"update_service.dll");
    changed.kind = 2;
    change_.entries.push_back(changed);
  }

  // The file name passed in decides the way through the run. update_service.dll matches the
  // record's module, so the service is re-created; other.dll matches nothing, so the running
  // instance is asked through its delegate instead.
  RunResult Update(const std::u16string& updated_file) {
    return host_.Update(records_, UpdaterHost::FileUpdate(updated_file), new_storage_.get(),
                        &change_, provider_.get());
  }
  // Read anew on each call, since a run may swap the component in the entry. The raw pointer is
  // only compared with the storages that the fixture itself holds.
  storage::IDataStorage* ModuleStorage() {
    const EntryRef entry = host_.database->Services().FindByKey(kFullKey);
    oru::lock_traits::ReadGuard guard(entry->Lock());
    return entry->ComponentUnlocked()->GetModuleStorage().get();
  }

  // Members are destroyed from the last to the first, so the host and its database go while the
  // folders with the module files still exist.
  TempFolder shadow_;
  TempFolder v1_;
  TempFolder v2_;
  UpdaterHost host_;
  oru::objptr_t<stand_in::host::FolderDataStorage> old_storage_;
  oru::objptr_t<stand_in::host::FolderDataStorage> new_storage_;
  oru::objptr_t<stand_in::host::UpdateableCategoriesProvider> provider_ =
      stand_in::host::UpdateableCategoriesProvider::Create();
  Records records_;
  storage::DataStorageChange change_;
};

TEST_F(UpdaterStorageTest, ATouchedServiceIsMadeFromTheNewStorageAndGivenIt) {
  ASSERT_EQ(host_.VersionOf(kFullKey), 1u);
  ASSERT_EQ(ModuleStorage(), old_storage_.get());
  const RunResult run = Update(u"update_service.dll");
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  EXPECT_EQ(host_.VersionOf(kFullKey), 2u);
  // Counting version 2 alone keeps out anything v1 recorded when the fixture started it.
  EXPECT_EQ(host_.Events(UpdatePoint::kSetStorage, 2).size(), 1u);
  EXPECT_TRUE(run.Has("Update: Calling SetStorage() for {update.full}"));
  EXPECT_TRUE(run.Has("Update: Updating storage pointer in storages_by_path for path " +
                      Narrow(oru::types::wstring_t(kStoragePath))));
  EXPECT_EQ(ModuleStorage(), new_storage_.get());
  EXPECT_TRUE(host_.Events(UpdatePoint::kStorageVerifyUpdate).empty());
}

TEST_F(UpdaterStorageTest, AnUntouchedServiceIsAskedThroughItsStorageDelegate) {
  const RunResult run = Update(u"other.dll");
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  EXPECT_EQ(host_.VersionOf(kFullKey), 1u);
  EXPECT_TRUE(run.Has("Update: Calling storage delegate {update.full}.VerifyUpdate()"));
  EXPECT_TRUE(run.Has("Update: delegate VerifyUpdate() returned Default"));
  const auto verified = host_.Events(UpdatePoint::kStorageVerifyUpdate);
  ASSERT_EQ(verified.size(), 1u);
  EXPECT_EQ(verified[0].text, change_.storage_path);
  EXPECT_EQ(verified[0].value, 1u);
  EXPECT_EQ(host_.Events(UpdatePoint::kStorageHandleUpdate).size(), 1u);
  // The storage delegate takes the place of the ordinary one, which must not be asked as well.
  EXPECT_TRUE(host_.Events(UpdatePoint::kVerifyUpdate).empty());
  // The service key stands between the two fixed parts of the text, so both ends are matched; one
  // hit among the progress texts is enough.
  bool moved = false;
  for (const std::string& text : run.progress) {
    moved |= text.starts_with(
                 "Update: Updating storage pointer in service entry and module for "
                 "service 0x") &&
             text.ends_with(" in update category update_test");
  }
  EXPECT_TRUE(moved);
  // The instance is still v1, yet its module now refers to the new storage.
  EXPECT_EQ(ModuleStorage(), new_storage_.get());
}

TEST_F(UpdaterStorageTest, AServiceOfAnotherStorageIsNotAsked) {
  // Neither the file nor the path of the change matches now, so the run leaves both the instance
  // and the storage pointer alone.
  change_.storage_path = oru::types::wstring_t(u"/storages/other");
  const RunResult run = Update(u"other.dll");
  ASSERT_FALSE(run.thrown.thrown) << run.thrown.what;
  EXPECT_TRUE(host_.Events(UpdatePoint::kStorageVerifyUpdate).empty());
  EXPECT_EQ(ModuleStorage(), old_storage_.get());
}

TEST_F(UpdaterStorageTest, StorageFailuresRollBack) {
  struct Case {
    UpdatePoint point;
    uint32_t version;
    std::u16string updated_file;
    std::string what;
    int32_t line;
    std::u16string description;
  };
  // The first case fails in the new v2 instance while it is being set up, the second in the
  // delegate of the running v1 instance, which was to be kept.
  const Case cases[] = {
      {UpdatePoint::kSetStorage, 2, u"update_service.dll", "ServiceEntryError", 596,
       u"Update: Calling SetStorage() failed"},
      {UpdatePoint::kStorageVerifyUpdate, 1, u"other.dll", "Exception", 852,
       u"Verify update. Delegate {update.full}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The cases share one host, so the second relies on the first having rolled back to v1. The
    // earlier switch is cleared so that each case has a single cause of failure.
    host_.control().ClearSwitches();
    host_.control().SetSwitch(c.point, c.version, 0, kFailure);
    const RunResult run = Update(c.updated_file);
    ASSERT_TRUE(run.thrown.thrown);
    EXPECT_EQ(run.thrown.what, c.what);
    EXPECT_EQ(run.thrown.code, kFailure);
    EXPECT_EQ(run.thrown.line, c.line);
    EXPECT_TRUE(run.thrown.description == c.description);
    EXPECT_EQ(host_.VersionOf(kFullKey), 1u);
    EXPECT_EQ(ModuleStorage(), old_storage_.get());
    EXPECT_EQ(host_.Pins(kFullKey), 0);
    // In the first case a v2 instance did exist, since its SetStorage was called; the count of
    // zero shows that the failed run let go of it.
    EXPECT_EQ(host_.control().LiveInstances(2), 0);
  }
}

}  // namespace
}  // namespace oru_test
