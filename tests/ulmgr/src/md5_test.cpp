// The MD5 of module files and streams: the standard's test vectors, chunk boundaries, the
// buffer fallback and every failure with its source line.

#include "ulmgr/src/md5.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "oru/result.h"
#include "platform/fault_injection.h"
#include "platform/win32_error.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/data_storage.h"
#include "tests/support/temp_folder.h"
#include "tests/ulmgr/src/module_loader_support.h"
#include "ulmgr/src/module_loader.h"

namespace ulm::detail {
namespace {

using oru_test::Catch;
using oru_test::Narrow;
using oru_test::ReferenceMd5;

struct Vector {
  const char* input;
  const char* digest;
};

// RFC 1321, appendix A.5.
constexpr Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890"
     "1234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

class Md5Test : public ::testing::Test {
 protected:
  // Injected faults and call counting belong to the platform layer, not to the fixture, so they
  // are reset here even when a test stops early; otherwise they would reach the next test.
  void TearDown() override {
    platform::ClearFaults();
    platform::CountCalls(false);
  }

  std::string FileDigest(const std::string& name, const std::string& bytes) {
    folder_.WriteFile(name, bytes);
    return Narrow(ModuleLoader::ComputeFileMd5(Path(name), &allocator_));
  }
  // Goes through an in-memory storage and not the file system, so the same bytes test
  // ComputeStreamMd5 apart from ComputeFileMd5. The file name is fixed, and each call adds it
  // again with new bytes.
  std::string StreamDigest(const std::string& bytes) {
    storage_->AddFile(u"f", bytes);
    oru::objptr_t<oru::IIO> stream;
    EXPECT_EQ(storage_->OpenFile(oru::types::wstring_t(u"f"), 0, stream.put()), 0);
    return Narrow(ModuleLoader::ComputeStreamMd5(stream.get(), &allocator_));
  }
  oru::types::wstring_t Path(const std::string& name) const {
    return oru::types::wstring_t(folder_.Wide(name).c_str());
  }

  oru_test::TempFolder folder_;
  stand_in::host::CountingAllocator allocator_;
  oru::objptr_t<stand_in::host::MemoryDataStorage> storage_ =
      stand_in::host::MemoryDataStorage::Create();
};

TEST_F(Md5Test, TheStandardsVectorsFromFilesAndStreams) {
  for (const Vector& v : kRfc1321) {
    EXPECT_EQ(FileDigest("vector", v.input), v.digest) << v.input;
    EXPECT_EQ(StreamDigest(v.input), v.digest) << v.input;
  }
  // The fixture's allocator served every digest above, so no live block means that each read
  // buffer was given back.
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
}

TEST_F(Md5Test, DigestTextIsLowerCaseHex) {
  // The bytes cover a leading zero digit (0x00, 0x01), values above 0x7f, which a signed char
  // would turn negative, and each hexadecimal letter.
  Digest digest = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xcd, 0xef, 0xff,
                   0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
  const DigestText text = ModuleLoader::DigestToHex(digest);
  EXPECT_EQ(Narrow(text), "00017f80abcdefff1032547698badcfe");
  // The text is an array with room for a terminator after its 32 digits.
  EXPECT_EQ(text[kDigestTextLength], u'\0');
}

// A file is read through a buffer as large as itself up to 2 MiB, or 16 KiB when that buffer
// cannot be had; the digest is the same across every chunk boundary.
TEST_F(Md5Test, ChunkBoundaries) {
  struct Case {
    uint32_t size;
    bool small_buffer;  // the first allocation fails
    uint64_t reads;     // chunks read, the final empty read included
  };
  constexpr uint32_t kSmall = 16 * 1024;
  constexpr uint32_t kLarge = 2 * 1024 * 1024;
  // Reads are the chunks with data plus the empty one that ends the loop. With the 16 KiB buffer,
  // kSmall + 1 bytes take reads of 16384, 1 and 0 bytes, so 3. With the 2 MiB buffer, 2 * kLarge +
  // 7 bytes take two full reads, one of 7 bytes and an empty one, so 4.
  constexpr Case kCases[] = {
      {1, false, 2},         {kSmall - 1, true, 2},  {kSmall, true, 2},
      {kSmall + 1, true, 3}, {3 * kSmall, true, 4},  {kLarge - 1, false, 2},
      {kLarge, false, 2},    {kLarge + 1, false, 3}, {2 * kLarge + 7, false, 4},
  };
  for (const Case& c : kCases) {
    std::string bytes(c.size, '\0');
    // The product alone repeats every 256 bytes. The shifted index changes every 512 bytes, which
    // makes neighbouring 16 KiB chunks differ, so a chunk hashed twice in place of the next one
    // changes the digest.
    for (uint32_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    // Fails just the first allocation, the one for the large buffer, so the code falls back to 16
    // KiB. It is armed again before the stream digest, since the file digest has used it up.
    if (c.small_buffer) allocator_.FailAllocation(1);
    platform::CountCalls(true);
    EXPECT_EQ(FileDigest("chunks", bytes), ReferenceMd5(bytes)) << c.size;
    // Read before counting is switched off, and before the stream digest, so the number covers the
    // file digest of this row.
    EXPECT_EQ(platform::CallCount(platform::FileOperation::kRead), c.reads) << c.size;
    platform::CountCalls(false);
    if (c.small_buffer) allocator_.FailAllocation(1);
    EXPECT_EQ(StreamDigest(bytes), ReferenceMd5(bytes)) << c.size;
  }
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
}

TEST_F(Md5Test, FileFailures) {
  auto thrown = Catch([&] { (void)ModuleLoader::ComputeFileMd5(Path("missing"), nullptr); });
  EXPECT_EQ(thrown.what, "NamedObjectError");
  EXPECT_TRUE(thrown.description == u"Can't create file");
  EXPECT_EQ(thrown.name, folder_.Wide("missing"));
  EXPECT_EQ(thrown.code, oru::kResultFileNotFound);
  EXPECT_EQ(thrown.file, "module_loader");
  // The expected numbers are source lines of the module loader. An edit that moves its throwing
  // statements has to be matched here and in the stream test.
  EXPECT_EQ(thrown.line, 153);

  folder_.WriteFile("data", "some bytes");
  // Fails the first read with a device error. The file has opened by then, so the exception names
  // the file and carries the Win32 error turned into a result code.
  platform::InjectFault(platform::FileOperation::kRead, 1, platform::kErrorIoDevice);
  thrown = Catch([&] { (void)ModuleLoader::ComputeFileMd5(Path("data"), nullptr); });
  EXPECT_TRUE(thrown.description == u"Can't read from file");
  EXPECT_EQ(thrown.name, folder_.Wide("data"));
  EXPECT_EQ(thrown.code, oru::ResultFromWin32Error(platform::kErrorIoDevice));
  EXPECT_EQ(thrown.line, 191);

  // Sticky, because a single failure would just lead to the 16 KiB fallback. Here the fallback
  // fails as well, and the digest ends with out of memory.
  allocator_.FailAllocation(1, /*sticky=*/true);
  thrown = Catch([&] { (void)ModuleLoader::ComputeFileMd5(Path("data"), &allocator_); });
  allocator_.StopFailing();
  EXPECT_EQ(thrown.what, "CheckResultFailedException");
  EXPECT_EQ(thrown.code, oru::kResultOutOfMemory);
  EXPECT_EQ(thrown.line, 182);

  // 4 GiB and one byte, sparse.
  folder_.WriteFile("huge", "");
  // The low 32 bits of this size are 1, so a size cut to 32 bits would pass for a one-byte file.
  // Extending with truncate sets the length without writing the data.
  ASSERT_EQ(truncate((folder_.native() + "/huge").c_str(), (int64_t{1} << 32) + 1), 0);
  thrown = Catch([&] { (void)ModuleLoader::ComputeFileMd5(Path("huge"), nullptr); });
  EXPECT_EQ(thrown.code, oru::kResultInvalidSize);
  EXPECT_EQ(thrown.line, 160);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
}

TEST_F(Md5Test, StreamFailures) {
  struct Case {
    uint64_t size;
    oru::ResultCode get_size, seek, read;
    bool no_memory;
    oru::ResultCode code;
    int32_t line;
  };
  constexpr auto kDenied = oru::kResultAccessDenied;
  // Each row breaks one stage and leaves those before it working, in the order the loader runs
  // them: size query, size limit, seek, buffer, read. The rising line numbers follow that order,
  // and a code of 0 means the stage succeeds.
  const Case cases[] = {
      {10, kDenied, 0, 0, false, kDenied, 211},
      {uint64_t{1} << 32, 0, 0, 0, false, oru::kResultInvalidSize, 214},
      {10, 0, kDenied, 0, false, kDenied, 216},
      {10, 0, 0, 0, true, oru::kResultOutOfMemory, 238},
      {10, 0, 0, kDenied, false, kDenied, 247},
  };
  for (const Case& c : cases) {
    oru::objptr_t<oru_test::FaultStream> stream(new oru_test::FaultStream);
    // The stream merely reports this size, so the 4 GiB row needs no data behind it.
    stream->size = c.size;
    stream->get_size = c.get_size;
    stream->seek = c.seek;
    stream->read = c.read;
    if (c.no_memory) allocator_.FailAllocation(1, /*sticky=*/true);
    const auto thrown =
        Catch([&] { (void)ModuleLoader::ComputeStreamMd5(stream.get(), &allocator_); });
    // Called for each row, so that the sticky failure of the no_memory row doesn't carry over to
    // the read row after it.
    allocator_.StopFailing();
    EXPECT_EQ(thrown.what, "CheckResultFailedException") << c.line;
    EXPECT_TRUE(thrown.description.empty()) << c.line;
    EXPECT_EQ(thrown.code, c.code) << c.line;
    EXPECT_EQ(thrown.file, "module_loader");
    EXPECT_EQ(thrown.line, c.line);
  }
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
}

}  // namespace
}  // namespace ulm::detail
