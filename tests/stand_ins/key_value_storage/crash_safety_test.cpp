// A child commits records and kills itself with SIGKILL just before a counted change of its file,
// so that the kills land anywhere inside commits. After every kill the file must open, pass
// PRAGMA integrity_check, hold every record whose commit was acknowledged (byte for byte, with
// the handle its insert gave) and of the commit in flight all or nothing; no handle may be given
// twice: not by one child, and never one that an acknowledged insert had.

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "oru/result.h"
#include "stand_ins/key_value_storage/tools/crash_records.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/stand_ins/key_value_storage/kvs_module.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/support/test_seed.h"

namespace {

using namespace std::chrono_literals;
using Child = oru_test::ChildProcess;
using oru_test::Get;

const std::string kChild = oru_test::ModuleDir() + "/kvs_crash_child";
constexpr int kKills = 1000;
// A child changes its file at most this often before it kills itself: a few commits.
constexpr long kMostChanges = 160;

// What the file must hold: the live records with the handles their inserts gave, and "last".
struct Model {
  std::set<unsigned long> live;
  std::map<unsigned long, kvs::record_handle_t> handles;
  std::optional<unsigned long> last;

  // The state after the commit from record n on, whose insert handles are not known yet.
  Model After(unsigned long n) const {
    const crash_records::Commit commit = crash_records::CommitAt(n);
    Model next = *this;
    if (commit.transaction) {
      for (unsigned long old : crash_records::RemovalsFor(live, commit.count)) {
        next.live.erase(old);
        next.handles.erase(old);
      }
      next.last = n + commit.count - 1;
    }
    for (unsigned long i = n; i < n + commit.count; ++i) next.live.insert(i);
    return next;
  }
};

std::string IntegrityCheck(const std::string& file) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        result += text ? reinterpret_cast<const char*>(text) : "null";
      }
    }
    sqlite3_finalize(statement);
  }
  if (result.empty()) result = std::string("error ") + sqlite3_errmsg(db);
  sqlite3_close(db);
  return result;
}

class KeyValueStorageCrashSafety : public ::testing::Test {
 protected:
  // A crash of the process is tested, not of the machine: the page cache survives it, so the
  // file may live in memory, where a sync costs nothing.
  KeyValueStorageCrashSafety()
      : folder_(::access("/dev/shm", W_OK) == 0 ? oru_test::TempFolder("/dev/shm")
                                                : oru_test::TempFolder()),
        file_(folder_.native() + "/crash.kvdb"),
        factory_(module_.CreateFactory(nullptr)) {}
  ~KeyValueStorageCrashSafety() override { factory_.reset(); }

  // Reads the child's lines into the model: what was acknowledged. Returns the first record of
  // the commit that was in flight when the child went.
  unsigned long Acknowledged(const std::vector<std::string>& lines, unsigned long first);
  // Checks the file against the model and the commit in flight from record n; takes the state
  // that the file holds as the new model.
  void CheckFile(unsigned long n);
  void NoteHandle(kvs::record_handle_t handle, bool acknowledged);

  oru_test::KvsModule module_;
  oru_test::TempFolder folder_;
  std::string file_;
  oru::objptr_t<kvs::IKeyValueStorageFactory> factory_;
  Model model_;
  std::set<kvs::record_handle_t> child_handles_;         // given to the current child
  std::set<kvs::record_handle_t> acknowledged_handles_;  // of every committed insert
  unsigned long commits_ = 0;
};

void KeyValueStorageCrashSafety::NoteHandle(kvs::record_handle_t handle, bool acknowledged) {
  EXPECT_TRUE(child_handles_.insert(handle).second) << "handle " << handle << " given twice";
  if (acknowledged) {
    EXPECT_TRUE(acknowledged_handles_.insert(handle).second)
        << "handle " << handle << " of a committed insert given again";
  }
}

unsigned long KeyValueStorageCrashSafety::Acknowledged(const std::vector<std::string>& lines,
                                                       unsigned long n) {
  child_handles_.clear();
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "committed") {
      const crash_records::Commit commit = crash_records::CommitAt(n);
      unsigned long last = 0;
      words >> last;
      EXPECT_EQ(last, n + commit.count - 1) << line;
      model_ = model_.After(n);
      for (unsigned long i = n; i <= last; ++i) {
        kvs::record_handle_t handle = 0;
        words >> handle;
        NoteHandle(handle, true);
        model_.handles[i] = handle;
      }
      n = last + 1;
      ++commits_;
    } else if (word == "rolledback") {
      kvs::record_handle_t handle = 0;
      words >> handle;
      NoteHandle(handle, false);
    } else {
      EXPECT_TRUE(word == "ready" || word == "reopened") << line;
    }
  }
  return n;
}

void KeyValueStorageCrashSafety::CheckFile(unsigned long n) {
  oru::objptr_t<kvs::KeyValueDatabase> db;
  const std::u16string wide(file_.begin(), file_.end());
  ASSERT_EQ(factory_->OpenPrimary(oru_test::FrameworkPath(wide), db.put()), 0);
  Model found;
  for (const std::string& name : oru_test::Names(db.get())) {
    std::string data;
    kvs::record_handle_t handle = 0;
    ASSERT_EQ(Get(db.get(), name, &data, &handle), 0) << name;
    if (name == crash_records::kLastName) {
      found.last = std::stoul(data);
      continue;
    }
    ASSERT_EQ(name.rfind("record/", 0), 0u) << name;
    const unsigned long record = std::stoul(name.substr(7));
    EXPECT_EQ(data, crash_records::RecordData(record)) << name;  // whole, whatever its commit
    found.live.insert(record);
    found.handles[record] = handle;
  }
  db.reset();
  EXPECT_EQ(IntegrityCheck(file_), "ok");

  // Either the commit in flight left nothing, or all of it is there.
  const Model applied = model_.After(n);
  if (found.live == applied.live && found.last == applied.last && found.live != model_.live) {
    for (unsigned long i = n; i < n + crash_records::CommitAt(n).count; ++i) {
      NoteHandle(found.handles[i], true);
    }
  } else {
    EXPECT_EQ(found.live, model_.live) << "the commit from " << n << " is torn or one was lost";
    EXPECT_EQ(found.last, model_.last);
    for (const auto& [record, handle] : model_.handles) {
      EXPECT_EQ(found.handles[record], handle) << "record " << record;
    }
  }
  model_ = std::move(found);
}

TEST_F(KeyValueStorageCrashSafety, EveryAcknowledgedCommitSurvivesSigkill) {
  const unsigned seed = oru_test::TestSeed();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));

  unsigned long next = 1;
  for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
    const long changes = 1 + static_cast<long>(random() % kMostChanges);
    std::vector<std::string> lines;
    {
      Child child({kChild, "write", oru_test::KvsModule::Path(), file_, std::to_string(next),
                   std::to_string(changes)});
      const auto started = std::chrono::steady_clock::now();
      while (auto line = child.ReadLine(30s)) lines.push_back(*line);
      ASSERT_LT(std::chrono::steady_clock::now() - started, 30s) << "the child did not go";
      const int status = child.Wait();
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << status << (lines.empty() ? "" : ": " + lines.back());
    }
    const unsigned long in_flight = Acknowledged(lines, next);
    CheckFile(in_flight);
    next = in_flight + crash_records::CommitAt(in_flight).count;
  }
  EXPECT_GT(commits_, static_cast<unsigned long>(kKills)) << "too few commits were acknowledged";
}

}  // namespace
