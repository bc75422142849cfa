// Failures of the update run at each point, with the real builds of update_service.dll: the code
// and source of the exception, the rollback traces, the old instances still serving and the
// database as it was; the delegates' rollback; a failure inside the commit; a failure in the
// second preparation pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "tests/ulmgr/src/updater_host.h"
#include "updater/iupdate_delegate.h"

namespace oru_test {
namespace {

using namespace update_service;
using ulm::detail::EntryRef;

constexpr oru::ResultCode kFailure = oru::kResultAccessDenied;
constexpr oru::service_key_t kFirstKey = 0x10;

// What the database holds for a service: its component, its instance and the instance's serial.
struct Snapshot {
  const ulm::detail::Component* component = nullptr;
  uint32_t serial = 0;
  uint32_t version = 0;
};

Snapshot Take(UpdaterHost& host, oru::service_key_t key) {
  Snapshot snapshot;
  const EntryRef entry = host.database->Services().FindByKey(key);
  {
    oru::lock_traits::ReadGuard guard(entry->Lock());
    snapshot.component = entry->ComponentUnlocked();
  }
  if (const auto probe = host.Get(key)) {
    snapshot.serial = probe->Serial();
    snapshot.version = probe->Version();
  }
  return snapshot;
}

bool Same(const Snapshot& a, const Snapshot& b) {
  return a.component == b.component && a.serial == b.serial && a.version == b.version;
}

struct FaultCase {
  const char* name;
  std::string build;            // of the new records
  UpdatePoint point;            // the switch set, at kFactory with answer 0 for none
  uint32_t version;             // of the switch
  oru::ResultCode answer;       // of the switch
  std::u16string updated_file;  // of the update
  std::string what;             // of the exception
  oru::ResultCode code;         // 0: whatever the module manager gives, a failure
  std::string file;             // of the throw
  int32_t line;                 // of the throw
  std::u16string description;   // as given
  bool new_live;                // the new instance was made before the failure
};

TEST(UpdaterFaults, EveryFailurePointRollsBackAndLeavesV1Serving) {
  const FaultCase cases[] = {
      {"module load", "v2_unloadable", UpdatePoint::kFactory, 0, 0, u"update_service.dll",
       "CheckResultFailedException", 0, "module_loader", 774, u"", false},
      {"factory", "v2", UpdatePoint::kFactory, 2, kFailure, u"update_service.dll",
       "ServiceEntryError", kFailure, "updater", 582, u"GetObjectFactory failed", false},
      {"construction", "v2", UpdatePoint::kConstruction, 2, kFailure, u"update_service.dll",
       "ServiceEntryError", kFailure, "updater", 586, u"CreateInstance failed", false},
      {"verification", "v2", UpdatePoint::kVerify, 2, kFailure, u"update_service.dll",
       "ServiceEntryError", kFailure, "updater", 611, u"Update: Calling Verify() failed", false},
      {"delegate", "v2", UpdatePoint::kVerifyUpdate, 1, oru::Code(0x80000001), u"other.dll",
       "NamedObjectError", oru::Code(0x80000001), "updater", 868, u"Verify update. Delegate",
       false},
      {"commit", "v2", UpdatePoint::kInit, 2, kFailure, u"update_service.dll",
       "CheckResultFailedException", kFailure, "updater", 641, u"", true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterHost host;
    const Records records = UpdaterHost::FullAndPlain();
    host.RegisterAndStart(records);
    const Snapshot full = Take(host, kFullKey);
    const Snapshot plain = Take(host, kPlainKey);
    ASSERT_EQ(full.version, 1u);
    Records update = UpdaterHost::InBuild(records, c.build);
    // With the module file untouched, Plain is updated for a new interface and Full is asked.
    if (c.updated_file != u"update_service.dll") {
      update[1].interfaces.push_back(update[0].interfaces[0]);
      update[1].interfaces.back().iid = IUpdateExtra::kIid;
    }
    if (c.answer != 0) host.control().SetSwitch(c.point, c.version, 0, c.answer);

    const RunResult run = host.Update(update, UpdaterHost::FileUpdate(c.updated_file));
    ASSERT_TRUE(run.thrown.thrown);
    EXPECT_EQ(run.thrown.what, c.what);
    if (c.code != 0) {
      EXPECT_EQ(run.thrown.code, c.code);
    } else {
      EXPECT_TRUE(oru::Failed(run.thrown.code)) << std::hex << run.thrown.code;
    }
    EXPECT_EQ(run.thrown.file, c.file);
    EXPECT_EQ(run.thrown.line, c.line);
    EXPECT_TRUE(run.thrown.description == c.description);
    if (c.what == "NamedObjectError") {
      EXPECT_TRUE(run.thrown.name == u"{update.full}");
    }
    EXPECT_TRUE(run.HasError("Update: Failure")) << testing::PrintToString(run.errors);
    EXPECT_TRUE(run.HasWarning("Update: Update failed. Rollback everything"));
    // The delegate fails before the first pass has built a new entry.
    const bool new_entry = c.what != "NamedObjectError";
    EXPECT_EQ(run.HasWarning("Update: Rollback service entry {update.full}..."), new_entry);
    EXPECT_EQ(run.HasWarning("Update: Rollback done for service entry {update.full}"), new_entry);
    EXPECT_EQ(run.HasWarning("Update: Rollback: deleting live service {update.full}..."),
              c.new_live);

    // v1 serves on, the database holds what it held, nothing of v2 lives.
    EXPECT_TRUE(Same(Take(host, kFullKey), full));
    EXPECT_TRUE(Same(Take(host, kPlainKey), plain));
    EXPECT_EQ(host.database->Components().Find(kFullClsid).get(), full.component);
    EXPECT_TRUE(host.database->CopyGarbage().empty());
    EXPECT_EQ(host.Pins(kFullKey), 0);
    EXPECT_EQ(host.Pins(kPlainKey), 0);
    EXPECT_EQ(host.control().LiveInstances(2), 0);
  }
}

TEST(UpdaterFaults, DelegatesThatVerifiedAreRolledBack) {
  for (const oru::ResultCode rollback_answer : {oru::kResultNoError, kFailure}) {
    UpdaterHost host;
    const Records records = UpdaterHost::FullAndPlain();
    host.RegisterAndStart(records);
    Records update = UpdaterHost::InBuild(records, "v2");
    update[1].interfaces.back().iid = IUpdateExtra::kIid;  // Plain is touched, Full is asked
    host.control().SetSwitch(UpdatePoint::kConstruction, 2, kPlainClsid, kFailure);
    host.control().SetSwitch(UpdatePoint::kRollbackUpdate, 1, 0, rollback_answer);

    const RunResult run = host.Update(update, UpdaterHost::FileUpdate(u"other.dll"));
    ASSERT_TRUE(run.thrown.thrown);
    EXPECT_TRUE(run.Has("Update: delegate VerifyUpdate() returned Default"));
    EXPECT_TRUE(run.Has("Update: calling RollbackUpdate() of {update.full}"));
    EXPECT_EQ(host.Events(UpdatePoint::kRollbackUpdate).size(), 1u);
    EXPECT_TRUE(host.Events(UpdatePoint::kHandleUpdate).empty());
    if (rollback_answer == 0) {
      EXPECT_TRUE(run.Has("Update: RollbackUpdate succeeded"));
    } else {
      EXPECT_TRUE(run.HasError("Update: RollbackUpdate() failed: "));
    }
  }
}

// Items committed before a failure in the commit stay committed; the failing one gets its old
// instance back, also for the weak pointers.
TEST(UpdaterFaults, AFailureInTheCommitKeepsEarlierSwapsAndRestoresTheWeakLink) {
  UpdaterHost host;
  Records records;
  records.push_back(UpdaterHost::Record(kFirstKey, kPlainClsid, u"first", "v1"));
  records.push_back(UpdaterHost::Record(kFullKey, kFullClsid, u"update.full", "v1"));
  host.RegisterAndStart(records);
  const Snapshot full = Take(host, kFullKey);
  host.control().SetSwitch(UpdatePoint::kInit, 2, 0, kFailure);

  const RunResult run = host.Update(UpdaterHost::InBuild(records, "v2"));
  ASSERT_TRUE(run.thrown.thrown);
  EXPECT_EQ(run.thrown.line, 641);
  EXPECT_TRUE(run.HasWarning(
      "Update: Can't rollback service entry {first} because it is already committed"));
  EXPECT_TRUE(run.HasWarning("Update: Rollback: deleting live service {update.full}..."));
  EXPECT_EQ(host.VersionOf(kFirstKey), 2u);
  EXPECT_TRUE(Same(Take(host, kFullKey), full));
  EXPECT_EQ(host.database->CopyGarbage().size(), 1u);
  EXPECT_EQ(host.Pins(kFirstKey), 0);
  EXPECT_EQ(host.Pins(kFullKey), 0);
  EXPECT_EQ(host.control().LiveInstances(2), 1);

  const EntryRef entry = host.database->Services().FindByKey(kFullKey);
  oru::lock_traits::ReadGuard guard(entry->Lock());
  ulm::detail::LiveService* live = entry->LiveUnlocked();
  ASSERT_TRUE(live);
  oru::ScopedCriticalSection link_lock(live->Link()->Lock());
  EXPECT_EQ(live->Link()->BackUnlocked(), live);
}

TEST(UpdaterFaults, AFailureInTheSecondPassRollsBackBothPasses) {
  UpdaterHost host;
  const Records records = UpdaterHost::FullAndPlain();
  host.Register(records);
  host.Start(kFullKey);
  const oru::objptr_t<LoggingHandler> handler(new LoggingHandler);
  handler->configure_hook = [&](oru::service_key_t) { host.Start(kPlainKey); };
  host.database->SetHandler(kFullKey, handler.get());
  host.control().SetSwitch(UpdatePoint::kConstruction, 2, kPlainClsid, kFailure);

  const RunResult run = host.Update(UpdaterHost::InBuild(records, "v2"));
  ASSERT_TRUE(run.thrown.thrown);
  EXPECT_EQ(run.thrown.line, 586);
  EXPECT_TRUE(run.HasWarning("Update: Rollback: deleting live service {update.full}..."));
  EXPECT_TRUE(run.HasWarning("Update: Rollback done for service entry {update.plain}"));
  EXPECT_EQ(host.VersionOf(kFullKey), 1u);
  EXPECT_EQ(host.VersionOf(kPlainKey), 1u);
  EXPECT_EQ(host.control().LiveInstances(2), 0);
  EXPECT_EQ(host.Pins(kFullKey), 0);
  EXPECT_EQ(host.Pins(kPlainKey), 0);
}

// A service removed from the list while the run prepares is not swapped in: the commit fails
// cleanly and the component list is as it was.
TEST(UpdaterFaults, AServiceUnregisteredDuringTheRunFailsItsCommit) {
  UpdaterHost host;
  const Records records = UpdaterHost::FullAndPlain();
  host.RegisterAndStart(records);
  const Snapshot plain = Take(host, kPlainKey);
  const Snapshot full = Take(host, kFullKey);
  const oru::objptr_t<LoggingHandler> handler(new LoggingHandler);
  handler->configure_hook = [&](oru::service_key_t key) {
    host.database->UnregisterServiceInfo(key);
  };
  host.database->SetHandler(kFullKey, handler.get());

  const RunResult run = host.Update(UpdaterHost::InBuild(records, "v2"));
  ASSERT_TRUE(run.thrown.thrown);
  EXPECT_EQ(run.thrown.what, "ServiceEntryError");
  EXPECT_EQ(run.thrown.code, oru::kResultNotFound);
  EXPECT_TRUE(run.thrown.description == u"Update: Service entry is no longer listed");
  EXPECT_FALSE(host.database->Services().FindByKey(kFullKey));
  EXPECT_EQ(host.database->Components().Find(kFullClsid).get(), full.component);
  EXPECT_TRUE(Same(Take(host, kPlainKey), plain));
  EXPECT_EQ(host.control().LiveInstances(2), 0);
}

}  // namespace
}  // namespace oru_test
