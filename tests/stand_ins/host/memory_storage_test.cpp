// memory_storage_test.cpp - what the in-memory storage node keeps of a written value.

#include "stand_ins/host/memory_storage.h"

#include <gtest/gtest.h>

#include "oru/result.h"
#include "oru/variant.h"

namespace {

using stand_in::host::MemoryStorage;

TEST(MemoryStorage, KeepsTheValueThatAReferenceWrittenToItRefersTo) {
  auto node = MemoryStorage::Create("root");
  int32_t field = 7;
  oru::Variant reference;
  oru::Variant::AssignFromAddress(reference, &field, oru::vt::Reference(oru::vt::kInt32));
  ASSERT_EQ(node->WriteValue("n", &reference, 0), oru::kResultNoError);
  // Changing the field after the write tells a stored copy from a stored reference: the copy still
  // reads 7, a reference would read 8.
  field = 8;

  const oru::Variant* stored = node->Value("n");
  ASSERT_NE(stored, nullptr);
  EXPECT_FALSE(stored->IsReference());
  ASSERT_NE(stored->Get<int32_t>(), nullptr);
  EXPECT_EQ(*stored->Get<int32_t>(), 7);

  // Starts at 0, so the 7 compared below can only have come from the node.
  oru::Variant read(int32_t{0});
  ASSERT_EQ(node->ReadValue("n", &read, 0), oru::kResultNoError);
  EXPECT_TRUE(oru::Variant::Equals(read, oru::Variant(int32_t{7})));
}

TEST(MemoryStorage, RefusesAReferenceToNothing) {
  auto node = MemoryStorage::Create("root");
  oru::Variant reference;
  // A reference type with a null address has no value to copy, so the write must fail and leave no
  // entry under "n".
  oru::Variant::AssignFromAddress(reference, nullptr, oru::vt::Reference(oru::vt::kInt32));
  EXPECT_TRUE(oru::Failed(node->WriteValue("n", &reference, 0)));
  EXPECT_EQ(node->Value("n"), nullptr);
}

}  // namespace
