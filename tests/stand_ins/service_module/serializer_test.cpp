// serializer_test.cpp - described structures written into XML storages and read back, into
// existing objects and into empty holders, with the failures the caller sees.

#include "stand_ins/service_module/serializer/serializer.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/common/exception.h"
#include "helpers/common/serializer.h"
#include "oru/anydescrptr.h"
#include "oru/idescriptor_registry.h"
#include "oru/imeta_registry.h"
#include "oru/memory_io.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/ser_describe.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "stand_ins/service_module/registry/descriptor_registry.h"
#include "stand_ins/service_module/xml/xml_storage.h"
#include "tests/stand_ins/service_module/descriptor_list.h"
#include "tests/stand_ins/service_module/xml_helpers.h"
#include "tests/support/described_samples.h"

namespace oru_test {

using oru::types::string_t;
using oru::types::vector_t;
using oru::types::wstring_t;
using oru_test::Box;
using oru_test::Point;

// Structures with described fields are written into an XML document held in memory and read back,
// and the results, error texts and live allocations are compared. The fixture puts a registry that
// knows three of the structures into a service locator and makes the serializer with that locator.
// Its helpers share one byte buffer: NewDocument empties it, Write fills it, Reopen and Read go
// over what it holds. Many tests damage one stored value between writing and reading, and they let
// go of the storage before the buffer is used again.
enum class Level { kLow, kHigh };

// Brings together the kinds of field the serializer has to handle: plain numbers, texts, variants,
// nested and inline structures, a holder of any described object, vectors, raw bytes and optional
// values. A field added here also belongs in the description below, in Sample and in
// ExpectSameSettings, or it goes untested.
struct Settings {
  bool flag = false;
  uint8_t u8 = 0;
  int16_t i16 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  double real = 0;
  oru::datetime_t when;
  oru::enum_value_t<Level> level;
  string_t narrow;
  wstring_t wide;
  oru::Variant any;
  oru::Variant boxed;  // holds a described object
  Point point;
  Point flat;
  oru::anydescrptr_holder_t<> held;
  vector_t<uint32_t> numbers;
  vector_t<wstring_t> names;
  vector_t<Point> points;
  vector_t<bool> bits;
  oru::byte_vector_t blob;
  uint8_t digest[4] = {};
  oru::enabled_value_t<uint32_t> limit;
  oru::initialized_value_t<wstring_t> note;
};
// The order matters to the tests: flag comes first, and FailuresNameTheFieldAndKeepTheFieldsBefore
// relies on it being read before any other field fails.
ORU_SER_DESCRIBE(Settings, 0x7e5b0001, "Settings", ORU_SER_FIELD(flag, "flag"),
                 ORU_SER_FIELD(u8, "u8"), ORU_SER_FIELD(i16, "i16"), ORU_SER_FIELD(u32, "u32"),
                 ORU_SER_FIELD(i64, "i64"), ORU_SER_FIELD(real, "real"),
                 ORU_SER_FIELD(when, "when"), ORU_SER_FIELD(level, "level"),
                 ORU_SER_FIELD(narrow, "narrow"), ORU_SER_FIELD(wide, "wide"),
                 ORU_SER_FIELD(any, "any"), ORU_SER_FIELD(boxed, "boxed"),
                 ORU_SER_FIELD(point, "point"), ORU_SER_FIELD_INLINE(flat, "flat"),
                 ORU_SER_FIELD(held, "held"), ORU_SER_FIELD(numbers, "numbers"),
                 ORU_SER_FIELD(names, "names"), ORU_SER_FIELD(points, "points"),
                 ORU_SER_FIELD(bits, "bits"), ORU_SER_FIELD(blob, "blob"),
                 ORU_SER_FIELD(digest, "digest"), ORU_SER_FIELD(limit, "limit"),
                 ORU_SER_FIELD(note, "note"));

// A structure that the registry does not know.
struct Stranger {
  uint32_t value = 0;
};
// The fixture leaves this descriptor out of its list, so the serid can be written but not found
// again when a new object has to be made.
ORU_SER_DESCRIBE(Stranger, 0x7e5b00ee, "Stranger", ORU_SER_FIELD(value, "value"));

}  // namespace oru_test

namespace {

using namespace oru_test;
using oru::ResultCode;
using oru_test::Storage;
using stand_in::service_module::DescriptorRegistry;
using stand_in::service_module::Serializer;

Point MakePoint(int32_t x, int32_t y, const char16_t* label) {
  Point point;
  point.x = x;
  point.y = y;
  point.label = label;
  return point;
}

void ExpectSamePoint(const Point& a, const Point& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.label, b.label);
}

class SerializerTest : public ::testing::Test {
 protected:
  // The registry is filled and registered before the serializer is made, so it is there whenever
  // the serializer asks the locator for it. The local list may go out of scope, as the registry
  // holds a reference to each listed source.
  SerializerTest() : locator_(&allocator_, &tracer_) {
    oru::Object<DescriptorRegistry, oru::SimpleObjectFactory>* registry = nullptr;
    EXPECT_EQ(oru::SimpleObjectFactory::CreateObject<DescriptorRegistry>(&registry), 0);
    registry_ = oru::objptr_t<oru::IMetaRegistry>::attach(registry);
    oru::objptr_t<oru_test::DescriptorList> list(new oru_test::DescriptorList(
        {oru::DescriptorOf<Settings>(), oru::DescriptorOf<Point>(), oru::DescriptorOf<Box>()}));
    EXPECT_EQ(registry_->Add(list.get()), oru::kResultNoError);
    locator_.RegisterService(oru::IDescriptorRegistry::kIid, 0xd7f83506, registry_.get());
    serializer_ = MakeSerializer(&locator_);
  }

  // Takes the locator as an argument so that a test can make a serializer over one that offers no
  // registry.
  static oru::objptr_t<oru::ISerializer> MakeSerializer(oru::IServiceLocator* locator) {
    oru::Object<Serializer, oru::SimpleObjectFactory>* serializer = nullptr;
    EXPECT_EQ(oru::SimpleObjectFactory::CreateObject<Serializer>(&serializer, locator), 0);
    return oru::objptr_t<oru::ISerializer>::attach(serializer);
  }

  // A fresh document over blob_ with the root "root".
  Storage NewDocument() {
    // Drops the previous document, so no storage over the old bytes may be in use any more.
    blob_.clear();
    oru::objptr_t<oru::IIO> stream;
    EXPECT_EQ(oru::detail::CreateMemoryIO(&blob_, stream.put()), 0);
    Storage root;
    EXPECT_EQ(stand_in::service_module::CreateXmlStorage(stream.get(), "root", nullptr, root.put()),
              oru::kResultNoError);
    return root;
  }
  // Opens the bytes as they stand, for reading or for changing single values in place.
  Storage Reopen() {
    oru::objptr_t<oru::IIO> stream;
    EXPECT_EQ(oru::detail::CreateMemoryIO(&blob_, stream.put()), 0);
    return oru_test::Open(stream.get());
  }
  std::string Blob() const { return std::string(blob_.begin(), blob_.end()); }

  // Writes the object as a whole new document. The storage ends with this call, so callers look at
  // the blob only after it has been released. The cast is needed because the object is passed with
  // its descriptor as a non-const pointer.
  template <class T>
  ResultCode Write(const T& object) {
    Storage root = NewDocument();
    return serializer_->Serialize({const_cast<T*>(&object), oru::DescriptorOf<T>()}, root.get(), 0,
                                  nullptr);
  }

  // Deserializes the blob into the holder; the error text, if any, into *text.
  ResultCode Read(oru::anydescrptr_holder_t<>* holder, uint32_t existing,
                  std::u16string* text = nullptr) {
    // existing is 1 to read into the object the holder already names, and 0 to have a new one made
    // for an empty holder.
    Storage root = Reopen();
    oru::ISerializationError* error = nullptr;
    const ResultCode result = serializer_->Deserialize(holder, root.get(), existing, &error);
    // Checks on every read that error object and result agree: an error carries the returned code,
    // and without an error the result must not be a failure.
    if (error) {
      EXPECT_EQ(error->GetResultCode(), result);
      wstring_t description;
      EXPECT_EQ(error->GetDescription(&description), oru::kResultNoError);
      if (text) text->assign(description.data(), description.size());
      // The error object is ours to release, after its text has been copied.
      error->Release();
    } else {
      EXPECT_GE(result, 0);
    }
    return result;
  }

  // The locator is built from the addresses of the allocator and the tracer, so both are declared
  // before it; they are then also destroyed after it.
  stand_in::host::CountingAllocator allocator_;
  stand_in::host::Tracer tracer_;
  stand_in::host::ServiceLocator locator_;
  oru::objptr_t<oru::IMetaRegistry> registry_;
  oru::objptr_t<oru::ISerializer> serializer_;
  // The streams work directly over this buffer, so it must stay in place as long as one of them is
  // in use.
  oru::detail::ByteVector blob_;
};

// The values are picked to expose losses: negative numbers, a u32 with its top bit set, and
// -(2^40), which does not fit into 32 bits. held stays empty and boxed gets an empty holder; tests
// that need objects there put them in themselves.
Settings Sample() {
  Settings s;
  s.flag = true;
  s.u8 = 200;
  s.i16 = -12345;
  s.u32 = 0xdeadbeef;
  s.i64 = -(int64_t{1} << 40);
  s.real = 3.25;
  s.when = oru::datetime_t{132000000000000000ull};
  s.level = Level::kHigh;
  // Contains characters that XML text cannot carry as they are, so the value survives only if it
  // is escaped and decoded again.
  s.narrow = "narrow <text> & more";
  s.wide = u"wide \u00e9\u20ac";
  s.any = oru::Variant(int32_t{-9});
  s.boxed = oru::Variant(oru::anydescrptr_holder_t<>());
  s.point = MakePoint(1, 2, oru_test::kLongLabel);
  s.flat = MakePoint(3, 4, u"flat");
  s.numbers.push_back(7);
  s.numbers.push_back(0);
  s.numbers.push_back(0xffffffff);
  s.names.push_back(u"first");
  // An empty element in the middle must keep its place: "third" has to come back at index 2, not
  // 1.
  s.names.push_back(u"");
  s.names.push_back(u"third");
  s.points.push_back(MakePoint(5, 6, u"p1"));
  s.points.push_back(MakePoint(-7, 8, u"p2"));
  s.bits.push_back(true);
  s.bits.push_back(false);
  for (uint8_t b : {0x01, 0xfe}) s.blob.push_back(b);
  // The two bytes between stay zero and have to come back as well.
  s.digest[0] = 0xaa;
  s.digest[3] = 0x55;
  s.limit = oru::enabled_value_t<uint32_t>(64, true);
  s.note.emplace(u"a note");
  return s;
}

// Compares all fields but held and boxed, whose objects the round-trip test checks itself. The
// size assertions keep the loops from indexing past the shorter vector; when one fails it leaves
// this helper only, and the calling test goes on.
void ExpectSameSettings(const Settings& a, const Settings& b) {
  EXPECT_EQ(a.flag, b.flag);
  EXPECT_EQ(a.u8, b.u8);
  EXPECT_EQ(a.i16, b.i16);
  EXPECT_EQ(a.u32, b.u32);
  EXPECT_EQ(a.i64, b.i64);
  EXPECT_EQ(a.real, b.real);
  EXPECT_EQ(a.when, b.when);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.narrow, b.narrow);
  EXPECT_EQ(a.wide, b.wide);
  EXPECT_EQ(a.any.Type(), b.any.Type());
  EXPECT_TRUE(oru::Variant::Equals(a.any, b.any));
  ExpectSamePoint(a.point, b.point);
  ExpectSamePoint(a.flat, b.flat);
  ASSERT_EQ(a.numbers.size(), b.numbers.size());
  for (uint32_t i = 0; i < a.numbers.size(); ++i) EXPECT_EQ(a.numbers[i], b.numbers[i]);
  ASSERT_EQ(a.names.size(), b.names.size());
  for (uint32_t i = 0; i < a.names.size(); ++i) EXPECT_EQ(a.names[i], b.names[i]);
  ASSERT_EQ(a.points.size(), b.points.size());
  for (uint32_t i = 0; i < a.points.size(); ++i) ExpectSamePoint(a.points[i], b.points[i]);
  ASSERT_EQ(a.bits.size(), b.bits.size());
  for (uint32_t i = 0; i < a.bits.size(); ++i) EXPECT_EQ(a.bits[i], b.bits[i]);
  ASSERT_EQ(a.blob.size(), b.blob.size());
  for (uint32_t i = 0; i < a.blob.size(); ++i) EXPECT_EQ(a.blob[i], b.blob[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.digest[i], b.digest[i]);
  EXPECT_EQ(a.limit, b.limit);
  // Both must agree on being set before either note is dereferenced.
  ASSERT_EQ(a.note.initialized(), b.note.initialized());
  if (a.note.initialized()) {
    EXPECT_EQ(*a.note.get(), *b.note.get());
  }
}

TEST_F(SerializerTest, DescribedStructureRoundTripsThroughAnXmlStorage) {
  Settings written = Sample();
  Box box;
  box.corner = MakePoint(10, 20, u"corner");
  box.width = 30;
  written.held = oru::anydescrptr_holder_t<>(
      oru::anydescrptr_holder_t<>(&box, oru::DescriptorOf<Box>()), &allocator_);
  Point boxed = MakePoint(11, 12, u"boxed");
  written.boxed = oru::Variant(oru::anydescrptr_holder_t<>(
      oru::anydescrptr_holder_t<>(&boxed, oru::DescriptorOf<Point>()), &allocator_));
  ASSERT_EQ(Write(written), oru::kResultNoError);
  const std::string first = Blob();

  Settings read;
  // If reading appended, the three stored numbers would end up behind the 99 and the size would be
  // 4 instead of 3.
  read.numbers.push_back(99);  // a vector takes exactly the stored elements
  oru::anydescrptr_holder_t<> holder(&read, oru::DescriptorOf<Settings>());
  ASSERT_EQ(Read(&holder, 1), oru::kResultNoError);
  ExpectSameSettings(read, written);
  // The empty holder field got a new object of the stored type, from the serializer's
  // allocator; the Variant field got its described object back.
  ASSERT_FALSE(read.held.empty());
  EXPECT_EQ(read.held.descriptor(), oru::DescriptorOf<Box>());
  EXPECT_EQ(read.held.allocator(), &allocator_);
  // The cast relies on the descriptor, which the check above expects to be that of Box.
  const auto* held_box = static_cast<const Box*>(read.held.object());
  ExpectSamePoint(held_box->corner, box.corner);
  EXPECT_EQ(held_box->width, 30u);
  // The pointer is checked before use, as the variant may hold something other than a holder.
  const auto* read_boxed = read.boxed.Get<oru::anydescrptr_holder_t<>>();
  ASSERT_NE(read_boxed, nullptr);
  ASSERT_EQ(read_boxed->descriptor(), oru::DescriptorOf<Point>());
  ExpectSamePoint(*static_cast<const Point*>(read_boxed->object()), boxed);

  // Writing what was read gives the same bytes.
  ASSERT_EQ(Write(read), oru::kResultNoError);
  // Also covers what ExpectSameSettings leaves out, such as the contents of held and boxed.
  EXPECT_EQ(Blob(), first);
}

// Pins the stored form: plain values become attributes of the structure's node and a described
// field becomes a child node with its own unique_id. The serids appear in decimal, for example
// 0x7e5a0002 as 2119827458.
TEST_F(SerializerTest, LayoutOfASmallStructure) {
  Box box;
  box.corner = MakePoint(1, -2, u"c");
  box.width = 3;
  ASSERT_EQ(Write(box), oru::kResultNoError);
  // The serids are 0x7e5a0002 (Box) and 0x7e5a0001 (Point).
  EXPECT_EQ(Blob(),
            "<root unique_id=\"2119827458\" width=\"3\">"
            "<corner unique_id=\"2119827457\" x=\"1\" y=\"-2\" label=\"c\"></corner></root>");
  // Writing again into the same node replaces the child instead of adding a second one.
  Storage root = Reopen();
  box.width = 4;
  ASSERT_EQ(serializer_->Serialize({&box, oru::DescriptorOf<Box>()}, root.get(), 0, nullptr),
            oru::kResultNoError);
  // Lets go of the storage before the blob is compared.
  root.reset();
  EXPECT_EQ(Blob(),
            "<root unique_id=\"2119827458\" width=\"4\">"
            "<corner unique_id=\"2119827457\" x=\"1\" y=\"-2\" label=\"c\"></corner></root>");
}

// The holder names no type, so the serializer has to take it from the stored unique_id, find the
// descriptor in the registry and make the object with the locator's allocator.
TEST_F(SerializerTest, ReadingIntoAnEmptyHolderCreatesTheStoredType) {
  const Settings written = Sample();
  ASSERT_EQ(Write(written), oru::kResultNoError);
  // Counted after the write, so the difference comes from the read alone. The inner scope destroys
  // the holder, and the count must then be back at this value.
  const uint64_t blocks = allocator_.LiveBlocks();
  {
    oru::anydescrptr_holder_t<> holder;
    ASSERT_EQ(Read(&holder, 0), oru::kResultNoError);
    ASSERT_TRUE(holder.owns());
    EXPECT_EQ(holder.descriptor(), oru::DescriptorOf<Settings>());
    EXPECT_EQ(holder.allocator(), &allocator_);
    ExpectSameSettings(*static_cast<const Settings*>(holder.object()), written);
    EXPECT_GT(allocator_.LiveBlocks(), blocks);
  }
  EXPECT_EQ(allocator_.LiveBlocks(), blocks);
}

TEST_F(SerializerTest, AbsentValuesLeaveFieldsAsTheyWere) {
  Storage root = NewDocument();
  // The serid of Settings is the only value in the document; it is needed for the stored type to
  // match.
  const oru::Variant serid(uint32_t{0x7e5b0001});
  ASSERT_EQ(root->WriteValue("unique_id", &serid, 0), oru::kResultNoError);
  root.reset();
  // Starts from the sample instead of an empty object, so a field that was reset to its default
  // would show up as a difference.
  Settings read = Sample();
  oru::anydescrptr_holder_t<> holder(&read, oru::DescriptorOf<Settings>());
  ASSERT_EQ(Read(&holder, 1), oru::kResultNoError);
  ExpectSameSettings(read, Sample());
}

// One stored value to spoil, with the text that replaces it and the error description expected
// from reading it.
struct BadValue {
  const char* node;  // "" for the root
  const char* name;
  const char* text;
  const char16_t* description;
};

TEST_F(SerializerTest, FailuresNameTheFieldAndKeepTheFieldsBefore) {
  const BadValue cases[] = {
      {"", "u32", "many", u"field 'u32' of 'Settings'"},
      {"", "flag", "maybe", u"field 'flag' of 'Settings'"},
      {"", "level", "-1", u"field 'level' of 'Settings'"},
      {"", "digest", "0102", u"field 'digest' of 'Settings'"},
      {"point", "x", "1.5", u"field 'point.x' of 'Settings'"},
      {"", "any", "not a number", u"field 'any' of 'Settings'"},
  };
  for (const BadValue& c : cases) {
    // Written anew for each case, so the bad value of the case before is gone.
    ASSERT_EQ(Write(Sample()), oru::kResultNoError);
    {
      Storage root = Reopen();
      // A value inside a nested structure is reached through its child node, and the error then
      // names the path, as in point.x.
      Storage node = *c.node ? oru_test::Child(root.get(), c.node) : root;
      oru_test::Write(node.get(), c.name, string_t(c.text));
    }
    Settings read;
    oru::anydescrptr_holder_t<> holder(&read, oru::DescriptorOf<Settings>());
    std::u16string text;
    const ResultCode result = Read(&holder, 1, &text);
    EXPECT_LT(result, 0) << c.name;
    EXPECT_EQ(text, c.description) << c.name;
    // The fields before the failing one were read.
    EXPECT_EQ(read.flag, std::string(c.name) != "flag") << c.name;
  }
}

TEST_F(SerializerTest, FailingElementsAreNamedByIndex) {
  ASSERT_EQ(Write(Sample()), oru::kResultNoError);
  {
    Storage root = Reopen();
    Storage numbers = oru_test::Child(root.get(), "points");
    Storage item;
    // Children count from zero, so this is the second point, named points[1] in the error.
    ASSERT_EQ(numbers->GetChild(1, item.put()), oru::kResultNoError);
    oru_test::Write(item.get(), "y", string_t("high"));
  }
  Settings read;
  oru::anydescrptr_holder_t<> holder(&read, oru::DescriptorOf<Settings>());
  std::u16string text;
  EXPECT_EQ(Read(&holder, 1, &text), oru::kResultInvalidType);
  EXPECT_EQ(text, u"field 'points[1].y' of 'Settings'");
}

TEST_F(SerializerTest, ReadsThatFailLeaveNoObjectBehind) {
  const uint64_t blocks = allocator_.LiveBlocks();
  // A stored type that the registry does not know.
  Stranger stranger;
  // Writing works without the registry knowing the type, since the caller passes the descriptor.
  ASSERT_EQ(Write(stranger), oru::kResultNoError);
  oru::anydescrptr_holder_t<> holder;
  EXPECT_EQ(Read(&holder, 0), oru::kResultNotFound);
  EXPECT_TRUE(holder.empty());
  // A stored type of another kind than the object's.
  Settings settings;
  oru::anydescrptr_holder_t<> view(&settings, oru::DescriptorOf<Settings>());
  std::u16string text;
  // The blob still holds the Stranger. Here the object's type is given, so the answer is a
  // mismatch of types rather than an unknown serid, and the text names the structure because no
  // field was reached.
  EXPECT_EQ(Read(&view, 1, &text), oru::kResultNotMatched);
  EXPECT_EQ(text, u"structure 'Settings'");
  // A value that fails after the new object was made.
  ASSERT_EQ(Write(Sample()), oru::kResultNoError);
  {
    Storage root = Reopen();
    // The byte 0xff occurs nowhere in UTF-8, so it cannot become wide text. Other fields come
    // before this one, so the new object is already partly filled when the read fails.
    oru_test::Write(root.get(), "wide", string_t("\xff"));
  }
  EXPECT_EQ(Read(&holder, 0), oru::kResultInvalidType);
  EXPECT_TRUE(holder.empty());
  // The count is back at the start, so the half-filled object and whatever its fields took from
  // the allocator were given back.
  EXPECT_EQ(allocator_.LiveBlocks(), blocks);
  // A nested held object whose read fails is not left in its holder either.
  Settings with_held = Sample();
  Box box;
  with_held.held = oru::anydescrptr_holder_t<>(
      oru::anydescrptr_holder_t<>(&box, oru::DescriptorOf<Box>()), &allocator_);
  ASSERT_EQ(Write(with_held), oru::kResultNoError);
  {
    Storage root = Reopen();
    Storage held = oru_test::Child(root.get(), "held");
    oru_test::Write(held.get(), "width", string_t("wide"));
  }
  // Emptied so that the read has to make a new Box, which then fails at its width; the outer
  // object exists already and stays, but the holder in it must end up empty.
  with_held.held.Reset();
  oru::anydescrptr_holder_t<> into(&with_held, oru::DescriptorOf<Settings>());
  EXPECT_EQ(Read(&into, 1), oru::kResultInvalidType);
  EXPECT_TRUE(with_held.held.empty());
}

// The helpers return no code but throw, so a failure in the first two blocks ends the test with an
// exception.
TEST_F(SerializerTest, TheProgramsHelpersWriteAndReadThroughIt) {
  const Settings written = Sample();
  {
    Storage root = NewDocument();
    tarvik::helpers::Serialize(serializer_.get(), root.get(),
                               {const_cast<Settings*>(&written), oru::DescriptorOf<Settings>()});
  }
  oru::anydescrptr_holder_t<> holder;
  {
    Storage root = Reopen();
    tarvik::helpers::DeserializeToHolder(holder, serializer_.get(), root.get());
  }
  ASSERT_TRUE(holder.owns());
  ExpectSameSettings(*static_cast<const Settings*>(holder.object()), written);

  {
    Storage root = Reopen();
    // The stored value is spoiled only after the good document has been read; the holder, now
    // full, serves as the existing object for the read that must throw.
    oru_test::Write(root.get(), "u32", string_t("lots"));
  }
  Storage root = Reopen();
  try {
    tarvik::helpers::Deserialize(serializer_.get(), root.get(), holder);
    ADD_FAILURE() << "no exception";
  } catch (const tarvik::helpers::Exception& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultInvalidType);
    const oru::types::wstring_t description = e.description();
    // The helper puts the serializer's own description in brackets and adds what it was doing.
    EXPECT_EQ(std::u16string(description.data(), description.size()),
              u"[field 'u32' of 'Settings'] occurred while deserialization");
  }
}

TEST_F(SerializerTest, ArgumentsAreChecked) {
  Storage root = NewDocument();
  Box box;
  oru::anydescrptr_holder_t<> empty;
  oru::anydescrptr_holder_t<> full(&box, oru::DescriptorOf<Box>());
  oru::anydescrptr_holder_t<> untyped(&box, nullptr);
  // A marker that is not null and points to no object: it shows that the out parameter is cleared
  // even when the arguments are refused. It must not be dereferenced or released.
  oru::ISerializationError* error = reinterpret_cast<oru::ISerializationError*>(1);
  EXPECT_EQ(serializer_->Serialize({&box, oru::DescriptorOf<Box>()}, root.get(), 1, &error),
            oru::kResultInvalidArgument);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(serializer_->Serialize({&box, nullptr}, root.get(), 0, nullptr),
            oru::kResultInvalidArgument);
  EXPECT_EQ(serializer_->Serialize({&box, oru::DescriptorOf<Box>()}, nullptr, 0, nullptr),
            oru::kResultInvalidArgument);
  // The flag and the holder have to fit together: 1 needs a holder with an object and a
  // descriptor, 0 needs an empty one, and 2 is refused even with a full holder.
  EXPECT_EQ(serializer_->Deserialize(&empty, root.get(), 1, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(serializer_->Deserialize(&full, root.get(), 0, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(serializer_->Deserialize(&untyped, root.get(), 1, nullptr),
            oru::kResultInvalidArgument);
  EXPECT_EQ(serializer_->Deserialize(&full, root.get(), 2, nullptr), oru::kResultInvalidArgument);
}

TEST_F(SerializerTest, WithoutARegistryNothingIsWalked) {
  // Has the same allocator and tracer as the fixture's locator, but no service was registered in
  // it.
  stand_in::host::ServiceLocator bare(&allocator_, &tracer_);
  oru::objptr_t<oru::ISerializer> serializer = MakeSerializer(&bare);
  Storage root = NewDocument();
  Box box;
  oru::ISerializationError* error = nullptr;
  // Fails although the descriptor of Box is passed in, so even writing needs the registry.
  EXPECT_EQ(serializer->Serialize({&box, oru::DescriptorOf<Box>()}, root.get(), 0, &error),
            oru::kResultNotInitialized);
  // The failure comes with an error object although no field was visited, and the caller has to
  // release it.
  ASSERT_NE(error, nullptr);
  error->Release();
}

}  // namespace
