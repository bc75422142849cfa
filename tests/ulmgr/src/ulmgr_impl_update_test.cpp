// The update entry points of the service manager before anything is configured: what the
// reports become, the empty updates, refused file names and updates after Shutdown.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "stand_ins/host/data_storage.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/ulmgr_impl.h"
#include "ulmgr/src/update_files.h"
#include "updater/update_info.h"

namespace ulm::detail {
namespace {

using oru::types::wstring_t;

// Creates a fresh, unconfigured manager on a test host for each test and drives it through Update
// on the IUpdater interface and through the report handlers OnUpdateInstalled and
// OnDataStorageChanged on the object itself. The outcome is read from the returned code and from
// the texts the host traced, split into progress and errors. Because each test has its own host,
// positions in those lists count from the test's first call.
class UpdateEntryPoints : public ::testing::Test {
 protected:
  UpdateEntryPoints() {
    // EXPECT rather than ASSERT, because ASSERT returns from the function and does not compile in
    // a constructor. manager_ starts null, so the destructor can skip Release when nothing was
    // created.
    EXPECT_EQ(oru::LocatorObjectFactory::CreateObject<ULMgr_Impl>(&manager_, &host_.locator), 0);
  }
  ~UpdateEntryPoints() override {
    if (manager_) manager_->Release();
  }

  ulm::IUpdater* Updater() { return manager_; }
  std::vector<std::string> Progress() const { return host_.Texts(oru::kTraceProgress, "ulm\t"); }
  std::vector<std::string> Errors() const { return host_.Texts(oru::kTraceError, "ulm\t"); }

  static updater::FileInfo File(const char16_t* name, int32_t status) {
    updater::FileInfo file(wstring_t(name), wstring_t(u"C:\\updates"));
    file.status = status;
    return file;
  }
  static UpdateCategories OneCategory(std::initializer_list<const char16_t*> files) {
    UpdateCategories categories;
    categories.resize(1);
    categories[0].name = wstring_t(u"update_test");
    for (const char16_t* file : files) categories[0].files.push_back({wstring_t(file), {}});
    return categories;
  }

  // Declared before manager_ and destroyed only after the destructor body has released the
  // manager, which was created with this host's locator.
  oru_test::UlmHost host_;
  ULMgr_Impl::Self* manager_ = nullptr;
};

TEST_F(UpdateEntryPoints, AnUpdateWithoutFilesIsSkipped) {
  EXPECT_EQ(Updater()->Update(OneCategory({})), 0);
  EXPECT_EQ(Updater()->Update(UpdateCategories()), 0);
  EXPECT_EQ(Progress(),
            (std::vector<std::string>(2, "Empty update without new storage: skipping")));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(UpdateEntryPoints, AnInstalledUpdateIsNamedAndFilteredByStatus) {
  updater::UpdateInfo update;
  update.component = wstring_t(u"update_test");
  update.files.push_back(File(u"same.dll", 0));
  update.files.push_back(File(u"other.ulm", 0));
  EXPECT_EQ(manager_->OnUpdateInstalled(update), 0);
  EXPECT_EQ(Progress(), (std::vector<std::string>{"CheckInstalledComponent: update_test",
                                                  "CheckInstalledComponent files: ",
                                                  "Empty update without new storage: skipping"}));

  // Changed files name the category's files; a name that climbs out is refused before anything
  // is read, and the update fails with its code.
  update.files.push_back(File(u"../outside.ulm", 1));
  update.files.push_back(File(u"update.ulm", 2));
  EXPECT_EQ(manager_->OnUpdateInstalled(update), oru::kResultInvalidPathName);
  const auto progress = Progress();
  // The first call left three texts at 0 to 2; the second adds the component name at 3 and the
  // file list at 4, so five must exist before index 4 is read.
  ASSERT_GE(progress.size(), 5u);
  EXPECT_EQ(progress[4], "CheckInstalledComponent files: ../outside.ulm,update.ulm");
  const auto errors = Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "Update file refused, not a plain file name: ../outside.ulm");
  EXPECT_EQ(errors.back(), "Update failed");
}

TEST_F(UpdateEntryPoints, AStorageChangeKeepsItsChangesAndFailsWithItsOwnText) {
  const auto storage = stand_in::host::MemoryDataStorage::Create();
  storage::DataStorageChange change;
  change.storage_path = wstring_t(u"update_test_storage");
  // Kind 1 keeps this entry and kind 4 drops the next one, so only the absolute path is left to be
  // refused.
  change.entries.push_back({wstring_t(u"/etc/update.ulm"), 1});
  change.entries.push_back({wstring_t(u"ignored.dll"), 4});
  EXPECT_EQ(manager_->OnDataStorageChanged(storage.get(), &change), oru::kResultInvalidPathName);
  // The component text ends empty: the storage path is not taken as the category's name.
  EXPECT_EQ(Progress(),
            (std::vector<std::string>{"CheckInstalledComponent: ",
                                      "CheckInstalledComponent files: /etc/update.ulm"}));
  EXPECT_EQ(Errors().back(), "ULMgr_Impl::DoUpdate failed");
}

TEST_F(UpdateEntryPoints, BeforeInit2AnUpdateFailsWithACode) {
  const oru::ResultCode code = Updater()->Update(OneCategory({u"update.ulm"}));
  EXPECT_TRUE(oru::Failed(code)) << std::hex << code;
  EXPECT_EQ(Errors().back(), "Update failed");
}

TEST_F(UpdateEntryPoints, NoUpdateRunsAfterShutdown) {
  EXPECT_EQ(manager_->Shutdown(), 0);
  EXPECT_EQ(Updater()->Update(OneCategory({u"update.ulm"})), oru::kResultInvalidState);
  // An empty update returns 0 before Shutdown, so this refusal shows that the shutdown state takes
  // precedence over the check for files.
  EXPECT_EQ(Updater()->Update(OneCategory({})), oru::kResultInvalidState);
  const auto errors = Errors();
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors.front(), "Update after Shutdown: refused");
  EXPECT_EQ(errors.back(), "Update failed");
}

}  // namespace
}  // namespace ulm::detail
