// ser_describe_test.cpp - records that the compile-time description builds, and the helpers.

#include "oru/ser_describe.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "tests/support/described_samples.h"

namespace {

using oru::SerFieldInfo;
using oru_test::Point;
namespace flags = oru::ser_flags;

// The underlying type is int, which is why the record of the mode field is expected to be 4 bytes
// long.
enum class Mode { kOff, kOn };

// Has one member for each kind of field that the tests below expect a distinct record for. A new
// member needs a line in the description and a row in the table of RecordCase.
struct Everything {
  bool flag = false;
  uint8_t u8 = 0;
  int16_t i16 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  double real = 0;
  oru::datetime_t when;
  oru::enum_value_t<Mode> mode;
  oru::types::string_t narrow;
  oru::types::wstring_t wide;
  oru::Variant any;
  Point point;
  // Has the same type as point. Only the macro used in the description makes its record inline
  // instead of embedded.
  Point flat;
  oru::anydescrptr_holder_t<> held;
  oru::TypedObjectPtr typed{};
  oru::types::vector_t<uint32_t> numbers;
  oru::types::vector_t<Point> points;
  oru::byte_vector_t blob;
  // The elements of a byte array are recorded with type id 0x0F, the same as blob, while the
  // single uint8_t in u8 is recorded as 0x02.
  uint8_t digest[16] = {};
  uint16_t pair[2] = {};
  uint32_t* counter = nullptr;
  oru::enabled_value_t<uint32_t> limit;
  oru::enabled_value_t<Point> origin;
  oru::initialized_value_t<oru::types::wstring_t> note;
  // Has the same C++ type as counter, so the late kind cannot be deduced and has to be given as a
  // flag in the description.
  uint32_t* late = nullptr;
};
// The order of the fields here is the order of the records, and the tests pick records by index:
// 11 is point, 15 numbers, 16 points, 19 pair, 21 limit, 22 origin and 23 note. Inserting a field
// earlier shifts these indexes. The last two arguments of ORU_SER_FIELD_EX are flags and a custom
// value, so the 5 given for note is read back from its record.
ORU_SER_DESCRIBE(Everything, 0x7e5a00ff, "Everything", ORU_SER_FIELD(flag, "flag"),
                 ORU_SER_FIELD(u8, "u8"), ORU_SER_FIELD(i16, "i16"), ORU_SER_FIELD(u32, "u32"),
                 ORU_SER_FIELD(i64, "i64"), ORU_SER_FIELD(real, "real"),
                 ORU_SER_FIELD(when, "when"), ORU_SER_FIELD(mode, "mode"),
                 ORU_SER_FIELD(narrow, "narrow"), ORU_SER_FIELD(wide, "wide"),
                 ORU_SER_FIELD(any, "any"), ORU_SER_FIELD(point, "point"),
                 ORU_SER_FIELD_INLINE(flat, "flat"), ORU_SER_FIELD(held, "held"),
                 ORU_SER_FIELD(typed, "typed"), ORU_SER_FIELD(numbers, "numbers"),
                 ORU_SER_FIELD(points, "points"), ORU_SER_FIELD(blob, "blob"),
                 ORU_SER_FIELD(digest, "digest"), ORU_SER_FIELD(pair, "pair"),
                 ORU_SER_FIELD(counter, "counter"), ORU_SER_FIELD(limit, "limit"),
                 ORU_SER_FIELD(origin, "origin"), ORU_SER_FIELD_EX(note, "note", 0, 5),
                 ORU_SER_FIELD_EX(late, "late", flags::kPointerLate, 0));

// Holds the expected content of one record. The flags are those that GetEffectiveFlags answers,
// and only their kind bits are also compared with the raw flags word of the record.
struct RecordCase {
  const char* name;
  uint32_t type_id;
  uint32_t effective_flags;
  std::size_t offset;
  std::size_t size;
  // The answer does not follow from the type id alone: limit holds a plain integer and expects
  // true, while points holds described elements and expects false.
  bool descriptor_typed;
};

TEST(SerDescribe, RecordsFollowTheMemberTypes) {
  // A field of a described type carries the serid of that type as its type id.
  constexpr uint32_t kPoint = 0x7e5a0001;
  const RecordCase cases[] = {
      {"flag", 0x26, 0, offsetof(Everything, flag), sizeof(bool), false},
      {"u8", 0x02, 0, offsetof(Everything, u8), 1, false},
      {"i16", 0x11, 0, offsetof(Everything, i16), 2, false},
      {"u32", 0x04, 0, offsetof(Everything, u32), 4, false},
      {"i64", 0x13, 0, offsetof(Everything, i64), 8, false},
      {"real", 0x20, 0, offsetof(Everything, real), 8, false},
      {"when", 0x27, 0, offsetof(Everything, when), 8, false},
      {"mode", 0x0E, 0, offsetof(Everything, mode), 4, false},
      {"narrow", 0x21, 0, offsetof(Everything, narrow), sizeof(oru::types::string_t), false},
      {"wide", 0x40, 0, offsetof(Everything, wide), sizeof(oru::types::wstring_t), false},
      {"any", 0x28, 0, offsetof(Everything, any), sizeof(oru::Variant), false},
      {"point", kPoint, flags::kKindEmbedded, offsetof(Everything, point), sizeof(Point), true},
      {"flat", kPoint, flags::kKindInline, offsetof(Everything, flat), sizeof(Point), true},
      {"held", 0x25, flags::kKindHolder, offsetof(Everything, held),
       sizeof(oru::anydescrptr_holder_t<>), false},
      {"typed", 0x25, flags::kKindTypedPointer, offsetof(Everything, typed),
       sizeof(oru::TypedObjectPtr), false},
      {"numbers", 0x04, flags::kVector, offsetof(Everything, numbers),
       sizeof(oru::types::vector_t<uint32_t>), false},
      {"points", kPoint, flags::kVector | flags::kKindEmbedded, offsetof(Everything, points),
       sizeof(oru::types::vector_t<Point>), false},
      {"blob", 0x0F, flags::kVector, offsetof(Everything, blob), sizeof(oru::byte_vector_t), false},
      {"digest", 0x0F, flags::kFixedVector, offsetof(Everything, digest), 16, false},
      {"pair", 0x03, flags::kFixedVector, offsetof(Everything, pair), 4, false},
      {"counter", 0x04, flags::kPointer, offsetof(Everything, counter), sizeof(void*), false},
      {"limit", 0x04, flags::kEnabled, offsetof(Everything, limit), 8, true},
      {"origin", kPoint, flags::kEnabled | flags::kKindEmbedded, offsetof(Everything, origin),
       sizeof(oru::enabled_value_t<Point>), true},
      {"note", 0x40, flags::kInitialized, offsetof(Everything, note),
       sizeof(oru::initialized_value_t<oru::types::wstring_t>), true},
      {"late", 0x04, flags::kPointerLate, offsetof(Everything, late), sizeof(void*), false},
  };
  // The table is walked in step with the cases, so the rows must stand in the order of the
  // description.
  const oru::SerObjDescriptor* descriptor = oru::DescriptorOf<Everything>();
  EXPECT_EQ(descriptor->serid, 0x7e5a00ffu);
  EXPECT_STREQ(descriptor->name, "Everything");
  EXPECT_EQ(descriptor->size, sizeof(Everything));
  const SerFieldInfo* field = descriptor->fields;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The records have no count and end with a marker. Stopping here keeps a table that is too
    // short from being read past its end.
    ASSERT_FALSE(oru::IsEndOfTable(*field));
    EXPECT_STREQ(field->name, c.name);
    EXPECT_EQ(field->type_id, c.type_id);
    EXPECT_EQ(oru::GetEffectiveFlags(*field), c.effective_flags);
    EXPECT_EQ(field->offset, c.offset);
    EXPECT_EQ(field->size, c.size);
    EXPECT_EQ(oru::IsDescriptorTyped(*field), c.descriptor_typed);
    // Whoever reads the record's own word sees the same kind.
    EXPECT_EQ(field->flags & flags::kKindMask, c.effective_flags & flags::kKindMask);
    ++field;
  }
  // A record left over after the last case would make this fail, so the description cannot hold
  // more fields than the cases.
  EXPECT_TRUE(oru::IsEndOfTable(*field));
  EXPECT_EQ(descriptor->fields[23].custom, 5u);
}

TEST(SerDescribe, CompanionFlagIsTheLastByteOfTheField) {
  using Limit = oru::enabled_value_t<uint32_t>;
  // The value fills bytes 0 to 3 and the flag is byte 7, with three bytes of padding between them.
  // Code that looks for the flag directly behind the value would read padding.
  static_assert(sizeof(Limit) == 8 && offsetof(Limit, enabled) == 7);
  // With a one-byte value there is no padding, and the flag is byte 1.
  static_assert(sizeof(oru::enabled_value_t<uint8_t>) == 2);
  static_assert(offsetof(oru::enabled_value_t<Point>, enabled) ==
                sizeof(oru::enabled_value_t<Point>) - 1);
  const SerFieldInfo& limit = oru::DescriptorOf<Everything>()->fields[21];
  const oru::SerNestedInfo* nested = oru::GetNestedInfo(limit);
  ASSERT_NE(nested, nullptr);
  // The nested size is 7 and not 4: it counts all bytes in front of the flag, padding included.
  EXPECT_EQ(nested->size, limit.size - 1);  // both position rules name byte 7
  EXPECT_EQ(nested->offset, 0u);

  const SerFieldInfo& note = oru::DescriptorOf<Everything>()->fields[23];
  EXPECT_EQ(oru::GetNestedInfo(note)->size, note.size - 1);
  oru::initialized_value_t<oru::types::wstring_t> value;
  EXPECT_FALSE(value.initialized());
  const oru::types::wstring_t text(oru_test::kLongLabel);
  value.emplace(text);
  // Reads the flag as a raw byte at the last position of the field, the way code that knows only
  // the record has to find it.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&value)[note.size - 1], 1);
  // Copying must carry over the text together with the flag, since get() on the copy is
  // dereferenced next.
  const auto copy = value;
  EXPECT_EQ(*copy.get(), text);
}

TEST(SerDescribe, NestedRecordsNameTheirDescriptorsAndHelpers) {
  const SerFieldInfo* fields = oru::DescriptorOf<Everything>()->fields;
  EXPECT_EQ(oru::GetNestedDescriptor(fields[11]), oru::DescriptorOf<Point>());
  EXPECT_EQ(oru::GetNestedInfo(fields[11])->type_helper, oru::DescriptorOf<Point>()->helper);
  // The descriptor is found through the enabled wrapper, just as it is for the plain member in
  // record 11.
  EXPECT_EQ(oru::GetNestedDescriptor(fields[22]), oru::DescriptorOf<Point>());
  const oru::SerVectorHelper* points = oru::GetVectorHelper(fields[16]);
  ASSERT_NE(points, nullptr);
  const oru::SerObjDescriptor* element = nullptr;
  EXPECT_EQ(points->GetElementDescriptor(&element), oru::kResultNoError);
  EXPECT_EQ(element, oru::DescriptorOf<Point>());
  const oru::SerVectorHelper* numbers = oru::GetVectorHelper(fields[15]);
  // Starts from a non-null value so that the check below proves the call wrote null. Elements
  // without a descriptor are a success with a null answer and not an error.
  element = oru::DescriptorOf<Point>();
  EXPECT_EQ(numbers->GetElementDescriptor(&element), oru::kResultNoError);
  EXPECT_EQ(element, nullptr);
}

TEST(SerVectorHelper, VectorOperationsAndTheirEdges) {
  using Vector = oru::types::vector_t<Point>;
  // The helper receives the vector as an untyped pointer, so it must be paired with a vector of
  // the field's own type, here the one of points.
  const oru::SerVectorHelper& helper =
      *oru::GetVectorHelper(oru::DescriptorOf<Everything>()->fields[16]);
  Vector points;
  uint32_t count = 99;
  EXPECT_EQ(helper.Resize(&points, 3), oru::kResultNoError);
  EXPECT_EQ(helper.GetSize(&points, &count), oru::kResultNoError);
  EXPECT_EQ(count, 3u);
  void* element = nullptr;
  EXPECT_EQ(helper.GetElement(&points, 2, &element), oru::kResultNoError);
  // The answer points into the vector's own storage and is not a copy of the element.
  EXPECT_EQ(element, &points[2]);
  // Index 3 is one past the last of three elements. The out pointer holds a known address first,
  // to show that a failed call leaves it unchanged.
  void* untouched = &count;
  EXPECT_EQ(helper.GetElement(&points, 3, &untouched), oru::kResultInvalidArgument);
  EXPECT_EQ(untouched, &count);
  EXPECT_EQ(helper.GetElementSize(&count), oru::kResultNoError);
  EXPECT_EQ(count, sizeof(Point));
  EXPECT_EQ(helper.Resize(&points, 1), oru::kResultNoError);
  EXPECT_EQ(points.size(), 1u);

  // A null container or a null out pointer is answered with a code in every operation tried below.
  EXPECT_EQ(helper.Resize(nullptr, 1), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetSize(nullptr, &count), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetSize(&points, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetElement(&points, 0, nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetElementDescriptor(nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(helper.GetElementSize(nullptr), oru::kResultInvalidArgument);
}

TEST(SerVectorHelper, ResizeFailureBecomesOutOfMemory) {
  stand_in::host::CountingAllocator allocator;
  oru::types::vector_t<uint32_t> numbers{oru::Allocator<uint32_t>(&allocator)};
  const oru::SerVectorHelper& helper =
      *oru::GetVectorHelper(oru::DescriptorOf<Everything>()->fields[15]);
  // Armed after the vector exists, so that the failure falls on the allocation made by Resize. It
  // must come back as a code, with the vector still empty.
  allocator.FailAllocation(1);
  EXPECT_EQ(helper.Resize(&numbers, 4), oru::kResultOutOfMemory);
  EXPECT_TRUE(numbers.empty());
}

TEST(SerVectorHelper, FixedArraysKeepTheirSize) {
  uint16_t pair[2] = {5, 6};
  // Record 19 describes uint16_t[2]. The array decays to a pointer to its first element when it is
  // passed, and the helper takes the length from the type.
  const oru::SerVectorHelper& helper =
      *oru::GetVectorHelper(oru::DescriptorOf<Everything>()->fields[19]);
  uint32_t count = 0;
  EXPECT_EQ(helper.GetSize(pair, &count), oru::kResultNoError);
  EXPECT_EQ(count, 2u);
  // A fixed array accepts a resize to the length it already has and refuses another one with
  // kResultInvalidSize.
  EXPECT_EQ(helper.Resize(pair, 2), oru::kResultNoError);
  EXPECT_EQ(helper.Resize(pair, 3), oru::kResultInvalidSize);
  void* element = nullptr;
  EXPECT_EQ(helper.GetElement(pair, 1, &element), oru::kResultNoError);
  EXPECT_EQ(element, &pair[1]);
  EXPECT_EQ(helper.GetElement(pair, 2, &element), oru::kResultInvalidArgument);

  // Stands in where a field has no vector operations. It answers kResultNotSupported even for the
  // null argument below, where the vector helper answers kResultInvalidArgument.
  const oru::NoSerVectorHelperImpl none;
  EXPECT_EQ(none.Resize(pair, 1), oru::kResultNotSupported);
  EXPECT_EQ(none.GetSize(pair, &count), oru::kResultNotSupported);
  EXPECT_EQ(none.GetElement(pair, 0, &element), oru::kResultNotSupported);
  EXPECT_EQ(none.GetElementDescriptor(nullptr), oru::kResultNotSupported);
  EXPECT_EQ(none.GetElementSize(&count), oru::kResultNotSupported);
}

TEST(SerObjDescriptorImpl, MakesCopiesAndEndsObjects) {
  stand_in::host::CountingAllocator allocator;
  const oru::SerObjDescriptorHelper& helper = *oru::DescriptorOf<Point>()->helper;
  Point source;
  source.x = 4;
  source.label = oru_test::kLongLabel;
  // A null target is ignored, so a caller does not have to check the result of its allocation
  // first.
  helper.Construct(nullptr, &source);  // nothing happens

  allocator.FailAllocation(1);
  // Both a failed allocation and, on the next line, a missing allocator give null instead of an
  // exception.
  EXPECT_EQ(helper.Create(&source, &allocator), nullptr);
  EXPECT_EQ(helper.Create(&source, nullptr), nullptr);

  void* copy = helper.Create(&source, &allocator);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<Point*>(copy)->x, 4);
  EXPECT_EQ(static_cast<Point*>(copy)->label, source.label);
  Point target;
  // The source comes first and the target second.
  helper.Assign(copy, &target);
  EXPECT_EQ(target.label, source.label);
  // Destroy ends the object but keeps its memory. The block must then go back to the allocator
  // that Create was given, in this order, for the count of live blocks to return to zero.
  helper.Destroy(copy);
  allocator.Free(copy);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_FALSE(helper.Reserved());
}

TEST(SerTypeToVariantCode, Table) {
  struct Case {
    uint32_t type_id;
    uint32_t code;
  };
  // Several type ids share a code: 0x04 and 0x0E, recorded above for u32 and mode, both give 9.
  // Ids without a code of their own give 0, among them 0x25 and 0x28, recorded for held, typed and
  // any.
  constexpr Case kCases[] = {
      {0x02, 7}, {0x03, 8},  {0x08, 8},  {0x04, 9},  {0x0B, 9},  {0x0E, 9},  {0x14, 9},
      {0x1D, 9}, {0x3C, 9},  {0x3F, 9},  {0x05, 10}, {0x1E, 10}, {0x06, 2},  {0x26, 2},
      {0x07, 3}, {0x0F, 3},  {0x11, 4},  {0x0D, 5},  {0x12, 5},  {0x35, 5},  {0x36, 5},
      {0x13, 6}, {0x20, 11}, {0x27, 12}, {0x21, 14}, {0x41, 14}, {0x40, 15}, {0x00, 0},
      {0x01, 0}, {0x09, 0},  {0x0A, 0},  {0x0C, 0},  {0x10, 0},  {0x1F, 0},  {0x22, 0},
      {0x25, 0}, {0x28, 0},  {0x34, 0},  {0x37, 0},  {0x3B, 0},  {0x42, 0},  {0xFFFFFFFF, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(oru::SerTypeToVariantCode(c.type_id), c.code) << std::hex << c.type_id;
  }
}

}  // namespace

// Descriptors are constant data, ready before any constructor of static storage runs.
static_assert(oru::DescriptorOf<Point>()->serid == 0x7e5a0001);
// With constinit the build fails if the pointer needs initialization at run time. Nothing reads
// the variable, hence maybe_unused.
[[maybe_unused]] constinit const oru::SerObjDescriptor* const kPointDescriptor =
    oru::DescriptorOf<Point>();
