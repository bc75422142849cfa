// descriptor_registry_test.cpp - registration and lookup of the host's descriptor registry.

#include "stand_ins/host/descriptor_registry.h"

#include <gtest/gtest.h>

#include "oru/result.h"
#include "tests/support/described_samples.h"

namespace {

using stand_in::host::DescriptorRegistry;

TEST(DescriptorRegistry, RegisterLookUpAndRefuseAnotherDescriptorUnderTheSameSerid) {
  DescriptorRegistry registry;
  const oru::SerObjDescriptor* point = oru::DescriptorOf<oru_test::Point>();
  const oru::SerObjDescriptor* found = nullptr;
  EXPECT_EQ(registry.GetDescriptor(point->serid, &found), oru::kResultNotFound);
  EXPECT_EQ(found, nullptr);

  EXPECT_EQ(registry.Register(point), oru::kResultNoError);
  // Registering the same descriptor again succeeds but is not counted: the single Unregister below
  // removes it, and the second one finds nothing.
  EXPECT_EQ(registry.Register(point), oru::kResultNoError);
  // The copy has the same serid and contents but another address, so it is refused only if the
  // registry compares pointers. The lookup after it shows that the first descriptor stayed in
  // place.
  oru::SerObjDescriptor impostor = *point;
  EXPECT_EQ(registry.Register(&impostor), oru::kResultFound);
  EXPECT_EQ(registry.GetDescriptor(point->serid, &found), oru::kResultNoError);
  EXPECT_EQ(found, point);

  EXPECT_EQ(registry.GetDescriptor(point->serid, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(registry.Register(nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(registry.Unregister(point->serid), oru::kResultNoError);
  EXPECT_EQ(registry.Unregister(point->serid), oru::kResultNotFound);
  EXPECT_EQ(registry.GetDescriptor(point->serid, &found), oru::kResultNotFound);
}

TEST(DescriptorRegistry, AnswersItsInterfaceOnly) {
  DescriptorRegistry registry;
  void* out = nullptr;
  EXPECT_EQ(registry.QueryInterface(oru::IDescriptorRegistry::kIid, &out), oru::kResultNoError);
  EXPECT_EQ(out, static_cast<oru::IDescriptorRegistry*>(&registry));
  // A successful query hands out a reference, taking the count from 1 to 2; the Release below
  // gives it back.
  EXPECT_EQ(registry.RefCount(), 2u);
  registry.Release();
  // `out` still holds the pointer from the first query, so the null checked next shows that a
  // refused query clears it.
  EXPECT_EQ(registry.QueryInterface(0x12345678, &out), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
