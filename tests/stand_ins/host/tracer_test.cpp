/*
 * Drives the host tracer through its two-step protocol: BeginRecord hands out a buffer for a
 * level, the caller fills it, and CommitRecord takes that same buffer with the number of bytes
 * used. The tests pin down which levels are refused, how an open buffer is enlarged, and what
 * happens to buffers that were never given out. Records and Texts read back what the default sink
 * kept, while the stderr sink prints each record and keeps none.
 */
#include "stand_ins/host/tracer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace stand_in::host {
namespace {

constexpr oru::ResultCode kOutOfMemory = oru::Code(0x80000041);

// A failed ASSERT returns from this helper only, so the calling test goes on. The text must fit in
// the 512 bytes asked for, and goes in without its terminating zero.
void Commit(Tracer& tracer, uint32_t level, const char* text) {
  char* buffer = nullptr;
  ASSERT_EQ(tracer.BeginRecord(level, &buffer, 512), 0);
  std::memcpy(buffer, text, std::strlen(text));
  ASSERT_EQ(tracer.CommitRecord(buffer, static_cast<uint32_t>(std::strlen(text))), 0);
}

TEST(HostTracer, CapturesCommittedRecordsAndRefusesLevelsAboveTheThreshold) {
  Tracer tracer(oru::kTraceProgress);
  Commit(tracer, oru::kTraceError, "first");
  Commit(tracer, oru::kTraceProgress, "second");
  char* buffer = nullptr;
  // Refusal is the code 1, distinct from both 0 and the negative errors, and it opens no record
  // that would need a commit.
  EXPECT_EQ(tracer.BeginRecord(oru::kTraceDetail, &buffer, 512), 1);
  EXPECT_EQ(buffer, nullptr);

  const auto records = tracer.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, 300u);
  EXPECT_EQ(records[0].text, "first");
  EXPECT_EQ(tracer.Texts(oru::kTraceProgress), std::vector<std::string>{"second"});
  EXPECT_EQ(tracer.OpenRecords(), 0u);
}

TEST(HostTracer, EnlargesIntoANewBlockKeepingTheTextOrFailsOnRequest) {
  Tracer tracer;
  char* buffer = nullptr;
  ASSERT_EQ(tracer.BeginRecord(oru::kTraceError, &buffer, 4), 0);
  std::memcpy(buffer, "abcd", 4);
  char* const first = buffer;
  ASSERT_EQ(tracer.BeginRecord(oru::kTraceEnlarge, &buffer, 8), 0);
  EXPECT_NE(buffer, first);
  // Only bytes 4 to 7 are written here, so the "abcd" in the final text must come from the old
  // block.
  std::memcpy(buffer + 4, "efgh", 4);

  tracer.FailEnlargement(true);
  char* const second = buffer;
  // A failed enlargement must leave the old block usable: the commit below still takes 8 bytes
  // from it. Hence one enlargement is counted, not two, and the largest buffer is 8, not 16.
  EXPECT_EQ(tracer.BeginRecord(oru::kTraceEnlarge, &buffer, 16), kOutOfMemory);
  EXPECT_EQ(buffer, second);
  ASSERT_EQ(tracer.CommitRecord(buffer, 8), 0);
  EXPECT_EQ(tracer.Texts(oru::kTraceError), std::vector<std::string>{"abcdefgh"});
  EXPECT_EQ(tracer.Enlargements(), 1u);
  EXPECT_EQ(tracer.LargestBuffer(), 8u);
}

TEST(HostTracer, RejectsUnknownBuffersAndFreesDroppedRecords) {
  Tracer tracer;
  char local[4];
  char* foreign = local;
  EXPECT_LT(tracer.BeginRecord(oru::kTraceEnlarge, &foreign, 8), 0);
  EXPECT_LT(tracer.CommitRecord(local, 1), 0);
  EXPECT_LT(tracer.BeginRecord(oru::kTraceError, nullptr, 8), 0);
  char* dropped = nullptr;
  ASSERT_EQ(tracer.BeginRecord(oru::kTraceError, &dropped, 8), 0);
  EXPECT_EQ(tracer.OpenRecords(), 1u);  // freed by the destructor (ASan watches)
  EXPECT_TRUE(tracer.Records().empty());
}

TEST(HostTracer, TheStderrSinkWritesOneLinePerRecordAndKeepsNothing) {
  Tracer tracer(oru::kTraceVerbose, Tracer::Sink::kStderr);
  ::testing::internal::CaptureStderr();
  Commit(tracer, oru::kTraceProgress, "qz.loader\tstarted");
  // The tab inside the text passes through unchanged; the level prefix and the newline are the
  // sink's own.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[700] qz.loader\tstarted\n");
  EXPECT_TRUE(tracer.Records().empty());
}

}  // namespace
}  // namespace stand_in::host
