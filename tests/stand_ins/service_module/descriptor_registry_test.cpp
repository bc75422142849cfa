// descriptor_registry_test.cpp - descriptors by serid from the meta objects added to the
// registry.

#include "stand_ins/service_module/registry/descriptor_registry.h"

#include <gtest/gtest.h>

#include "oru/idescriptor_registry.h"
#include "oru/imeta_registry.h"
#include "oru/object.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "tests/stand_ins/service_module/descriptor_list.h"
#include "tests/support/described_samples.h"

namespace {

using oru_test::DescriptorList;
using stand_in::service_module::DescriptorRegistry;

// A registry is filled with small fixed lists of descriptors and then asked by serid, to pin down
// what adding, removing and looking up answer. The tests change the registry through IMetaRegistry
// and read it through IDescriptorRegistry, an interface they query from the same object. They
// cover duplicates, the order in which sources are asked, objects that are no source, and the
// references the registry holds.
oru::objptr_t<oru::IMetaRegistry> MakeRegistry() {
  oru::Object<DescriptorRegistry, oru::SimpleObjectFactory>* registry = nullptr;
  EXPECT_EQ(oru::SimpleObjectFactory::CreateObject<DescriptorRegistry>(&registry), 0);
  return oru::objptr_t<oru::IMetaRegistry>::attach(registry);
}

// Queries the lookup interface anew for each call. The pointer starts as null, so a lookup that
// finds nothing returns null unless the registry wrote something; the code goes to *result only if
// the caller passed one.
const oru::SerObjDescriptor* Find(oru::IMetaRegistry* registry, uint32_t serid,
                                  oru::ResultCode* result = nullptr) {
  oru::objptr_t<oru::IDescriptorRegistry> lookup;
  EXPECT_EQ(registry->QueryInterface(oru::IDescriptorRegistry::kIid, lookup.put_void()), 0);
  const oru::SerObjDescriptor* found = nullptr;
  const oru::ResultCode r = lookup->GetDescriptor(serid, &found);
  if (result) *result = r;
  return found;
}

TEST(DescriptorRegistry, FindsDescriptorsOfTheAddedSources) {
  auto registry = MakeRegistry();
  oru::objptr_t<DescriptorList> points(new DescriptorList({oru::DescriptorOf<oru_test::Point>()}));
  oru::objptr_t<DescriptorList> boxes(new DescriptorList({oru::DescriptorOf<oru_test::Box>()}));
  const uint32_t point = oru::DescriptorOf<oru_test::Point>()->serid;
  const uint32_t box = oru::DescriptorOf<oru_test::Box>()->serid;

  oru::ResultCode result = 0;
  EXPECT_EQ(Find(registry.get(), point, &result), nullptr);
  EXPECT_EQ(result, oru::kResultNotFound);
  ASSERT_EQ(registry->Add(points.get()), oru::kResultNoError);
  ASSERT_EQ(registry->Add(boxes.get()), oru::kResultNoError);
  // A second Add of a listed source is answered with kResultFound and adds no second entry: the
  // single Remove below is enough to make the point serid unknown.
  EXPECT_EQ(registry->Add(points.get()), oru::kResultFound);
  EXPECT_EQ(Find(registry.get(), point), oru::DescriptorOf<oru_test::Point>());
  EXPECT_EQ(Find(registry.get(), box), oru::DescriptorOf<oru_test::Box>());

  // The registry is itself a source, under its own interface id.
  oru::objptr_t<oru::IDescriptorSource> source;
  ASSERT_EQ(registry->QueryInterface(oru::IDescriptorSource::kIid, source.put_void()), 0);
  const oru::SerObjDescriptor* found = nullptr;
  EXPECT_EQ(source->GetDescriptor(box, &found), oru::kResultNoError);
  EXPECT_EQ(found, oru::DescriptorOf<oru_test::Box>());
  // This pointer is the registry's own source interface. Listing it would make the registry one of
  // the sources it asks, so it is refused as an argument.
  EXPECT_EQ(registry->Add(source.get()), oru::kResultInvalidArgument);

  ASSERT_EQ(registry->Remove(points.get()), oru::kResultNoError);
  EXPECT_EQ(registry->Remove(points.get()), oru::kResultNotFound);
  EXPECT_EQ(Find(registry.get(), point, &result), nullptr);
  EXPECT_EQ(result, oru::kResultNotFound);
  EXPECT_EQ(Find(registry.get(), box), oru::DescriptorOf<oru_test::Box>());
}

TEST(DescriptorRegistry, TheFirstSourceThatKnowsASeridAnswers) {
  auto registry = MakeRegistry();
  oru::objptr_t<DescriptorList> first(new DescriptorList({oru::DescriptorOf<oru_test::Point>()}));
  // A second source that claims the same serid for another descriptor.
  static const oru::SerObjDescriptor kImpostor = {
      oru::DescriptorOf<oru_test::Point>()->serid, "Impostor", 4,
      oru::DescriptorOf<oru_test::Point>()->fields, nullptr};
  // The list stores only the pointer to its descriptor; kImpostor is static and therefore outlives
  // every source that names it.
  oru::objptr_t<DescriptorList> second(new DescriptorList({&kImpostor}));
  ASSERT_EQ(registry->Add(first.get()), 0);
  ASSERT_EQ(registry->Add(second.get()), 0);
  EXPECT_EQ(Find(registry.get(), kImpostor.serid), oru::DescriptorOf<oru_test::Point>());
  ASSERT_EQ(registry->Remove(first.get()), 0);
  // With the first source gone the same serid falls through to the second, which shows that it was
  // listed all along and merely came later in the order.
  EXPECT_EQ(Find(registry.get(), kImpostor.serid), &kImpostor);
}

TEST(DescriptorRegistry, RefusesObjectsThatAreNoSource) {
  auto registry = MakeRegistry();
  stand_in::host::CountingAllocator not_a_source;
  // The object lives on the stack, so the registry must not keep a reference to it after refusing
  // it.
  EXPECT_EQ(registry->Add(&not_a_source), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(registry->Add(nullptr), oru::kResultInvalidArgument);
  // Removing something that was never listed answers "not found", even for an object that Add
  // refuses for its interface.
  EXPECT_EQ(registry->Remove(&not_a_source), oru::kResultNotFound);
}

TEST(DescriptorRegistry, HoldsAReferenceToEachSourceWhileListed) {
  auto registry = MakeRegistry();
  // An empty list will do, since only its reference count is looked at.
  oru::objptr_t<DescriptorList> list(new DescriptorList({}));
  ASSERT_EQ(registry->Add(list.get()), 0);
  EXPECT_EQ(list->AddRef(), 3u);  // ours, the registry's, and this one
  list->Release();
  ASSERT_EQ(registry->Remove(list.get()), 0);
  // Two are left, ours and the one just taken, so Remove gave up the registry's reference.
  EXPECT_EQ(list->AddRef(), 2u);
  list->Release();
}

}  // namespace
