// data_storage_test.cpp - the data storages: listing, streams, failures, the folder form and the
// digest faces.

#include "stand_ins/host/data_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "oru/result.h"
#include "platform/fault_injection.h"
#include "platform/win32_error.h"
#include "storage/idigest_provider.h"
#include "tests/support/temp_folder.h"

namespace stand_in::host {
namespace {

// Expects the listing to succeed, so tests of a failing listing call ListFiles themselves. The
// names are copied into standard strings, which compare directly with the expected lists.
std::vector<std::u16string> List(DataStorageBase* storage, const std::u16string& folder) {
  oru::types::vector_t<storage::DataStorageEntry> entries;
  EXPECT_EQ(storage->ListFiles(oru::types::wstring_t(folder.data(), folder.size()), &entries), 0);
  std::vector<std::u16string> names;
  for (const auto& entry : entries) names.emplace_back(entry.name.data(), entry.name.size());
  return names;
}

std::string ReadAll(oru::IIO* stream) {
  std::string text;
  // The small buffer makes longer content take several reads: the 9 characters of "<config/>" need
  // at least three, then one that reports 0 bytes. A failed read also ends the loop and returns
  // what was gathered so far, so a failure shows only as missing text.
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
  // Either separator ends the folder name, and one must follow it: "subway.ulm" begins with "sub"
  // but is not in that folder.
  EXPECT_EQ(List(storage.get(), u"sub"),
            (std::vector<std::u16string>{u"sub\\a.ulm", u"sub/c.dll"}));
  EXPECT_TRUE(List(storage.get(), u"none").empty());
}

TEST(MemoryDataStorage, AStreamReadsACopyThatOutlivesTheStorage) {
  auto storage = MemoryDataStorage::Create();
  storage->AddFile(u"a.ulm", "<config/>");
  oru::objptr_t<oru::IIO> stream;
  ASSERT_EQ(storage->OpenFile(oru::types::wstring_t(u"a.ulm"), 0, stream.put()), 0);
  // The stream is already open, so neither the new content nor the release of the storage may
  // change what it reads.
  storage->AddFile(u"a.ulm", "changed");
  storage = nullptr;
  EXPECT_EQ(ReadAll(stream.get()), "<config/>");
}

TEST(MemoryDataStorage, Failures) {
  auto storage = MemoryDataStorage::Create();
  storage->AddFile(u"a.ulm", "x");
  oru::objptr_t<oru::IIO> stream;
  // Names are matched by case: "A.ulm" does not find "a.ulm".
  EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(u"A.ulm"), 0, stream.put()),
            oru::kResultFileNotFound);
  // The file exists, so it is the nonzero second argument that is refused.
  EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(u"a.ulm"), 1, stream.put()),
            oru::kResultInvalidArgument);
  storage->FailOpen(u"a.ulm", oru::kResultAccessDenied);
  EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(u"a.ulm"), 0, stream.put()),
            oru::kResultAccessDenied);
  EXPECT_FALSE(stream);
  storage->FailOpen(u"a.ulm", 0);
  EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(u"a.ulm"), 0, stream.put()), 0);
  // Refused attempts count too: three failures and one success make 4.
  EXPECT_EQ(storage->OpenCount(), 4u);

  storage->FailListing(oru::kResultUnexpected);
  oru::types::vector_t<storage::DataStorageEntry> entries;
  EXPECT_EQ(storage->ListFiles(oru::types::wstring_t(), &entries), oru::kResultUnexpected);
  EXPECT_TRUE(entries.empty());
}

TEST(FolderDataStorage, ListsRecursivelyAndOpensTheFilesThemselves) {
  oru_test::TempFolder folder;
  folder.WriteFile("b.ulm", "1");
  std::filesystem::create_directories(folder.native() + "/sub/deeper");
  folder.WriteFile("sub/a.dll", "2");
  folder.WriteFile("sub/deeper/c.dll", "3");
  // The link leads to a folder that has files, so following it would add names such as
  // "loop\a.dll" to the listing.
  std::filesystem::create_directory_symlink(folder.native() + "/sub", folder.native() + "/loop");
  const auto storage = FolderDataStorage::Create(folder.Wide());
  EXPECT_EQ(List(storage.get(), u""),
            (std::vector<std::u16string>{u"b.ulm", u"sub\\a.dll", u"sub\\deeper\\c.dll"}))
      << "a symbolic link is neither listed nor followed";
  // Names stay relative to the root of the storage, not to the folder asked for, so they can be
  // passed to OpenFile as they are.
  EXPECT_EQ(List(storage.get(), u"sub"),
            (std::vector<std::u16string>{u"sub\\a.dll", u"sub\\deeper\\c.dll"}));

  oru::objptr_t<oru::IIO> stream;
  ASSERT_EQ(storage->OpenFile(oru::types::wstring_t(u"sub/deeper\\c.dll"), 0, stream.put()), 0);
  EXPECT_EQ(ReadAll(stream.get()), "3");
  stream.reset();
  // The stream reads through the platform's file layer.
  ASSERT_EQ(storage->OpenFile(oru::types::wstring_t(u"b.ulm"), 0, stream.put()), 0);
  // Set after the file is open, so the first read from here on fails rather than the opening.
  platform::InjectFault(platform::FileOperation::kRead, 1, platform::kErrorIoDevice);
  char byte = 0;
  uint32_t read = 0;
  EXPECT_TRUE(oru::Failed(stream->Read(&byte, 1, &read)));
  // The fault is set through a free function and not on the stream, so it must be cleared here or
  // it could reach later tests.
  platform::ClearFaults();
}

TEST(FolderDataStorage, HandsOutOnlyWhatLiesInIt) {
  oru_test::TempFolder outer;
  // The file really exists next to the store. A path that got out would therefore open it, and a
  // plain lookup failure would give a different code from the one expected below.
  outer.WriteFile("secret", "x");
  std::filesystem::create_directory(outer.native() + "/store");
  const auto storage = FolderDataStorage::Create(outer.Wide("store"));
  // One path climbs out at once, another goes into "a" and then up twice, which also ends at the
  // outer file. The rest are rooted with either separator, carry a drive prefix, or are empty.
  for (const char16_t* path :
       {u"..\\secret", u"a/../../secret", u"/etc/passwd", u"\\x", u"C:x", u""}) {
    oru::objptr_t<oru::IIO> stream;
    EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(path), 0, stream.put()),
              oru::kResultInvalidArgument);
    EXPECT_FALSE(stream);
  }
  oru::types::vector_t<storage::DataStorageEntry> entries;
  EXPECT_EQ(storage->ListFiles(oru::types::wstring_t(u".."), &entries),
            oru::kResultInvalidArgument);
  oru::objptr_t<oru::IIO> stream;
  // A well-formed path to an absent file gets its own code, distinct from a refused path.
  EXPECT_EQ(storage->OpenFile(oru::types::wstring_t(u"missing"), 0, stream.put()),
            oru::kResultFileNotFound);
}

TEST(DataStorageDigests, AnsweredOnlyWhenOffered) {
  auto storage = MemoryDataStorage::Create();
  storage->AddFile(u"m.dll", "module bytes");
  oru::objptr_t<storage::IStreamDigestProvider> by_stream;
  oru::objptr_t<storage::IPathDigestProvider> by_path;
  // Both interfaces are refused until OfferDigests turns them on, so callers have to cope with a
  // storage that lacks them.
  EXPECT_EQ(storage->QueryInterface(storage::IStreamDigestProvider::kIid, by_stream.put_void()),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(storage->QueryInterface(storage::IPathDigestProvider::kIid, by_path.put_void()),
            oru::kResultInterfaceNotSupported);

  storage->OfferDigests(true, true);
  ASSERT_EQ(storage->QueryInterface(storage::IStreamDigestProvider::kIid, by_stream.put_void()), 0);
  ASSERT_EQ(storage->QueryInterface(storage::IPathDigestProvider::kIid, by_path.put_void()), 0);
  oru::objptr_t<oru::IIO> stream;
  ASSERT_EQ(storage->OpenFile(oru::types::wstring_t(u"m.dll"), 0, stream.put()), 0);
  char first = 0;
  uint32_t read = 0;
  ASSERT_EQ(stream->Read(&first, 1, &read), 0);  // the digest covers the whole content anyway
  uint8_t digest[storage::kDigestSize] = {};
  // The stream stands at position 1 of 12, yet the result must equal the digest of all 12 bytes.
  ASSERT_EQ(by_stream->DigestStream(stream.get(), digest), 0);
  const auto expected = DataStorageBase::StreamDigestOf("module bytes");
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), digest));
  EXPECT_NE(expected, DataStorageBase::StreamDigestOf("other bytes"));

  const oru::types::wstring_t path(u"m.dll");
  // The file is present, but a path digest is not worked out from its content: it is found only
  // after SetPathDigest, and then comes back exactly as set, here the bytes 1 to 16.
  EXPECT_EQ(by_path->DigestPath(path, digest), oru::kResultFileNotFound) << "not in the manifest";
  const DataStorageBase::Digest listed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  storage->SetPathDigest(u"m.dll", listed);
  ASSERT_EQ(by_path->DigestPath(path, digest), 0);
  EXPECT_TRUE(std::equal(listed.begin(), listed.end(), digest));

  // One code makes both kinds of digest fail, even through interfaces obtained earlier and for a
  // path whose digest is set.
  storage->FailDigests(oru::kResultAccessDenied);
  EXPECT_EQ(by_path->DigestPath(path, digest), oru::kResultAccessDenied);
  EXPECT_EQ(by_stream->DigestStream(stream.get(), digest), oru::kResultAccessDenied);
}

}  // namespace
}  // namespace stand_in::host
