// settings_manager_test.cpp - the settings manager over the in-memory key-value database: the
// cache, the flush on the host timer, factory settings and levels, and the failure paths.

#include "settings_manager/source/settings_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "oru/itimer.h"
#include "oru/program_result_codes.h"
#include "oru/result.h"
#include "settings_manager/source/settings_manager_factory.h"
#include "stand_ins/key_value_storage/faulty_database.h"
#include "tests/settings_manager/source/settings_host.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/support/allocation_failure.h"

namespace oru_test {
namespace {

using oru::ResultCode;
using stand_in::key_value_storage::FaultyDatabase;
using stand_in::key_value_storage::kKvBegin;
using stand_in::key_value_storage::kKvCommit;
using stand_in::key_value_storage::kKvInsert;
using stand_in::key_value_storage::kKvRollback;
using stand_in::key_value_storage::kKvUpdate;
using stand_in::key_value_storage::kKvWrites;
using tarvik::settings_manager::ISettingsManager;
using Holder = oru::anydescrptr_holder_t<>;

// The expected text of the timer trace below contains this number, so the two change together.
constexpr uint32_t kDelay = 30000;
constexpr ResultCode kNotFound = tarvik::helpers::SettingsManagerSettingsNotFound;

// A database that answers oru::IStorageTransaction only while `transactions` is set.
class SwitchableDatabase final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, kvs::KeyValueDatabase> {
 public:
  explicit SwitchableDatabase(kvs::KeyValueDatabase* inner) : inner_(inner) {}
  ResultCode QueryInterfaceImpl(oru::iid_t iid, void** out) noexcept override {
    if (iid == oru::IStorageTransaction::kIid && !transactions) {
      return oru::kResultInterfaceNotSupported;
    }
    // Transactions go straight to the wrapped database, which also receives the writes forwarded
    // below; other interfaces are answered by this object, so calls keep passing through it.
    if (iid == oru::IStorageTransaction::kIid) return inner_->QueryInterface(iid, out);
    return SimpleObjectBase::QueryInterfaceImpl(iid, out);
  }
  ResultCode Insert(const kvs::ByteRange* n, const kvs::ByteRange* d,
                    kvs::record_handle_t* h) override {
    return inner_->Insert(n, d, h);
  }
  ResultCode Update(const kvs::ByteRange* n, const kvs::ByteRange* d) override {
    return inner_->Update(n, d);
  }
  ResultCode Put(const kvs::record_handle_t* h, const kvs::ByteRange* d) override {
    return inner_->Put(h, d);
  }
  ResultCode Get(const kvs::ByteRange* n, kvs::byte_vector_t* d, kvs::record_handle_t* h) override {
    return inner_->Get(n, d, h);
  }
  ResultCode UnusedSlot7() override { return inner_->UnusedSlot7(); }
  ResultCode Remove(const kvs::ByteRange* n) override { return inner_->Remove(n); }
  ResultCode UnusedSlot9() override { return inner_->UnusedSlot9(); }
  ResultCode CreateEnumerator(kvs::KeyValueEnumerator** out) override {
    return inner_->CreateEnumerator(out);
  }

  // Can be switched while a manager is using the database, because the manager asks for the
  // interface again at each flush.
  bool transactions = false;

 private:
  const oru::objptr_t<kvs::KeyValueDatabase> inner_;
};

// A timer that refuses every Set with its code.
class RefusingTimer final : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::ITimer> {
 public:
  ResultCode Set(oru::IRunnable*, uint32_t) override {
    // Only the attempt is counted. The runnable is not kept, so a refused flush can never run
    // later.
    ++sets;
    return code;
  }
  ResultCode UnusedSlot4() override { return oru::kResultNotImplemented; }
  ResultCode SetPeriodic(oru::IRunnable*, uint32_t) override { return oru::kResultNotImplemented; }
  ResultCode UnusedSlot6() override { return oru::kResultNotImplemented; }
  ResultCode CancelAndWait(oru::IRunnable*) override { return oru::kResultNotImplemented; }

  ResultCode code = oru::kResultOutOfSpace;
  int sets = 0;
};

// A settings host, an in-memory database behind the failing decorator, and one manager.
class Rig {
 public:
  Rig() : backend_(oru_test::MakeMemoryBackend()) {
    EXPECT_EQ(backend_->OpenPrimary("settings", &inner_), 0);
    db_ = FaultyDatabase::Wrap(inner_.get());
  }
  // The order matters: the manager's last flush still needs the database, and the decorator wraps
  // the inner one. The pointers are reset by hand because members would otherwise be destroyed
  // after this body, too late for the check that every block of the host's allocator has been
  // freed.
  ~Rig() {
    manager_.reset();
    db_.reset();
    inner_.reset();
    EXPECT_EQ(host_.allocator.LiveBlocks(), 0u);
  }

  // The manager is made at the first call, and the delay counts only then. A test that wants delay
  // 0 must therefore call Manager(0) before Set, Get or Flush, which would create it with kDelay.
  ISettingsManager* Manager(uint32_t delay = kDelay) {
    if (!manager_) manager_ = host_.CreateManager(db_.get(), delay);
    return manager_.get();
  }
  // The flush that the timer runs, called directly.
  void Flush() {
    // The cast holds because CreateManager uses the factory class linked into this program. The
    // call also writes for a manager with delay 0, which never arms the timer, so tests can choose
    // the exact moment of a flush.
    static_cast<tarvik::settings_manager::SettingsManager*>(Manager())->FlushStorage();
  }
  ResultCode Set(const char16_t* name, const ServiceSettings& settings) {
    return Manager()->SetSettings(name, View(settings));
  }
  ServiceSettings Get(const char16_t* name, ResultCode expected = 0) {
    // A failed read that leaves the holder empty gives default settings, so a test can pass the
    // expected code and still compare the result.
    Holder holder;
    EXPECT_EQ(Manager()->GetSettings(name, &holder), expected) << "GetSettings";
    return holder.empty() ? ServiceSettings{} : As(holder);
  }
  // What the database holds under the name, or "" when there is no record.
  std::string Stored(const std::string& name) {
    std::string data;
    // Reads the inner database, past the decorator, so that looking at the result neither adds to
    // the counted calls nor meets an injected failure.
    return oru_test::Get(inner_.get(), name, &data) == 0 ? data : std::string();
  }
  void Seed(const std::string& name, const ServiceSettings& settings) {
    // Also goes past the decorator: seeded records do not show up in the write counts.
    ASSERT_EQ(oru_test::Insert(inner_.get(), name, host_.Record(settings)), 0);
  }
  // Moves the clock by one full delay, which is enough for every run armed before the call, and
  // returns how many ran.
  size_t Fire() { return host_.timer->Advance(kDelay); }

  SettingsHost host_;
  std::unique_ptr<oru_test::KvsBackend> backend_;
  oru::objptr_t<kvs::KeyValueDatabase> inner_;
  oru::objptr_t<FaultyDatabase> db_;
  oru::objptr_t<ISettingsManager> manager_;
};

// Tests of the fixture use the rig's members directly. Tests that need a fresh manager, database
// and counters for each case make local Rig objects instead.
class SettingsManagerTest : public ::testing::Test, public Rig {};

TEST_F(SettingsManagerTest, SetSettingsIsServedFromMemoryAndWrittenWhenTheTimerFires) {
  ASSERT_EQ(Set(u"Svc", MakeSettings(3)), 0);
  EXPECT_EQ(host_.timer->PendingCount(), 1u);
  EXPECT_EQ(
      host_.CountTraces(oru::kTraceParameter,
                        "[perf] Reset settings storage flush timer (current time + 30000 ms)"),
      1u);
  EXPECT_EQ(Get(u"Svc"), MakeSettings(3));
  EXPECT_EQ(host_.CountTraces(oru::kTraceDetail, "cache: get settings 'Svc/settings' from cache"),
            1u);
  EXPECT_EQ(Stored("Svc/settings"), "") << "nothing is written before the timer fires";

  // At 29999 ms the run is not yet due; the one remaining millisecond makes it due, which pins the
  // delay exactly.
  EXPECT_EQ(host_.timer->Advance(kDelay - 1), 0u);
  EXPECT_EQ(db_->Calls(kKvWrites), 0u);
  EXPECT_EQ(host_.timer->Advance(1), 1u);
  EXPECT_EQ(db_->Calls(kKvBegin), 1u);
  EXPECT_EQ(db_->Calls(kKvCommit), 1u);
  EXPECT_EQ(db_->Calls(kKvRollback), 0u);
  EXPECT_EQ(host_.Parse(Stored("Svc/settings")), MakeSettings(3));
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // record begins with the root element.
  EXPECT_EQ(Stored("Svc/settings").rfind("<root", 0), 0u) << Stored("Svc/settings");
  EXPECT_EQ(host_.CountTraces(oru::kTraceParameter, "cache: [perf] flush (1 items in cache)"), 1u);
  EXPECT_EQ(host_.CountTraces(oru::kTraceDetail, "cache: [perf] flushing item 'Svc/settings'"), 1u);
  EXPECT_EQ(host_.tracer.Texts(oru::kTraceError), std::vector<std::string>{});

  // Clean now: the destructor's flush writes nothing more.
  EXPECT_EQ(db_->Calls(kKvWrites), 2u) << "an update that found no record, then the insert";
  manager_.reset();
  EXPECT_EQ(db_->Calls(kKvWrites), 2u);
  // The destructor's flush opens a transaction even when no item is dirty, so the count of begins
  // rises to 2 while the writes stay at 2.
  EXPECT_EQ(db_->Calls(kKvBegin), 2u);
}

TEST_F(SettingsManagerTest, EqualSettingsSetTwiceMarkNothingDirtyAndArmNoTimer) {
  ASSERT_EQ(Set(u"Svc", MakeSettings(4)), 0);
  Fire();
  const uint64_t writes = db_->Calls(kKvWrites);
  // This is a second object with equal fields, so the cache has to compare contents and not
  // addresses. The trace count of 2 shows that the call did reach the cache.
  ASSERT_EQ(Set(u"Svc", MakeSettings(4)), 0);
  EXPECT_EQ(host_.CountTraces(oru::kTraceProgress, "cache: [perf] set settings 'Svc/settings'"),
            2u);
  EXPECT_EQ(host_.timer->PendingCount(), 0u);
  manager_.reset();
  EXPECT_EQ(db_->Calls(kKvWrites), writes);
}

TEST_F(SettingsManagerTest, AChangedCopyIsKeptNotTheCallersObject) {
  ServiceSettings settings = MakeSettings(1);
  ASSERT_EQ(Set(u"Svc", settings), 0);
  // Changes the caller's object after the call; the cached settings must still have level 1.
  settings.level = 99;
  EXPECT_EQ(Get(u"Svc"), MakeSettings(1));
  ASSERT_EQ(Set(u"Svc", settings), 0);
  EXPECT_EQ(Get(u"Svc").level, 99u);
  // Each change arms a run of its own, and the second does not replace the first.
  EXPECT_EQ(host_.timer->PendingCount(), 2u);
}

TEST_F(SettingsManagerTest, MissingRecordAnswersNotFoundAndCachesNothing) {
  Holder holder;
  EXPECT_EQ(Manager()->GetSettings(u"Svc", &holder), kNotFound);
  EXPECT_TRUE(holder.empty());
  EXPECT_EQ(host_.CountTraces(oru::kTraceDetail, "get settings 'Svc/settings' from storage"), 1u);
  // The record appears only after the failed read. Had the miss been remembered, the next read
  // would still answer not found; instead it goes to the storage a second time, and only the read
  // after that comes from the cache.
  Seed("Svc/settings", MakeSettings(7));
  EXPECT_EQ(Get(u"Svc"), MakeSettings(7));
  EXPECT_EQ(host_.CountTraces(oru::kTraceDetail, "get settings 'Svc/settings' from storage"), 2u);
  EXPECT_EQ(Get(u"Svc"), MakeSettings(7));
  EXPECT_EQ(host_.CountTraces(oru::kTraceDetail, "get settings 'Svc/settings' from cache"), 1u);
  // A loaded item is clean.
  manager_.reset();
  EXPECT_EQ(db_->Calls(kKvWrites), 0u);
}

TEST_F(SettingsManagerTest, FlushWritesEveryDirtyItemInOneTransaction) {
  // Only B has a record beforehand, so the flush meets both cases: an update that succeeds, and an
  // update that finds nothing and is followed by an insert.
  Seed("B/settings", MakeSettings(1));
  ASSERT_EQ(Set(u"A", MakeSettings(10)), 0);
  ASSERT_EQ(Set(u"B", MakeSettings(11)), 0);
  ASSERT_EQ(Set(u"C", MakeSettings(12)), 0);
  EXPECT_EQ(host_.timer->Advance(kDelay), 3u) << "one run per change; the later ones find nothing";
  // The first run writes A, B and C together; the other two each open a transaction and find
  // nothing dirty. That gives 3 begins, 3 updates and 2 inserts, for A and C.
  EXPECT_EQ(db_->Calls(kKvBegin), 3u);
  EXPECT_EQ(db_->Calls(kKvUpdate), 3u);
  EXPECT_EQ(db_->Calls(kKvInsert), 2u) << "an absent record is inserted";
  EXPECT_EQ(host_.Parse(Stored("A/settings")), MakeSettings(10));
  EXPECT_EQ(host_.Parse(Stored("B/settings")), MakeSettings(11));
  EXPECT_EQ(host_.Parse(Stored("C/settings")), MakeSettings(12));
}

TEST_F(SettingsManagerTest, DelayZeroNeverWritesNotEvenAtDestruction) {
  // Creates the manager with delay 0; the calls of Get below reuse it.
  ASSERT_EQ(Manager(0)->SetSettings(u"Svc", View(MakeSettings(2))), 0);
  EXPECT_EQ(host_.timer->PendingCount(), 0u);
  EXPECT_EQ(Get(u"Svc"), MakeSettings(2));
  host_.timer->Advance(10 * kDelay);
  manager_.reset();
  // The two masks are combined, so this shows that not even an empty transaction was opened,
  // either by the timer or at destruction.
  EXPECT_EQ(db_->Calls(kKvWrites | kKvBegin), 0u);
  EXPECT_EQ(oru_test::Names(inner_.get()), std::vector<std::string>{});
}

TEST_F(SettingsManagerTest, WithoutATimerChangesReachTheStorageAtDestruction) {
  host_.RemoveTimer();
  ASSERT_EQ(Set(u"A", MakeSettings(1)), 0);
  ASSERT_EQ(Set(u"B", MakeSettings(2)), 0);
  EXPECT_EQ(host_.CountTraces(oru::kTraceWarning,
                              "[perf] Can't set flush timer: oru::ITimer is not supported "
                              "(settings will be flushed only at shutdown)"),
            1u)
      << "the timer is disabled for good after the first change";
  // Registering the timer again changes nothing for this manager: after the first failed lookup it
  // no longer asks, so C arms no run either and waits for destruction.
  host_.SetTimer(host_.timer.get());
  ASSERT_EQ(Set(u"C", MakeSettings(3)), 0);
  EXPECT_EQ(host_.timer->PendingCount(), 0u);
  EXPECT_EQ(db_->Calls(kKvWrites), 0u);
  manager_.reset();
  EXPECT_EQ(db_->Calls(kKvBegin), 1u);
  EXPECT_EQ(host_.Parse(Stored("C/settings")), MakeSettings(3));
}

TEST_F(SettingsManagerTest, ARefusedTimerIsReportedAndTriedAgainAtTheNextChange) {
  oru::objptr_t<RefusingTimer> timer(new RefusingTimer);
  host_.SetTimer(timer.get());
  // The change is cached before the timer is armed, so the caller gets the timer's code although
  // the new settings are already in effect, as the read below shows.
  EXPECT_EQ(Set(u"Svc", MakeSettings(1)), oru::kResultOutOfSpace);
  EXPECT_EQ(host_.CountTraces(oru::kTraceError,
                              "SettingsManager::SetSettings: Exception - \"Can't set settings "
                              "storage flush timer: oru::ITimer::Set\""),
            1u);
  EXPECT_EQ(host_.CountTraces(oru::kTraceError, "At source\\settings_manager(104)"), 1u);
  EXPECT_EQ(Get(u"Svc"), MakeSettings(1)) << "the cache holds the new settings";
  // The settings must differ from the first ones: equal settings would mark nothing dirty and
  // would not try the timer at all.
  EXPECT_EQ(Set(u"Svc", MakeSettings(2)), oru::kResultOutOfSpace);
  EXPECT_EQ(timer->sets, 2);
  // With no run ever accepted, the flush at destruction is what brings the last settings to the
  // storage.
  manager_.reset();
  EXPECT_EQ(host_.Parse(Stored("Svc/settings")), MakeSettings(2));
}

TEST_F(SettingsManagerTest, ADatabaseWithoutTransactionsKeepsItemsDirty) {
  oru::objptr_t<SwitchableDatabase> plain(new SwitchableDatabase(db_.get()));
  // Set directly so that the manager works on the switchable database; Manager() then returns this
  // one and does not create another.
  manager_ = host_.CreateManager(plain.get(), kDelay);
  ASSERT_EQ(Set(u"A", MakeSettings(1)), 0);
  Fire();
  EXPECT_EQ(host_.CountTraces(oru::kTraceError,
                              "SettingsManager::FlushStorage: BadQueryInterfaceException"),
            1u);
  EXPECT_EQ(db_->Calls(kKvWrites), 0u);
  plain->transactions = true;
  // The run armed for A is used up, so a new change is needed to arm another. That flush must
  // write A as well as B.
  ASSERT_EQ(Set(u"B", MakeSettings(2)), 0);
  Fire();
  EXPECT_EQ(host_.Parse(Stored("A/settings")), MakeSettings(1)) << "A stayed dirty";
  EXPECT_EQ(host_.Parse(Stored("B/settings")), MakeSettings(2));
}

TEST_F(SettingsManagerTest, AFailingWriteRollsBackAndTheNextFlushWritesEveryItem) {
  // Delay 0 keeps the timer out, so the two direct calls of Flush are the only ones that write
  // before destruction.
  Manager(0);
  ASSERT_EQ(Set(u"A", MakeSettings(1)), 0);
  ASSERT_EQ(Set(u"B", MakeSettings(2)), 0);
  ASSERT_EQ(Set(u"C", MakeSettings(3)), 0);
  // Counted over updates and inserts only: A's update finds no record (1), A's insert succeeds
  // (2), B's update fails (3). The failure therefore comes when A is already written inside the
  // open transaction.
  db_->FailCall(3, oru::kResultOutOfSpace, false, kKvUpdate | kKvInsert);  // B's update
  Flush();
  EXPECT_EQ(db_->Calls(kKvRollback), 1u);
  EXPECT_EQ(
      host_.CountTraces(oru::kTraceProgress, "cache: [perf] settings storage transaction rollback"),
      1u);
  EXPECT_EQ(host_.CountTraces(oru::kTraceError,
                              "SettingsManager::FlushStorage: SettingsCacheError - \"key-value "
                              "storage section update failed\" [cache item 'B/settings']: failed, "
                              "Out of space (0x80000062)"),
            1u);
  EXPECT_EQ(oru_test::Names(inner_.get()), std::vector<std::string>{}) << "rolled back";
  // The failure was for one call, so this flush goes through. A must be written again although its
  // insert had succeeded, because an item may count as clean only after the commit.
  Flush();
  EXPECT_EQ(host_.Parse(Stored("A/settings")), MakeSettings(1));
  EXPECT_EQ(host_.Parse(Stored("B/settings")), MakeSettings(2));
  EXPECT_EQ(host_.Parse(Stored("C/settings")), MakeSettings(3));
}

TEST_F(SettingsManagerTest, TransactionFailuresAreTracedWithTheirLine) {
  struct Case {
    uint32_t operation;
    const char* line;
    uint64_t rollbacks;
  };
  // A failed begin leaves no transaction to undo, hence 0 rollbacks; a failed commit is followed
  // by one. In both cases nothing is stored and the item stays dirty for the next flush.
  for (const Case& c : {Case{kKvBegin, "settings_manager\\source\\settings_cache(80)", 0},
                        Case{kKvCommit, "settings_manager\\source\\settings_cache(87)", 1}}) {
    SCOPED_TRACE(c.line);
    // A new rig for each case starts the call counts and the traces from zero.
    Rig rig;
    rig.Manager(0);
    ASSERT_EQ(rig.Set(u"Svc", MakeSettings(4)), 0);
    rig.db_->FailCall(1, oru::kResultMediaError, false, c.operation);
    rig.Flush();
    EXPECT_EQ(rig.host_.CountTraces(oru::kTraceError, c.line), 1u);
    EXPECT_EQ(rig.db_->Calls(kKvRollback), c.rollbacks);
    EXPECT_EQ(rig.Stored("Svc/settings"), "");
    rig.Flush();
    EXPECT_EQ(rig.host_.Parse(rig.Stored("Svc/settings")), MakeSettings(4));
  }
}

TEST_F(SettingsManagerTest, AFailedRollbackIsEndedBeforeTheNextFlushBegins) {
  Manager(0);
  ASSERT_EQ(Set(u"Svc", MakeSettings(5)), 0);
  // With true the failure lasts until StopFailing, so the update fails and then the rollback that
  // should undo it fails too.
  db_->FailCall(1, oru::kResultMediaError, true, kKvUpdate | kKvRollback);
  Flush();
  EXPECT_EQ(host_.CountTraces(oru::kTraceError,
                              "cache: settings storage transaction rollback: "
                              "CheckResultFailedException"),
            1u);
  EXPECT_EQ(host_.CountTraces(oru::kTraceError, "(96)"), 1u);
  EXPECT_EQ(
      host_.CountTraces(oru::kTraceError, "SettingsManager::FlushStorage: SettingsCacheError"), 1u)
      << "the failure that abandoned the flush is the one reported";
  db_->StopFailing();
  Flush();
  // One rollback is the failed one; the other ends the transaction left open, before the second
  // flush begins its own.
  EXPECT_EQ(db_->Calls(kKvRollback), 2u);
  EXPECT_EQ(host_.Parse(Stored("Svc/settings")), MakeSettings(5));
}

TEST(SettingsManagerFaults, EveryInjectedFailureOfAFlushLeavesBothSidesConsistent) {
  // A flush of one updated and one new record: Begin, Update, Update (absent), Insert, Commit.
  uint64_t calls_of_a_flush = 0;
  // Each pass lets a later call fail. For n from 1 to 5 the flush is abandoned; at n = 6 there is
  // no sixth call to fail, so the flush completes, its 5 calls are counted and the loop ends. The
  // bound of 100 only keeps the loop finite.
  for (uint64_t n = 1; n < 100; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    Rig rig;
    rig.Manager(0);
    rig.Seed("Old/settings", MakeSettings(1));
    ASSERT_EQ(rig.Set(u"Old", MakeSettings(2)), 0);
    ASSERT_EQ(rig.Set(u"New", MakeSettings(3)), 0);
    // Taken after the setup, so that the difference counts the calls of the flush alone.
    const uint64_t before = rig.db_->Calls();
    rig.db_->FailCall(n, oru::kResultOutOfSpace);
    rig.Flush();
    rig.db_->StopFailing();
    // No error trace from the flush means that the injected failure was never met.
    if (rig.host_.CountTraces(oru::kTraceError, "FlushStorage") == 0) {
      calls_of_a_flush = rig.db_->Calls() - before;
      break;
    }
    // The file holds what it held before, and memory what was set.
    EXPECT_EQ(rig.host_.Parse(rig.Stored("Old/settings")), MakeSettings(1));
    EXPECT_EQ(rig.Stored("New/settings"), "");
    EXPECT_EQ(rig.Get(u"Old"), MakeSettings(2));
    EXPECT_EQ(rig.Get(u"New"), MakeSettings(3));
    // The next flush succeeds and writes both.
    rig.host_.tracer.Clear();
    // The traces of the failed flush were cleared just above, so the check that follows sees only
    // this one.
    rig.Flush();
    EXPECT_EQ(rig.host_.tracer.Texts(oru::kTraceError), std::vector<std::string>{});
    EXPECT_EQ(rig.host_.Parse(rig.Stored("Old/settings")), MakeSettings(2));
    EXPECT_EQ(rig.host_.Parse(rig.Stored("New/settings")), MakeSettings(3));
  }
  EXPECT_EQ(calls_of_a_flush, 5u);
}

TEST_F(SettingsManagerTest, FactorySettingsComeStraightFromTheStorage) {
  Seed("Svc/factory_settings", MakeSettings(8));
  auto provider = SettingsHost::Factory(Manager());
  Holder holder;
  ASSERT_EQ(provider->GetFactorySettings(u"Svc", &holder), 0);
  EXPECT_EQ(As(holder), MakeSettings(8));
  // Never cached: the current settings are still read from the storage.
  EXPECT_EQ(Get(u"Svc", kNotFound), ServiceSettings{});
  // The single trace comes from the read of the current settings. The count would be 0 if the
  // factory settings had been cached under that name.
  EXPECT_EQ(host_.CountTraces(oru::kTraceDetail, "from storage"), 1u);

  Holder none;
  EXPECT_EQ(provider->GetFactorySettings(u"Other", &none), kNotFound);
  EXPECT_TRUE(none.empty());
  // Into a held object: the stored fields over it.
  ServiceSettings mine = MakeSettings(1, u"mine");
  // The holder views an existing object, so its fields are overwritten in place and the result is
  // checked in mine itself.
  Holder view = View(mine);
  ASSERT_EQ(provider->GetFactorySettings(u"Svc", &view), 0);
  EXPECT_EQ(mine, MakeSettings(8));
}

TEST_F(SettingsManagerTest, LevelsOverlayLevelZeroThenTheLevelAskedFor) {
  // Records that carry one field each (and the structure's serid), as a partial overlay.
  ASSERT_EQ(oru_test::Insert(inner_.get(), "Svc/settings_level_0",
                             "<root unique_id=\"2119958529\" level=\"10\"/>"),
            0);
  ASSERT_EQ(oru_test::Insert(inner_.get(), "Svc/settings_level_3",
                             "<root unique_id=\"2119958529\" retries=\"33\"/>"),
            0);
  auto provider = SettingsHost::Factory(Manager());
  struct Case {
    const char16_t* name;
    uint32_t level;
    uint32_t expect_level;
    uint32_t expect_retries;
  };
  // Level 0 changes only the level field. Level 3 keeps that 10 and adds retries 33. Level 4 has
  // no record, so only level zero's overlay applies. A service without any level records leaves
  // the object as it was, and that still counts as success.
  for (const Case& c : {Case{u"Svc", 0, 10, 5}, Case{u"Svc", 3, 10, 33}, Case{u"Svc", 4, 10, 5},
                        Case{u"None", 3, 1, 5}}) {
    SCOPED_TRACE(c.level);
    ServiceSettings settings = MakeSettings(1);
    // MakeSettings(1) sets retries to 3; the 5 makes it plain that the value came from the
    // caller's object when no overlay changes it.
    settings.retries = 5;
    Holder view = View(settings);
    ASSERT_EQ(provider->AdjustSettingsToLevel(c.name, c.level, &view), 0);
    EXPECT_EQ(settings.level, c.expect_level);
    EXPECT_EQ(settings.retries, c.expect_retries);
  }
}

TEST_F(SettingsManagerTest, LevelKeysUseTheLevelInDecimal) {
  ASSERT_EQ(oru_test::Insert(inner_.get(), "Svc/settings_level_4294967295",
                             "<root unique_id=\"2119958529\" level=\"7\"/>"),
            0);
  ServiceSettings settings;
  Holder view = View(settings);
  // The largest 32-bit level must appear in the key as 4294967295; formatted as a signed number it
  // would be -1 and the record would not be found.
  ASSERT_EQ(SettingsHost::Factory(Manager())->AdjustSettingsToLevel(u"Svc", 0xffffffff, &view), 0);
  EXPECT_EQ(settings.level, 7u);
}

TEST_F(SettingsManagerTest, ABrokenRecordIsReportedAndNotCached) {
  ASSERT_EQ(oru_test::Insert(inner_.get(), "Svc/settings", "<root"), 0);
  Holder holder;
  EXPECT_EQ(Manager()->GetSettings(u"Svc", &holder), oru::kResultInvalidArgument);
  EXPECT_EQ(
      host_.CountTraces(oru::kTraceError,
                        "SettingsManager::GetSettings: Exception - \"Xml parser error (line "),
      1u);
  // The second read runs into the injected storage failure, which it could do only by going to the
  // storage again: the broken record left nothing in the cache.
  db_->FailCall(1, oru::kResultMediaError, false, stand_in::key_value_storage::kKvGet);
  EXPECT_EQ(Manager()->GetSettings(u"Svc", &holder), oru::kResultMediaError);
  EXPECT_EQ(host_.CountTraces(oru::kTraceError,
                              "\"failed to load section from key-value storage\" [cache item "
                              "'Svc/settings']: failed, Media error (0x80000059)"),
            1u);
  EXPECT_TRUE(holder.empty());
}

TEST_F(SettingsManagerTest, InterfacesAndTheirUnusedSlots) {
  ISettingsManager* manager = Manager();
  for (oru::iid_t iid : {0u, 0xd03eef43u, 0xdc59d047u}) {
    void* out = nullptr;
    EXPECT_EQ(manager->QueryInterface(iid, &out), 0) << std::hex << iid;
    // Each successful query adds a reference, which has to be given back or the manager would
    // outlive the rig's check for live blocks.
    static_cast<oru::IObject*>(out)->Release();
  }
  void* out = &out;
  EXPECT_EQ(manager->QueryInterface(0x9e3f5ea8, &out), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(manager->UnusedSlot5(), oru::kResultNotImplemented);
  EXPECT_EQ(manager->UnusedSlot6(), oru::kResultNotImplemented);
  // An empty holder gives nothing to store and a null pointer nowhere to put a result; both are
  // refused with a code instead of a crash.
  EXPECT_EQ(manager->SetSettings(u"Svc", Holder()), oru::kResultInvalidArgument);
  EXPECT_EQ(manager->GetSettings(u"Svc", nullptr), oru::kResultInvalidArgument);
  auto provider = SettingsHost::Factory(manager);
  EXPECT_EQ(provider->GetFactorySettings(u"Svc", nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(provider->AdjustSettingsToLevel(u"Svc", 1, nullptr), oru::kResultInvalidArgument);
}

TEST_F(SettingsManagerTest, ANameThatDoesNotConvertIsAClearFailure) {
  // 0xd800 is the first half of a surrogate pair, and the terminator follows it instead of the
  // second half, so the name is not valid UTF-16 and cannot become a record name.
  const char16_t lone[] = {u'S', 0xd800, 0};
  EXPECT_EQ(Manager()->SetSettings(lone, View(MakeSettings(1))), oru::kResultUnknownException);
  EXPECT_EQ(host_.CountTraces(oru::kTraceError, "SettingsManager::SetSettings: bad cast"), 1u);
}

TEST_F(SettingsManagerTest, DestroyedWithAFlushPendingTheTimerRunFindsItGone) {
  ASSERT_EQ(Set(u"Svc", MakeSettings(6)), 0);
  ASSERT_EQ(host_.timer->PendingCount(), 1u);
  manager_.reset();
  EXPECT_EQ(db_->Calls(kKvBegin), 1u) << "the destructor's flush";
  EXPECT_EQ(host_.Parse(Stored("Svc/settings")), MakeSettings(6));
  // The timer still holds the run after the manager is gone and does execute it, hence 1, but the
  // count of begins stays the same.
  EXPECT_EQ(host_.timer->Advance(kDelay), 1u);
  EXPECT_EQ(db_->Calls(kKvBegin), 1u) << "the late run reached nothing";
  EXPECT_EQ(host_.timer->PendingCount(), 0u);
}

TEST_F(SettingsManagerTest, AllocationFailuresDuringSetAndFlushLeakNothing) {
  const int failures = ForEachAllocationFailure(host_.allocator, [&](auto arm) {
    (void)oru_test::Remove(inner_.get(), "Svc/settings");
    // The manager is created before the failure is armed, so only the two changes, the flush and
    // the destruction are exposed to it. The record of the previous pass was removed first,
    // because every pass shares one database.
    manager_ = host_.CreateManager(db_.get(), kDelay);
    host_.tracer.Clear();
    arm();
    const ResultCode set = Set(u"Svc", MakeSettings(1));
    const ResultCode changed = Set(u"Svc", MakeSettings(2));
    Fire();
    // Gives the settings another chance to be written when the flush from the timer was the one
    // that failed.
    manager_.reset();
    // Comes before the checks, whose own allocations must not fail.
    host_.allocator.StopFailing();
    const bool failed =
        oru::Failed(set) || oru::Failed(changed) || host_.CountTraces(oru::kTraceError, "") > 0;
    // The storage holds the last settings that were accepted, whole, or nothing.
    const std::string stored = Stored("Svc/settings");
    // The later accepted change wins: 2 if the second call succeeded, 1 if only the first did, and
    // no record if both were refused.
    if (changed == 0) {
      EXPECT_EQ(host_.Parse(stored), MakeSettings(2));
    } else if (set == 0) {
      EXPECT_EQ(host_.Parse(stored), MakeSettings(1));
    } else {
      EXPECT_EQ(stored, "");
    }
    return failed;
  });
  // At least one pass must have met a failure, otherwise the test would have shown nothing.
  EXPECT_GT(failures, 0);
}

TEST(SettingsManagerFactoryTest, AnswersItsInterfaceAndTracesAFailedConstruction) {
  SettingsHost host;
  oru::objptr_t<tarvik::settings_manager::ISettingsManagerFactory> factory;
  ASSERT_EQ(
      oru::LocatorObjectFactory::CreateInstance<tarvik::settings_manager::SettingsManagerFactory>(
          &host.locator, factory.put()),
      0);
  void* out = nullptr;
  ASSERT_EQ(factory->QueryInterface(0, &out), 0);
  static_cast<oru::IObject*>(out)->Release();
  EXPECT_EQ(factory->QueryInterface(0xd03eef43, &out), oru::kResultInterfaceNotSupported);

  auto backend = oru_test::MakeMemoryBackend();
  oru::objptr_t<kvs::KeyValueDatabase> db;
  ASSERT_EQ(backend->OpenPrimary("settings", &db), 0);
  // A marker address that is never dereferenced. It shows at the end that the failed calls left
  // the output pointer untouched.
  ISettingsManager* sentinel = reinterpret_cast<ISettingsManager*>(0x5e7);
  ISettingsManager* manager = sentinel;
  EXPECT_EQ(factory->CreateSettingsManager(nullptr, 0, &manager), oru::kResultInvalidArgument);
  EXPECT_EQ(factory->CreateSettingsManager(db.get(), 0, nullptr), oru::kResultInvalidArgument);
  // Without the serializer a manager cannot be constructed, and the factory has to turn that
  // failure into a result code and one error trace.
  host.locator.UnregisterService(kSerializerKey);
  EXPECT_EQ(factory->CreateSettingsManager(db.get(), 0, &manager),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(manager, sentinel);
  EXPECT_EQ(host.CountTraces(oru::kTraceError, "SystemException - Can't get interface"), 1u);
}

}  // namespace
}  // namespace oru_test
