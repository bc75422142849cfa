// update_info_test.cpp - the descriptors of the update records word for word, their type and
// vector helpers, and an update record through the serializer and an XML storage.

#include "updater/update_info.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>

#include "oru/anydescrptr.h"
#include "oru/memory_io.h"
#include "oru/object.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/service_module/registry/descriptor_registry.h"
#include "stand_ins/service_module/serializer/serializer.h"
#include "stand_ins/service_module/xml/xml_storage.h"
#include "tests/stand_ins/service_module/descriptor_list.h"
#include "tests/stand_ins/service_module/xml_helpers.h"
#include "tests/ulmgr/src/ulm_test_support.h"

namespace {

using oru::SerFieldInfo;
using oru::SerObjDescriptor;
using oru::types::wstring_t;
using updater::FileInfo;
using updater::UpdateInfo;
namespace flags = oru::ser_flags;

// Checks the serialization descriptors of FileInfo and UpdateInfo at three levels: the field
// tables against literal ids, flags, offsets and sizes, the type and vector helpers called
// directly with good, null and out-of-range arguments, and a whole record written to XML and read
// back. The sample builders and the ExpectSame functions are shared by the last two levels. A
// counting allocator shows that whatever the helpers made is given back, and can be told to fail.
struct FieldCase {
  const char* name;
  uint32_t type_id;
  uint32_t flags;
  std::size_t offset;
  std::size_t size;
};

// Walks the descriptor's table in step with the expected rows, so order matters as well as
// content. An ASSERT that fails here leaves only this function; the calling test goes on.
void ExpectFields(const SerObjDescriptor* descriptor, std::initializer_list<FieldCase> cases) {
  const SerFieldInfo* field = descriptor->fields;
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops before the end marker is compared as a field, or anything after it is read, when the
    // table is shorter than the expected list.
    ASSERT_FALSE(oru::IsEndOfTable(*field));
    EXPECT_STREQ(field->name, c.name);
    EXPECT_EQ(field->type_id, c.type_id);
    EXPECT_EQ(field->flags, c.flags);
    EXPECT_EQ(field->offset, c.offset);
    EXPECT_EQ(field->size, c.size);
    EXPECT_EQ(field->custom, 0u);
    EXPECT_EQ(field->reserved1, 0u);
    EXPECT_EQ(field->reserved2, 0u);
    // Only the file list has an extra word: its vector helper.
    if ((c.flags & flags::kVector) == 0) {
      EXPECT_EQ(field->extra, nullptr);
    }
    ++field;
  }
  // After the last expected row the pointer must stand on the end marker, so an additional field
  // in the table fails here.
  EXPECT_EQ(field->type_id, 0u);
  EXPECT_EQ(field->name, nullptr);
  EXPECT_EQ(field->flags, flags::kEndOfTable);
}

TEST(UpdateDescriptors, FileInfoTable) {
  const SerObjDescriptor* descriptor = oru::DescriptorOf<FileInfo>();
  EXPECT_EQ(descriptor->serid, 0x224bc44fu);
  EXPECT_STREQ(descriptor->name, "FileInfo");
  EXPECT_EQ(descriptor->size, sizeof(FileInfo));
  ExpectFields(
      descriptor,
      {
          {"filename", 0x40, 0, offsetof(FileInfo, filename), sizeof(wstring_t)},
          {"path", 0x40, 0, offsetof(FileInfo, path), sizeof(wstring_t)},
          {"status", 0x12, 0, offsetof(FileInfo, status), 4},
          {"apply_reaction", 0x40, 0, offsetof(FileInfo, apply_reaction), sizeof(wstring_t)},
          {"apply_period", 0x27, 0, offsetof(FileInfo, apply_period), 8},
          {"file_type", 0x12, 0, offsetof(FileInfo, file_type), 4},
          {"fix_name", 0x40, 0, offsetof(FileInfo, fix_name), sizeof(wstring_t)},
      });
}

TEST(UpdateDescriptors, UpdateInfoTable) {
  const SerObjDescriptor* descriptor = oru::DescriptorOf<UpdateInfo>();
  EXPECT_EQ(descriptor->serid, 0x996cd465u);
  EXPECT_STREQ(descriptor->name, "UpdateInfo");
  EXPECT_EQ(descriptor->size, sizeof(UpdateInfo));
  ExpectFields(descriptor,
               {
                   {"files", 0x224bc44f, 0x12000, offsetof(UpdateInfo, files),
                    sizeof(oru::types::vector_t<FileInfo>)},
                   {"component", 0x40, 0, offsetof(UpdateInfo, component), sizeof(wstring_t)},
                   {"release_date", 0x27, 0, offsetof(UpdateInfo, release_date), 8},
               });
  const oru::SerVectorHelper* files = oru::GetVectorHelper(descriptor->fields[0]);
  ASSERT_NE(files, nullptr);
  // The helper is the very pointer stored in the field's extra word, not a copy of it.
  EXPECT_EQ(descriptor->fields[0].extra, files);
  const SerObjDescriptor* element = nullptr;
  EXPECT_EQ(files->GetElementDescriptor(&element), oru::kResultNoError);
  // Compared by address: the list's helper must lead to the one descriptor of FileInfo, not to an
  // equal one.
  EXPECT_EQ(element, oru::DescriptorOf<FileInfo>());
}

FileInfo SampleFile(const char16_t* name) {
  FileInfo file(name, u"bases\\update");
  // Each field gets a value that differs from its default, so one that is lost in a copy or a
  // round trip shows up in ExpectSameFile.
  file.status = 3;
  file.apply_reaction = u"restart";
  file.apply_period = oru::datetime_t{132000000000000000ull};
  file.file_type = -2;
  file.fix_name = u"fix";
  return file;
}

void ExpectSameFile(const FileInfo& a, const FileInfo& b) {
  EXPECT_EQ(a.filename, b.filename);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.apply_reaction, b.apply_reaction);
  EXPECT_EQ(a.apply_period, b.apply_period);
  EXPECT_EQ(a.file_type, b.file_type);
  EXPECT_EQ(a.fix_name, b.fix_name);
}

UpdateInfo SampleUpdate() {
  UpdateInfo update;
  update.component = u"update_test";
  update.release_date = oru::datetime_t{133000000000000000ull};
  update.files.push_back(SampleFile(u"update_service.dll"));
  // The second file has an empty path and defaults in its other fields, so the round trip covers
  // empty strings and zeros too.
  update.files.push_back(FileInfo(u"update.ulm", u""));
  return update;
}

void ExpectSameUpdate(const UpdateInfo& a, const UpdateInfo& b) {
  EXPECT_EQ(a.component, b.component);
  EXPECT_EQ(a.release_date, b.release_date);
  // ASSERT, because the loop below indexes both lists with the size of the first.
  ASSERT_EQ(a.files.size(), b.files.size());
  for (uint32_t i = 0; i < a.files.size(); ++i) ExpectSameFile(a.files[i], b.files[i]);
}

TEST(UpdateDescriptors, DefaultsAreEmpty) {
  const FileInfo file;
  // Default construction and construction from two empty strings must agree in all fields.
  ExpectSameFile(file, FileInfo(u"", u""));
  EXPECT_TRUE(file.filename.empty());
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.apply_period.value, 0u);
  EXPECT_EQ(file.file_type, 0);
  const UpdateInfo update;
  EXPECT_TRUE(update.files.empty());
  EXPECT_TRUE(update.component.empty());
  EXPECT_EQ(update.release_date.value, 0u);
}

TEST(UpdateDescriptors, TypeHelperMakesCopiesAndEndsThem) {
  const oru::SerObjDescriptorHelper& helper = *oru::DescriptorOf<UpdateInfo>()->helper;
  stand_in::host::CountingAllocator allocator;
  const UpdateInfo source = SampleUpdate();

  // A null address is left alone, also with a source.
  helper.Construct(nullptr, &source);

  // Without a source, Create makes a default value in memory from the given allocator, which
  // Assign then overwrites.
  void* made = helper.Create(nullptr, &allocator);
  ASSERT_NE(made, nullptr);
  ExpectSameUpdate(*static_cast<UpdateInfo*>(made), UpdateInfo());
  helper.Assign(&source, made);
  ExpectSameUpdate(*static_cast<UpdateInfo*>(made), source);
  // Destroy ends the object but does not return its block, so each Create is paired with both
  // Destroy and Free, in that order.
  helper.Destroy(made);
  allocator.Free(made);

  void* copy = helper.Create(&source, &allocator);
  ASSERT_NE(copy, nullptr);
  ExpectSameUpdate(*static_cast<UpdateInfo*>(copy), source);
  helper.Destroy(copy);
  allocator.Free(copy);
  // The source is still alive at this point, so the count of 0 covers just the two objects made
  // and freed above.
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_FALSE(helper.Reserved());

  // No memory: nothing is made.
  allocator.FailAllocation(1);
  EXPECT_EQ(helper.Create(&source, &allocator), nullptr);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  // A null allocator gives null instead of a crash.
  EXPECT_EQ(oru::DescriptorOf<FileInfo>()->helper->Create(nullptr, nullptr), nullptr);
}

TEST(UpdateDescriptors, FileListHelper) {
  const oru::SerVectorHelper& helper =
      *oru::GetVectorHelper(oru::DescriptorOf<UpdateInfo>()->fields[0]);
  UpdateInfo update = SampleUpdate();
  uint32_t count = 0;
  EXPECT_EQ(helper.GetSize(&update.files, &count), oru::kResultNoError);
  EXPECT_EQ(count, 2u);
  // Growing from 2 to 4 must keep the existing elements and fill the new places with default ones,
  // which indexes 0 and 3 show.
  EXPECT_EQ(helper.Resize(&update.files, 4), oru::kResultNoError);
  ExpectSameFile(update.files[0], SampleFile(u"update_service.dll"));
  ExpectSameFile(update.files[3], FileInfo());

  void* element = nullptr;
  EXPECT_EQ(helper.GetElement(&update.files, 3, &element), oru::kResultNoError);
  EXPECT_EQ(element, &update.files[3]);
  // Any known non-null address serves as a marker: index 4 is the first one past the end, and the
  // failing call must leave the output pointer as it was.
  void* untouched = &count;
  EXPECT_EQ(helper.GetElement(&update.files, 4, &untouched), oru::kResultInvalidArgument);
  EXPECT_EQ(untouched, &count);
  EXPECT_EQ(helper.Resize(&update.files, 1), oru::kResultNoError);
  EXPECT_EQ(update.files.size(), 1u);
  EXPECT_EQ(helper.GetElementSize(&count), oru::kResultNoError);
  EXPECT_EQ(count, sizeof(FileInfo));

  const SerObjDescriptor* descriptor = nullptr;
  EXPECT_EQ(helper.Resize(nullptr, 1), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetSize(nullptr, &count), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetSize(&update.files, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetElement(nullptr, 0, &element), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetElement(&update.files, 0, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetElementDescriptor(nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetElementSize(nullptr), oru::kResultInvalidArgument);

  // A descriptor variable that is not set yet.
  const SerObjDescriptor* unset = nullptr;
  // The helper takes the address of the descriptor variable, not its value, so it can be built
  // before the variable is set. Asking for the descriptor while it is still null gives
  // kResultNotFound.
  const oru::SerVectorHelperImpl<oru::types::vector_t<FileInfo>> early(&unset);
  EXPECT_EQ(early.GetElementDescriptor(&descriptor), oru::kResultNotFound);
}

TEST(UpdateDescriptors, FileListGrowthWithoutMemory) {
  stand_in::host::CountingAllocator allocator;
  // The list is tied to the failing allocator, so the helper's Resize has to get its memory there.
  oru::types::vector_t<FileInfo> files{oru::Allocator<FileInfo>(&allocator)};
  const oru::SerVectorHelper& helper =
      *oru::GetVectorHelper(oru::DescriptorOf<UpdateInfo>()->fields[0]);
  allocator.FailAllocation(1);
  // The failure arrives as a result code, and the list stays empty rather than partly grown.
  EXPECT_EQ(helper.Resize(&files, 3), oru::kResultOutOfMemory);
  EXPECT_TRUE(files.empty());
}

// The host's serializer finds both descriptors through its registry, as it finds any other.
class UpdateInfoStorage : public ::testing::Test {
 protected:
  UpdateInfoStorage() {
    using stand_in::service_module::DescriptorRegistry;
    oru::Object<DescriptorRegistry, oru::SimpleObjectFactory>* registry = nullptr;
    EXPECT_EQ(oru::SimpleObjectFactory::CreateObject<DescriptorRegistry>(&registry), 0);
    // attach takes over the reference that CreateObject handed out, so the smart pointer's release
    // is the one that ends the object; the serializer below is held the same way.
    registry_ = oru::objptr_t<oru::IMetaRegistry>::attach(registry);
    oru::objptr_t<oru_test::DescriptorList> list(new oru_test::DescriptorList(
        {oru::DescriptorOf<UpdateInfo>(), oru::DescriptorOf<FileInfo>()}));
    EXPECT_EQ(registry_->Add(list.get()), oru::kResultNoError);
    // The registry is filled and registered before the serializer is created with the same
    // locator, so it can be found from then on.
    host_.locator.RegisterService(oru::IDescriptorRegistry::kIid, 0xd7f83506, registry_.get());
    using stand_in::service_module::Serializer;
    oru::Object<Serializer, oru::SimpleObjectFactory>* serializer = nullptr;
    EXPECT_EQ(oru::SimpleObjectFactory::CreateObject<Serializer>(&serializer, &host_.locator), 0);
    serializer_ = oru::objptr_t<oru::ISerializer>::attach(serializer);
  }

  // Opens an XML storage over blob_. With fresh set, the old bytes are dropped and a new document
  // with the root "update" is begun; otherwise the bytes of the last Write are opened for reading.
  oru_test::Storage Document(bool fresh) {
    if (fresh) blob_.clear();
    oru::objptr_t<oru::IIO> stream;
    EXPECT_EQ(oru::detail::CreateMemoryIO(&blob_, stream.put()), 0);
    if (!fresh) return oru_test::Open(stream.get());
    oru_test::Storage root;
    EXPECT_EQ(
        stand_in::service_module::CreateXmlStorage(stream.get(), "update", nullptr, root.put()),
        oru::kResultNoError);
    return root;
  }
  oru::ResultCode Write(const UpdateInfo& update) {
    oru_test::Storage root = Document(true);
    // The serializer's descriptor pair takes a non-const object pointer, hence the cast for an
    // object that is only to be written.
    return serializer_->Serialize(
        {const_cast<UpdateInfo*>(&update), oru::DescriptorOf<UpdateInfo>()}, root.get(), 0,
        nullptr);
  }
  std::string Blob() const { return std::string(blob_.begin(), blob_.end()); }

  // Declared first so that it is destroyed last: the registry and the serializer are released
  // while the host still exists.
  oru_test::UlmHost host_;
  oru::objptr_t<oru::IMetaRegistry> registry_;
  oru::objptr_t<oru::ISerializer> serializer_;
  oru::detail::ByteVector blob_;
};

TEST_F(UpdateInfoStorage, RoundTripIntoAnEmptyHolder) {
  const UpdateInfo written = SampleUpdate();
  ASSERT_EQ(Write(written), oru::kResultNoError);
  // A copy of the bytes, needed because the second Write below clears blob_.
  const std::string first = Blob();
  {
    oru::anydescrptr_holder_t<> holder;
    oru_test::Storage root = Document(false);
    ASSERT_EQ(serializer_->Deserialize(&holder, root.get(), 0, nullptr), oru::kResultNoError);
    // Closing the document before the holder is looked at shows that the values read do not depend
    // on the storage, and frees blob_ for the second Write.
    root.reset();
    ASSERT_TRUE(holder.owns());
    EXPECT_EQ(holder.descriptor(), oru::DescriptorOf<UpdateInfo>());
    const auto& read = *static_cast<const UpdateInfo*>(holder.object());
    ExpectSameUpdate(read, written);

    // A described copy is a deep copy, and writing it gives the same document.
    const oru::anydescrptr_holder_t<> copy(holder, &host_.allocator);
    ExpectSameUpdate(*static_cast<const UpdateInfo*>(copy.object()), written);
    ASSERT_EQ(Write(*static_cast<const UpdateInfo*>(copy.object())), oru::kResultNoError);
    EXPECT_EQ(Blob(), first);
  }
  // Checked after the block, when the holder and its copy are gone; inside it, the copy made with
  // this allocator would still count.
  EXPECT_EQ(host_.allocator.LiveBlocks(), 0u);
}

}  // namespace
