// data_storage_test.cpp - the in-memory data storage: listing, streams over copies, failures.

#include "stand_ins/host/data_storage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/result.h"

namespace stand_in::host {
namespace {

std::vector<std::u16string> List(MemoryDataStorage* storage, const std::u16string& folder) {
  oru::types::vector_t<storage::DataStorageEntry> entries;
  EXPECT_EQ(storage->ListFiles(oru::types::wstring_t(folder.data(), folder.size()), &entries), 0);
  std::vector<std::u16string> names;
  for (const auto& entry : entries) names.emplace_back(entry.name.data(), entry.name.size());
  return names;
}

std::string ReadAll(oru::IIO* stream) {
  std::string text;
  char buffer[4];
  for (uint32_t read = 0; stream->Read(buffer, sizeof buffer, &read) == 0 && read > 0;) {
    text.append(buffer, read);
  }
  return text;
}

TEST(MemoryDataStorage, ListsInTheOrderOfAdditionAndByFolder) {
  auto storage = MemoryDataStorage::Create();
  storage->AddFile(u"b.ulm", "1");
  storage->AddFile(u"sub\\a.ulm", "2");
  storage->AddFile(u"sub/c.dll", "3");
  storage->AddFile(u"subway.ulm", "4");
  storage->AddFile(u"b.ulm", "5");  // replaced in its place
  EXPECT_EQ(List(storage.get(), u""),
            (std::vector<std::u16string>{u"b.ulm", u"sub\\a.ulm", u"sub/c.dll", u"subway.ulm"}));
  EXPECT_EQ(List(storage.get(), u"sub"),
            (std::vector<std::u16string>{u"sub\\a.ulm", u"sub/c.dll"}));
  EXPECT_TRUE(List(storage.get(), u"none").empty());
}

TEST(MemoryDataStorage, AStreamReadsACopyThatOutlivesTheStorage) {
  auto storage = MemoryDataStorage::Create();
  storage->AddFile(u"a.ulm", "<config/>");
  oru::objptr_t<oru::IIO> stream;
  ASSERT_EQ(storage->OpenFile(oru::types::wstring_t(u"a.ulm"), 0, stream.put()), 0);
  storage->AddFile(u"a.ulm", "changed");
  storage = nullptr;
  EXPECT_EQ(ReadAll(stream.get()), "<config/>");
}

TEST(MemoryDataStorage, Failures) {
  auto storage = MemoryDataStorage::Create();
  storage->AddFile(u"a.ulm", "x");
  oru::objptr_t<oru::IIO> stream;
  EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(u"A.ulm"), 0, stream.put()),
            oru::kResultFileNotFound);
  EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(u"a.ulm"), 1, stream.put()),
            oru::kResultInvalidArgument);
  storage->FailOpen(u"a.ulm", oru::kResultAccessDenied);
  EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(u"a.ulm"), 0, stream.put()),
            oru::kResultAccessDenied);
  EXPECT_FALSE(stream);
  storage->FailOpen(u"a.ulm", 0);
  EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(u"a.ulm"), 0, stream.put()), 0);
  EXPECT_EQ(storage->OpenCount(), 4u);

  storage->FailListing(oru::kResultUnexpected);
  oru::types::vector_t<storage::DataStorageEntry> entries;
  EXPECT_EQ(storage->ListFiles(oru::types::wstring_t(), &entries), oru::kResultUnexpected);
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace stand_in::host
