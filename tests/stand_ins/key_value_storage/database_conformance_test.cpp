// One table of behaviour, run against the SQLite module and the in-memory twin alike.

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kvs/key_value_database.h"
#include "oru/result.h"
#include "stand_ins/host/tracer.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"

namespace {

using namespace std::string_literals;
using namespace oru_test;

// The name becomes the last part of each test's name, so it must be unique and hold no spaces.
struct BackendCase {
  const char* name;
  std::unique_ptr<KvsBackend> (*make)(oru::ITracer*);
};

// Gives every test a backend of its own with the database "db" already open as primary. The tracer
// is declared first and so is destroyed last, after the backend and the database that were set up
// with it.
class KeyValueDatabaseConformance : public ::testing::TestWithParam<BackendCase> {
 protected:
  void SetUp() override {
    backend_ = GetParam().make(&tracer_);
    ASSERT_EQ(backend_->OpenPrimary("db", &db_), 0);
    ASSERT_TRUE(db_);
  }
  void TearDown() override {
    // The database goes before the backend that opened it.
    db_.reset();
    backend_.reset();
  }
  // Releases the database and opens it again.
  void Reopen() {
    // The reset has to come first, since a second primary open is refused while the first lives.
    // Raw pointers taken from db_ earlier must not be used afterwards, which is why the tests call
    // db_.get() anew after a Reopen.
    db_.reset();
    ASSERT_EQ(backend_->OpenPrimary("db", &db_), 0);
  }

  stand_in::host::Tracer tracer_;
  std::unique_ptr<KvsBackend> backend_;
  oru::objptr_t<kvs::KeyValueDatabase> db_;
};

TEST_P(KeyValueDatabaseConformance, OperationsAndTheirAbsenceCodes) {
  kvs::KeyValueDatabase* db = db_.get();
  std::string data = "untouched";
  kvs::record_handle_t handle = 0;
  EXPECT_EQ(Get(db, "a", &data), oru::kResultNotFound);
  EXPECT_EQ(data, "untouched");
  EXPECT_EQ(Update(db, "a", "x"), oru::kResultNotFound);
  EXPECT_EQ(Remove(db, "a"), oru::kResultNotFound);
  // The database is still empty, so no record can have this handle.
  EXPECT_EQ(Put(db, 1, "x"), oru::kResultNotFound);

  ASSERT_EQ(Insert(db, "a", "first", &handle), 0);
  EXPECT_NE(handle, 0u);
  // Insert never overwrites: the Get below still finds "first" under the first handle.
  EXPECT_EQ(Insert(db, "a", "again"), oru::kResultFound);
  kvs::record_handle_t got = 0;
  EXPECT_EQ(Get(db, "a", &data, &got), 0);
  EXPECT_EQ(data, "first");
  EXPECT_EQ(got, handle);

  EXPECT_EQ(Update(db, "a", "second"), 0);
  EXPECT_EQ(Get(db, "a", &data), 0);
  EXPECT_EQ(data, "second");
  // Writes by handle, and the Get by name that follows shows that both lead to the same record.
  EXPECT_EQ(Put(db, handle, "third"), 0);
  EXPECT_EQ(Get(db, "a", &data), 0);
  EXPECT_EQ(data, "third");

  EXPECT_EQ(Remove(db, "a"), 0);
  EXPECT_EQ(Get(db, "a", &data), oru::kResultNotFound);
  EXPECT_EQ(Remove(db, "a"), oru::kResultNotFound);
}

TEST_P(KeyValueDatabaseConformance, NamesAndDataAreBytesOfAnyContent) {
  kvs::KeyValueDatabase* db = db_.get();
  // The s suffix keeps all 15 bytes. A plain literal would be cut at its first zero byte, which
  // here would leave an empty name.
  const std::string binary = "\0\xff\x01zero inside\0"s;
  ASSERT_EQ(Insert(db, binary, binary), 0);
  ASSERT_EQ(Insert(db, "", ""), 0);
  // This name and the "a" of the next line differ only in the trailing zero. A backend that
  // stopped at zeros would take them for one and answer kResultFound.
  ASSERT_EQ(Insert(db, "a\0"s, "with a zero"), 0);
  ASSERT_EQ(Insert(db, "a", "without"), 0);
  std::string data = "x";
  EXPECT_EQ(Get(db, binary, &data), 0);
  EXPECT_EQ(data, binary);
  // At this point data still holds the binary bytes, so a Get that wrote nothing for an empty
  // record would be noticed.
  EXPECT_EQ(Get(db, "", &data), 0);
  EXPECT_EQ(data, "");
  EXPECT_EQ(Get(db, "a", &data), 0);
  EXPECT_EQ(data, "without");
  EXPECT_EQ(Get(db, "a\0"s, &data), 0);
  EXPECT_EQ(data, "with a zero");
  // The record grows from the 7 bytes of "without" to 300000, so Update must cope with a change of
  // size and not only of content.
  const std::string large(300000, '\x5a');
  EXPECT_EQ(Update(db, "a", large), 0);
  EXPECT_EQ(Get(db, "a", &data), 0);
  EXPECT_EQ(data, large);
}

TEST_P(KeyValueDatabaseConformance, HandlesAreNeverGivenTwice) {
  kvs::KeyValueDatabase* db = db_.get();
  kvs::record_handle_t first = 0, second = 0, other = 0;
  ASSERT_EQ(Insert(db, "a", "old", &first), 0);
  ASSERT_EQ(Remove(db, "a"), 0);
  // The same name comes back and must still get a new handle; "b" follows in case the freed handle
  // is given out one insert later.
  ASSERT_EQ(Insert(db, "a", "new", &second), 0);
  ASSERT_EQ(Insert(db, "b", "b", &other), 0);
  EXPECT_NE(second, first);
  EXPECT_NE(other, first);
  // A write through the handle of the removed record reaches no record.
  EXPECT_EQ(Put(db, first, "stale"), oru::kResultNotFound);
  std::string data;
  EXPECT_EQ(Get(db, "a", &data), 0);
  EXPECT_EQ(data, "new");
  EXPECT_EQ(Get(db, "b", &data), 0);
  EXPECT_EQ(data, "b");

  // Nor after the removal was rolled back into nothing, nor after a reopen.
  auto transaction = Transaction(db);
  kvs::record_handle_t rolled_back = 0;
  ASSERT_EQ(transaction->Begin(), 0);
  ASSERT_EQ(Insert(db, "c", "gone", &rolled_back), 0);
  ASSERT_EQ(transaction->Rollback(), 0);
  transaction.reset();
  kvs::record_handle_t after = 0;
  ASSERT_EQ(Insert(db, "d", "d", &after), 0);
  EXPECT_NE(after, rolled_back);
  // Neither "d" nor any other record may be reached through the handle of the insert that was
  // undone.
  EXPECT_EQ(Put(db, rolled_back, "stale"), oru::kResultNotFound);
  Reopen();
  kvs::record_handle_t reopened = 0;
  ASSERT_EQ(Insert(db_.get(), "e", "e", &reopened), 0);
  // Checks against every handle whose insert was committed; the one that was rolled back has its
  // own test below.
  for (auto earlier : {first, second, other, after}) EXPECT_NE(reopened, earlier);
  EXPECT_EQ(Put(db_.get(), first, "stale"), oru::kResultNotFound);
}

// A rollback also undoes what the file knows of the handles it gave; a holder of this process
// may still have one, so the next open of the file must not give it again.
TEST_P(KeyValueDatabaseConformance, AHandleTakenBackByARollbackIsNotGivenAfterAReopen) {
  kvs::record_handle_t committed = 0, rolled_back = 0;
  ASSERT_EQ(Insert(db_.get(), "kept", "v", &committed), 0);
  {
    // The block makes the test let go of the transaction before Reopen, which needs the database
    // to be fully released.
    auto transaction = Transaction(db_.get());
    ASSERT_EQ(transaction->Begin(), 0);
    ASSERT_EQ(Insert(db_.get(), "gone", "v", &rolled_back), 0);
    ASSERT_EQ(transaction->Rollback(), 0);
  }
  Reopen();
  kvs::record_handle_t after = 0;
  ASSERT_EQ(Insert(db_.get(), "new", "v", &after), 0);
  EXPECT_NE(after, rolled_back);
  EXPECT_NE(after, committed);
  // Also when the database went with the transaction still open.
  {
    // Ends with neither Commit nor Rollback, so the insert is still pending when Reopen releases
    // the database.
    auto transaction = Transaction(db_.get());
    ASSERT_EQ(transaction->Begin(), 0);
    ASSERT_EQ(Insert(db_.get(), "pending", "v", &rolled_back), 0);
  }
  Reopen();
  ASSERT_EQ(Insert(db_.get(), "newer", "v", &after), 0);
  EXPECT_NE(after, rolled_back);
  // The pending insert must have left no record behind, nor may "newer" answer to its handle.
  EXPECT_EQ(Put(db_.get(), rolled_back, "stale"), oru::kResultNotFound);
}

TEST_P(KeyValueDatabaseConformance, EnumeratorListsNamesInByteOrderOverASnapshot) {
  kvs::KeyValueDatabase* db = db_.get();
  // Inserted out of order, so the sorted result cannot come from insertion order. Bytes must
  // compare as unsigned: with signed ones "\xff" would be -1 and come first instead of last.
  for (const auto& name : {"b"s, "\xff"s, "a"s, "ab"s, "a\0"s, "A"s})
    ASSERT_EQ(Insert(db, name, "v"), 0);

  oru::objptr_t<kvs::KeyValueEnumerator> enumerator;
  ASSERT_EQ(db->CreateEnumerator(enumerator.put()), 0);
  kvs::byte_vector_t key;
  EXPECT_EQ(enumerator->GetKey(&key), oru::kResultInvalidState);  // before the first record
  // Both changes come after the enumerator was made: its list must still have "b" and lack "c",
  // while the fresh listing at the end of the test shows the reverse.
  ASSERT_EQ(Remove(db, "b"), 0);
  ASSERT_EQ(Insert(db, "c", "v"), 0);

  std::vector<std::string> seen;
  // The loop would also stop on an error, so the check after it asks Next once more for the code
  // that means the end.
  while (enumerator->Next() == 0) {
    ASSERT_EQ(enumerator->GetKey(&key), 0);
    seen.emplace_back(key.begin(), key.end());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "a", "a\0"s, "ab", "b", "\xff"}));
  EXPECT_EQ(enumerator->Next(), oru::kResultFalse);
  // Past the end there is no current record, just as before the first Next.
  EXPECT_EQ(enumerator->GetKey(&key), oru::kResultInvalidState);
  EXPECT_EQ(enumerator->UnusedSlot4(), oru::kResultNotImplemented);
  EXPECT_EQ(enumerator->UnusedSlot5(), oru::kResultNotImplemented);
  EXPECT_EQ(Names(db), (std::vector<std::string>{"A", "a", "a\0"s, "ab", "c", "\xff"}));
}

TEST_P(KeyValueDatabaseConformance, EnumeratorOfAnEmptyDatabaseEndsAtOnce) {
  oru::objptr_t<kvs::KeyValueEnumerator> enumerator;
  ASSERT_EQ(db_->CreateEnumerator(enumerator.put()), 0);
  EXPECT_EQ(enumerator->Next(), oru::kResultFalse);
  kvs::byte_vector_t key;
  EXPECT_EQ(enumerator->GetKey(&key), oru::kResultInvalidState);
}

TEST_P(KeyValueDatabaseConformance, RollbackRestoresTheOldBytesAndCommitKeepsTheNew) {
  kvs::KeyValueDatabase* db = db_.get();
  kvs::record_handle_t kept = 0;
  ASSERT_EQ(Insert(db, "kept", "old", &kept), 0);
  ASSERT_EQ(Insert(db, "removed", "old"), 0);
  auto transaction = Transaction(db);

  ASSERT_EQ(transaction->Begin(), 0);
  EXPECT_EQ(transaction->Begin(), oru::kResultInvalidState);  // nested
  // One change of each kind, because each is undone differently: old bytes put back, a record
  // restored, a record taken away.
  ASSERT_EQ(Put(db, kept, "new"), 0);
  ASSERT_EQ(Remove(db, "removed"), 0);
  ASSERT_EQ(Insert(db, "added", "new"), 0);
  std::string data;
  EXPECT_EQ(Get(db, "kept", &data), 0);
  EXPECT_EQ(data, "new");  // the transaction sees its own changes
  ASSERT_EQ(transaction->Rollback(), 0);
  EXPECT_EQ(Get(db, "kept", &data), 0);
  EXPECT_EQ(data, "old");
  EXPECT_EQ(Get(db, "removed", &data), 0);
  EXPECT_EQ(Get(db, "added", &data), oru::kResultNotFound);

  // The same transaction object is begun again after its rollback, so it is not used up by one
  // round.
  ASSERT_EQ(transaction->Begin(), 0);
  ASSERT_EQ(Update(db, "kept", "committed"), 0);
  ASSERT_EQ(transaction->Commit(), 0);
  // Once committed, nothing is open any more, so both ways of ending a transaction are refused.
  EXPECT_EQ(transaction->Commit(), oru::kResultInvalidState);
  EXPECT_EQ(transaction->Rollback(), oru::kResultInvalidState);
  transaction.reset();
  Reopen();
  EXPECT_EQ(Get(db_.get(), "kept", &data), 0);
  EXPECT_EQ(data, "committed");
}

TEST_P(KeyValueDatabaseConformance, TheTransactionBelongsToTheObjectNotToAThread) {
  kvs::KeyValueDatabase* db = db_.get();
  auto transaction = Transaction(db);
  // Each thread is joined at once, so the steps run strictly one after another: the question is
  // who may act on the transaction, not how calls race.
  std::thread([&] { EXPECT_EQ(transaction->Begin(), 0); }).join();
  std::thread([&] { EXPECT_EQ(Insert(db, "from another thread", "v"), 0); }).join();
  // The thread that began the transaction is gone, yet it must still be open for this one.
  EXPECT_EQ(transaction->Begin(), oru::kResultInvalidState);
  std::thread([&] { EXPECT_EQ(transaction->Rollback(), 0); }).join();
  // Only the code matters here, so no string is passed for the data.
  EXPECT_EQ(Get(db, "from another thread", nullptr), oru::kResultNotFound);
}

TEST_P(KeyValueDatabaseConformance, ReopenKeepsCommittedDataAndDropsAnOpenTransaction) {
  ASSERT_EQ(Insert(db_.get(), "plain", "1"), 0);
  auto transaction = Transaction(db_.get());
  ASSERT_EQ(transaction->Begin(), 0);
  ASSERT_EQ(Insert(db_.get(), "pending", "2"), 0);
  // Drops the pointer but does not end the transaction. It is the release of the database inside
  // Reopen that must discard "pending" and trace the warning looked for below.
  transaction.reset();
  Reopen();
  EXPECT_EQ(Names(db_.get()), (std::vector<std::string>{"plain"}));
  bool warned = false;
  // Searches all records instead of comparing the whole list, since other things may have been
  // traced too.
  for (const auto& record : tracer_.Records()) {
    warned |= record.level == oru::kTraceWarning &&
              record.text.find("transaction still open at release") != std::string::npos;
  }
  EXPECT_TRUE(warned);
}

TEST_P(KeyValueDatabaseConformance, SecondaryOpenIsReadOnlyAndSeesCommittedData) {
  oru::objptr_t<kvs::KeyValueDatabase> missing;
  // A secondary open does not create a database that is not there, and the out pointer stays
  // empty.
  EXPECT_EQ(backend_->OpenSecondary("missing", &missing), oru::kResultFileNotFound);
  EXPECT_FALSE(missing);

  kvs::record_handle_t handle = 0;
  ASSERT_EQ(Insert(db_.get(), "a", "committed", &handle), 0);
  auto writer = Transaction(db_.get());
  ASSERT_EQ(writer->Begin(), 0);
  // Left uncommitted while the reader opens, so the reader must see "committed" and not the
  // pending value.
  ASSERT_EQ(Update(db_.get(), "a", "pending"), 0);

  oru::objptr_t<kvs::KeyValueDatabase> reader;
  ASSERT_EQ(backend_->OpenSecondary("db", &reader), 0);
  std::string data;
  EXPECT_EQ(Get(reader.get(), "a", &data), 0);
  EXPECT_EQ(data, "committed");
  EXPECT_EQ(Names(reader.get()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Insert(reader.get(), "b", "x"), oru::kResultAccessDenied);
  EXPECT_EQ(Update(reader.get(), "a", "x"), oru::kResultAccessDenied);
  // The handle and the name "a" are valid, so the refusals come from the reader being read-only
  // and not from a missing record.
  EXPECT_EQ(Put(reader.get(), handle, "x"), oru::kResultAccessDenied);
  EXPECT_EQ(Remove(reader.get(), "a"), oru::kResultAccessDenied);
  auto reading = Transaction(reader.get());
  // A reader may have a transaction as well, under the same rule against nesting. It is ended
  // before the writer commits, so the last read is not made inside it.
  EXPECT_EQ(reading->Begin(), 0);
  EXPECT_EQ(reading->Begin(), oru::kResultInvalidState);
  EXPECT_EQ(reading->Commit(), 0);

  ASSERT_EQ(writer->Commit(), 0);
  // The same reader sees the new value without being opened again.
  EXPECT_EQ(Get(reader.get(), "a", &data), 0);
  EXPECT_EQ(data, "pending");
}

TEST_P(KeyValueDatabaseConformance, SecondPrimaryOpenIsRefusedWhileTheFirstLives) {
  oru::objptr_t<kvs::KeyValueDatabase> second;
  EXPECT_EQ(backend_->OpenPrimary("db", &second), oru::kResultSharingViolation);
  EXPECT_FALSE(second);
  // The refusal is for one database, not for the whole backend: a different name opens while "db"
  // is held.
  oru::objptr_t<kvs::KeyValueDatabase> other;
  EXPECT_EQ(backend_->OpenPrimary("other", &other), 0);
  // Releasing the first one is all that is needed to make "db" available again.
  db_.reset();
  EXPECT_EQ(backend_->OpenPrimary("db", &second), 0);
}

// One refused call of the table below; what names it in the failure message, since all cases run
// in a single loop.
struct BadCall {
  const char* what;
  std::function<oru::ResultCode(kvs::KeyValueDatabase*)> call;
  oru::ResultCode expected;
};

TEST_P(KeyValueDatabaseConformance, BadArgumentsGiveClearCodes) {
  static const uint8_t bytes[4] = {1, 2, 3, 4};
  static const kvs::ByteRange good{bytes, bytes + 4};
  static const kvs::ByteRange reversed{bytes + 4, bytes};
  // A null start with an end that is not null is not an empty range and must be refused.
  static const kvs::ByteRange half_null{nullptr, bytes};
  // Address space only, never touched: the size alone must be refused.
  const size_t huge_size = kvs::kMaxRecordBytes + 1;
  // With PROT_NONE any read of the range would fault, so a backend that looked at the bytes before
  // the size would crash the test.
  void* reserved =
      ::mmap(nullptr, huge_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  const auto* huge_first = static_cast<const uint8_t*>(reserved);
  const kvs::ByteRange huge{huge_first, huge_first + huge_size};
  // No record has this handle, yet "Put reversed" expects kResultInvalidArgument and not
  // kResultNotFound: arguments are checked before the record is looked up. The Update cases rely
  // on the same order.
  const kvs::record_handle_t handle = 1;
  kvs::byte_vector_t out;
  const BadCall cases[] = {
      {"Insert null name", [&](auto* db) { return db->Insert(nullptr, &good, nullptr); },
       oru::kResultInvalidArgument},
      {"Insert null data", [&](auto* db) { return db->Insert(&good, nullptr, nullptr); },
       oru::kResultInvalidArgument},
      {"Insert reversed", [&](auto* db) { return db->Insert(&reversed, &good, nullptr); },
       oru::kResultInvalidArgument},
      {"Insert half null", [&](auto* db) { return db->Insert(&good, &half_null, nullptr); },
       oru::kResultInvalidArgument},
      {"Insert huge data", [&](auto* db) { return db->Insert(&good, &huge, nullptr); },
       oru::kResultInvalidSize},
      {"Update null data", [&](auto* db) { return db->Update(&good, nullptr); },
       oru::kResultInvalidArgument},
      {"Update huge name", [&](auto* db) { return db->Update(&huge, &good); },
       oru::kResultInvalidSize},
      {"Put null handle", [&](auto* db) { return db->Put(nullptr, &good); },
       oru::kResultInvalidArgument},
      {"Put reversed", [&](auto* db) { return db->Put(&handle, &reversed); },
       oru::kResultInvalidArgument},
      {"Get null vector", [&](auto* db) { return db->Get(&good, nullptr, nullptr); },
       oru::kResultInvalidArgument},
      {"Get reversed", [&](auto* db) { return db->Get(&reversed, &out, nullptr); },
       oru::kResultInvalidArgument},
      {"Remove null", [&](auto* db) { return db->Remove(nullptr); }, oru::kResultInvalidArgument},
      {"CreateEnumerator null", [&](auto* db) { return db->CreateEnumerator(nullptr); },
       oru::kResultInvalidArgument},
      {"fifth slot", [&](auto* db) { return db->UnusedSlot7(); }, oru::kResultNotImplemented},
      {"seventh slot", [&](auto* db) { return db->UnusedSlot9(); }, oru::kResultNotImplemented},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(db_.get()), c.expected) << c.what;
  ::munmap(reserved, huge_size);
  // A refused call must not have stored anything, not even where only the data was bad.
  EXPECT_EQ(Names(db_.get()), std::vector<std::string>{});
}

TEST_P(KeyValueDatabaseConformance, AnswersItsInterfaces) {
  void* out = nullptr;
  // Interface id 0 answers with the database interface itself. Every successful query adds a
  // reference, which the Release calls here give back.
  ASSERT_EQ(db_->QueryInterface(0, &out), 0);
  EXPECT_EQ(out, static_cast<kvs::KeyValueDatabase*>(db_.get()));
  db_->Release();
  ASSERT_EQ(db_->QueryInterface(oru::IStorageTransaction::kIid, &out), 0);
  // out is a bare void pointer, so it must be cast to exactly the interface that was asked for.
  static_cast<oru::IStorageTransaction*>(out)->Release();
  // Cleared so that the last check cannot be misled by the pointer of the previous query.
  out = nullptr;
  EXPECT_EQ(db_->QueryInterface(0x12345678, &out), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, nullptr);
}

// Instantiates every TEST_P above once for each backend; a further backend needs only another
// BackendCase here.
INSTANTIATE_TEST_SUITE_P(Backends, KeyValueDatabaseConformance,
                         ::testing::Values(BackendCase{"Sqlite", &MakeSqliteBackend},
                                           BackendCase{"Memory", &MakeMemoryBackend}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
