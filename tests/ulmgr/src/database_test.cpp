// The service database: registration, runtime factories, handlers, opening files and the
// shutdown of every service.

#include "ulmgr/src/database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "helpers/common/exception.h"
#include "oru/sync/lock_traits.h"
#include "stand_ins/host/data_storage.h"
#include "tests/support/temp_folder.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/errors.h"

namespace ulm::detail {
namespace {

using oru_test::MakeRecord;
using Records = oru::types::vector_t<ComponentRecord>;
using stand_in::host::FolderDataStorage;

// Exercises the service database through a fixture that gives each test a fresh host and database.
// Component records go in through RegisterComponents, and the outcome is read back from the
// service list, the component list and the garbage, with fields of an entry read under that
// entry's lock. Trace texts recorded by the host are compared word for word, so changing a message
// breaks tests here. OpenFileTest adds two storages and a real folder to the same fixture to show
// where a file is looked for, and the Finalize tests run the whole shutdown sequence.
class NullFactory final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IObjectFactory> {
 public:
  // The tests compare the factory's address and never ask it for an object, so refusing is enough.
  oru::ResultCode CreateInstance(oru::IServiceLocator*, oru::iid_t, void**) override {
    return oru::kResultNotImplemented;
  }
};

class DatabaseTest : public ::testing::Test {
 protected:
  // Narrows the host's trace to one level and the database's own channel; the expected strings in
  // the tests are written without the channel prefix.
  std::vector<std::string> Texts(uint32_t level) const { return host_.Texts(level, "ulm_db\t"); }
  // The key must be registered: FindByKey gives an empty reference for an unknown key, and the
  // next line dereferences it. The lock covers just the read, so the returned pointer is used
  // after the lock has ended.
  Component* ComponentOf(oru::service_key_t key) {
    const EntryRef entry = database_.Services().FindByKey(key);
    oru::lock_traits::ReadGuard guard(entry->Lock());
    return entry->ComponentUnlocked();
  }

  oru_test::UlmHost host_;
  oru_test::ShutdownProbe::Log log_;  // outlives the database, which shuts services down again
  // Declared last because it is built from the host's locator; members are destroyed in reverse
  // order, so the host is still there while the database goes.
  Database database_{&host_.locator};
};

// A handler whose reference count can be read, which lets a test see whether the database still
// holds it.
class Handler final : public oru::SimpleObjectBase<oru::NoServiceStrategy, ulm::IServiceHandler> {
 public:
  oru::ResultCode CreateService(oru::service_key_t, uint32_t, oru::IObject**) override {
    return oru::kResultNotImplemented;
  }
  oru::ResultCode ConfigureService(oru::service_key_t, oru::IObject*) override { return 0; }
  oru::ResultCode OnUpdate(oru::service_key_t, oru::IObject*, oru::IObject*) override { return 0; }
  // Release returns the count that remains, so an AddRef before it yields the current count and
  // leaves it unchanged. A handler held by one test pointer and by the database gives 2.
  uint32_t Count() {
    AddRef();
    return Release();
  }
};

TEST_F(DatabaseTest, TheFirstRecordOfAKeyWinsAndTheSecondIsTraced) {
  Records records;
  records.push_back(MakeRecord(42, 0x100, u"first"));
  records.push_back(MakeRecord(42, 0x200, u"second"));
  database_.RegisterComponents(records, nullptr);
  EXPECT_EQ(Texts(oru::kTraceProgress), (std::vector<std::string>{"Registering 2 components"}));
  EXPECT_EQ(
      Texts(oru::kTraceError),
      (std::vector<std::string>{"Duplicate service ignored: 'second' {servicekey:0x0000002a}"}));
  const EntryRef entry = database_.Services().FindByKey(42);
  // This guard lasts to the end of the test, so the second registration below runs while this
  // thread still holds the read lock of entry 42.
  oru::lock_traits::ReadGuard guard(entry->Lock());
  EXPECT_TRUE(entry->NameUnlocked() == u"first");
  EXPECT_TRUE(database_.Components().Find(0x100));
  EXPECT_FALSE(database_.Components().Find(0x200)) << "the skipped record leaves nothing";

  // A later registration meets the listed entry.
  records.clear();
  records.push_back(MakeRecord(42, 0x300, u"third"));
  // The rejected 'third' carried the same class id 0x300. Key 43 must still get a component for
  // it, so a skipped record may not block its class id for the next one.
  records.push_back(MakeRecord(43, 0x300, u"fourth"));
  database_.RegisterComponents(records, nullptr);
  EXPECT_EQ(Texts(oru::kTraceError).back(),
            "Duplicate service ignored: 'third' {servicekey:0x0000002a}");
  // Four records were offered, and the two duplicates of key 42 add no entry, which leaves keys 42
  // and 43.
  EXPECT_EQ(database_.Services().GetSnapshot()->Entries().size(), 2u);
  EXPECT_EQ(ComponentOf(43)->ClassId(), 0x300u);
}

TEST_F(DatabaseTest, AnInterfaceLeadsToTheServiceRegisteredFirstNotTheSmallestKey) {
  Records records;
  records.push_back(MakeRecord(20, 0x200, u"first", u"m.dll", {5}));
  records.push_back(MakeRecord(10, 0x100, u"second", u"m.dll", {5}));
  database_.RegisterComponents(records, nullptr);
  // Key 20 was registered before key 10 and both offer interface 5, so registration order decides
  // here and not the key.
  EXPECT_EQ(database_.Services().FindByInterface(5)->Key(), 20u);
  std::vector<oru::service_key_t> keys;
  // Interface id 0 selects entries whatever they offer, and the list comes back in ascending key
  // order although 20 was registered first.
  for (const auto& entry : database_.Services().FindAllByInterface(0)) keys.push_back(entry->Key());
  EXPECT_EQ(keys, (std::vector<oru::service_key_t>{10, 20}));
}

TEST_F(DatabaseTest, OneClassIdUnderTwoKeysSharesTheFirstRecordsComponent) {
  Records records;
  records.push_back(MakeRecord(1, 0x100, u"a", u"a.dll", {5}));
  // This record differs from the first in module, interface and category. All three are dropped
  // because class 0x100 already has a component.
  records.push_back(MakeRecord(2, 0x100, u"b", u"b.dll", {6}, u"bases"));
  database_.RegisterComponents(records, nullptr);
  Component* component = ComponentOf(1);
  EXPECT_EQ(ComponentOf(2), component);
  EXPECT_TRUE(component->Module()->Path() == u"a.dll");
  EXPECT_FALSE(component->HasCategory());
  EXPECT_EQ(database_.Services().FindByInterface(5)->Key(), 1u);
  // Both services are found under interface 5, since key 2 answers with the interfaces of the
  // shared component; its own interface 6 leads nowhere.
  EXPECT_EQ(database_.Services().FindAllByInterface(5).size(), 2u);
  EXPECT_FALSE(database_.Services().FindByInterface(6));
}

TEST_F(DatabaseTest, RecordsOfOneCallShareAModuleEntryAndOfTwoCallsDoNot) {
  Records first;
  first.push_back(MakeRecord(1, 0x100, u"a", u"shared.dll"));
  first.push_back(MakeRecord(2, 0x200, u"b", u"shared.dll"));
  first.push_back(MakeRecord(3, 0x300, u"c", u"other.dll"));
  database_.RegisterComponents(first, nullptr);
  Records second;
  second.push_back(MakeRecord(4, 0x400, u"d", u"shared.dll"));
  // Just the identity of the storage matters here, so its folder need not exist.
  const auto storage = FolderDataStorage::Create(u"/nowhere");
  database_.RegisterComponents(second, storage.get());
  EXPECT_EQ(ComponentOf(1)->Module(), ComponentOf(2)->Module());
  EXPECT_NE(ComponentOf(3)->Module(), ComponentOf(1)->Module());
  // The path is the same "shared.dll", but it came with another call and another storage, so it
  // must not be merged with the entry of the first call.
  EXPECT_NE(ComponentOf(4)->Module(), ComponentOf(1)->Module());
  EXPECT_FALSE(ComponentOf(1)->GetModuleStorage()) << "the first call read the file system";
  EXPECT_EQ(ComponentOf(4)->GetModuleStorage().get(), storage.get());
  EXPECT_EQ(Texts(oru::kTraceProgress), (std::vector<std::string>{
                                            "Registering 3 components",
                                            "Registering 1 components from storage",
                                        }));
}

TEST_F(DatabaseTest, AModuleOfACategoryWithAStorageLiesInThatStorage) {
  const auto category_storage = FolderDataStorage::Create(u"/c");
  database_.SetStorageForPath(oru::types::wstring_t(u"bases"), oru::types::wstring_t(u"/c"),
                              category_storage.get());
  Records records;
  records.push_back(MakeRecord(1, 0x100, u"a", u"a.dll", {}, u"bases"));
  records.push_back(MakeRecord(2, 0x200, u"b", u"b.dll", {}, u"other"));
  // No storage is passed, so the storage of key 1 can only come from its category "bases".
  // Category "other" has none set, which makes the module of key 2 a category file module.
  database_.RegisterComponents(records, nullptr);
  EXPECT_EQ(ComponentOf(1)->GetModuleStorage().get(), category_storage.get());
  EXPECT_FALSE(ComponentOf(1)->IsCategoryFileModule());
  EXPECT_TRUE(ComponentOf(2)->IsCategoryFileModule());
  database_.ClearModuleStorages();
  records.clear();
  // A new class id is needed: a record with 0x100 would share the existing component and show its
  // old storage instead of the effect of clearing.
  records.push_back(MakeRecord(3, 0x300, u"c", u"c.dll", {}, u"bases"));
  database_.RegisterComponents(records, nullptr);
  EXPECT_FALSE(ComponentOf(3)->GetModuleStorage());
}

// Error picks the exception type that is accepted; a different type passes through the catch and
// fails the test by itself. The line number the exception reports is compared too, so the numbers
// in the calls are fixed values that the database code has to keep.
template <class Error>
void ExpectThrown(const std::function<void()>& call, oru::ResultCode code, int32_t line,
                  const char16_t* message) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const Error& error) {
    EXPECT_EQ(error.GetResultCode(), code);
    EXPECT_EQ(error.GetLine(), line);
    EXPECT_TRUE(error.description() == message);
  }
}

TEST_F(DatabaseTest, RuntimeFactories) {
  Records records;
  records.push_back(MakeRecord(1, 0x100, u"configured"));
  database_.RegisterComponents(records, nullptr);
  const oru::objptr_t<NullFactory> factory(new NullFactory);
  oru::IObjectFactory* fake = factory.get();

  database_.RegisterFactory(0x500, fake);
  ExpectThrown<tarvik::helpers::ComponentError>([&] { database_.RegisterFactory(0x500, fake); },
                                                oru::kResultAlreadyExists, 513,
                                                u"Can't register factory");
  // Class 0x100 comes from a configured record, not from RegisterFactory, and is refused in the
  // same way: both kinds share one space of class ids.
  ExpectThrown<tarvik::helpers::ComponentError>([&] { database_.RegisterFactory(0x100, fake); },
                                                oru::kResultAlreadyExists, 513,
                                                u"Can't register factory");
  oru::IObjectFactory* out = nullptr;
  database_.GetClassFactory(0x500, &out);
  EXPECT_EQ(out, fake);
  // A configured component exists but cannot be removed this way, hence a different error type and
  // code than for the unknown id 0x600 below.
  ExpectThrown<ComponentError2>([&] { database_.UnregisterFactory(0x100); },
                                oru::kResultNotSupported, 523, u"Can't unregister factory");
  EXPECT_TRUE(database_.Components().Find(0x100)) << "the configured component stays";
  ExpectThrown<tarvik::helpers::ComponentError>([&] { database_.UnregisterFactory(0x600); },
                                                oru::kResultNotFound, 76,
                                                u"Can't find component in component list");
  database_.UnregisterFactory(0x500);
  EXPECT_FALSE(database_.Components().Find(0x500));
  // The failing call has to leave out untouched, because the last line still releases the factory
  // through it.
  ExpectThrown<tarvik::helpers::ComponentError>([&] { database_.GetClassFactory(0x500, &out); },
                                                oru::kResultNotFound, 76,
                                                u"Can't find component in component list");
  out->Release();  // the reference GetClassFactory handed out
}

TEST_F(DatabaseTest, AHandlerForAKeyWithoutAServiceWaitsForAnUpdate) {
  const oru::objptr_t<Handler> first(new Handler);
  const oru::objptr_t<Handler> second(new Handler);
  database_.SetHandler(42, first.get());
  // One reference is the test's own and one is the database's, although no service with key 42
  // exists yet.
  EXPECT_EQ(first->Count(), 2u);
  database_.SetHandler(42, second.get());
  EXPECT_EQ(first->Count(), 1u) << "the pending handler was replaced";
  // One warning for each of the two SetHandler calls. The doubled braces are literally part of the
  // traced text.
  EXPECT_EQ(
      Texts(oru::kTraceWarning),
      (std::vector<std::string>(
          2, "No service {{servicekey:0x0000002a}} found. Setting handler for future update")));
  // Taking removes the handler from the pending ones, so a second take finds nothing.
  EXPECT_EQ(database_.TakePendingHandler(42).get(), second.get());
  EXPECT_FALSE(database_.TakePendingHandler(42));

  Records records;
  records.push_back(MakeRecord(7, 0x100, u"s"));
  database_.RegisterComponents(records, nullptr);
  database_.SetHandler(7, first.get());
  const EntryRef entry = database_.Services().FindByKey(7);
  {
    // The read lock ends with this block, before RetireEntry works on the same entry.
    oru::lock_traits::ReadGuard guard(entry->Lock());
    EXPECT_EQ(entry->HandlerUnlocked(), first.get());
  }
  EXPECT_EQ(database_.RetireEntry(*entry.get()).get(), first.get()) << "retiring hands it over";
  EXPECT_EQ(database_.CopyGarbage().size(), 1u);
  // The entry leaves the garbage even though the test's own EntryRef still refers to it.
  database_.PurgeReleasedGarbage();
  EXPECT_TRUE(database_.CopyGarbage().empty()) << "an entry without a live record goes";
}

TEST_F(DatabaseTest, FinalizeShutsEachInstanceDownOnceInAscendingPointerOrder) {
  oru_test::ShutdownProbe::Log& log = log_;
  const oru::objptr_t<oru_test::ShutdownProbe> shared(new oru_test::ShutdownProbe(1, &log));
  const oru::objptr_t<oru_test::ShutdownProbe> failing(
      new oru_test::ShutdownProbe(2, &log, oru::kResultAccessDenied));
  const oru::objptr_t<oru_test::ShutdownProbe> third(new oru_test::ShutdownProbe(3, &log));
  Records records;
  // Key 3, for example, gets class id 0x300 and the name "s3". Distinct class ids keep the
  // services from sharing a component.
  for (oru::service_key_t key = 1; key <= 5; ++key) {
    records.push_back(MakeRecord(key, 0x100 * key, u"s" + std::u16string(1, u'0' + key)));
  }
  database_.RegisterComponents(records, nullptr);
  auto live = [&](oru::service_key_t key, oru::IObject* instance) {
    oru_test::MakeLive(*database_.Services().FindByKey(key).get(), instance);
  };
  live(1, shared->AsShutdown());
  live(2, failing->AsShutdown());
  live(3, shared->AsShutdown());  // one instance serving two services
  live(4, third->AsShutdown());   // key 5 has no instance
  // Drops the registration traces, so the exact lists and counts below hold what Finalize wrote.
  host_.tracer.Clear();

  database_.Finalize();

  std::vector<const void*> expected = {shared->AsShutdown(), failing->AsShutdown(),
                                       third->AsShutdown()};
  // Heap addresses differ from run to run, so the expected order has to be computed and cannot be
  // written down.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(log.calls, expected) << "once each, by pointer value, the failure stopping nothing";
  EXPECT_EQ(Texts(oru::kTraceError),
            (std::vector<std::string>{"IShutdown::Shutdown failed: Access denied (80000045)"}));
  const auto progress = Texts(oru::kTraceProgress);
  // Three of the six are the scheduling lines counted next: four services are live, but keys 1 and
  // 3 share an instance, which is scheduled once.
  EXPECT_EQ(progress.size(), 6u);
  EXPECT_EQ(std::count_if(progress.begin(), progress.end(),
                          [](const std::string& text) {
                            return text.starts_with(
                                "Scheduled IShutdown::Shutdown call for "
                                "service {service 's");
                          }),
            3);
  EXPECT_EQ(Texts(oru::kTraceLifecycle), (std::vector<std::string>{"finalizing database"}));
  EXPECT_EQ(Texts(oru::kTraceDetail), (std::vector<std::string>{
                                          "move all services to garbage (5)",
                                          "clear component list",
                                          "call Shutdown() for services",
                                          "begin garbaging",
                                          "end garbaging",
                                      }));
  EXPECT_FALSE(database_.Services().FindByKey(1));
  EXPECT_TRUE(database_.Components().GetSnapshot()->Components().empty());
  // The held ones stay; key 5, without an instance, left with the final pass's purge.
  EXPECT_EQ(database_.CopyGarbage().size(), 4u);

  host_.tracer.Clear();
  database_.Finalize();  // harmless again: nothing is listed any more
  // The number counts entries moved by this call, so it is 0 although the held entries of the
  // first call were still in the garbage.
  EXPECT_EQ(Texts(oru::kTraceDetail).front(), "move all services to garbage (0)");
}

TEST_F(DatabaseTest, FinalizeEndsTheReferenceToThePersonalLocatorFactory) {
  struct Factory final
      : oru::SimpleObjectBase<oru::NoServiceStrategy,
                              tarvik::service_manager::IPersonalServiceLocatorFactory> {
    oru::ResultCode CreatePersonalLocator(
        const tarvik::service_manager::ServiceId&, const oru::types::string_t&,
        const oru::types::vector_t<tarvik::service_manager::DependencyEntry>&,
        const oru::types::vector_t<uint32_t>&, oru::IServiceLocator**) override {
      return oru::kResultNotImplemented;
    }
  };
  const oru::objptr_t<Factory> factory(new Factory);
  database_.SetPersonalLocatorFactory(factory.get());
  EXPECT_EQ(database_.PersonalLocatorFactory().get(), factory.get());
  // The factory is held by the test as well, so what ends here is the database's reference and not
  // the object.
  database_.Finalize();
  EXPECT_FALSE(database_.PersonalLocatorFactory());
}

class OpenFileTest : public DatabaseTest {
 protected:
  // Each place holds a file that the others lack, with its own text, so the text read back tells
  // which place answered.
  OpenFileTest() {
    base_.WriteFile("base.txt", "in the file system");
    first_.WriteFile("first.txt", "in the first storage");
    second_.WriteFile("second.txt", "in the second storage");
    database_.SetStorageForPath(oru::types::wstring_t(u"c1"), oru::types::wstring_t(u"/p1"),
                                first_storage_.get());
    database_.SetStorageForPath(oru::types::wstring_t(u"c2"), oru::types::wstring_t(u"/p2"),
                                second_storage_.get());
  }

  // The text of the file, or the exception's code and line.
  std::string Open(const char16_t* name, storage::IDataStorage* storage, bool search) {
    oru::objptr_t<oru::IIO> stream;
    try {
      database_.OpenFile(name, folder_, storage, search, stream.put());
      return oru_test::ReadAll(stream.get());
    } catch (const tarvik::helpers::Exception& error) {
      // A failed open must not hand out a stream.
      EXPECT_FALSE(stream);
      // The code is printed as an unsigned decimal to match the expected strings: 0x80010102
      // becomes "error 2147549442 at 892".
      return "error " + std::to_string(static_cast<uint32_t>(error.GetResultCode())) + " at " +
             std::to_string(error.GetLine());
    }
  }

  // The folders come before the members below, whose initialisers use their paths; members are
  // initialised in the order of declaration.
  oru_test::TempFolder base_, first_, second_;
  const oru::types::wstring_t folder_{base_.Wide().c_str()};
  oru::objptr_t<FolderDataStorage> first_storage_ = FolderDataStorage::Create(first_.Wide());
  oru::objptr_t<FolderDataStorage> second_storage_ = FolderDataStorage::Create(second_.Wide());
};

TEST_F(OpenFileTest, WithoutSearchOnlyTheOriginalPlace) {
  EXPECT_EQ(Open(u"base.txt", nullptr, false), "in the file system");
  EXPECT_EQ(Open(u"first.txt", first_storage_.get(), false), "in the first storage");
  const std::string missing_file = "error " + std::to_string(0x80010102u) + " at 892";
  // The file exists in the first storage, but a null storage means the file system, and without
  // search nothing else is asked.
  EXPECT_EQ(Open(u"first.txt", nullptr, false), missing_file);
  EXPECT_EQ(second_storage_->OpenCount(), 0);
  EXPECT_TRUE(Texts(oru::kTraceWarning).empty());
}

TEST_F(OpenFileTest, WithSearchTheOtherStoragesThenTheFileSystem) {
  EXPECT_EQ(Open(u"base.txt", first_storage_.get(), true), "in the file system");
  EXPECT_EQ(first_storage_->OpenCount(), 1) << "the original storage is not asked again";
  EXPECT_EQ(second_storage_->OpenCount(), 1) << "every other storage was tried first";
  // Here the file system is the original place and misses, after which the storages are searched.
  EXPECT_EQ(Open(u"second.txt", nullptr, true), "in the second storage");

  host_.tracer.Clear();
  // The earlier calls have already opened files, so the checks below count from this value.
  const int opens = host_.files->Opens();
  // Found nowhere: the first place's code, after the search.
  EXPECT_EQ(Open(u"nowhere.txt", first_storage_.get(), true),
            "error " + std::to_string(0x80010102u) + " at 908");
  EXPECT_EQ(host_.files->Opens(), opens + 1);
  EXPECT_EQ(Texts(oru::kTraceWarning),
            (std::vector<std::string>{
                "File \"nowhere.txt\" not found in original place. Searching in other "
                "storages/filesystem...",
                "File \"nowhere.txt\" not found in any place.",
            }));
  // From the file system, the search looks in the storages only.
  EXPECT_EQ(Open(u"nowhere.txt", nullptr, true),
            "error " + std::to_string(0x80010102u) + " at 908");
  // One more open, made as the original place; a second one in the search would give opens + 3.
  EXPECT_EQ(host_.files->Opens(), opens + 2);
}

TEST_F(OpenFileTest, TheExceptionNamesFileAndFolder) {
  oru::objptr_t<oru::IIO> stream;
  try {
    // The folder is a single backslash followed by b, and the message has to repeat it and the
    // file name exactly as they were passed.
    database_.OpenFile(u"x.txt", oru::types::wstring_t(u"\\b"), first_storage_.get(), false,
                       stream.put());
    FAIL() << "no exception";
  } catch (const tarvik::helpers::Exception& error) {
    EXPECT_TRUE(error.description() == u"File not found, filename 'x.txt', append path '\\b'");
    EXPECT_STREQ(error.GetFile(), "db");
  }
}

}  // namespace
}  // namespace ulm::detail
