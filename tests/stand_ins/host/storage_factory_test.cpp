// storage_factory_test.cpp - the host's storage factory: storages by path, references, failures.

#include "stand_ins/host/storage_factory.h"

#include <gtest/gtest.h>

#include "oru/result.h"
#include "stand_ins/host/data_storage.h"

namespace stand_in::host {
namespace {

// Points at no object and must only be compared, never dereferenced. Being non-null, it tells an
// output left alone from one that was cleared.
storage::IDataStorage* Sentinel() {
  return reinterpret_cast<storage::IDataStorage*>(0x5e57);
}

TEST(StorageFactory, HandsOutTheStorageOfThePathWithAReference) {
  auto factory = StorageFactory::Create();
  auto bases = MemoryDataStorage::Create();
  auto core = MemoryDataStorage::Create();
  factory->AddStorage(u"/storages/bases", bases.get());
  factory->AddStorage(u"/storages/core", core.get());

  struct Case {
    const char16_t* path;
    uint32_t flags;
    oru::ResultCode code;
    storage::IDataStorage* storage;  // null: the output stays as it was
  };
  // Paths match exactly, case included, so "Core" is not found although "core" is. A nonzero flag
  // is refused even for a known path. Both failures leave the output as it was.
  const Case cases[] = {
      {u"/storages/bases", 0, 0, bases.get()},
      {u"/storages/core", 0, 0, core.get()},
      {u"/storages/bases", 0, 0, bases.get()},  // the same object again
      {u"/storages/Core", 0, oru::kResultPathNotFound, nullptr},
      {u"/storages/core", 1, oru::kResultInvalidArgument, nullptr},
  };
  for (const Case& c : cases) {
    storage::IDataStorage* out = Sentinel();
    EXPECT_EQ(factory->CreateStorage(oru::types::wstring_t(c.path), c.flags, &out), c.code);
    if (!c.storage) {
      EXPECT_EQ(out, Sentinel());
      continue;
    }
    EXPECT_EQ(out, c.storage);
    // Each successful call hands out a reference of its own, also when it repeats an earlier
    // storage; one kept here would upset the counts at the end.
    out->Release();
  }
  // Counts calls rather than successes: three cases succeed and two fail, which makes five.
  EXPECT_EQ(factory->Creations(), 5u);
  EXPECT_EQ(factory->CreateStorage(oru::types::wstring_t(u"/storages/core"), 0, nullptr),
            oru::kResultInvalidArgument);

  // Dropping a storage, and the factory itself, releases what it held.
  factory->AddStorage(u"/storages/core", nullptr);
  storage::IDataStorage* out = Sentinel();
  EXPECT_EQ(factory->CreateStorage(oru::types::wstring_t(u"/storages/core"), 0, &out),
            oru::kResultPathNotFound);
  factory = nullptr;
  // Release returns what is left, so an AddRef and Release pair reads the count. A result of 1
  // means that only the test's own pointer remains.
  bases->AddRef();
  EXPECT_EQ(bases->Release(), 1u);
  core->AddRef();
  EXPECT_EQ(core->Release(), 1u);
}

TEST(StorageFactory, AnswersTheFailureOfAPath) {
  auto factory = StorageFactory::Create();
  auto bases = MemoryDataStorage::Create();
  factory->AddStorage(u"/storages/bases", bases.get());
  factory->FailCreate(u"/storages/bases", oru::kResultAccessDenied);
  storage::IDataStorage* out = Sentinel();
  EXPECT_EQ(factory->CreateStorage(oru::types::wstring_t(u"/storages/bases"), 0, &out),
            oru::kResultAccessDenied);
  EXPECT_EQ(out, Sentinel());
  // Code 0 lifts the failure. The storage stayed registered meanwhile, so the next call finds it
  // without another AddStorage.
  factory->FailCreate(u"/storages/bases", 0);
  ASSERT_EQ(factory->CreateStorage(oru::types::wstring_t(u"/storages/bases"), 0, &out), 0);
  EXPECT_EQ(out, bases.get());
  out->Release();
}

}  // namespace
}  // namespace stand_in::host
