// zt_service_module_test.cpp - the service module loaded as the host loads it: its classes, an
// XML storage of its factory and a structure through its serializer and registry.

#include <gtest/gtest.h>

#include <string>

#include "oru/idescriptor_registry.h"
#include "oru/imeta_registry.h"
#include "oru/inamed_lock.h"
#include "oru/iobject_factory.h"
#include "oru/iserializer.h"
#include "oru/ixml_storage_factory.h"
#include "oru/memory_io.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/stand_ins/service_module/descriptor_list.h"
#include "tests/stand_ins/service_module/xml_helpers.h"
#include "tests/support/described_samples.h"
#include "tests/support/test_paths.h"

namespace {

// These ids select a class when passed to the module's factory function. kDescriptorRegistry is
// also the id under which the round trip registers the registry with locator_ and later removes
// it.
constexpr oru::clsid_t kXmlStorageFactory = 0x6332d8fd;
constexpr oru::clsid_t kDescriptorRegistry = 0xd7f83506;
constexpr oru::clsid_t kSerializer = 0x79131e29;
constexpr oru::clsid_t kNamedLockFactory = 0xcfc85774;

class ZtServiceModule : public ::testing::Test {
 protected:
  ZtServiceModule()
      : module_(oru_test::ModuleDir() + "/zt_service.dll"), locator_(&allocator_, &tracer_) {}

  template <class I>
  oru::objptr_t<I> Create(oru::clsid_t clsid, oru::iid_t iid = I::kIid) {
    oru::objptr_t<oru::IObjectFactory> factory;
    EXPECT_EQ(module_.get_factory()(&locator_, clsid, factory.put()), oru::kResultNoError);
    oru::objptr_t<I> object;
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(&locator_, iid, object.put_void()), oru::kResultNoError);
    }
    return object;
  }

  // Members are destroyed in reverse order: locator_ goes before the allocator and tracer it
  // points to, and module_ goes last, after everything that may still refer to its code.
  stand_in::host::LoadedModule module_;
  stand_in::host::CountingAllocator allocator_;
  stand_in::host::Tracer tracer_;
  stand_in::host::ServiceLocator locator_;
};

TEST_F(ZtServiceModule, AnswersItsClassesOnly) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  oru::objptr_t<oru::IObjectFactory> factory;
  // An unknown class id must give an error and also leave the output pointer null.
  EXPECT_EQ(module_.get_factory()(&locator_, 0x12345678, factory.put()),
            oru::kResultNotImplemented);
  EXPECT_FALSE(factory);
  // Each created object is a temporary that is released at the end of its own line, which is why
  // can_unload reports no remaining use at the end.
  EXPECT_TRUE(Create<oru::IXmlStorageFactory>(kXmlStorageFactory, 0));
  EXPECT_TRUE(Create<oru::IMetaRegistry>(kDescriptorRegistry, 0));
  EXPECT_TRUE(Create<oru::IDescriptorRegistry>(kDescriptorRegistry));
  EXPECT_TRUE(Create<oru::ISerializer>(kSerializer, 0));
  EXPECT_TRUE(Create<oru::INamedLockFactory>(kNamedLockFactory));
  EXPECT_EQ(module_.can_unload()(), oru::kResultNoError);
}

TEST_F(ZtServiceModule, StructureRoundTripThroughTheModulesStorageAndSerializer) {
  ASSERT_TRUE(module_.ok()) << module_.error();
  {
    auto xml = Create<oru::IXmlStorageFactory>(kXmlStorageFactory);
    auto registry = Create<oru::IMetaRegistry>(kDescriptorRegistry, 0);
    ASSERT_TRUE(xml && registry);
    oru::objptr_t<oru_test::DescriptorList> list(new oru_test::DescriptorList(
        {oru::DescriptorOf<oru_test::Point>(), oru::DescriptorOf<oru_test::Box>()}));
    ASSERT_EQ(registry->Add(list.get()), oru::kResultNoError);
    // The registry is filled and registered before the serializer is created with the same
    // locator, so a lookup as early as its creation can find it.
    locator_.RegisterService(oru::IDescriptorRegistry::kIid, kDescriptorRegistry, registry.get());
    auto serializer = Create<oru::ISerializer>(kSerializer);
    ASSERT_TRUE(serializer);

    // Both memory streams work on this buffer by address, so it is declared outside their blocks.
    // The writing block ends, releasing its storage and stream, before the reading block starts.
    oru::detail::ByteVector blob;
    oru_test::Box box;
    box.corner.x = 5;
    box.corner.label = oru_test::kLongLabel;
    box.width = 9;
    {
      oru::objptr_t<oru::IIO> stream;
      ASSERT_EQ(oru::detail::CreateMemoryIO(&blob, stream.put()), 0);
      oru_test::Storage root;
      ASSERT_EQ(xml->CreateDocument(stream.get(), "root", root.put()), oru::kResultNoError);
      ASSERT_EQ(
          serializer->Serialize({&box, oru::DescriptorOf<oru_test::Box>()}, root.get(), 0, nullptr),
          oru::kResultNoError);
      // The storage, serializer, registry and XML factory are still held here, so the module must
      // refuse to unload.
      EXPECT_EQ(module_.can_unload()(), oru::kResultFalse);
    }
    {
      oru::objptr_t<oru::IIO> stream;
      ASSERT_EQ(oru::detail::CreateMemoryIO(&blob, stream.put()), 0);
      oru_test::Storage root;
      oru::XmlParseError error;
      ASSERT_EQ(xml->ParseDocument(stream.get(), oru::kXmlDocumentReadOnly, root.put(), &error),
                oru::kResultNoError);
      oru::anydescrptr_holder_t<> holder;
      ASSERT_EQ(serializer->Deserialize(&holder, root.get(), 0, nullptr), oru::kResultNoError);
      // This stops the test on a mismatch because the static_cast below is valid only when the
      // held object is a Box.
      ASSERT_EQ(holder.descriptor(), oru::DescriptorOf<oru_test::Box>());
      EXPECT_EQ(holder.allocator(), &allocator_);
      const auto* read = static_cast<const oru_test::Box*>(holder.object());
      EXPECT_EQ(read->corner.x, 5);
      EXPECT_EQ(read->corner.label, box.corner.label);
      EXPECT_EQ(read->width, 9u);
    }
    {
      // The closing tag on the second line does not match the open broken element, hence the
      // expected error line of 2.
      auto stream = oru_test::RecordingStream::Make("<root>\n<broken></root>");
      oru_test::Storage root;
      oru::XmlParseError error;
      EXPECT_EQ(xml->ParseDocument(stream.get(), 0, root.put(), &error),
                oru::kResultInvalidArgument);
      EXPECT_EQ(error.line, 2u);
      EXPECT_FALSE(error.message.empty());
      EXPECT_EQ(xml->OpenDocument(stream.get(), 0, root.put()), oru::kResultInvalidArgument);
    }
    // locator_ outlives this block, so the registration is removed before the registry pointer
    // goes out of scope.
    locator_.UnregisterService(kDescriptorRegistry);
  }
  // The inner block has released every module object by now. Moving these two checks inside it
  // would make them see objects still in use.
  EXPECT_EQ(module_.can_unload()(), oru::kResultNoError);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
}

}  // namespace
