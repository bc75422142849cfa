// What DoUpdate reads again before it hands over to the updater: only the updated files of the
// bases folder (names without case), nothing past a refused name, and, once data storages are
// in use, nothing without the host's categories provider.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "oru/result.h"
#include "stand_ins/host/data_storage.h"
#include "stand_ins/host/data_storage_subscription.h"
#include "stand_ins/host/storage_factory.h"
#include "stand_ins/host/updateable_categories_provider.h"
#include "tests/ulmgr/src/init_support.h"
#include "ulmgr/src/update_files.h"

namespace ulm::detail {
namespace {

using oru::types::wstring_t;
using oru_test::Config;

// Separate keys let the test withdraw the provider while the factory stays registered.
constexpr oru::service_key_t kProviderKey = 0x7e5c0411;
constexpr oru::service_key_t kFactoryKey = 0x7e5c0412;

// Starts from an initialised manager that has read two files from the bases folder. The traces are
// cleared afterwards, so Parsed and Errors report only what the update does.
class UpdateReading : public oru_test::InitFixture {
 public:
  UpdateReading() {
    MakeFolder("bases");
    WriteBases("a.ulm", Config(0x100, "svc.a"));
    WriteBases("b.ulm", Config(0x200, "svc.b"));
    EXPECT_EQ(Init2({}, Path("bases"), Path("cache")), 0);
    host_.tracer.Clear();
  }

  void WriteBases(const std::string& name, const std::string& bytes) {
    product_.WriteFile("bases/" + name, bytes);
  }
  oru::ResultCode UpdateFiles(std::initializer_list<const char16_t*> files) {
    // All names go into one category, in the order given.
    UpdateCategories categories;
    categories.resize(1);
    for (const char16_t* file : files) categories[0].files.push_back({wstring_t(file), {}});
    return static_cast<ulm::IUpdater*>(manager_)->Update(categories);
  }
  // The files that the manager parsed, by name.
  std::vector<std::string> Parsed() const {
    std::vector<std::string> names;
    for (const std::string& text : host_.Texts(oru::kTraceProgress, "ulm\tParsing: ")) {
      // Cuts the text after its last separator of either kind. Without one, npos + 1 wraps to 0
      // and the whole text is kept.
      names.push_back(text.substr(text.find_last_of("\\/") + 1));
    }
    return names;
  }
  std::vector<std::string> Errors() const { return host_.Texts(oru::kTraceError, "ulm\t"); }
};

TEST_F(UpdateReading, OnlyTheUpdatedFilesOfTheBasesFolderAreReadAgain) {
  (void)UpdateFiles({u"B.ULM", u"missing.ulm"});
  // "B.ULM" finds b.ulm and is traced in the folder's spelling, the missing name is not parsed,
  // and a.ulm, not named in the update, is left alone.
  EXPECT_EQ(Parsed(), (std::vector<std::string>{"b.ulm"}));
}

TEST_F(UpdateReading, ALinkInTheBasesFolderIsRefusedBeforeAnythingIsRead) {
  oru_test::TempFolder outside;
  outside.WriteFile("c.ulm", Config(0x300, "svc.c"));
  // Made after Init2, so only the update meets the link.
  std::filesystem::create_symlink(outside.native() + "/c.ulm", product_.native() + "/bases/c.ulm");
  // The good b.ulm comes first, yet it is not parsed either: names are checked as a whole before
  // the first file is read.
  EXPECT_EQ(UpdateFiles({u"b.ulm", u"c.ulm"}), oru::kResultAccessDenied);
  EXPECT_TRUE(Parsed().empty());
  const auto errors = Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "Update file refused, a symbolic link: c.ulm");
  EXPECT_EQ(errors.back(), "Update failed");
}

TEST_F(UpdateReading, DataStoragesInUseNeedTheCategoriesProvider) {
  auto provider = stand_in::host::UpdateableCategoriesProvider::Create();
  auto factory = stand_in::host::StorageFactory::Create();
  auto subscription = stand_in::host::DataStorageSubscription::Create();
  auto storage = stand_in::host::MemoryDataStorage::Create();
  storage->AddFile(u"s.ulm", Config(0x400, "svc.s"));
  provider->AddCategory(u"cat", u"store:cat");
  factory->AddStorage(u"store:cat", storage.get());
  host_.locator.RegisterService(updater::IUpdateableCategoriesProvider::kIid, kProviderKey,
                                provider.get());
  host_.locator.RegisterService(stand_in::host::StorageFactory::kIid, kFactoryKey, factory.get());
  ASSERT_EQ(manager_->Initialize(subscription.get()), 0);
  // The provider has to be there for Initialize, which puts the storages in use, and is withdrawn
  // only now. Even a.ulm, a file of the bases folder, is then refused.
  host_.locator.UnregisterService(kProviderKey);
  host_.tracer.Clear();

  EXPECT_EQ(UpdateFiles({u"a.ulm"}), oru::kResultInvalidState);
  const auto errors = Errors();
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors.front(), "Failed to get updater::IUpdateableCategoriesProvider");
  EXPECT_EQ(errors.back(), "Update failed");
  const auto all = host_.AllTexts();
  // Both parts must stand in the same record; two records with one part each do not count.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& text) {
    return text.find("ulmgr_impl") != std::string::npos && text.find("668") != std::string::npos;
  })) << "the throw names its source and line";

  // Takes the same subscription that Initialize was given, and runs while the storage factory is
  // still registered.
  EXPECT_EQ(manager_->Deinitialize(subscription.get()), 0);
  host_.locator.UnregisterService(kFactoryKey);
}

}  // namespace
}  // namespace ulm::detail
