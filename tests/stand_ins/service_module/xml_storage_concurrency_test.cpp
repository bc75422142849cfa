// xml_storage_concurrency_test.cpp - nodes of one document released on several threads at once:
// the document goes exactly once, after the last node, and is written back then.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "oru/result.h"
#include "tests/stand_ins/service_module/recording_stream.h"
#include "tests/stand_ins/service_module/xml_helpers.h"

namespace {

TEST(XmlStorageConcurrency, NodesReleasedOnManyThreadsEndTheDocumentOnce) {
  constexpr int kThreads = 4;
  constexpr int kNodesPerThread = 200;
  for (int round = 0; round < 10; ++round) {
    auto stream = oru_test::RecordingStream::Make("<root><a/></root>");
    std::vector<std::vector<oru_test::Storage>> nodes(kThreads);
    {
      oru_test::Storage root = oru_test::Open(stream.get());
      oru_test::Write(root.get(), "round", uint32_t(round));
      for (auto& list : nodes) {
        for (int i = 0; i < kNodesPerThread; ++i) list.push_back(oru_test::Child(root.get(), "a"));
      }
    }
    std::vector<std::thread> threads;
    for (auto& list : nodes) {
      threads.emplace_back([&list] {
        while (!list.empty()) list.pop_back();
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(stream->bytes(), "<root round=\"" + std::to_string(round) + "\"><a></a></root>");
    EXPECT_EQ(stream->calls().size(), 2u);  // one truncation, one write
  }
}

// A read-only document keeps no list of its nodes: only their count ends it.
TEST(XmlStorageConcurrency, NodesOfAReadOnlyDocumentReleasedOnManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kNodesPerThread = 200;
  auto stream = oru_test::RecordingStream::Make("<root><a/><b/></root>");
  for (int round = 0; round < 10; ++round) {
    std::vector<std::vector<oru_test::Storage>> nodes(kThreads);
    {
      oru_test::Storage root = oru_test::Open(stream.get(), oru::kXmlDocumentReadOnly);
      for (auto& list : nodes) {
        for (int i = 0; i < kNodesPerThread; ++i) {
          list.push_back(oru_test::Child(root.get(), i % 2 ? "a" : "b"));
        }
      }
    }
    std::vector<std::thread> threads;
    for (auto& list : nodes) {
      threads.emplace_back([&list] {
        while (!list.empty()) {
          EXPECT_EQ(oru_test::NameOf(list.back().get()).size(), 1u);
          list.pop_back();
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(stream->calls(), std::vector<std::string>{});
}

}  // namespace
