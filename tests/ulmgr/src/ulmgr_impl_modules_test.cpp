// Modules and files for callers outside the database: modules loaded from their shadow copies
// (from the file system or a data storage), files opened with and without the search of other
// places, and files made available as copies in the shadow folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stand_ins/host/data_storage.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/ulmgr/src/manager_support.h"

namespace ulm::detail {
namespace {

using stand_in::host::FolderDataStorage;
using stand_in::host::MemoryDataStorage;

// The fixture gives the manager a cache folder inside one temporary folder, while source files lie
// in a second one or in a storage held in memory. Tests call the manager through its loader,
// accessor and deprecated interfaces, which share the name LoadModule and are therefore picked by
// a cast or a typed pointer. A loaded module is judged by its copy in the cache folder and by an
// exported entry, a file by its content. Failures are judged by the last error record, so the
// tracer is cleared before the same failure text is expected again.
class ModulesTest : public ::testing::Test {
 protected:
  // The body runs once all members exist, so the temporary folder and the manager are both ready
  // here.
  ModulesTest() { m_.AddModules(shadow_.Wide("cache")); }

  std::vector<std::string> ShadowFiles() const {
    std::vector<std::string> names;
    const std::string folder = shadow_.native() + "/cache";
    // The cache folder may not exist yet. The iterator below would throw for a missing folder, so
    // that case gives an empty list.
    if (!std::filesystem::is_directory(folder)) return names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      names.push_back(item.path().filename().string());
    }
    return names;
  }
  std::string LastError() const {
    const auto errors = m_.Texts(oru::kTraceError);
    // With no error traced the result is an empty string, so a comparison fails normally and
    // back() is not called on an empty list.
    return errors.empty() ? std::string() : errors.back();
  }
  // Turns backslashes into slashes, so that u"\\cache\\a" becomes "/cache/a" and can be compared
  // with a native path. The cast keeps one byte of each character, which is right for ASCII paths
  // only.
  static std::string Narrow(const oru::types::wstring_t& wide) {
    std::string narrow;
    for (char16_t c : wide) narrow.push_back(c == u'\\' ? '/' : static_cast<char>(c));
    return narrow;
  }

  // The folders are declared before the manager and so are destroyed after it, when it no longer
  // uses the files in them.
  oru_test::TempFolder shadow_;
  oru_test::TempFolder sources_;
  oru_test::ManagerHost m_;
};

TEST_F(ModulesTest, NullPathsAndPointersAreRefused) {
  ulm::IModule* module = nullptr;
  oru::IIO* stream = nullptr;
  oru::types::wstring_t path;
  // Three views of the same manager. Each picks the LoadModule of its own interface, with its own
  // parameters.
  ulm::IModuleLoader* loader = m_.manager;
  ulm::IStorageAccessor* accessor = m_.manager;
  DEPRECATED_IStorageModuleLoader* deprecated = m_.manager;
  EXPECT_EQ(loader->LoadModule(nullptr, 0, &module), oru::kResultInvalidArgument);
  EXPECT_EQ(loader->LoadModule(u"m.dll", 0, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(accessor->LoadModule(nullptr, nullptr, false, &module), oru::kResultInvalidArgument);
  EXPECT_EQ(accessor->LoadModule(u"m.dll", nullptr, false, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(deprecated->LoadModule(nullptr, nullptr, &module), oru::kResultInvalidArgument);
  EXPECT_EQ(accessor->OpenFile(nullptr, nullptr, false, &stream), oru::kResultInvalidArgument);
  EXPECT_EQ(accessor->OpenFile(u"a.txt", nullptr, false, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(accessor->InstantiateAsFilesystemObject(nullptr, nullptr, false, &path),
            oru::kResultInvalidArgument);
  EXPECT_EQ(accessor->InstantiateAsFilesystemObject(u"a.txt", nullptr, false, nullptr),
            oru::kResultInvalidArgument);
  // Refused arguments leave no record at any level, unlike the failed operations in the other
  // tests.
  EXPECT_TRUE(m_.AllTexts().empty());
}

TEST_F(ModulesTest, AModuleIsLoadedFromItsShadowCopy) {
  // The probe module is copied under a short name of its own, so that its shadow copy can be
  // recognised and the built file stays out of the test.
  std::filesystem::copy_file(oru_test::TestModulePath("probe_module"),
                             sources_.native() + "/p.dll");
  const std::u16string path = sources_.Wide("p.dll");
  oru::objptr_t<ulm::IModule> module;
  ASSERT_EQ(static_cast<ulm::IModuleLoader*>(m_.manager)->LoadModule(path.c_str(), 7, module.put()),
            0);
  void* entry = nullptr;
  ASSERT_EQ(module->GetProcAddress("oruGetObjectFactory", &entry), 0);
  EXPECT_NE(entry, nullptr);
  const auto copies = ShadowFiles();
  ASSERT_EQ(copies.size(), 1u);
  // The copy keeps the full source name and adds a dot and a suffix. The suffix is left open here.
  EXPECT_TRUE(copies[0].starts_with("p.dll.")) << copies[0];

  // From a data storage, by its name there; the deprecated form does not search.
  const auto storage = FolderDataStorage::Create(sources_.Wide());
  oru::objptr_t<ulm::IModule> from_storage;
  ASSERT_EQ(static_cast<ulm::IStorageAccessor*>(m_.manager)
                ->LoadModule(u"p.dll", storage.get(), false, from_storage.put()),
            0);
  void* same = nullptr;
  ASSERT_EQ(from_storage->GetProcAddress("oruGetObjectFactory", &same), 0);
  // Equal addresses mean that the second load reached the library already in the process and not a
  // second copy of it.
  EXPECT_EQ(same, entry) << "one copy, one library";
  oru::objptr_t<ulm::IModule> deprecated;
  ASSERT_EQ(static_cast<DEPRECATED_IStorageModuleLoader*>(m_.manager)
                ->LoadModule(u"p.dll", storage.get(), deprecated.put()),
            0);
}

TEST_F(ModulesTest, AModuleThatCannotBeLoadedFailsWithTheFailureText) {
  oru::objptr_t<ulm::IModule> module;
  const std::u16string missing = sources_.Wide("missing.dll");
  EXPECT_TRUE(oru::Failed(
      static_cast<ulm::IModuleLoader*>(m_.manager)->LoadModule(missing.c_str(), 0, module.put())));
  EXPECT_EQ(module.get(), nullptr);
  EXPECT_EQ(LastError(), "LoadModule failed");
  // Both failures end in the same text, so without clearing the first record could satisfy the
  // second check.
  m_.host.tracer.Clear();
  const auto empty = MemoryDataStorage::Create();
  EXPECT_TRUE(oru::Failed(static_cast<ulm::IStorageAccessor*>(m_.manager)
                              ->LoadModule(u"missing.dll", empty.get(), false, module.put())));
  EXPECT_EQ(LastError(), "LoadModule failed");
}

TEST_F(ModulesTest, FilesAreOpenedFromTheirStorageOrSearchedForElsewhere) {
  const auto storage = MemoryDataStorage::Create();
  storage->AddFile(u"a.txt", "in the storage");
  const auto other = MemoryDataStorage::Create();
  other->AddFile(u"b.txt", "in another storage");
  // Makes the second storage known to the database, which is how the search can find it. The
  // accessor is never given this storage directly.
  m_.Db().SetStorageForPath(oru::types::wstring_t(u"category"),
                            oru::types::wstring_t(u"other path"), other.get());
  ulm::IStorageAccessor* accessor = m_.manager;

  oru::objptr_t<oru::IIO> stream;
  ASSERT_EQ(accessor->OpenFile(u"a.txt", storage.get(), false, stream.put()), 0);
  EXPECT_EQ(oru_test::ReadAll(stream.get()), "in the storage");

  // The database already knows a storage with b.txt, but with the search flag off only the given
  // storage counts. The same call with the flag on succeeds.
  EXPECT_TRUE(oru::Failed(accessor->OpenFile(u"b.txt", storage.get(), false, stream.put())));
  EXPECT_EQ(LastError(), "OpenFile failed");
  ASSERT_EQ(accessor->OpenFile(u"b.txt", storage.get(), true, stream.put()), 0);
  EXPECT_EQ(oru_test::ReadAll(stream.get()), "in another storage");
  m_.host.tracer.Clear();
  // c.txt is in neither storage, so the search itself comes up empty and the call fails like one
  // without a search.
  EXPECT_TRUE(oru::Failed(accessor->OpenFile(u"c.txt", storage.get(), true, stream.put())));
  EXPECT_EQ(LastError(), "OpenFile failed");
}

TEST_F(ModulesTest, AFileIsMadeAvailableAsACopyInTheShadowFolder) {
  const auto storage = MemoryDataStorage::Create();
  storage->AddFile(u"data.bin", "file content");
  ulm::IStorageAccessor* accessor = m_.manager;
  oru::types::wstring_t path;
  ASSERT_EQ(accessor->InstantiateAsFilesystemObject(u"data.bin", storage.get(), false, &path), 0);
  const std::string copy = Narrow(path);
  // The copy lies directly in the cache folder and has the source name with a suffix, as module
  // copies do.
  EXPECT_TRUE(copy.starts_with(shadow_.native() + "/cache/data.bin.")) << copy;
  // Binary mode keeps the bytes as they are, so the comparison sees what was really written.
  std::ifstream file(copy, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "file content");

  // The path still holds the first result, so a failing call that cleared or changed it would be
  // noticed.
  const oru::types::wstring_t before = path;
  EXPECT_TRUE(oru::Failed(
      accessor->InstantiateAsFilesystemObject(u"absent.bin", storage.get(), false, &path)));
  EXPECT_EQ(path, before) << "a failure leaves the out path as it was";
  EXPECT_EQ(LastError(), "InstantiateAsFilesystemObject failed");
}

}  // namespace
}  // namespace ulm::detail
