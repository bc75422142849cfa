// Sixteen readers against one writer of a service list: every reader's snapshot is consistent
// (sorted, each entry alive and indexed) however the writer changes the list meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/service_list.h"

namespace ulm::detail {
namespace {

constexpr oru::iid_t kIid = 0x1234;

TEST(ServiceListRace, SixteenReadersAgainstOneWriter) {
  ServiceList list;
  constexpr int kReaders = 16;
  constexpr oru::service_key_t kKeys = 64;
  std::atomic<bool> stop{false};
  std::atomic<int> inconsistent{0};
  std::latch start(kReaders + 1);
  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; ++t) {
    readers.emplace_back([&] {
      start.arrive_and_wait();
      while (!stop.load()) {
        const auto snapshot = list.GetSnapshot();
        const EntryRefs& entries = snapshot->Entries();
        for (size_t i = 1; i < entries.size(); ++i) {
          if (entries[i - 1]->Key() >= entries[i]->Key()) ++inconsistent;
        }
        // Every listed entry is in the index of the same snapshot, and the other way round.
        const EntryRefs indexed = snapshot->FindAllByInterface(kIid);
        if (indexed.size() != entries.size()) ++inconsistent;
        for (const EntryRef& entry : entries) {
          if (snapshot->FindByKey(entry->Key()) != entry.get()) ++inconsistent;
        }
        (void)list.FindByInterface(kIid);
        (void)list.GetEntryByName(oru::types::wstring_t(u"s"));
      }
    });
  }
  start.arrive_and_wait();
  for (int round = 0; round < 200; ++round) {
    for (oru::service_key_t key = 1; key <= kKeys; ++key) {
      (void)list.Insert(oru_test::MakeEntry(key, u"s", 0x100 + key, {kIid}).get());
    }
    for (oru::service_key_t key = 1; key <= kKeys; key += 2) (void)list.Erase(key);
    (void)list.DetachAll();
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(inconsistent.load(), 0);
}

}  // namespace
}  // namespace ulm::detail
