// key_value_storage_test.cpp - the key-value storage adapter over the in-memory database: records
// as XML children, the CRC that keeps unchanged nodes from being written, flush failures and the
// root's own operations.

#include "helpers/key_value_storage/key_value_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "oru/object.h"
#include "oru/result.h"
#include "oru/variant.h"
#include "stand_ins/host/tracer.h"
#include "stand_ins/key_value_storage/faulty_database.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"

namespace {

using oru::ResultCode;
using stand_in::key_value_storage::FaultyDatabase;
using stand_in::key_value_storage::kKvPut;
using stand_in::key_value_storage::kKvWrites;
using Storage = oru::objptr_t<oru::IStorage>;

// The adapter under test talks to a wrapper that counts calls and can be told to fail, while the
// checks read the database beneath it. Looking at a stored record therefore neither changes the
// counts nor meets a scripted failure. The XML factory is a working one, so the records hold real
// documents.
class KeyValueStorageAdapterTest : public ::testing::Test {
 protected:
  // Uses EXPECT throughout because the ASSERT macros return from the function, which a constructor
  // doesn't allow.
  KeyValueStorageAdapterTest() : backend_(oru_test::MakeMemoryBackend()) {
    EXPECT_EQ(backend_->OpenPrimary("data", &inner_), 0);
    db_ = FaultyDatabase::Wrap(inner_.get());
    oru::Object<stand_in::service_module::XmlStorageFactory, oru::SimpleObjectFactory>* made =
        nullptr;
    EXPECT_EQ(oru::SimpleObjectFactory::CreateObject(&made, nullptr), 0);
    // Attaching takes over the reference that came with the new object instead of adding a second
    // one, which would leak it.
    factory_ = oru::objptr_t<oru::IXmlStorageFactory>::attach(made);
    EXPECT_EQ(tarvik::helpers::CreateKeyValueStorageAdapter(db_.get(), factory_.get(), &tracer_,
                                                            root_.put()),
              0);
  }

  // Any failure to read counts as absent, so a test can compare the result directly with the
  // expected text.
  std::string Stored(const std::string& name) {
    std::string data;
    return oru_test::Get(inner_.get(), name, &data) == 0 ? data : "<absent>";
  }
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  static void WriteNumber(oru::IStorage* node, const char* name, uint32_t number) {
    const oru::Variant value(number);
    ASSERT_EQ(node->WriteValue(name, &value, 0), 0);
  }
  // Counts matching messages, not occurrences, so a text that holds the fragment twice adds one.
  // Messages pile up until the tracer is cleared, which is why some tests expect totals from
  // several flushes.
  size_t Traces(uint32_t level, const std::string& fragment) const {
    size_t count = 0;
    for (const auto& text : tracer_.Texts(level)) count += text.find(fragment) != std::string::npos;
    return count;
  }

  // Members are destroyed in reverse order, so the root goes first and the tracer last. Keep it
  // that way: the adapter holds a plain pointer to the tracer and works on the databases declared
  // between them.
  stand_in::host::Tracer tracer_;
  std::unique_ptr<oru_test::KvsBackend> backend_;
  oru::objptr_t<kvs::KeyValueDatabase> inner_;
  oru::objptr_t<FaultyDatabase> db_;
  oru::objptr_t<oru::IXmlStorageFactory> factory_;
  Storage root_;
};

TEST_F(KeyValueStorageAdapterTest,
       CreateChildStoresAnEmptyDocumentAndAnUnchangedReleaseWritesNothing) {
  Storage child;
  ASSERT_EQ(root_->CreateChild("a", child.put()), 0);
  EXPECT_EQ(Stored("a"), "<root></root>");
  child.reset();
  // Creating the child inserts its empty document at once. The release finds the same content and
  // adds no second write, so the total stays at one.
  EXPECT_EQ(db_->Calls(kKvWrites), 1u) << "only the insert";
  EXPECT_EQ(Traces(oru::kTraceParameter,
                   "[perf] Key-value storage node 'a' has not changed, don't flush it"),
            1u);
  // The record still exists although its node was closed, so the insert meets a duplicate key and
  // the adapter passes that code on.
  EXPECT_EQ(root_->CreateChild("a", child.put()), oru::kResultFound) << "the database's code";
}

// Leaving the inner scope drops the last reference to the node, and that release is what writes
// the record; there is no explicit flush here.
TEST_F(KeyValueStorageAdapterTest, ChangesReachTheRecordAndAreReadBack) {
  {
    Storage child;
    ASSERT_EQ(root_->CreateChild("a", child.put()), 0);
    WriteNumber(child.get(), "n", 5);
  }
  EXPECT_EQ(db_->Calls(kKvPut), 1u);
  EXPECT_NE(Stored("a").find("n=\"5\""), std::string::npos) << Stored("a");
  EXPECT_EQ(Traces(oru::kTraceParameter, "[perf] Flush key-value storage node 'a'"), 1u);

  Storage again;
  ASSERT_EQ(root_->OpenChild("a", again.put()), 0);
  oru::Variant value(uint32_t{0});
  ASSERT_EQ(again->ReadValue("n", &value, 0), 0);
  EXPECT_EQ(*value.Get<uint32_t>(), 5u);
  EXPECT_EQ(root_->OpenChild("missing", again.put()), oru::kResultNotFound);
}

// The check compares content, not whether anything was set. The value goes 1, 2, 1, so the
// document ends up equal to the stored one and its CRC matches, although two writes took place.
TEST_F(KeyValueStorageAdapterTest, ANodeChangedAndChangedBackIsNotWritten) {
  {
    Storage child;
    ASSERT_EQ(root_->CreateChild("a", child.put()), 0);
    WriteNumber(child.get(), "n", 1);
  }
  const std::string stored = Stored("a");
  const uint64_t puts = db_->Calls(kKvPut);
  // Drops the messages of the first half, so the count below covers the reopened node only.
  tracer_.Clear();
  {
    Storage child;
    ASSERT_EQ(root_->OpenChild("a", child.put()), 0);
    WriteNumber(child.get(), "n", 2);
    WriteNumber(child.get(), "n", 1);
    ASSERT_EQ(child->Flush(), 0);  // the document is written to the stream, unchanged
  }
  EXPECT_EQ(db_->Calls(kKvPut), puts);
  EXPECT_EQ(Stored("a"), stored);
  EXPECT_EQ(Traces(oru::kTraceParameter, "'a' has not changed, don't flush it"), 2u)
      << "the write, then the release";
}

// Follows one failed put through both levels. The node returns the database's own code, while the
// root replaces it with a media error and names the child in its trace. The change must stay
// pending after each failure, or the last flush would take the node for unchanged and lose the
// value.
TEST_F(KeyValueStorageAdapterTest, AFailedNodeFlushIsTracedAndWrittenByTheNextFlush) {
  Storage child;
  ASSERT_EQ(root_->CreateChild("a", child.put()), 0);
  // Sticky, so each put from the first one on fails until the test calls StopFailing; a single
  // failure would let the root's flush succeed.
  db_->FailCall(1, oru::kResultOutOfSpace, /*sticky=*/true, kKvPut);
  WriteNumber(child.get(), "n", 9);
  EXPECT_EQ(child->Flush(), oru::kResultOutOfSpace);
  EXPECT_EQ(Traces(oru::kTraceError,
                   "Key-value storage node 'a' flush failed, Out of space (0x80000062)"),
            1u);
  EXPECT_EQ(root_->Flush(), oru::kResultMediaError);
  EXPECT_EQ(Traces(oru::kTraceError,
                   "IStorage::Flush() failed, Out of space (0x80000062) for storage 'a'"),
            1u);
  EXPECT_EQ(Stored("a"), "<root></root>");
  db_->StopFailing();
  // Nothing is set again before this flush, so the 9 can reach the record only if the node still
  // counts as changed.
  EXPECT_EQ(root_->Flush(), 0);
  EXPECT_NE(Stored("a").find("n=\"9\""), std::string::npos);
  EXPECT_EQ(
      Traces(oru::kTraceParameter, "[perf] Flushing root key-value storage adapter (1 nodes) ..."),
      2u);
  // Both root flushes end with this message, the failed one included, so it doesn't prove that the
  // data was stored.
  EXPECT_EQ(Traces(oru::kTraceParameter, "[perf] Root key-value storage adapter flushed."), 2u);
}

TEST_F(KeyValueStorageAdapterTest, FlushWithoutOpenNodesCountsNone) {
  EXPECT_EQ(root_->Flush(), 0);
  EXPECT_EQ(
      Traces(oru::kTraceParameter, "[perf] Flushing root key-value storage adapter (0 nodes) ..."),
      1u);
}

TEST_F(KeyValueStorageAdapterTest, FailuresWhileOpeningPassTheDatabasesCodeAndLeaveNothingOpen) {
  Storage child;
  // Not sticky, so only the next insert fails.
  db_->FailCall(1, oru::kResultOutOfSpace, false, stand_in::key_value_storage::kKvInsert);
  EXPECT_EQ(root_->CreateChild("a", child.put()), oru::kResultOutOfSpace);
  EXPECT_FALSE(child);
  // Goes straight into the inner database, past the adapter. The tag isn't closed, so the record
  // is found but can't be parsed, and opening it fails at the XML step.
  ASSERT_EQ(oru_test::Insert(inner_.get(), "broken", "<root"), 0);
  EXPECT_EQ(root_->OpenChild("broken", child.put()), oru::kResultInvalidArgument);
  EXPECT_FALSE(child);
  tracer_.Clear();
  EXPECT_EQ(root_->Flush(), 0);
  // A node that failed to open must not stay in the root's list, where later flushes would still
  // count it.
  EXPECT_EQ(Traces(oru::kTraceParameter, "(0 nodes)"), 1u);
  EXPECT_EQ(root_->CreateChild(nullptr, child.put()), oru::kResultInvalidArgument);
  EXPECT_EQ(root_->OpenChild("a", nullptr), oru::kResultInvalidArgument);
}

TEST_F(KeyValueStorageAdapterTest, RemoveChildDeletesAtOnce) {
  Storage child;
  ASSERT_EQ(root_->CreateChild("a", child.put()), 0);
  EXPECT_EQ(root_->RemoveChild("a"), 0);
  EXPECT_EQ(Stored("a"), "<absent>");
  EXPECT_EQ(root_->RemoveChild("a"), oru::kResultNotFound);
  // The open node is not touched; its later write fails on the removed record and is traced.
  WriteNumber(child.get(), "n", 1);
  // The value set just before makes the document differ from the stored one; without it the flush
  // would skip the put and never notice the missing record. The put doesn't bring the record back.
  EXPECT_EQ(child->Flush(), oru::kResultNotFound);
}

// The length is 9 because "KvDbRoot" has eight characters and a terminator. The call succeeds even
// when the buffer is too small: at length 8, one short, the caller gets an empty string rather
// than a cut name, and at length 0 the buffer isn't touched. Callers must compare the returned
// length with their own to notice.
TEST_F(KeyValueStorageAdapterTest, GetNameReportsNineCharactersWhateverTheBuffer) {
  struct Case {
    uint32_t length;
    const char* text;  // what the buffer holds afterwards
  };
  for (const Case& c : {Case{0, "xxxxxxxxxxxx"}, Case{1, ""}, Case{4, ""}, Case{8, ""},
                        Case{9, "KvDbRoot"}, Case{20, "KvDbRoot"}}) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    // Ends the filler after twelve characters, so an untouched buffer reads as exactly twelve x's.
    buffer[12] = '\0';
    // The length goes in as the buffer size and comes out as the size needed, so each case works
    // on a copy.
    uint32_t length = c.length;
    EXPECT_EQ(root_->GetName(buffer, &length), 0) << c.length;
    EXPECT_EQ(length, 9u) << c.length;
    EXPECT_STREQ(buffer, c.text) << c.length;
  }
  uint32_t length = 0;
  // A null buffer with length 0 is the way to ask for the size alone.
  EXPECT_EQ(root_->GetName(nullptr, &length), 0);
  EXPECT_EQ(length, 9u);
}

TEST_F(KeyValueStorageAdapterTest, TheRootHasNoValuesAndItsChildrenCannotBeListed) {
  Storage child;
  uint32_t number = 0;
  char buffer[8];
  oru::Variant value;
  EXPECT_EQ(root_->GetChild(0, child.put()), oru::kResultNotSupported);
  EXPECT_EQ(root_->GetChildCount(&number), oru::kResultNotSupported);
  EXPECT_EQ(root_->GetChildName(0, buffer, &number), oru::kResultNotSupported);
  EXPECT_EQ(root_->GetValueCount(&number), oru::kResultNotSupported);
  EXPECT_EQ(root_->GetValueName(0, buffer, &number), oru::kResultNotSupported);
  EXPECT_EQ(root_->WriteValue("v", &value, 0), oru::kResultNotSupported);
  EXPECT_EQ(root_->ReadValueAt(0, &value, 0), oru::kResultNotSupported);
  EXPECT_EQ(root_->ReadValue("v", &value, 0), oru::kResultNotSupported);
  // The refusals above come from the root itself; not one of them reached the database.
  EXPECT_EQ(db_->Calls(), 0u);
  void* out = nullptr;
  EXPECT_EQ(root_->QueryInterface(oru::IStorage::kIid, &out), 0);
  // A successful query adds a reference, which has to be given back here or the root would outlive
  // the test.
  static_cast<oru::IStorage*>(out)->Release();
  EXPECT_EQ(root_->QueryInterface(0x0eecd30a, &out), oru::kResultInterfaceNotSupported);
}

// The test lets go of the root while a node is open. The node has to keep alive what it needs for
// writing, since its change is stored only when it is released afterwards.
TEST_F(KeyValueStorageAdapterTest, TheAdapterOutlivesItsNodes) {
  Storage child;
  ASSERT_EQ(root_->CreateChild("a", child.put()), 0);
  root_.reset();
  WriteNumber(child.get(), "n", 3);
  child.reset();
  EXPECT_NE(Stored("a").find("n=\"3\""), std::string::npos);
}

TEST(CreateKeyValueStorageAdapter, RefusesMissingPartsAndLeavesTheOutPointer) {
  auto backend = oru_test::MakeMemoryBackend();
  oru::objptr_t<kvs::KeyValueDatabase> db;
  ASSERT_EQ(backend->OpenPrimary("data", &db), 0);
  // An arbitrary non-null address that is only compared and never followed. It shows that a
  // refused call leaves the out pointer as it was, which a null start value couldn't tell from a
  // pointer set to null.
  oru::IStorage* sentinel = reinterpret_cast<oru::IStorage*>(0x5e7);
  oru::IStorage* out = sentinel;
  // Here only the factory and the tracer are missing; the next call lacks the database as well.
  EXPECT_EQ(tarvik::helpers::CreateKeyValueStorageAdapter(db.get(), nullptr, nullptr, &out),
            oru::kResultInvalidArgument);
  EXPECT_EQ(tarvik::helpers::CreateKeyValueStorageAdapter(nullptr, nullptr, nullptr, &out),
            oru::kResultInvalidArgument);
  EXPECT_EQ(out, sentinel);
}

}  // namespace
