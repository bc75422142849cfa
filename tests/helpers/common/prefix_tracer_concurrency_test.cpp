/*
 * Checks that records written at the same time through one shared PrefixTracer are neither mixed
 * nor lost. Each thread marks its records with its index and a tail of its own length and letter,
 * and the main thread examines them after all writers are done.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "helpers/common/prefix_tracer.h"
#include "oru/trace_stream.h"
#include "stand_ins/host/tracer.h"

namespace tarvik::helpers {
namespace {

// One prefix tracer shared by many writers: every record arrives whole, with its prefix.
TEST(PrefixTracerConcurrency, SharedByManyThreadsEveryRecordArrivesWhole) {
  constexpr int kThreads = 8;
  constexpr int kRecords = 300;
  stand_in::host::Tracer inner;
  const oru::objptr_t<PrefixTracer> tracer(new PrefixTracer(&inner, "ulm\t"));
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while writers run.
    writers.emplace_back([&, t] {
      const std::string long_part(600 + t, static_cast<char>('a' + t));  // grows once
      for (int i = 0; i < kRecords; ++i) {
        oru::Trace(tracer.get(), oru::kTraceDetail, "thread ", t, " record ", i, " ",
                   std::string_view(long_part));
      }
    });
  }
  for (auto& writer : writers) writer.join();

  const auto texts = inner.Texts(oru::kTraceDetail);
  ASSERT_EQ(texts.size(), size_t{kThreads * kRecords});
  std::vector<int> per_thread(kThreads, 0);
  for (const auto& text : texts) {
    ASSERT_EQ(text.rfind("ulm\tthread ", 0), 0u) << text.substr(0, 40);
    // The prefix and "thread " take 11 characters, so index 11 is the thread's digit; this needs
    // at most ten threads.
    const int t = text[11] - '0';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(text.substr(text.size() - (600 + t)),
              std::string(600 + t, static_cast<char>('a' + t)));
    ++per_thread[t];
  }
  for (int count : per_thread) EXPECT_EQ(count, kRecords);
  EXPECT_EQ(inner.OpenRecords(), 0u);
}

}  // namespace
}  // namespace tarvik::helpers
