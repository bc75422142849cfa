// What only the module's .kvdb files do: paths, foreign files, the module's exports.

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "oru/result.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/stand_ins/key_value_storage/kvs_module.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace oru_test;

// Runs SQL on a file with SQLite itself, as another program would.
void RunSql(const std::string& file, const std::string& sql) {
  // sqlite3_open with its default flags creates a missing file, so this function also makes the
  // foreign databases from nothing.
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open " + file);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // SQLite leaves the message null on success. The text is copied because the original is freed
  // before the exception is built.
  const std::string text = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + text);
}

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
  // Only records of the error level count, so a lower-level message that happens to name the file
  // does not satisfy a test.
  bool Traced(const std::string& part) const {
    for (const auto& record : tracer_.Records()) {
      if (record.level == oru::kTraceError && record.text.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Members are destroyed in reverse order, so the module is unloaded last, after the factory, the
  // locator and the tracer. Databases are locals of the tests and are gone before that.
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
  // An ordinary file, used below as if it were a folder.
  folder_.WriteFile("plain", "x");
  const std::u16string base = folder_.Wide();
  // A primary open may create the file, so a missing file is an error only for the secondary one.
  // The embedded zero is added as a string of length 1, because a literal appended to the path
  // would end at its first zero.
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
  // A path cut at its zero would have created a.kvdb, so the refusal must come before any file is
  // made.
  EXPECT_EQ(::access((folder_.native() + "/a.kvdb").c_str(), F_OK), -1);
}

TEST_F(SqliteStorage, AFileThatIsNoDatabaseIsRefusedAndLeftAsItWas) {
  const std::string bytes = "this is not a key-value file, but it is somebody's data\n";
  // The text stands where SQLite expects its own header. The padding takes the file past 4096
  // bytes, so shortness is no reason for the refusal.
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

// The layout the module accepts as its own, as the last open of the next test shows. Two of the
// refused cases start from it and add one more object.
constexpr const char* kRecordsTable =
    "CREATE TABLE records (handle INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL UNIQUE, "
    "data BLOB NOT NULL);";

TEST_F(SqliteStorage, AnotherProgramsDatabaseIsRefusedAndLeftAsItWas) {
  // In order: an unrelated table, a view with the right name, a table with the right name but
  // other column definitions, the right table beside a second one, and the right table with a
  // trigger that would delete what is inserted.
  const std::string cases[] = {
      "CREATE TABLE other (x); INSERT INTO other VALUES (1);",
      "CREATE TABLE t (handle, name, data); CREATE VIEW records AS SELECT * FROM t;",
      "CREATE TABLE records (handle INTEGER PRIMARY KEY, name TEXT, data BLOB);",
      std::string(kRecordsTable) + "CREATE TABLE more (x);",
      std::string(kRecordsTable) +
          "CREATE TRIGGER wipe AFTER INSERT ON records BEGIN DELETE FROM records; END;",
  };
  int n = 0;
  for (const std::string& sql : cases) {
    const std::string name = "foreign" + std::to_string(n++) + ".kvdb";
    RunSql(folder_.native() + "/" + name, sql);
    // RunSql has closed its connection by now, so these are the file's final bytes and any later
    // difference comes from the opens.
    const std::string before = folder_.ReadFile(name);
    for (bool primary : {true, false}) {
      oru::objptr_t<kvs::KeyValueDatabase> db;
      const std::u16string path = folder_.Wide(name);
      EXPECT_EQ(primary ? OpenPrimary(path, &db) : OpenSecondary(path, &db),
                oru::kResultInvalidSignature)
          << sql;
      EXPECT_FALSE(db);
    }
    EXPECT_EQ(folder_.ReadFile(name), before) << sql;
  }
  EXPECT_TRUE(Traced("another program's tables"));
  // The file that this module makes passes the same test.
  RunSql(folder_.native() + "/ours.kvdb", kRecordsTable);
  oru::objptr_t<kvs::KeyValueDatabase> db;
  EXPECT_EQ(OpenPrimary(folder_.Wide("ours.kvdb"), &db), 0);
}

TEST_F(SqliteStorage, AFileCutToAFewBytesIsRefusedNotReplaced) {
  {
    // The inner scope releases the database, so the file is complete and closed before it is read.
    oru::objptr_t<kvs::KeyValueDatabase> db;
    ASSERT_EQ(OpenPrimary(folder_.Wide("whole.kvdb"), &db), 0);
    ASSERT_EQ(Insert(db.get(), "a", std::string(3000, 'x')), 0);
  }
  const std::string whole = folder_.ReadFile("whole.kvdb");
  // SQLite's file header is 100 bytes long and starts with a 16-byte signature. Sizes 1 and 10 end
  // inside the signature, 50 inside the header, and 300 inside the first page, which is at least
  // 512 bytes. Size 0 is left out because an empty file is a valid database with no records.
  for (std::size_t size : {1u, 10u, 50u, 300u}) {
    folder_.WriteFile("cut.kvdb", whole.substr(0, size));
    for (bool primary : {true, false}) {
      oru::objptr_t<kvs::KeyValueDatabase> db;
      const std::u16string path = folder_.Wide("cut.kvdb");
      EXPECT_EQ(primary ? OpenPrimary(path, &db) : OpenSecondary(path, &db),
                oru::kResultInvalidSignature)
          << size;
    }
    EXPECT_EQ(folder_.ReadFile("cut.kvdb"), whole.substr(0, size));
  }
}

TEST_F(SqliteStorage, ACreateThatTheFolderRefusesIsAccessDenied) {
  const std::string locked = folder_.native() + "/locked";
  // Mode 0555 lets the folder be listed and entered but allows no new entries.
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  const std::u16string path = folder_.Wide("locked\\new.kvdb");
  oru::ResultCode code = 0;
  if (::geteuid() != 0) {
    oru::objptr_t<kvs::KeyValueDatabase> db;
    code = OpenPrimary(path, &db);
  } else {
    // The folder's permissions do not hold for root: the open runs as nobody in a child.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs neither the rest of the test nor the fixture's
    // destructors, which belong to the parent.
    if (child == 0) {
      ::close(fds[0]);
      // Not 0, so a child that cannot change its ids does not report a successful open.
      oru::ResultCode result = 1;
      // The groups go first: once the user id is no longer root, the process may not change its
      // groups.
      if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
        oru::objptr_t<kvs::KeyValueDatabase> db;
        result = OpenPrimary(path, &db);
      }
      (void)!::write(fds[1], &result, sizeof result);
      ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end, so if the child dies before writing, read returns 0
    // and the assertion fails instead of waiting forever.
    ASSERT_EQ(::read(fds[0], &code, sizeof code), static_cast<ssize_t>(sizeof code));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(code, oru::kResultAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(locked + "/new.kvdb"));
}

TEST_F(SqliteStorage, ASecondaryOpenOfAHotJournalAsksForRecoveryByAPrimaryOpen) {
  {
    oru::objptr_t<kvs::KeyValueDatabase> db;
    ASSERT_EQ(OpenPrimary(folder_.Wide("db.kvdb"), &db), 0);
    // Twenty records of 1000 bytes fill several pages, more than the writer's one-page cache below
    // can hold. Each record has its own letter, so the recovered content can be told apart.
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(Insert(db.get(), "r" + std::to_string(i), std::string(1000, 'a' + i)), 0);
    }
  }
  // A writer in mid-commit: its journal and the pages it has written already, copied as a crash
  // would leave them (no process holds a lock on the copies).
  const std::string db_file = folder_.native() + "/db.kvdb";
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db_file.c_str(), &writer), SQLITE_OK);
  // With a cache of one page SQLite must write changed pages to the file before the commit, and
  // save the old pages in the journal first. The transaction is left open, so the file is half
  // changed when it is copied.
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA cache_size=1; BEGIN IMMEDIATE; UPDATE records SET data = "
                         "zeroblob(1500);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::filesystem::copy_file(db_file, folder_.native() + "/hot.kvdb");
  // SQLite looks for the journal under the database's name plus "-journal", so the copy must be
  // renamed to match.
  std::filesystem::copy_file(db_file + "-journal", folder_.native() + "/hot.kvdb-journal");
  // Only the original is rolled back; the copies keep the state of an interrupted commit.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);

  oru::objptr_t<kvs::KeyValueDatabase> reader;
  // Playing the journal back means writing to the file, which a read-only open cannot do, so the
  // module asks for another kind of open instead of showing half-written data.
  EXPECT_EQ(OpenSecondary(folder_.Wide("hot.kvdb"), &reader), oru::kResultNotReady);
  EXPECT_TRUE(Traced("needs recovery by a read-write open"));
  {
    // Opening is enough to recover the file. The scope closes it again before the second read-only
    // open.
    oru::objptr_t<kvs::KeyValueDatabase> db;
    ASSERT_EQ(OpenPrimary(folder_.Wide("hot.kvdb"), &db), 0);
  }
  ASSERT_EQ(OpenSecondary(folder_.Wide("hot.kvdb"), &reader), 0);
  std::string data;
  EXPECT_EQ(Get(reader.get(), "r7", &data), 0);
  // 'a' + 7 is 'h', so r7 holds 1000 times 'h' again, its value before the update, and not the
  // 1500 zero bytes.
  EXPECT_EQ(data, std::string(1000, 'a' + 7));
}

TEST_F(SqliteStorage, ASecondPrimaryOpenIsRefusedUnderAnySpellingOfThePath) {
  ::mkdir((folder_.native() + "/sub").c_str(), 0755);
  oru::objptr_t<kvs::KeyValueDatabase> first;
  ASSERT_EQ(OpenPrimary(folder_.Wide("db.kvdb"), &first), 0);
  // A second name for the same file, which comparing path strings would not reveal.
  ASSERT_EQ(
      ::symlink((folder_.native() + "/db.kvdb").c_str(), (folder_.native() + "/link.kvdb").c_str()),
      0);
  // The plain name, a detour through a folder that must exist for the system to resolve it, and
  // the symbolic link: three spellings of one file.
  const std::u16string spellings[] = {
      folder_.Wide("db.kvdb"),
      folder_.Wide("sub/../db.kvdb"),
      folder_.Wide("link.kvdb"),
  };
  for (const auto& path : spellings) {
    oru::objptr_t<kvs::KeyValueDatabase> second;
    EXPECT_EQ(OpenPrimary(path, &second), oru::kResultSharingViolation);
    oru::objptr_t<kvs::KeyValueDatabase> reader;
    // Only a second writer is refused; a reader may open the file beside the first primary.
    EXPECT_EQ(OpenSecondary(path, &reader), 0);
  }
}

TEST_F(SqliteStorage, AnEmptyFileOpensReadOnlyWithNoRecords) {
  // SQLite takes a file of zero bytes as a database without tables, so the read-only open must
  // cope with a missing records table.
  folder_.WriteFile("empty.kvdb", "");
  oru::objptr_t<kvs::KeyValueDatabase> db;
  ASSERT_EQ(OpenSecondary(folder_.Wide("empty.kvdb"), &db), 0);
  EXPECT_EQ(Get(db.get(), "a", nullptr), oru::kResultNotFound);
  EXPECT_EQ(Names(db.get()), std::vector<std::string>{});
  EXPECT_EQ(Insert(db.get(), "a", "x"), oru::kResultAccessDenied);
  // The read-only object goes first, so the primary open that follows is the file's only user.
  db.reset();
  ASSERT_EQ(OpenPrimary(folder_.Wide("empty.kvdb"), &db), 0);
  // The insert shows that the read-write open has made the records table in the file that was
  // empty.
  EXPECT_EQ(Insert(db.get(), "a", "x"), 0);
}

// Our own inserts number records from 1, but a file written by another program may hold any
// row id; the handle that a read gives must still name its record.
TEST_F(SqliteStorage, RecordsWithRowIdsWeNeverGiveReadAndTakeBackTheirHandles) {
  {
    oru::objptr_t<kvs::KeyValueDatabase> db;
    ASSERT_EQ(OpenPrimary(folder_.Wide("ids.kvdb"), &db), 0);
    for (const char* name : {"zero", "negative", "largest"})
      ASSERT_EQ(Insert(db.get(), name, "old"), 0);
  }
  // Names are stored as blobs, and SQLite does not treat a text as equal to a blob, so without the
  // casts no row would match. The largest value is 2^63 - 1, the highest row id SQLite has.
  RunSql(folder_.native() + "/ids.kvdb",
         "UPDATE records SET handle = 0 WHERE name = CAST('zero' AS BLOB);"
         "UPDATE records SET handle = -5 WHERE name = CAST('negative' AS BLOB);"
         "UPDATE records SET handle = 9223372036854775807 WHERE name = CAST('largest' AS BLOB);");
  oru::objptr_t<kvs::KeyValueDatabase> db;
  ASSERT_EQ(OpenPrimary(folder_.Wide("ids.kvdb"), &db), 0);
  for (const char* name : {"zero", "negative", "largest"}) {
    SCOPED_TRACE(name);
    std::string data;
    // Starts at 1, which is none of the three row ids 0, -5 and 2^63 - 1. If Get left it alone,
    // the Put below would not find its record.
    kvs::record_handle_t handle = 1;
    ASSERT_EQ(Get(db.get(), name, &data, &handle), 0);
    EXPECT_EQ(Put(db.get(), handle, std::string(name) + " new"), 0);
    ASSERT_EQ(Get(db.get(), name, &data), 0);
    EXPECT_EQ(data, std::string(name) + " new");
  }
  // Past the largest row id there is no handle left to give.
  EXPECT_EQ(Insert(db.get(), "more", "x"), oru::kResultOutOfSpace);
}

TEST_F(SqliteStorage, ARelativePathIsAFileNotASpecialName) {
  const auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back before the checks and
  // later tests do not inherit it.
  std::filesystem::current_path(folder_.native());
  oru::objptr_t<kvs::KeyValueDatabase> db;
  // To SQLite this name means a database in memory. The module must open a real file of that name
  // in the current folder.
  const oru::ResultCode opened = OpenPrimary(u":memory:", &db);
  // The path is relative, so the check has to run before the directory is changed back.
  const bool exists = ::access(":memory:", F_OK) == 0;
  std::filesystem::current_path(cwd);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(exists);
}

TEST(KeyValueStorageModule, AnswersItsClassAndMayBeUnloadedOnlyWhenNothingLives) {
  KvsModule module;
  // Declared after the module, so it is released before the module is unloaded.
  oru::objptr_t<oru::IObjectFactory> class_factory;
  // An unknown class id is refused and the output stays empty, so nothing is left alive to hold
  // the module.
  EXPECT_EQ(module.get_object_factory()(nullptr, 0x12345678, class_factory.put()),
            oru::kResultNotImplemented);
  EXPECT_FALSE(class_factory);
  EXPECT_EQ(module.can_unload_module()(), oru::kResultNoError);

  TempFolder folder;
  auto factory = module.CreateFactory(nullptr);
  // The factory alone is enough to keep the module loaded.
  EXPECT_EQ(module.can_unload_module()(), oru::kResultFalse);
  oru::objptr_t<kvs::KeyValueDatabase> db;
  ASSERT_EQ(factory->OpenPrimary(FrameworkPath(folder.Wide("m.kvdb")), db.put()), 0);
  factory.reset();
  oru::objptr_t<kvs::KeyValueEnumerator> enumerator;
  ASSERT_EQ(db->CreateEnumerator(enumerator.put()), 0);
  db.reset();
  // The factory and the database pointer are released by now; the enumerator is the only object
  // still held, and it must keep the module's code in place.
  EXPECT_EQ(module.can_unload_module()(), oru::kResultFalse);
  enumerator.reset();
  EXPECT_EQ(module.can_unload_module()(), oru::kResultNoError);

  oru::objptr_t<oru::IObject> wrong;
  ASSERT_EQ(module.get_object_factory()(nullptr, kvs::kKeyValueStorageFactoryClassId,
                                        class_factory.put()),
            0);
  // The class is known here but the interface id is not, so the refusal comes from the class
  // factory and has another code than above.
  EXPECT_EQ(class_factory->CreateInstance(nullptr, 0x12345678, wrong.put_void()),
            oru::kResultInterfaceNotSupported);
  EXPECT_FALSE(wrong);
  // class_factory is still held at this point, so it does not count as a living object, and the
  // refused CreateInstance has left none behind.
  EXPECT_EQ(module.can_unload_module()(), oru::kResultNoError);
}

}  // namespace
