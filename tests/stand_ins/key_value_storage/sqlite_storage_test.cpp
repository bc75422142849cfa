// What only the module's .kvdb files do: paths, foreign files, the module's exports.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "oru/result.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/stand_ins/key_value_storage/kvs_module.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace oru_test;

class SqliteStorage : public ::testing::Test {
 protected:
  SqliteStorage() : locator_(nullptr, &tracer_), factory_(module_.CreateFactory(&locator_)) {}
  ~SqliteStorage() override { factory_.reset(); }

  oru::ResultCode OpenPrimary(const std::u16string& path,
                              oru::objptr_t<kvs::KeyValueDatabase>* db) {
    return factory_->OpenPrimary(FrameworkPath(path), db->put());
  }
  oru::ResultCode OpenSecondary(const std::u16string& path,
                                oru::objptr_t<kvs::KeyValueDatabase>* db) {
    return factory_->OpenSecondary(FrameworkPath(path), db->put());
  }
  bool Traced(const std::string& part) const {
    for (const auto& record : tracer_.Records()) {
      if (record.level == oru::kTraceError && record.text.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  KvsModule module_;
  TempFolder folder_;
  stand_in::host::Tracer tracer_;
  stand_in::host::ServiceLocator locator_;
  oru::objptr_t<kvs::IKeyValueStorageFactory> factory_;
};

struct PathCase {
  const char* what;
  std::u16string path;  // relative to the temporary folder unless absolute
  bool primary;
  oru::ResultCode expected;
};

TEST_F(SqliteStorage, PathsThatNameNoUsableFileGiveTheirPlatformCodes) {
  ::mkdir((folder_.native() + "/folder").c_str(), 0755);
  folder_.WriteFile("plain", "x");
  const std::u16string base = folder_.Wide();
  const PathCase cases[] = {
      {"missing folder, primary", base + u"\\none\\db.kvdb", true, oru::kResultPathNotFound},
      {"missing folder, secondary", base + u"\\none\\db.kvdb", false, oru::kResultPathNotFound},
      {"missing file, secondary", base + u"\\none.kvdb", false, oru::kResultFileNotFound},
      {"below a file", base + u"\\plain\\db.kvdb", true, oru::kResultPathNotFound},
      {"a folder, primary", base + u"\\folder", true, oru::kResultAccessDenied},
      {"a folder, secondary", base + u"\\folder", false, oru::kResultAccessDenied},
      {"drive letter", u"C:\\data\\db.kvdb", true, oru::kResultPathNotFound},
      {"UNC", u"\\\\server\\share\\db.kvdb", true, oru::kResultPathNotFound},
      {"empty", u"", true, oru::kResultPathNotFound},
      {"zero inside", base + u"\\a.kvdb" + std::u16string(1, u'\0') + u"b", true,
       oru::kResultInvalidPathName},
  };
  for (const auto& c : cases) {
    oru::objptr_t<kvs::KeyValueDatabase> db;
    EXPECT_EQ(c.primary ? OpenPrimary(c.path, &db) : OpenSecondary(c.path, &db), c.expected)
        << c.what;
    EXPECT_FALSE(db) << c.what;
  }
  EXPECT_EQ(::access((folder_.native() + "/a.kvdb").c_str(), F_OK), -1);
}

TEST_F(SqliteStorage, AFileThatIsNoDatabaseIsRefusedAndLeftAsItWas) {
  const std::string bytes = "this is not a key-value file, but it is somebody's data\n";
  folder_.WriteFile("foreign.kvdb", bytes + std::string(4096, 'x'));
  for (bool primary : {true, false}) {
    oru::objptr_t<kvs::KeyValueDatabase> db;
    const std::u16string path = folder_.Wide("foreign.kvdb");
    EXPECT_EQ(primary ? OpenPrimary(path, &db) : OpenSecondary(path, &db),
              oru::kResultInvalidSignature);
  }
  EXPECT_EQ(folder_.ReadFile("foreign.kvdb"), bytes + std::string(4096, 'x'));
  EXPECT_TRUE(Traced("foreign.kvdb"));
}

TEST_F(SqliteStorage, ASecondPrimaryOpenIsRefusedUnderAnySpellingOfThePath) {
  ::mkdir((folder_.native() + "/sub").c_str(), 0755);
  oru::objptr_t<kvs::KeyValueDatabase> first;
  ASSERT_EQ(OpenPrimary(folder_.Wide("db.kvdb"), &first), 0);
  ASSERT_EQ(
      ::symlink((folder_.native() + "/db.kvdb").c_str(), (folder_.native() + "/link.kvdb").c_str()),
      0);
  const std::u16string spellings[] = {
      folder_.Wide("db.kvdb"),
      folder_.Wide("sub/../db.kvdb"),
      folder_.Wide("link.kvdb"),
  };
  for (const auto& path : spellings) {
    oru::objptr_t<kvs::KeyValueDatabase> second;
    EXPECT_EQ(OpenPrimary(path, &second), oru::kResultSharingViolation);
    oru::objptr_t<kvs::KeyValueDatabase> reader;
    EXPECT_EQ(OpenSecondary(path, &reader), 0);
  }
}

TEST_F(SqliteStorage, AnEmptyFileOpensReadOnlyWithNoRecords) {
  folder_.WriteFile("empty.kvdb", "");
  oru::objptr_t<kvs::KeyValueDatabase> db;
  ASSERT_EQ(OpenSecondary(folder_.Wide("empty.kvdb"), &db), 0);
  EXPECT_EQ(Get(db.get(), "a", nullptr), oru::kResultNotFound);
  EXPECT_EQ(Names(db.get()), std::vector<std::string>{});
  EXPECT_EQ(Insert(db.get(), "a", "x"), oru::kResultAccessDenied);
  db.reset();
  ASSERT_EQ(OpenPrimary(folder_.Wide("empty.kvdb"), &db), 0);
  EXPECT_EQ(Insert(db.get(), "a", "x"), 0);
}

TEST_F(SqliteStorage, ARelativePathIsAFileNotASpecialName) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder_.native());
  oru::objptr_t<kvs::KeyValueDatabase> db;
  const oru::ResultCode opened = OpenPrimary(u":memory:", &db);
  const bool exists = ::access(":memory:", F_OK) == 0;
  std::filesystem::current_path(cwd);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(exists);
}

TEST(KeyValueStorageModule, AnswersItsClassAndMayBeUnloadedOnlyWhenNothingLives) {
  KvsModule module;
  oru::objptr_t<oru::IObjectFactory> class_factory;
  EXPECT_EQ(module.get_object_factory()(nullptr, 0x12345678, class_factory.put()),
            oru::kResultNotImplemented);
  EXPECT_FALSE(class_factory);
  EXPECT_EQ(module.can_unload_module()(), oru::kResultNoError);

  TempFolder folder;
  auto factory = module.CreateFactory(nullptr);
  EXPECT_EQ(module.can_unload_module()(), oru::kResultFalse);
  oru::objptr_t<kvs::KeyValueDatabase> db;
  ASSERT_EQ(factory->OpenPrimary(FrameworkPath(folder.Wide("m.kvdb")), db.put()), 0);
  factory.reset();
  oru::objptr_t<kvs::KeyValueEnumerator> enumerator;
  ASSERT_EQ(db->CreateEnumerator(enumerator.put()), 0);
  db.reset();
  EXPECT_EQ(module.can_unload_module()(), oru::kResultFalse);
  enumerator.reset();
  EXPECT_EQ(module.can_unload_module()(), oru::kResultNoError);

  oru::objptr_t<oru::IObject> wrong;
  ASSERT_EQ(module.get_object_factory()(nullptr, kvs::kKeyValueStorageFactoryClassId,
                                        class_factory.put()),
            0);
  EXPECT_EQ(class_factory->CreateInstance(nullptr, 0x12345678, wrong.put_void()),
            oru::kResultInterfaceNotSupported);
  EXPECT_FALSE(wrong);
  EXPECT_EQ(module.can_unload_module()(), oru::kResultNoError);
}

}  // namespace
