// descriptor_registry_concurrency_test.cpp - lookups while other threads add and remove sources.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "oru/idescriptor_registry.h"
#include "oru/imeta_registry.h"
#include "oru/object.h"
#include "oru/result.h"
#include "stand_ins/service_module/registry/descriptor_registry.h"
#include "tests/stand_ins/service_module/descriptor_list.h"
#include "tests/support/described_samples.h"

namespace {

// Three readers look up two serids in one registry without pause while a writer adds and removes a
// source 2000 times. The point source is listed before any thread starts and stays, so a point
// lookup has to succeed each time, while the box serid may or may not be known at a given moment.
// Wrong answers from both sides go into one atomic counter, which is judged after all threads are
// joined.
TEST(DescriptorRegistryConcurrency, LookupsSeeAStableListWhileSourcesComeAndGo) {
  using stand_in::service_module::DescriptorRegistry;
  oru::Object<DescriptorRegistry, oru::SimpleObjectFactory>* made = nullptr;
  ASSERT_EQ(oru::SimpleObjectFactory::CreateObject<DescriptorRegistry>(&made), 0);
  auto registry = oru::objptr_t<oru::IMetaRegistry>::attach(made);
  oru::objptr_t<oru::IDescriptorRegistry> lookup;
  ASSERT_EQ(registry->QueryInterface(oru::IDescriptorRegistry::kIid, lookup.put_void()), 0);

  // The point source stays; box sources come and go.
  oru::objptr_t<oru_test::DescriptorList> points(
      new oru_test::DescriptorList({oru::DescriptorOf<oru_test::Point>()}));
  ASSERT_EQ(registry->Add(points.get()), 0);
  const uint32_t point = oru::DescriptorOf<oru_test::Point>()->serid;
  const uint32_t box = oru::DescriptorOf<oru_test::Box>()->serid;

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const oru::SerObjDescriptor* found = nullptr;
        if (lookup->GetDescriptor(point, &found) != 0 ||
            found != oru::DescriptorOf<oru_test::Point>()) {
          ++wrong;
        }
        // Cleared so that the pointer from the point lookup cannot be taken for an answer about
        // the box.
        found = nullptr;
        // A failing lookup is a legal answer here, as the box source may just be out; only a
        // success with another descriptor counts.
        if (lookup->GetDescriptor(box, &found) == 0 &&
            found != oru::DescriptorOf<oru_test::Box>()) {
          ++wrong;
        }
      }
    });
  }
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      oru::objptr_t<oru_test::DescriptorList> boxes(
          new oru_test::DescriptorList({oru::DescriptorOf<oru_test::Box>()}));
      // If Add fails, Remove is skipped and the round counts once.
      if (registry->Add(boxes.get()) != 0 || registry->Remove(boxes.get()) != 0) ++wrong;
    }
    // Set after the last round, so the readers keep asking through all the changes; without it
    // they would not end and their joins would hang.
    stop = true;
  });
  writer.join();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
