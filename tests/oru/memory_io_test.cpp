/*
 * Checks a stream that reads and writes a byte vector owned by the caller. The fixture binds a
 * fresh vector to a fresh stream for each test, so a test can act through the stream and look at
 * the bytes directly. Further tests cover failed allocations, a stream that can't grow, and the
 * object's lifetime. At the end, random operations run on the stream and on a simple model that
 * restates the rules for size and position, and the two must agree after every step.
 */
#include "oru/memory_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "oru/live_object_counter.h"
#include "stand_ins/host/counting_allocator.h"

namespace oru::detail {
namespace {

class MemoryStream : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateMemoryIO(&bytes_, io_.put()), 0); }

  // Declared before io_, so the stream that works on this vector is destroyed first.
  ByteVector bytes_;
  objptr_t<IIO> io_;

  uint64_t Position() {
    uint64_t position = 0;
    EXPECT_EQ(io_->Tell(&position), 0);
    return position;
  }
  // A failed ASSERT in here leaves this helper alone; the calling test goes on.
  void Put(const char* text) {
    uint32_t written = 0;
    ASSERT_EQ(io_->Write(text, static_cast<uint32_t>(std::strlen(text)), &written), 0);
  }
};

TEST_F(MemoryStream, EmptyVectorReadsNothingAndGrowsOnWrite) {
  char buffer[4];
  // Starts at a wrong value, so the 0 below must have been written by the call.
  uint32_t read = 9;
  EXPECT_EQ(io_->Read(buffer, sizeof buffer, &read), 0);
  EXPECT_EQ(read, 0u);
  uint64_t size = 9;
  EXPECT_EQ(io_->GetSize(&size), 0);
  EXPECT_EQ(size, 0u);
  Put("hello");
  EXPECT_EQ(bytes_.size(), 5u);
  EXPECT_EQ(Position(), 5u);
}

TEST_F(MemoryStream, SeekBeforeTheStartAndUnknownOrigins) {
  Put("abcd");
  uint64_t at = 7;
  // A target before the start is moved to 0 and is no error.
  EXPECT_EQ(io_->Seek(kSeekBegin, -1, &at), 0);
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(Position(), 0u);
  EXPECT_EQ(io_->Seek(7, 2, &at), 0);  // an unknown origin counts from the beginning
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(io_->Seek(kSeekEnd, -1, nullptr), 0);
  EXPECT_EQ(Position(), 3u);
  EXPECT_EQ(io_->Seek(kSeekCurrent, -2, &at), 0);
  EXPECT_EQ(at, 1u);
}

TEST_F(MemoryStream, SeekPastTheEndThenWriteZeroFills) {
  Put("abcd");
  // Ten past the end of four bytes is position 14. The two bytes written there make the size 16,
  // and bytes 4 to 13 are filled with zeros.
  EXPECT_EQ(io_->Seek(kSeekEnd, 10, nullptr), 0);
  EXPECT_EQ(bytes_.size(), 4u);  // seeking alone does not grow the data
  Put("xy");
  ASSERT_EQ(bytes_.size(), 16u);
  for (uint32_t i = 4; i < 14; ++i) EXPECT_EQ(bytes_[i], 0) << i;
  EXPECT_EQ(bytes_[14], 'x');
}

TEST_F(MemoryStream, ZeroLengthWritePastTheEndStillExtends) {
  EXPECT_EQ(io_->Seek(kSeekBegin, 6, nullptr), 0);
  uint32_t written = 9;
  // The data grow to the position plus the length even when the length is 0: 6 + 0 = 6.
  EXPECT_EQ(io_->Write("", 0, &written), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(bytes_.size(), 6u);
}

TEST_F(MemoryStream, SetSizeMovesOnlyAPositionThatWasInsideTheData) {
  Put("abcd");
  // Position 3 is inside the four bytes, so the cut to 2 pulls it back to the new end.
  EXPECT_EQ(io_->Seek(kSeekBegin, 3, nullptr), 0);
  EXPECT_EQ(io_->SetSize(2), 0);
  EXPECT_EQ(Position(), 2u);
  EXPECT_EQ(io_->SetSize(4), 0);
  // Position 10 is past the data already, so cutting them leaves it where it is.
  EXPECT_EQ(io_->Seek(kSeekBegin, 10, nullptr), 0);
  EXPECT_EQ(io_->SetSize(2), 0);
  EXPECT_EQ(Position(), 10u);
  EXPECT_EQ(io_->SetSize(6), 0);
  EXPECT_EQ(bytes_.size(), 6u);
  EXPECT_EQ(bytes_[3], 0);  // extended with zeros
}

TEST_F(MemoryStream, PositionsAboveFourGibibytesAreRefusedNotWrapped) {
  Put("abcd");
  uint64_t at = 5;
  // 2^32 is one more than 32 bits can hold; a wrapped position would be 0. The refusal changes
  // neither the output nor the position.
  EXPECT_EQ(io_->Seek(kSeekBegin, int64_t{1} << 32, &at), kResultInvalidArgument);
  EXPECT_EQ(at, 5u);
  EXPECT_EQ(Position(), 4u);
  // The position is 4, so the sum would overflow the signed 64-bit range; this too must be
  // refused.
  EXPECT_EQ(io_->Seek(kSeekCurrent, INT64_MAX, nullptr), kResultInvalidArgument);
  EXPECT_EQ(io_->SetSize(uint64_t{1} << 32), kResultInvalidArgument);
  // The seek fits in 32 bits, but 0xFFFFFFF0 + 19 is 0x100000003. The write must fail, since an
  // end cut to 32 bits would be 3, behind its own start.
  EXPECT_EQ(io_->Seek(kSeekBegin, 0xFFFFFFF0, nullptr), 0);
  uint32_t written = 9;
  EXPECT_EQ(io_->Write("0123456789abcdefXYZ", 19, &written), kResultOutOfMemory);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(bytes_.size(), 4u);
}

TEST(MemoryStreamMemory, AllocationFailureWhileGrowingIsAResultCode) {
  stand_in::host::CountingAllocator allocator;
  ByteVector bytes{Allocator<unsigned char>(&allocator)};
  objptr_t<IIO> io;
  ASSERT_EQ(CreateMemoryIO(&bytes, io.put()), 0);
  allocator.FailAllocation(1);
  uint32_t written = 9;
  EXPECT_EQ(io->Write("abc", 3, &written), kResultOutOfMemory);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(bytes.size(), 0u);
  // The injected failure was used up by the write, so the stream works again.
  EXPECT_EQ(io->SetSize(10), 0);
  allocator.FailAllocation(1);
  // Growing from 10 to 100 bytes needs a new block. When that fails, the old 10 bytes must stay.
  EXPECT_EQ(io->SetSize(100), kResultOutOfMemory);
  EXPECT_EQ(bytes.size(), 10u);
}

// A storage whose SetSize answers as told and never grows the data.
class StuckStream : public MemoryIO<MemoryIOStorage> {
 public:
  ResultCode SetSize(uint64_t) override { return answer; }
  ResultCode answer = 0;
};

TEST(MemoryStreamStorage, AWriteCopiesOnlyWhatTheDataHoldAfterSetSize) {
  struct Case {
    const char* what;
    ResultCode answer;
  };
  for (const Case& c :
       {Case{"success without growing", 0}, Case{"cannot grow", kResultNotSupported}}) {
    SCOPED_TRACE(c.what);
    ByteVector bytes;
    bytes.resize(4, 'a');
    Object<StuckStream, SimpleObjectFactory>* raw = nullptr;
    ASSERT_EQ(SimpleObjectFactory::CreateObject<StuckStream>(&raw), 0);
    // io owns the object; raw is kept to reach Bind and answer, and is valid only as long as io
    // is.
    const auto io = objptr_t<IIO>::attach(raw);
    raw->Bind(&bytes);
    raw->answer = c.answer;
    ASSERT_EQ(io->Seek(kSeekBegin, 2, nullptr), 0);
    uint32_t written = 9;
    // From position 2 of four bytes there is room for two of the ten. The write reports success
    // with a count of 2, even when SetSize gave an error.
    EXPECT_EQ(io->Write("0123456789", 10, &written), 0);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "aa01");
    // The position is now at the end, so nothing fits: the code is still 0 and the count is 0.
    EXPECT_EQ(io->Write("x", 1, &written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(bytes.size(), 4u);
  }
}

TEST(MemoryStreamObject, IsCountedAndAnswersOnlyItsInterface) {
  // The counter covers the whole process, so the test compares with its starting value, not with
  // 0.
  const int32_t before = LiveObjectCounter::Value();
  ByteVector bytes;
  IIO* io = nullptr;
  ASSERT_EQ(CreateMemoryIO(&bytes, &io), 0);
  EXPECT_EQ(LiveObjectCounter::Value(), before + 1);
  void* other = &bytes;
  EXPECT_EQ(io->QueryInterface(0x12345678, &other), kResultInterfaceNotSupported);
  EXPECT_EQ(other, nullptr);
  void* same = nullptr;
  EXPECT_EQ(io->QueryInterface(0, &same), 0);
  EXPECT_EQ(same, io);
  // Two releases match two references, one from creation and one from the successful query; the
  // refused query added none.
  io->Release();
  io->Release();
  EXPECT_EQ(LiveObjectCounter::Value(), before);
}

// Random operations against a plain byte-vector model of the same stream.
struct Model {
  std::vector<unsigned char> data;
  uint64_t position = 0;
};

TEST(MemoryStreamModel, RandomOperationsMatchAByteVectorModel) {
  // The fixed seed gives the same operations in every run, so a failure can be repeated.
  std::mt19937_64 random(12345);
  for (int round = 0; round < 200; ++round) {
    ByteVector bytes;
    objptr_t<IIO> io;
    ASSERT_EQ(CreateMemoryIO(&bytes, io.put()), 0);
    Model model;
    for (int step = 0; step < 100; ++step) {
      const int op = static_cast<int>(random() % 4);
      if (op == 0) {  // write
        const uint32_t n = static_cast<uint32_t>(random() % 8);
        unsigned char buffer[8];
        for (auto& b : buffer) b = static_cast<unsigned char>(random());
        uint32_t written = 0;
        ASSERT_EQ(io->Write(buffer, n, &written), 0);
        // Runs for n = 0 as well, because an empty write past the end still extends the stream.
        if (model.position + n > model.data.size()) model.data.resize(model.position + n, 0);
        // Skipped for 0 bytes, since an empty vector may give a null pointer.
        if (n) std::memcpy(model.data.data() + model.position, buffer, n);
        model.position += n;
      } else if (op == 1) {  // read
        unsigned char buffer[8];
        uint32_t read = 0;
        const uint32_t n = static_cast<uint32_t>(random() % 8);
        ASSERT_EQ(io->Read(buffer, n, &read), 0);
        // A position past the end would make the unsigned difference wrap to a huge number.
        const uint64_t avail =
            model.position >= model.data.size() ? 0 : model.data.size() - model.position;
        ASSERT_EQ(read, std::min<uint64_t>(n, avail));
        if (read) {
          ASSERT_EQ(0, std::memcmp(buffer, model.data.data() + model.position, read));
        }
        model.position += read;
      } else if (op == 2) {  // seek, huge offsets included
        // Origin 3 is unknown and counts from the beginning, like 0.
        const uint32_t origin = static_cast<uint32_t>(random() % 4);
        int64_t offset = static_cast<int64_t>(random() % 40) - 20;
        // About one offset in ten covers the full 64-bit range, to reach the overflow and refusal
        // cases.
        if (random() % 10 == 0) offset = static_cast<int64_t>(random());
        const int64_t base = origin == 1   ? static_cast<int64_t>(model.position)
                             : origin == 2 ? static_cast<int64_t>(model.data.size())
                                           : 0;
        // The base is never negative, so a sum can overflow only upwards. The target is then held
        // at INT64_MAX, which is above the limit and refused.
        const bool positive_overflow = offset > 0 && offset > INT64_MAX - base;
        const int64_t target = positive_overflow ? INT64_MAX : base + offset;
        uint64_t reported = 77;
        const ResultCode code = io->Seek(origin, offset, &reported);
        // A refused seek leaves the model's position as it was, and the checks after the step
        // confirm the same for the stream.
        if (target > 0xFFFFFFFF) {
          ASSERT_EQ(code, kResultInvalidArgument);
        } else {
          ASSERT_EQ(code, 0);
          model.position = target < 0 ? 0 : static_cast<uint64_t>(target);
          ASSERT_EQ(reported, model.position);
        }
      } else {  // set size
        const uint64_t size = random() % 24;
        ASSERT_EQ(io->SetSize(size), 0);
        const uint64_t old_size = model.data.size();
        model.data.resize(size, 0);
        // Only a position at or before the old end follows a cut. With size 10 cut to 6, position
        // 10 becomes 6 but position 12 stays.
        if (model.position <= old_size && model.position > size) model.position = size;
      }
      uint64_t position = 0, size = 0;
      ASSERT_EQ(io->Tell(&position), 0);
      ASSERT_EQ(io->GetSize(&size), 0);
      ASSERT_EQ(position, model.position);
      ASSERT_EQ(size, model.data.size());
      // Given both ends of both ranges, equal also fails when the lengths differ.
      ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), model.data.begin(), model.data.end()));
    }
  }
}

}  // namespace
}  // namespace oru::detail
