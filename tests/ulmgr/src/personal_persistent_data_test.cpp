// The persistent manager and a service's persistent data: record keys, items of one service
// only, and failures of the key-value database.

#include "ulmgr/src/personal_persistent_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/key_value_storage/key_value_storage.h"
#include "oru/ipersistent_storage.h"
#include "oru/result.h"
#include "stand_ins/key_value_storage/faulty_database.h"
#include "tarvik/facade/ipersistent_data.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/personal_persistent_manager.h"

namespace ulm::detail {
namespace {

using Data = oru::objptr_t<tarvik::facade::IPersistentData>;

// The cast keeps the bit pattern of characters above 0x7F, which are negative where char is
// signed.
kvs::byte_vector_t Bytes(const std::string& text) {
  kvs::byte_vector_t bytes;
  for (const char c : text) bytes.push_back(static_cast<uint8_t>(c));
  return bytes;
}

std::string Text(const kvs::byte_vector_t& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Copies the names into standard strings, so that a whole list can be compared in one expectation.
// A failed Enumerate is recorded and the test continues with what was returned.
std::vector<std::u16string> Names(tarvik::facade::IPersistentData* data) {
  oru::types::vector_t<oru::types::wstring_t> names;
  EXPECT_EQ(data->Enumerate(&names), oru::kResultNoError);
  std::vector<std::u16string> plain;
  for (const auto& name : names) plain.emplace_back(name.c_str());
  return plain;
}

// The tests make their own PersistentFixture over this host, because some put a failing database
// between the manager and the real one.
class PersistentDataTest : public ::testing::Test {
 protected:
  Data DataOf(IPersistentManager* manager, const char16_t* service) {
    Data data;
    EXPECT_EQ(manager->GetPersistentData(oru::types::wstring_t(service), data.put()),
              oru::kResultNoError);
    return data;
  }

  oru_test::UlmHost host_;
};

// "A" is a prefix of "AB" on purpose. A search for records that begin with "A" would also find
// "AB/y", whereas "A/" matches only "A/x".
TEST_F(PersistentDataTest, ItemsAreRecordsUnderTheServicesNameAndASlash) {
  oru_test::PersistentFixture persistent(host_);
  const Data a = DataOf(persistent.manager.get(), u"A");
  const Data ab = DataOf(persistent.manager.get(), u"AB");
  EXPECT_EQ(a->Set(oru::types::wstring_t(u"x"), Bytes("one")), oru::kResultNoError) << "made";
  // Set tries an update first and inserts only when there is no such record. The first call
  // therefore goes the insert way and this one ends with the update.
  EXPECT_EQ(a->Set(oru::types::wstring_t(u"x"), Bytes("two")), oru::kResultNoError) << "replaced";
  EXPECT_EQ(ab->Set(oru::types::wstring_t(u"y"), Bytes("other")), oru::kResultNoError);
  // Looks at the raw records in the database, past the persistent data objects, to pin the
  // SERVICE/ITEM form of the keys.
  EXPECT_EQ(oru_test::Names(persistent.database.get()), (std::vector<std::string>{"A/x", "AB/y"}));

  kvs::byte_vector_t value;
  EXPECT_EQ(a->Get(oru::types::wstring_t(u"x"), &value), oru::kResultNoError);
  EXPECT_EQ(Text(value), "two");
  EXPECT_EQ(Names(a.get()), (std::vector<std::u16string>{u"x"})) << "not AB's items";
  EXPECT_EQ(Names(ab.get()), (std::vector<std::u16string>{u"y"}));

  EXPECT_EQ(a->Remove(oru::types::wstring_t(u"x")), oru::kResultNoError);
  // value still holds "two" from the successful Get, which lets the next line show that a miss
  // does not touch it.
  EXPECT_EQ(a->Get(oru::types::wstring_t(u"x"), &value), oru::kResultNotFound);
  EXPECT_EQ(Text(value), "two") << "a failed Get leaves the value";
  EXPECT_EQ(a->Remove(oru::types::wstring_t(u"x")), oru::kResultNotFound);
  EXPECT_TRUE(Names(a.get()).empty());
}

TEST_F(PersistentDataTest, EnumerateAppendsToWhatTheCallerHas) {
  oru_test::PersistentFixture persistent(host_, false);
  const Data data = DataOf(persistent.manager.get(), u"svc");
  // "b" is stored before "a", so the order found below cannot be the order of insertion.
  ASSERT_EQ(data->Set(oru::types::wstring_t(u"b"), Bytes("")), oru::kResultNoError);
  ASSERT_EQ(data->Set(oru::types::wstring_t(u"a"), Bytes("1")), oru::kResultNoError);
  oru::types::vector_t<oru::types::wstring_t> names;
  // An entry of the caller's own: Enumerate must add behind it and not clear the list.
  names.push_back(oru::types::wstring_t(u"kept"));
  ASSERT_EQ(data->Enumerate(&names), oru::kResultNoError);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(names[0] == u"kept");
  EXPECT_TRUE(names[1] == u"a") << "in the database's key order";
  EXPECT_TRUE(names[2] == u"b");
}

TEST_F(PersistentDataTest, DatabaseFailuresAreAnsweredAndTraced) {
  oru_test::PersistentFixture persistent(host_, false);
  const auto faulty = stand_in::key_value_storage::FaultyDatabase::Wrap(persistent.database.get());
  // Only the manager's database is the failing one; the adapter is the fixture's and still works
  // on the real database. The faults below thus hit the calls for data items.
  const auto manager =
      PersonalPersistentManager::Create(&host_.locator, faulty.get(), persistent.adapter.get());
  const Data data = DataOf(manager.get(), u"svc");

  // An update that fails for another reason than a missing record inserts nothing.
  faulty->FailCall(1, oru::kResultMediaError, false, stand_in::key_value_storage::kKvUpdate);
  EXPECT_EQ(data->Set(oru::types::wstring_t(u"x"), Bytes("v")), oru::kResultMediaError);
  // Inserting after any failed update would hide the media error behind a second attempt, so the
  // insert count must stay zero.
  EXPECT_EQ(faulty->Calls(stand_in::key_value_storage::kKvInsert), 0u);

  faulty->FailCall(1, oru::kResultAccessDenied, false,
                   stand_in::key_value_storage::kKvCreateEnumerator);
  oru::types::vector_t<oru::types::wstring_t> names;
  EXPECT_EQ(data->Enumerate(&names), oru::kResultAccessDenied);
  EXPECT_TRUE(names.empty());
  const std::vector<std::string> errors = host_.Texts(oru::kTraceError, "");
  // Must be an ASSERT, since errors[0] is read next.
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("ulmgr\\src\\personal_persistent_data(87)"), std::string::npos)
      << errors[0];
}

// Storage nodes are made through the adapter, not through the manager's database. This test
// therefore builds a second adapter on the failing database and gives it to the manager.
TEST_F(PersistentDataTest, AStorageNodeThatCannotBeMadeIsAFailureCode) {
  oru_test::PersistentFixture persistent(host_, false);
  const auto faulty = stand_in::key_value_storage::FaultyDatabase::Wrap(persistent.database.get());
  oru::objptr_t<oru::IStorage> adapter;
  ASSERT_EQ(tarvik::helpers::CreateKeyValueStorageAdapter(faulty.get(), persistent.xml.get(),
                                                          &host_.tracer, adapter.put()),
            oru::kResultNoError);
  const auto manager =
      PersonalPersistentManager::Create(&host_.locator, faulty.get(), adapter.get());
  faulty->FailCall(1, oru::kResultOutOfSpace, true, stand_in::key_value_storage::kKvInsert);
  oru::objptr_t<oru::IPersistentStorage> storage;
  // The failure arrives as a result code and not as an exception, and the out pointer stays null.
  EXPECT_EQ(manager->GetPersistentStorage(oru::types::wstring_t(u"svc"), nullptr, storage.put()),
            oru::kResultOutOfSpace);
  EXPECT_FALSE(storage);
  faulty->StopFailing();
  // The same manager and name work once inserts succeed again, so the failed attempt left nothing
  // behind that blocks a retry.
  EXPECT_EQ(manager->GetPersistentStorage(oru::types::wstring_t(u"svc"), nullptr, storage.put()),
            oru::kResultNoError);
  EXPECT_TRUE(storage);
}

}  // namespace
}  // namespace ulm::detail
