// serializer_base_test.cpp - the default walk of services::SerializerBase, recorded as text.

#include "helpers/common/serializer_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "oru/result.h"
#include "oru/ser_describe.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/descriptor_registry.h"
#include "stand_ins/host/service_locator.h"
#include "tests/helpers/common/recording_walker.h"
#include "tests/support/counted_probe.h"
#include "tests/support/described_samples.h"

namespace oru_test {

// Described fields of this type are logged by their number, so kOn appears as u32:1.
enum class Mode : uint32_t { kOff, kOn };

// One field of every kind the description builds.
struct Settings {
  uint32_t count = 0;
  bool active = false;
  int64_t offset = 0;
  double ratio = 0;
  oru::datetime_t stamp;
  oru::enum_value_t<Mode> mode;
  oru::types::string_t tag;
  oru::types::wstring_t title;
  Point origin;
  // Described as inline: its x, y and label are written at the level of Settings, with no "flat."
  // prefix, no object line and no id of their own.
  Point flat;
  oru::anydescrptr_holder_t<> shape;
  // A bare pointer with its serid and allocator. The tests that fill it must call Free, or the
  // fixture's leak check fails.
  oru::TypedObjectPtr typed{};
  oru::types::vector_t<uint32_t> ids;
  oru::types::vector_t<Point> points;
  oru::byte_vector_t blob;
  // Bytes in an array travel as one range, while the 16-bit array below is walked element by
  // element like a vector.
  uint8_t digest[4] = {};
  uint16_t pair[2] = {};
  // The walk follows the pointer to the number; when it is null the field is skipped in both
  // directions.
  uint32_t* counter = nullptr;
  // The value is written first and its flag second, as "limit_enabled". The initialized value
  // below goes the other way round, because a reader must know whether to construct it before
  // reading into it.
  oru::enabled_value_t<uint32_t> limit;
  oru::initialized_value_t<oru::types::wstring_t> note;
  oru::Variant any;
};
// The order of these records is the order of the walk and of the expected log. The
// FieldDescriptors test also picks records by position: 0 is count, 8 origin, 10 shape, 11 typed
// and 18 limit, so a record inserted in between shifts them.
ORU_SER_DESCRIBE(Settings, 0x7e5b0001, "Settings", ORU_SER_FIELD(count, "count"),
                 ORU_SER_FIELD(active, "active"), ORU_SER_FIELD(offset, "offset"),
                 ORU_SER_FIELD(ratio, "ratio"), ORU_SER_FIELD(stamp, "stamp"),
                 ORU_SER_FIELD(mode, "mode"), ORU_SER_FIELD(tag, "tag"),
                 ORU_SER_FIELD(title, "title"), ORU_SER_FIELD(origin, "origin"),
                 ORU_SER_FIELD_INLINE(flat, "flat"), ORU_SER_FIELD(shape, "shape"),
                 ORU_SER_FIELD(typed, "typed"), ORU_SER_FIELD(ids, "ids"),
                 ORU_SER_FIELD(points, "points"), ORU_SER_FIELD(blob, "blob"),
                 ORU_SER_FIELD(digest, "digest"), ORU_SER_FIELD(pair, "pair"),
                 ORU_SER_FIELD(counter, "counter"), ORU_SER_FIELD(limit, "limit"),
                 ORU_SER_FIELD(note, "note"), ORU_SER_FIELD(any, "any"));

// Without fields the table begins with the end mark, which is the shortest walk possible.
struct Empty {};
ORU_SER_DESCRIBE(Empty, 0x7e5b0002, "Empty");

// Isolates the initialized value, so that its construction and destruction can be checked without
// the other field kinds.
struct Note {
  uint32_t id = 0;
  oru::initialized_value_t<oru::types::wstring_t> text;
};
ORU_SER_DESCRIBE(Note, 0x7e5b0005, "Note", ORU_SER_FIELD(id, "id"), ORU_SER_FIELD(text, "text"));

// Isolates the variant, whose type code and value are two separate entries, "any_type" and "any".
struct Dynamic {
  oru::Variant any;
};
ORU_SER_DESCRIBE(Dynamic, 0x7e5b0006, "Dynamic", ORU_SER_FIELD(any, "any"));

}  // namespace oru_test

namespace {

using oru::ResultCode;
using oru::SerFieldInfo;
using oru::Variant;
using oru_test::Dynamic;
using oru_test::Note;
using oru_test::Point;
using oru_test::RecordingContext;
using oru_test::RecordingWalker;
using oru_test::Settings;
using Holder = oru::anydescrptr_holder_t<>;
using Lines = std::vector<std::string>;
namespace flags = oru::ser_flags;
namespace vt = oru::vt;

// Records that the description does not build: forms other modules' tables use.
struct Odd {
  // The walk passes over this field without a log line unless a strict read reaches it, which
  // fails with kResultMethodNotFound.
  uint32_t unknown = 0;           // type id 0x50
  uint32_t structure = 0;         // type id 0x25 as a scalar: nothing to walk
  uint32_t* late = nullptr;       // pointer followed after the companion checks (0x10)
  uint8_t plain_enabled[8] = {};  // a 32-bit value, padding, and its flag as the last byte
  uint32_t handled = 0;           // custom word 1: the walker writes it itself
  uint32_t declined = 0;          // custom word 2: the walker declines, the walk goes on
  uint32_t redirected = 0;        // custom word 3: reading moves to another address
  uint32_t tail = 0;
};

// The sixth number in a row is the custom word, which is 1, 2 and 3 for "handled", "declined" and
// "redirected". The end record must stay last, since the table carries no count.
const SerFieldInfo kOddFields[] = {
    {0x50, "unknown", 0, offsetof(Odd, unknown), 4, 0, 0, nullptr, 0},
    {0x25, "structure", 0, offsetof(Odd, structure), 4, 0, 0, nullptr, 0},
    {0x04, "late", flags::kPointerLate, offsetof(Odd, late), sizeof(void*), 0, 0, nullptr, 0},
    {0x04, "plain", flags::kEnabled, offsetof(Odd, plain_enabled), 8, 0, 0, nullptr, 0},
    {0x04, "handled", 0, offsetof(Odd, handled), 4, 1, 0, nullptr, 0},
    {0x04, "declined", 0, offsetof(Odd, declined), 4, 2, 0, nullptr, 0},
    {0x04, "redirected", 0, offsetof(Odd, redirected), 4, 3, 0, nullptr, 0},
    {0x04, "tail", 0, offsetof(Odd, tail), 4, 0, 0, nullptr, 0},
    oru::kSerFieldEnd,
};
// Shared with the broken descriptor below, which is only walked over existing memory, so this
// helper is not asked to create anything for it.
const oru::SerObjDescriptorImpl<Odd> kOddHelper;
const oru::SerObjDescriptor kOddDescriptor = {0x7e5b0003, "Odd", sizeof(Odd), kOddFields,
                                              &kOddHelper};

// A vector record without its helper, then a field that must not be reached.
const SerFieldInfo kBrokenFields[] = {
    {0x04, "first", 0, 0, 4, 0, 0, nullptr, 0},
    {0x04, "list", flags::kVector, 0, 16, 0, 0, nullptr, 0},
    {0x04, "after", 0, 4, 4, 0, 0, nullptr, 0},
    oru::kSerFieldEnd,
};
// Eight bytes cover the two 32-bit words that the failure test passes: "first" at offset 0 and
// "after" at offset 4.
const oru::SerObjDescriptor kBrokenDescriptor = {0x7e5b0004, "Broken", 8, kBrokenFields,
                                                 &kOddHelper};

void ExpectLines(const Lines& actual, const Lines& expected) {
  for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    EXPECT_EQ(i < actual.size() ? actual[i] : "<none>",
              i < expected.size() ? expected[i] : "<none>")
        << "line " << i;
  }
}

// Gives the tests a counting allocator, a descriptor registry and a locator that hands out both.
// Its destructor turns a leaked block or reference in a test into a failure of that test.
class SerializerBaseTest : public ::testing::Test {
 protected:
  SerializerBaseTest() {
    // Point and Settings are the two types that can be found by serid. Note, Dynamic, Empty and
    // the hand-made tables are not registered, so their tests pass the descriptor in.
    EXPECT_EQ(registry_.Register(oru::DescriptorOf<Point>()), oru::kResultNoError);
    EXPECT_EQ(registry_.Register(oru::DescriptorOf<Settings>()), oru::kResultNoError);
    locator_.RegisterService(oru::IDescriptorRegistry::kIid, 0, &registry_);
  }
  ~SerializerBaseTest() override {
    // The locals of the test body are already gone here, but the locator member is not. Objects a
    // test received from the walker must therefore have been given to an owner or freed before its
    // body ended.
    EXPECT_EQ(allocator_.LiveBlocks(), 0u);
    EXPECT_EQ(allocator_.RefCount(), 2u);  // ours and the locator's
  }

  // A settings structure with a value in every field; the objects come from the allocator.
  void Fill(Settings& s) {
    s.count = 3;
    s.active = true;
    s.offset = -5;
    s.ratio = 0.5;
    s.stamp = oru::datetime_t{77};
    s.mode = oru_test::Mode::kOn;
    s.tag = "tag";
    s.title = u"Title";
    s.origin.x = 1;
    s.origin.label = u"o";
    s.flat.y = 4;
    // Made with the fixture's allocator, so the object counts as a live block until the holder
    // ends it.
    s.shape = Holder::Create(oru::DescriptorOf<Point>(), &allocator_);
    static_cast<Point*>(s.shape.object())->x = 5;
    // Built by hand in the steps that Free undoes: create the object, note its serid, then take a
    // reference on the allocator.
    s.typed.object = oru::DescriptorOf<Point>()->helper->Create(nullptr, &allocator_);
    static_cast<Point*>(s.typed.object)->y = 6;
    s.typed.serid = oru::DescriptorOf<Point>()->serid;
    s.typed.allocator = &allocator_;
    // The field keeps a counted reference of its own, which Free releases. Leaving this out would
    // drop the count below the 2 that the destructor expects.
    allocator_.AddRef();
    s.ids.push_back(7);
    s.ids.push_back(8);
    s.points.resize(1);
    s.points[0].x = 9;
    s.blob.push_back(0xab);
    s.blob.push_back(0xcd);
    s.digest[0] = 1;
    // The bytes at 1 and 2 stay zero, so the log shows 01000004.
    s.digest[3] = 4;
    s.pair[0] = 11;
    s.pair[1] = 12;
    // Points into the fixture, which outlives the structure in the test body.
    s.counter = &external_;
    s.limit = {14, true};
    s.note.emplace(u"n");
    s.any = Variant(uint32_t{15});
  }
  // Ends what a typed pointer field owns.
  void Free(oru::TypedObjectPtr& typed) {
    if (typed.object) {
      // Point's helper is used whatever the serid says, so the field must hold a Point. The
      // destructor runs first, then the memory goes back, and the allocator's reference is given
      // up last because it is still needed for the freeing.
      oru::DescriptorOf<Point>()->helper->Destroy(typed.object);
      typed.allocator->Free(typed.object);
    }
    if (typed.allocator) typed.allocator->Release();
    // Cleared, so a second call finds nothing to end.
    typed = {};
  }

  // Declared first and so destroyed last: the locator is constructed with its address and still
  // refers to it while being torn down.
  stand_in::host::CountingAllocator allocator_;
  stand_in::host::DescriptorRegistry registry_;
  stand_in::host::ServiceLocator locator_{&allocator_};
  uint32_t external_ = 13;
};

// Compares the complete log of one walk, which fixes the order of the calls, the paths, and the
// type id and size that each value is reported with.
TEST_F(SerializerBaseTest, WritesEveryFieldKind) {
  Settings s;
  Fill(s);
  RecordingWalker walker(&locator_);
  RecordingContext context;
  context.descriptor = oru::DescriptorOf<Settings>();
  EXPECT_EQ(walker.Serialize(context, &s, oru::DescriptorOf<Settings>()), oru::kResultNoError);
  // These sizes depend on the library's types, so they are computed, while fixed ones such as the
  // 8 bytes of a pointer are literals. The literal makes the expectation fit 64-bit builds.
  const std::string wide = std::to_string(sizeof(oru::types::wstring_t));
  const std::string narrow = std::to_string(sizeof(oru::types::string_t));
  const std::string variant = std::to_string(sizeof(Variant));
  // The flag is the last byte of the initialized value, so the value itself is reported one byte
  // shorter. In the same way the 8 bytes of "limit" are reported as 7 for the number and 8 for the
  // flag.
  const std::string note_size = std::to_string(sizeof(s.note) - 1);
  // Element lines carry the size of the whole field and not of the element: ids[0] shows the
  // vector object's size, and pair[0] shows 4, which is two 16-bit numbers.
  const std::string vector = std::to_string(sizeof(oru::types::vector_t<uint32_t>));
  const std::string point_serid = std::to_string(oru::DescriptorOf<Point>()->serid);
  // An object's id comes before its fields, and an "end" line with its path and result closes it.
  // Embedded objects and vector elements have kind 2, the holder and the typed pointer kind 3. The
  // inline structure ends with an empty path, just like the outer structure at the very end.
  const Lines expected = {
      "value unique_id id=0xffffffff u32:" + std::to_string(0x7e5b0001u),
      "value count id=0x4 size=4 u32:3",
      "value active id=0x26 size=1 bool:1",
      "value offset id=0x13 size=8 i64:-5",
      "value ratio id=0x20 size=8 double:0.500000",
      "value stamp id=0x27 size=8 time:77",
      "value mode id=0xe size=4 u32:1",
      "value tag id=0x21 size=" + narrow + " str:'tag'",
      "value title id=0x40 size=" + wide + " wstr:'Title'",
      "object origin kind=2 Point",
      "value origin.unique_id id=0xffffffff u32:" + point_serid,
      "value origin.x id=0x12 size=4 i32:1",
      "value origin.y id=0x12 size=4 i32:0",
      "value origin.label id=0x40 size=" + wide + " wstr:'o'",
      "end origin. 0x00000000",
      "value x id=0x12 size=4 i32:0",  // the inline structure's fields at this level
      "value y id=0x12 size=4 i32:4",
      "value label id=0x40 size=" + wide + " wstr:''",
      "end  0x00000000",
      "object shape kind=3 Point",
      "value shape.unique_id id=0xffffffff u32:" + point_serid,
      "value shape.x id=0x12 size=4 i32:5",
      "value shape.y id=0x12 size=4 i32:0",
      "value shape.label id=0x40 size=" + wide + " wstr:''",
      "end shape. 0x00000000",
      "object typed kind=3 Point",
      "value typed.unique_id id=0xffffffff u32:" + point_serid,
      "value typed.x id=0x12 size=4 i32:0",
      "value typed.y id=0x12 size=4 i32:6",
      "value typed.label id=0x40 size=" + wide + " wstr:''",
      "end typed. 0x00000000",
      "vector ids count=2",
      "value ids[0] id=0x4 size=" + vector + " u32:7",
      "value ids[1] id=0x4 size=" + vector + " u32:8",
      "vector points count=1",
      "object points[0] kind=2 Point",
      "value points[0].unique_id id=0xffffffff u32:" + point_serid,
      "value points[0].x id=0x12 size=4 i32:9",
      "value points[0].y id=0x12 size=4 i32:0",
      "value points[0].label id=0x40 size=" + wide + " wstr:''",
      "end points[0]. 0x00000000",
      "value blob id=0xf size=" + vector + " bytes:abcd",
      "value digest id=0xf size=4 range:01000004",
      "vector pair count=2",
      "value pair[0] id=0x3 size=4 u16:11",
      "value pair[1] id=0x3 size=4 u16:12",
      "value counter id=0x4 size=8 u32:13",
      "value limit id=0x4 size=7 u32:14",
      "value limit_enabled id=0x4 size=8 bool:1",
      "value note_initialized id=0x40 size=" + std::to_string(sizeof(s.note)) + " bool:1",
      "value note id=0x40 size=" + note_size + " wstr:'n'",
      "value any_type id=0x28 size=" + variant + " u32:9",
      "value any id=0x28 size=" + variant + " u32:15",
      "end  0x00000000",
  };
  ExpectLines(walker.log, expected);
  // The holder frees its own object when the structure goes, but the typed pointer has to be ended
  // by hand.
  Free(s.typed);
}

TEST_F(SerializerBaseTest, ReadsEveryFieldKindBack) {
  Settings source;
  Fill(source);
  // One walker serves both directions, because the values it recorded while writing are the source
  // for the reading.
  RecordingWalker walker(&locator_);
  RecordingContext write;
  ASSERT_EQ(walker.Serialize(write, &source, oru::DescriptorOf<Settings>()), oru::kResultNoError);
  // Drops the lines of the write but keeps the values, so the checks on the log below see the read
  // alone.
  walker.log.clear();

  Settings target;
  // A separate number, so that the 13 found in it later must have come through the target's own
  // pointer. Left null, the pointer would be skipped.
  uint32_t other_counter = 0;
  target.counter = &other_counter;
  RecordingContext read;
  read.descriptor = oru::DescriptorOf<Settings>();
  // Object and descriptor are passed by reference because a read may replace them when they are
  // null. Here both are given, and the address must come back unchanged.
  void* object = &target;
  const oru::SerObjDescriptor* descriptor = oru::DescriptorOf<Settings>();
  EXPECT_EQ(walker.Deserialize(read, object, descriptor), oru::kResultNoError);
  EXPECT_EQ(object, &target);
  EXPECT_EQ(target.count, 3u);
  EXPECT_TRUE(target.active);
  EXPECT_EQ(target.offset, -5);
  EXPECT_EQ(target.ratio, 0.5);
  EXPECT_EQ(target.stamp, (oru::datetime_t{77}));
  EXPECT_EQ(target.mode, oru_test::Mode::kOn);
  EXPECT_EQ(target.tag, "tag");
  EXPECT_EQ(target.title, u"Title");
  EXPECT_EQ(target.origin.x, 1);
  EXPECT_EQ(target.origin.label, u"o");
  EXPECT_EQ(target.flat.y, 4);
  // An empty holder becomes the owner of a new object made with the walker's allocator.
  ASSERT_TRUE(target.shape.owns());
  EXPECT_EQ(target.shape.allocator(), &allocator_);
  EXPECT_EQ(target.shape.descriptor(), oru::DescriptorOf<Point>());
  EXPECT_EQ(static_cast<Point*>(target.shape.object())->x, 5);
  // So does an empty typed pointer, with the serid of what was made.
  ASSERT_NE(target.typed.object, nullptr);
  EXPECT_EQ(target.typed.serid, oru::DescriptorOf<Point>()->serid);
  EXPECT_EQ(target.typed.allocator, &allocator_);
  EXPECT_EQ(static_cast<Point*>(target.typed.object)->y, 6);
  ASSERT_EQ(target.ids.size(), 2u);
  EXPECT_EQ(target.ids[1], 8u);
  ASSERT_EQ(target.points.size(), 1u);
  EXPECT_EQ(target.points[0].x, 9);
  EXPECT_EQ(target.blob.size(), 2u);
  EXPECT_EQ(target.blob[1], 0xcd);
  EXPECT_EQ(target.digest[3], 4);
  EXPECT_EQ(target.pair[1], 12);
  EXPECT_EQ(other_counter, 13u);  // read through the pointer
  EXPECT_EQ(target.limit, (oru::enabled_value_t<uint32_t>{14, true}));
  ASSERT_TRUE(target.note.initialized());
  EXPECT_EQ(*target.note.get(), u"n");
  EXPECT_TRUE(Variant::Equals(target.any, Variant(uint32_t{15})));
  EXPECT_EQ(target.any.Type(), vt::kUInt32);

  // "Into nothing" records that the walker was handed a null object, the sign that one has to be
  // created.
  EXPECT_EQ(walker.Lines("read object shape"), Lines{"read object shape kind=3 into nothing"});
  // One line for the holder and one for the typed pointer. The embedded origin and the vector
  // element exist without CreateObject.
  EXPECT_EQ(walker.Lines("create"), (Lines{"create Point", "create Point"}));
  // The text left of the arrow is the destination as it was before the read, so this also shows
  // that value and flag both started cleared.
  EXPECT_EQ(walker.Lines("read limit"),
            (Lines{"read limit ref:u32:0 <- u32:14", "read limit_enabled ref:bool:0 <- bool:1"}));
  EXPECT_EQ(walker.Lines("read digest"), Lines{"read digest ref:range:00000000 <- range:01000004"});
  EXPECT_EQ(walker.Lines("read blob"), Lines{"read blob ref:bytes: <- bytes:abcd"});
  Free(source.typed);
  // The read made an object and took an allocator reference for this field too, so both structures
  // have to be ended.
  Free(target.typed);
}

TEST_F(SerializerBaseTest, UniqueIdIsWrittenFirstUnlessSuppressed) {
  Point point;
  RecordingWalker walker(&locator_);
  RecordingContext context;
  // Suppresses the id alone; the three values counted below are x, y and label.
  context.no_unique_id = 1;
  EXPECT_EQ(walker.Serialize(context, &point, oru::DescriptorOf<Point>()), oru::kResultNoError);
  EXPECT_TRUE(walker.Lines("value unique_id").empty());
  EXPECT_EQ(walker.Lines("value").size(), 3u);

  // A descriptor whose first record is the end mark: only the id, then the end hook with 0.
  RecordingWalker empty(&locator_);
  RecordingContext plain;
  // This type is not in the registry. The write succeeds because its descriptor is passed in.
  oru_test::Empty nothing;
  EXPECT_EQ(empty.Serialize(plain, &nothing, oru::DescriptorOf<oru_test::Empty>()),
            oru::kResultNoError);
  ExpectLines(empty.log, {"value unique_id id=0xffffffff u32:" + std::to_string(0x7e5b0002u),
                          "end  0x00000000"});
}

// Runs the combinations of stored id, given descriptor and suppressed ids through Deserialize,
// with x as the witness of whether the fields were reached.
TEST_F(SerializerBaseTest, UniqueIdOnReading) {
  const uint32_t point_serid = oru::DescriptorOf<Point>()->serid;
  struct Case {
    const char* what;
    bool has_id;
    uint32_t id;
    bool give_descriptor;
    uint8_t no_unique_id;
    ResultCode result;
    bool fields_read;
  };
  // A stored id must match a given descriptor even when ids are suppressed. A missing id is
  // accepted in one case: ids are suppressed and a descriptor is given, because then nothing is
  // needed to find the type.
  const Case cases[] = {
      {"matching id", true, point_serid, true, 0, oru::kResultNoError, true},
      {"other id", true, 0x7e5b0001, true, 0, oru::kResultNotMatched, false},
      {"other id, even when ids are not written", true, 0x7e5b0001, true, 1, oru::kResultNotMatched,
       false},
      {"no id", false, 0, true, 0, oru::kResultNotFound, false},
      {"no id, ids not written", false, 0, true, 1, oru::kResultNoError, true},
      {"no id and no descriptor", false, 0, false, 1, oru::kResultNotFound, false},
      {"found by its serid", true, point_serid, false, 0, oru::kResultNoError, true},
      {"unknown serid", true, 0x7e5bffff, false, 0, oru::kResultNotFound, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWalker walker(&locator_);
    if (c.has_id) walker.values["unique_id"] = Variant(c.id);
    // Neither y nor label is stored. The read is lenient, so their absence does not disturb the
    // cases that should succeed.
    walker.values["x"] = Variant(int32_t{21});
    Point point;
    void* object = &point;
    const oru::SerObjDescriptor* descriptor =
        c.give_descriptor ? oru::DescriptorOf<Point>() : nullptr;
    RecordingContext context;
    context.no_unique_id = c.no_unique_id;
    EXPECT_EQ(walker.Deserialize(context, object, descriptor), c.result);
    // A rejected id must leave the object untouched: x keeps its initial 0 instead of the stored
    // 21.
    EXPECT_EQ(point.x, c.fields_read ? 21 : 0);
    if (c.result == oru::kResultNoError) {
      // In the case without a descriptor this shows that the one found by serid is handed back to
      // the caller.
      EXPECT_EQ(descriptor, oru::DescriptorOf<Point>());
    }
  }
}

// With both references null, the type comes from the stored id through the registry and the memory
// from the locator's allocator.
TEST_F(SerializerBaseTest, ReadingWithoutObjectOrDescriptorCreatesTheStoredType) {
  RecordingWalker walker(&locator_);
  walker.values["unique_id"] = Variant(oru::DescriptorOf<Point>()->serid);
  walker.values["y"] = Variant(int32_t{8});
  RecordingContext context;
  void* object = nullptr;
  const oru::SerObjDescriptor* descriptor = nullptr;
  ASSERT_EQ(walker.Deserialize(context, object, descriptor), oru::kResultNoError);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(descriptor, oru::DescriptorOf<Point>());
  EXPECT_EQ(static_cast<Point*>(object)->y, 8);
  EXPECT_TRUE(allocator_.Owns(object));
  Holder owner;
  // The new object belongs to the caller. Attaching it to a holder frees it at the end of the
  // test; otherwise the fixture would count a live block.
  owner.Attach(object, descriptor, &allocator_);
}

// A provider that finds every serid and answers with nothing.
class NullProvider final : public oru::IDescriptorRegistry {
 public:
  // The provider lives on the stack and nothing deletes it, so the references need no real count.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  ResultCode QueryInterface(oru::iid_t, void** out) override {
    *out = nullptr;
    return oru::kResultInterfaceNotSupported;
  }
  // Success with a null descriptor is the point of this class: it separates "found nothing" from
  // "found, but unusable".
  ResultCode GetDescriptor(uint32_t, const oru::SerObjDescriptor** out) override {
    *out = nullptr;
    return oru::kResultNoError;
  }
};

// Covers where descriptors come from: neither source, a provider alone, the provider before the
// registry, and the registry alone.
TEST_F(SerializerBaseTest, DescriptorSources) {
  Point point;
  void* object = &point;
  const oru::SerObjDescriptor* descriptor = oru::DescriptorOf<Point>();
  RecordingContext context;
  // No registry, no provider: nothing can be found, nothing is walked.
  stand_in::host::ServiceLocator bare(&allocator_);
  RecordingWalker lost(&bare);
  // The call fails although the descriptor is passed in, so a source is required before anything
  // is written or read.
  EXPECT_EQ(lost.Serialize(context, &point, descriptor), oru::kResultNotInitialized);
  EXPECT_EQ(lost.Deserialize(context, object, descriptor), oru::kResultNotInitialized);
  EXPECT_TRUE(lost.log.empty());
  // The locator does have a registry here, but with false as the last argument the walker is left
  // without a source, as above.
  RecordingWalker unused(&locator_, nullptr, false);
  EXPECT_EQ(unused.Serialize(context, &point, descriptor), oru::kResultNotInitialized);

  // A provider alone serves; one that answers null makes a lookup by serid fail.
  NullProvider provider;
  RecordingWalker provided(&bare, &provider);
  EXPECT_EQ(provided.Serialize(context, &point, descriptor), oru::kResultNoError);
  // This is Point's serid, as the lookup through the registry at the end of the test confirms.
  provided.values["unique_id"] = Variant(uint32_t{0x7e5a0001});
  const oru::SerObjDescriptor* wanted = nullptr;
  // The lookup itself succeeds but gives null, and the read turns that into an error instead of
  // walking without a descriptor.
  EXPECT_EQ(provided.Deserialize(context, object, wanted), oru::kResultUnspecifiedError);
  EXPECT_EQ(wanted, nullptr);
  const oru::SerObjDescriptor* found = nullptr;
  // FindDescriptor passes the provider's success on as it is, so a caller has to check the pointer
  // as well as the code.
  EXPECT_EQ(provided.FindDescriptor(0x7e5a0001, &found), oru::kResultNoError);
  // The provider goes first; the registry is asked when it has nothing.
  RecordingWalker both(&locator_, &provider);
  EXPECT_EQ(both.FindDescriptor(0x7e5a0001, &found), oru::kResultNoError);
  // The registry knows this serid, so null shows that the provider's success ended the search
  // before the registry was asked.
  EXPECT_EQ(found, nullptr);
  RecordingWalker registry_only(&locator_);
  EXPECT_EQ(registry_only.FindDescriptor(0x7e5a0001, &found), oru::kResultNoError);
  EXPECT_EQ(found, oru::DescriptorOf<Point>());
  EXPECT_EQ(registry_only.FindDescriptor(0x12345678, &found), oru::kResultNotFound);
}

TEST_F(SerializerBaseTest, AbsentValuesInStrictAndNonStrictReads) {
  // These three codes count as "absent". Whichever one the walker answers with, a strict read
  // returns that same code.
  for (const ResultCode absent :
       {oru::kResultNotFound, oru::kResultPathNotFound, oru::kResultFileNotFound}) {
    for (const uint8_t strict : {0, 1}) {
      SCOPED_TRACE(std::to_string(absent) + (strict ? " strict" : " lenient"));
      RecordingWalker walker(&locator_);
      walker.absent_code = absent;
      walker.values["x"] = Variant(int32_t{1});
      walker.values["label"] = Variant(oru::types::wstring_t(u"L"));  // "y" is missing
      Point point;
      // A value that is neither the default nor stored, so an overwrite of the absent field would
      // show.
      point.y = 99;
      void* object = &point;
      RecordingContext context;
      context.descriptor = oru::DescriptorOf<Point>();
      context.strict = strict;
      uint32_t count = 0;
      const ResultCode r =
          walker.DeserializeFields(context, oru::DescriptorOf<Point>(), object, false, &count);
      EXPECT_EQ(point.x, 1);
      EXPECT_EQ(point.y, 99);  // left as it was
      if (strict) {
        EXPECT_EQ(r, absent);
        // Just x was read before the walk stopped; the field that failed is not counted.
        EXPECT_EQ(count, 1u);
        EXPECT_TRUE(point.label.empty());  // the walk stopped at "y"
        EXPECT_EQ(walker.Lines("error").size(), 1u);
      } else {
        EXPECT_EQ(r, oru::kResultNoError);
        // The two are x and label, since the walk went on past y.
        EXPECT_EQ(count, 2u);  // the absent field is not counted
        EXPECT_EQ(point.label, u"L");
        EXPECT_TRUE(walker.Lines("error").empty());
      }
    }
  }
  // Any other failure stops also a lenient read.
  RecordingWalker walker(&locator_);
  // Access denied is not one of the absent codes, so leniency does not apply and label is not
  // reached.
  walker.fail["y"] = oru::kResultAccessDenied;
  walker.values["x"] = Variant(int32_t{1});
  walker.values["label"] = Variant(oru::types::wstring_t(u"L"));
  Point point;
  void* object = &point;
  RecordingContext context;
  uint32_t count = 0;
  EXPECT_EQ(walker.DeserializeFields(context, oru::DescriptorOf<Point>(), object, false, &count),
            oru::kResultAccessDenied);
  EXPECT_EQ(walker.Lines("error"), Lines{"error y 0x80000045"});
  EXPECT_TRUE(point.label.empty());
}

// Drives the hand-made table through the walk, where unknown types, a late pointer, a plain
// flagged value and the three custom words each take a different path.
TEST_F(SerializerBaseTest, OddRecordsInBothDirections) {
  Odd odd;
  uint32_t late_target = 31;
  odd.late = &late_target;
  const uint32_t value = 41;
  // Copied as bytes because the field is a byte array. The number fills bytes 0 to 3, bytes 4 to 6
  // are padding, and byte 7 is the flag.
  std::memcpy(odd.plain_enabled, &value, sizeof value);
  odd.plain_enabled[7] = 1;
  odd.handled = 51;
  odd.declined = 52;
  odd.redirected = 53;
  odd.tail = 61;
  RecordingWalker walker(&locator_);
  RecordingContext context;
  // "unknown" and "structure" leave no line in the log, yet the write succeeds. "handled" has a
  // custom line but no value line, while the two declined fields have both.
  EXPECT_EQ(walker.Serialize(context, &odd, &kOddDescriptor), oru::kResultNoError);
  ExpectLines(walker.log, {
                              "value unique_id id=0xffffffff u32:" + std::to_string(0x7e5b0003u),
                              "value late id=0x4 size=8 u32:31",
                              "value plain id=0x4 size=7 u32:41",
                              "value plain_enabled id=0x4 size=8 bool:1",
                              "custom handled",
                              "custom declined declined",
                              "value declined id=0x4 size=4 u32:52",
                              "custom redirected declined",
                              "value redirected id=0x4 size=4 u32:53",
                              "value tail id=0x4 size=4 u32:61",
                              "end  0x00000000",
                          });
  walker.log.clear();

  Odd target;
  uint32_t late_read = 0;
  uint32_t elsewhere = 0;
  target.late = &late_read;
  // Used for custom word 3 alone: the read of "redirected" then lands here and the field in the
  // target keeps its 0.
  walker.redirect = &elsewhere;
  // Stored on purpose, so that skipping the field is due to its type and not to a missing value.
  walker.values["unknown"] = Variant(uint32_t{1});
  void* object = &target;
  uint32_t count = 0;
  EXPECT_EQ(walker.DeserializeFields(context, &kOddDescriptor, object, false, &count),
            oru::kResultNoError);
  EXPECT_EQ(late_read, 31u);
  uint32_t plain = 0;
  std::memcpy(&plain, target.plain_enabled, sizeof plain);
  EXPECT_EQ(plain, 41u);
  EXPECT_EQ(target.plain_enabled[7], 1);
  EXPECT_EQ(target.handled, 0u);  // the walker took it over
  EXPECT_EQ(target.declined, 52u);
  EXPECT_EQ(target.redirected, 0u);
  EXPECT_EQ(elsewhere, 53u);  // the custom hook moved the read
  EXPECT_EQ(target.tail, 61u);
  // late, plain, handled, declined, redirected, tail: the unknown type and the 0x25 field
  // (which answers 1) are not counted.
  EXPECT_EQ(count, 6u);
  EXPECT_TRUE(walker.Lines("read unknown").empty());

  // A strict read stops at the type that it cannot read.
  RecordingContext strict;
  strict.strict = 1;
  EXPECT_EQ(walker.DeserializeFields(strict, &kOddDescriptor, object, false, &count),
            oru::kResultMethodNotFound);
  // The unreadable type is the first record, so nothing precedes it. The variable still held 6
  // from the lenient read, which shows that the count is set anew.
  EXPECT_EQ(count, 0u);
}

// Writes structures with null pointers, then offers values for them, so that the skipped reads
// cannot be explained by absent values.
TEST_F(SerializerBaseTest, NullPointersAreSkippedInBothDirections) {
  Settings s;
  RecordingWalker walker(&locator_);
  RecordingContext context;
  ASSERT_EQ(walker.Serialize(context, &s, oru::DescriptorOf<Settings>()), oru::kResultNoError);
  EXPECT_TRUE(walker.Lines("value counter").empty());
  Odd odd;
  EXPECT_EQ(walker.Serialize(context, &odd, &kOddDescriptor), oru::kResultNoError);
  EXPECT_TRUE(walker.Lines("value late").empty());

  walker.values["counter"] = Variant(uint32_t{5});
  walker.values["late"] = Variant(uint32_t{6});
  void* object = &s;
  EXPECT_EQ(
      walker.DeserializeFields(context, oru::DescriptorOf<Settings>(), object, false, nullptr),
      oru::kResultNoError);
  EXPECT_EQ(s.counter, nullptr);
  object = &odd;
  EXPECT_EQ(walker.DeserializeFields(context, &kOddDescriptor, object, false, nullptr),
            oru::kResultNoError);
  EXPECT_EQ(odd.late, nullptr);
}

// Follows the flag through its changes. The flag is read first and decides whether the value is
// destroyed, constructed or left alone before the value's own read.
TEST_F(SerializerBaseTest, InitializedValuesAreMadeAndEndedWithTheirFlag) {
  const oru::SerObjDescriptor* descriptor = oru::DescriptorOf<Note>();
  RecordingContext context;
  {
    // Set to clear: the value is destroyed (its buffer goes back to the allocator).
    Note note;
    // The label is long enough to need a block from the allocator, so the destruction of the value
    // can be seen in the count of live blocks.
    note.text.emplace(oru_test::kLongLabel, oru::Allocator<char16_t>(&allocator_));
    EXPECT_EQ(allocator_.LiveBlocks(), 1u);
    RecordingWalker walker(&locator_);
    walker.values["text_initialized"] = Variant(false);
    void* object = &note;
    EXPECT_EQ(walker.DeserializeFields(context, descriptor, object, false, nullptr),
              oru::kResultNoError);
    EXPECT_FALSE(note.text.initialized());
    EXPECT_EQ(allocator_.LiveBlocks(), 0u);
    // The space after "text" matters: it leaves out the lines for "text_initialized", which do
    // exist.
    EXPECT_TRUE(walker.Lines("read text ").empty());
  }
  {
    // Clear to set: constructed first, then read.
    Note note;
    RecordingWalker walker(&locator_);
    walker.values["text_initialized"] = Variant(true);
    walker.values["text"] = Variant(oru::types::wstring_t(u"made"));
    void* object = &note;
    EXPECT_EQ(walker.DeserializeFields(context, descriptor, object, false, nullptr),
              oru::kResultNoError);
    ASSERT_TRUE(note.text.initialized());
    EXPECT_EQ(*note.text.get(), u"made");
    // The empty string left of the arrow is the freshly constructed value, so the construction
    // came before the read.
    EXPECT_EQ(walker.Lines("read text "), Lines{"read text ref:wstr:'' <- wstr:'made'"});
  }
  {
    // A failed read of the flag changes nothing; absent, it is not written either.
    Note note;
    note.text.emplace(u"kept");
    RecordingWalker walker(&locator_);
    // The flag cannot be read, so the walk must neither destroy nor construct; the old string has
    // to survive.
    walker.fail["text_initialized"] = oru::kResultAccessDenied;
    void* object = &note;
    EXPECT_EQ(walker.DeserializeFields(context, descriptor, object, false, nullptr),
              oru::kResultAccessDenied);
    ASSERT_TRUE(note.text.initialized());
    EXPECT_EQ(*note.text.get(), u"kept");

    walker.log.clear();
    walker.fail.clear();
    note.text.reset();
    EXPECT_EQ(walker.Serialize(context, &note, descriptor), oru::kResultNoError);
    // The prefix would match a line for the value as well, so this single line shows that the flag
    // is written and the value is not.
    EXPECT_EQ(walker.Lines("value text"), Lines{"value text_initialized id=0x40 size=" +
                                                std::to_string(sizeof(note.text)) + " bool:0"});
  }
}

// One variant content with the result and the value lines expected from writing it.
struct VariantCase {
  const char* what;
  Variant value;
  ResultCode result;
  Lines lines;  // the values written
};

// Checks that the type code precedes the value, and that contents which cannot be written leave no
// trace, not even a type code.
TEST_F(SerializerBaseTest, VariantFieldsWriteTheirTypeFirst) {
  oru::byte_vector_t bytes;
  bytes.push_back(0x0f);
  uint8_t raw[2] = {1, 2};
  Variant range;
  Variant::Set(range, raw, raw + 2);
  // Declared before the table, so it outlives the reference that the table holds.
  oru_test::CountedProbe probe;
  const std::string size = " size=" + std::to_string(sizeof(Variant));
  std::vector<VariantCase> cases;
  cases.push_back(
      {"empty", Variant(), oru::kResultNoError, {"value any_type id=0x28" + size + " u32:0"}});
  cases.push_back(
      {"byte vector",
       Variant(bytes),
       oru::kResultNoError,
       {"value any_type id=0x28" + size + " u32:4103", "value any id=0x28" + size + " bytes:0f"}});
  cases.push_back(
      {"wide string",
       Variant(oru::types::wstring_t(u"w")),
       oru::kResultNoError,
       {"value any_type id=0x28" + size + " u32:15", "value any id=0x28" + size + " wstr:'w'"}});
  // Refused before the type is written; the empty list covers the "any_type" line too.
  cases.push_back({"object", Variant(&probe), oru::kResultNotSupported, {}});
  cases.push_back({"byte range", range, oru::kResultNotSupported, {}});
  // The fields of a held object are written under the fixed name "value" and not under "any".
  // There is no "value.unique_id" line, so the suppression of ids reaches nested objects too.
  cases.push_back({"held object",
                   Variant(Holder::Create(oru::DescriptorOf<Point>(), &allocator_)),
                   oru::kResultNoError,
                   {"value any_type id=0x28" + size + " u32:17",
                    "value value.x id=0x12 size=4 i32:0", "value value.y id=0x12 size=4 i32:0",
                    "value value.label id=0x40 size=" +
                        std::to_string(sizeof(oru::types::wstring_t)) + " wstr:''"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dynamic dynamic;
    dynamic.any = c.value;
    RecordingWalker walker(&locator_);
    RecordingContext context;
    context.no_unique_id = 1;
    EXPECT_EQ(walker.Serialize(context, &dynamic, oru::DescriptorOf<Dynamic>()), c.result);
    // The filter drops the "object" and "end" lines of the held object, so the table lists values
    // alone.
    EXPECT_EQ(walker.Lines("value"), c.lines);
  }
  // The copies made for the loop have given back their references by now.
  EXPECT_EQ(probe.refs(), 1u);  // the one in the case table
}

// Here the stored type code decides what the field becomes before its value is read.
TEST_F(SerializerBaseTest, VariantFieldsReadByTheirType) {
  struct Case {
    const char* what;
    uint32_t type;
    Variant stored;
    ResultCode result;
    oru::VariantType read_type;
  };
  // The last column is the type the field has afterwards. For "object" it is still the initial
  // 32-bit integer, because the code is refused before the field changes; code 16 is accepted and
  // leaves the field empty.
  const Case cases[] = {
      {"empty", 0, Variant(), oru::kResultNoError, vt::kEmpty},
      {"marker", 1, Variant(), oru::kResultNoError, vt::kMarker},
      {"narrow string", 14, Variant(oru::types::string_t("s")), oru::kResultNoError, vt::kString},
      {"object", 13, Variant(), oru::kResultNotSupported, vt::kInt32},
      {"a code without an empty form", 16, Variant(), oru::kResultNoError, vt::kEmpty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWalker walker(&locator_);
    walker.values["any_type"] = Variant(c.type);
    walker.values["any"] = c.stored;
    Dynamic dynamic;
    // A content of another type, so that a change to empty or to a string can be told from a field
    // left alone.
    dynamic.any = Variant(int32_t{3});
    void* object = &dynamic;
    RecordingContext context;
    // Strict, so an absent value would fail the case instead of being passed over.
    context.strict = 1;
    EXPECT_EQ(
        walker.DeserializeFields(context, oru::DescriptorOf<Dynamic>(), object, false, nullptr),
        c.result);
    EXPECT_EQ(dynamic.any.Type(), c.read_type);
    if (c.read_type == vt::kString) {
      EXPECT_EQ(*dynamic.any.Get<oru::types::string_t>(), "s");
    }
  }
  // A held object: the field gets an empty holder, which the walk fills with a new object.
  RecordingWalker walker(&locator_);
  walker.values["any_type"] = Variant(uint32_t{17});
  // The nested id is stored under "value.", the same fixed name that writing uses. It tells the
  // walk which type to create, as the empty holder has none.
  walker.values["value.unique_id"] = Variant(oru::DescriptorOf<Point>()->serid);
  walker.values["value.x"] = Variant(int32_t{12});
  Dynamic dynamic;
  void* object = &dynamic;
  // Left lenient, because y and label of the held object are not stored.
  RecordingContext context;
  EXPECT_EQ(walker.DeserializeFields(context, oru::DescriptorOf<Dynamic>(), object, false, nullptr),
            oru::kResultNoError);
  const Holder* held = dynamic.any.Get<Holder>();
  ASSERT_NE(held, nullptr);
  // The holder must own the created object, or it would remain as a live block when the field
  // goes.
  ASSERT_TRUE(held->owns());
  EXPECT_EQ(held->descriptor(), oru::DescriptorOf<Point>());
  EXPECT_EQ(static_cast<Point*>(held->object())->x, 12);
}

TEST_F(SerializerBaseTest, FailuresStopTheWalkAfterOnFieldError) {
  // Two plain words stand for the structure of the broken table; "first" reads the 1.
  uint32_t words[2] = {1, 2};
  RecordingWalker walker(&locator_);
  RecordingContext context;
  context.no_unique_id = 1;
  // A vector without its helper.
  EXPECT_EQ(walker.Serialize(context, words, &kBrokenDescriptor), oru::kResultInvalidType);
  // The failure is reported for "list", "after" does not appear, and the end hook still runs and
  // receives the failing code.
  ExpectLines(walker.log,
              {"value first id=0x4 size=4 u32:1", "error list 0x8000005d", "end  0x8000005d"});
  void* object = words;
  EXPECT_EQ(walker.DeserializeFields(context, &kBrokenDescriptor, object, false, nullptr),
            oru::kResultInvalidType);

  // A writer failure stops the walk; "Method not found" from the writer does not.
  Point point;
  RecordingWalker failing(&locator_);
  failing.fail["x"] = oru::kResultAccessDenied;
  EXPECT_EQ(failing.Serialize(context, &point, oru::DescriptorOf<Point>()),
            oru::kResultAccessDenied);
  // The failing x is logged before its code is returned, so one line means that y and label were
  // not tried.
  EXPECT_EQ(failing.Lines("value").size(), 1u);
  RecordingWalker skipping(&locator_);
  // With this code the walk treats the field as skipped: x, y and label are all offered and the
  // write succeeds.
  skipping.fail["x"] = oru::kResultMethodNotFound;
  EXPECT_EQ(skipping.Serialize(context, &point, oru::DescriptorOf<Point>()), oru::kResultNoError);
  EXPECT_EQ(skipping.Lines("value").size(), 3u);
}

TEST_F(SerializerBaseTest, ObjectsNeedAnAllocatorToBeMade) {
  // It has the registry but no allocator, so the type is found and the failure comes from making
  // the object.
  stand_in::host::ServiceLocator no_allocator;
  no_allocator.RegisterService(oru::IDescriptorRegistry::kIid, 0, &registry_);
  RecordingWalker walker(&no_allocator);
  walker.values["unique_id"] = Variant(oru::DescriptorOf<Point>()->serid);
  RecordingContext context;
  void* object = nullptr;
  const oru::SerObjDescriptor* descriptor = nullptr;
  EXPECT_EQ(walker.Deserialize(context, object, descriptor), oru::kResultOutOfMemory);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(walker.Lines("end").empty());  // no hooks without an object
}

// Shows where a field's descriptor comes from: the record for an embedded object, the holder's
// content for a holder, the serid for a typed pointer, and null for a plain number.
TEST_F(SerializerBaseTest, FieldDescriptors) {
  RecordingWalker walker(&locator_);
  const SerFieldInfo* fields = oru::DescriptorOf<Settings>()->fields;
  Settings s;
  EXPECT_EQ(walker.GetFieldDescriptor(&s.origin, &fields[8]), oru::DescriptorOf<Point>());
  // A holder with a descriptor but no object, enough to show that the type is taken from the
  // holder and needs no instance.
  s.shape.Reset(nullptr, oru::DescriptorOf<Point>(), nullptr);
  EXPECT_EQ(walker.GetFieldDescriptor(&s.shape, &fields[10]), oru::DescriptorOf<Point>());
  // There is no object or allocator in the field, just the serid, which the walker looks up.
  // Nothing has to be freed afterwards.
  s.typed.serid = oru::DescriptorOf<Point>()->serid;
  EXPECT_EQ(walker.GetFieldDescriptor(&s.typed, &fields[11]), oru::DescriptorOf<Point>());
  EXPECT_EQ(walker.GetFieldDescriptor(&s.count, &fields[0]), nullptr);
  EXPECT_EQ(services::SerializerBase::GetFieldTypeDescriptor(&fields[0]), nullptr);
  EXPECT_EQ(services::SerializerBase::GetFieldTypeFlags(&fields[18]), flags::kEnabled);

  // Field tables are constant and shared, so a changed record has to be a copy. Marking it as a
  // holder replaces the enabled flag instead of adding to it, and the last check shows that the
  // table's own record keeps its flag.
  services::WorkingField copy(fields[18]);
  services::SerializerBase::MarkFieldAsHolder(copy);
  EXPECT_EQ(services::SerializerBase::GetFieldTypeFlags(copy.get()), flags::kKindHolder);
  EXPECT_EQ(services::SerializerBase::GetFieldTypeFlags(&fields[18]), flags::kEnabled);
}

}  // namespace
