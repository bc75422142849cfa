/*
 * Checks vector_t for element order, capacity growth, allocator binding and reference counts.
 * Tests fill a vector, change it, and compare its elements through Items or its buffer through
 * data(), capacity() and the CountingAllocator's figures. Element types are chosen for what they
 * reveal: integers for byte counts, strings for copies that outlive a replaced buffer, and counted
 * interface pointers for copies made or dropped. Counted objects and allocators are declared
 * before the vectors that use them, because a vector's destructor still calls into both.
 */
#include "oru/types/vector.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "stand_ins/host/counting_allocator.h"

namespace oru::types {
namespace {

using stand_in::host::CountingAllocator;

// Copies into a standard vector so that whole sequences can be compared and printed by the test
// framework.
template <class T>
std::vector<T> Items(const vector_t<T>& v) {
  return std::vector<T>(v.begin(), v.end());
}

TEST(Vector, EmptyHoldsThreeNullPointersAndNoBuffer) {
  CountingAllocator host;
  {
    vector_t<uint32_t> v{Allocator<uint32_t>(&host)};
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
    // Copying an empty vector must not ask for a block of zero elements. Both vectors are gone
    // before the counts are read, so their references to the host must be back too.
    const vector_t<uint32_t> copy(v);
    EXPECT_EQ(copy.data(), nullptr);
  }
  EXPECT_EQ(host.TotalAllocations(), 0u);
  EXPECT_EQ(host.RefCount(), 1u);
}

TEST(Vector, PushBackCapacitiesAreOneTwoFourEight) {
  CountingAllocator host;
  vector_t<uint32_t> v{Allocator<uint32_t>(&host)};
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 8; ++i) {
    v.push_back(i);
    capacities.push_back(v.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8, 8, 8, 8}));
  EXPECT_EQ(Items(v), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The buffers of 1, 2 and 4 elements went back during growth, leaving one block of 8 * 4 = 32
  // bytes.
  EXPECT_EQ(host.LiveBlocks(), 1u);
  EXPECT_EQ(host.LiveBytes(), 32u);
}

TEST(Vector, PushBackOfItsOwnElementAcrossGrowth) {
  vector_t<wstring_t> v;
  // The text is too long for the string's inline buffer, so each copy owns a block and reading the
  // source after its destruction would touch freed memory.
  v.push_back(u"first element, on the heap");
  v.push_back(v[0]);  // the vector is full: the copy is made before the old buffer goes
  v.push_back(v[1]);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2].view(), u"first element, on the heap");
}

TEST(Vector, ReservePastTheLargestCountThrowsAndChangesNothing) {
  CountingAllocator host;
  vector_t<uint32_t> v{Allocator<uint32_t>(&host)};
  v.push_back(7);
  try {
    // 0x40000000 elements of 4 bytes are exactly 2^32 bytes, one element more than a 32-bit byte
    // count can express.
    v.reserve(0x40000000);
    FAIL();
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "vector::reserve");
  }
  EXPECT_EQ(v.capacity(), 1u);
  EXPECT_EQ(v[0], 7u);
  EXPECT_EQ(vector_t<uint32_t>::max_size(), 0x3FFFFFFFu);
  EXPECT_EQ(vector_t<wstring_t>::max_size(), 0xFFFFFFFFu / sizeof(wstring_t));
  v.reserve(10);
  EXPECT_EQ(v.capacity(), 10u);
  // A smaller request never shrinks the buffer. The two allocations counted below are the first
  // push_back and reserve(10), so the refused request reached no allocator.
  v.reserve(3);
  EXPECT_EQ(v.capacity(), 10u);
  EXPECT_EQ(host.TotalAllocations(), 2u);
}

TEST(Vector, ByteInsertIntoTheMiddleWithSpareRoomKeepsTheOrder) {
  vector_t<uint8_t> v;
  v.reserve(16);
  for (uint8_t b : {1, 2, 3, 4, 5}) v.push_back(b);
  const uint8_t* buffer = v.data();
  // The tail 3, 4, 5 moves from index 2 to index 5 before the gap is filled, and the unchanged
  // buffer address shows that it happened in place.
  v.insert(v.begin() + 2, 3, uint8_t{9});
  EXPECT_EQ(v.data(), buffer);
  EXPECT_EQ(Items(v), (std::vector<uint8_t>{1, 2, 9, 9, 9, 3, 4, 5}));
}

TEST(Vector, InsertWithoutRoomPlacesBeforeNewAndAfterInOrder) {
  vector_t<uint16_t> v;
  for (uint16_t u : {1, 2, 3}) v.push_back(u);  // capacity 4
  v.insert(v.begin() + 1, 5, uint16_t{7});
  EXPECT_EQ(v.capacity(), 8u);  // larger of 2 x 3 and 3 + 5
  EXPECT_EQ(Items(v), (std::vector<uint16_t>{1, 7, 7, 7, 7, 7, 2, 3}));
  // The eight elements fill the buffer, so one more gives the larger of 2 x 8 and 8 + 1.
  v.insert(v.end(), uint16_t{4});
  EXPECT_EQ(v.capacity(), 16u);
}

TEST(Vector, InsertOfARangeMayComeFromTheVectorItself) {
  vector_t<wstring_t> v;
  for (const char16_t* s : {u"a", u"b", u"c"}) v.push_back(s);
  // Three elements plus three exceed the capacity of 4. The source range lies in the old buffer,
  // which must stay alive until the copies are made.
  v.insert(v.begin() + 1, v.begin(), v.end());  // grows
  std::vector<std::u16string> texts;
  for (const auto& s : v) texts.emplace_back(s.view());
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"a", u"a", u"b", u"c", u"b", u"c"}));
  // Comes before the iterators of the next insert are taken, since reserving replaces the buffer
  // and would leave older ones dangling.
  v.reserve(20);
  // The source "b", "c" at indexes 4 and 5 is itself shifted up by two when the gap opens, so it
  // has to be preserved before the move.
  v.insert(v.begin(), v.begin() + 4, v.end());  // with room
  texts.clear();
  for (const auto& s : v) texts.emplace_back(s.view());
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"b", u"c", u"a", u"a", u"b", u"c", u"b", u"c"}));
}

TEST(Vector, EraseMovesTheTailDownAndClearKeepsTheBuffer) {
  vector_t<wstring_t> v;
  for (const char16_t* s : {u"zero", u"one", u"two", u"three", u"four, on the heap"}) {
    v.push_back(s);
  }
  // Removes "one" and "two". The returned iterator is at the same index and now refers to "three",
  // the element that followed the erased range.
  auto it = v.erase(v.begin() + 1, v.begin() + 3);
  EXPECT_EQ(it, v.begin() + 1);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1].view(), u"three");
  EXPECT_EQ(v[2].view(), u"four, on the heap");
  v.erase(v.begin());
  EXPECT_EQ(v[0].view(), u"three");
  const uint32_t capacity = v.capacity();
  v.clear();
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.capacity(), capacity);
}

// Counts references like any framework object, and can be told to throw in AddRef.
class Counted final : public IObject {
 public:
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  ResultCode QueryInterface(iid_t, void**) override { return Code(0x80000001); }
  // Starts at 1 for the test's own hold on the object, so a vector that balances its calls brings
  // the count back to 1. Release does not delete, as the objects are on the stack.
  uint32_t refs = 1;
};

TEST(Vector, InterfacePointersAreCountedPerElement) {
  Counted a;
  Counted b;
  {
    vector_t<objptr_t<IObject>> v;
    v.push_back(objptr_t<IObject>(&a));
    v.push_back(objptr_t<IObject>(&b));
    v.push_back(objptr_t<IObject>(&a));
    // One for the test and two for the elements that point to a. The temporaries passed to
    // push_back have already given theirs back.
    EXPECT_EQ(a.refs, 3u);
    {
      const auto copy = v;
      EXPECT_EQ(a.refs, 5u);
      EXPECT_EQ(b.refs, 3u);
    }
    v.erase(v.begin(), v.begin() + 1);
    // Shifting the remaining pointers down must leave their counts unchanged, so only the erased
    // element's reference is lost.
    EXPECT_EQ(a.refs, 2u);
    EXPECT_EQ(v[0].get(), &b);
    v.clear();
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
    // Leaves one element behind so that the destructor, and not clear(), has to release it.
    v.push_back(objptr_t<IObject>(&a));
  }
  EXPECT_EQ(a.refs, 1u);
}

TEST(Vector, AssignmentTakesTheSourcesAllocatorAndSwapExchangesThem) {
  CountingAllocator a;
  CountingAllocator b;
  vector_t<uint32_t> target{Allocator<uint32_t>(&a)};
  target.push_back(1);
  vector_t<uint32_t> source{Allocator<uint32_t>(&b)};
  source.push_back(2);
  source.push_back(3);
  target = source;
  EXPECT_EQ(target.get_allocator().get(), &b);
  EXPECT_EQ(target.capacity(), 2u);  // a copy holds exactly its size
  EXPECT_EQ(Items(target), (std::vector<uint32_t>{2, 3}));
  // The target's old buffer went back to A before A was dropped.
  EXPECT_EQ(a.LiveBlocks(), 0u);
  vector_t<uint32_t> other{Allocator<uint32_t>(&a)};
  other.swap(target);
  EXPECT_EQ(other.get_allocator().get(), &b);
  EXPECT_EQ(target.get_allocator().get(), &a);
  EXPECT_TRUE(target.empty());
  // Move assignment takes the allocator along with the contents, so the target, empty and bound to
  // A after the swap, is bound to B again.
  target = std::move(other);
  EXPECT_EQ(target.get_allocator().get(), &b);
  EXPECT_TRUE(other.empty());
}

TEST(Vector, ResizeCutsOrGrowsWithZeros) {
  vector_t<uint8_t> v;
  v.resize(5);
  EXPECT_EQ(Items(v), (std::vector<uint8_t>(5, 0)));
  // Only the two added elements get the value 3, and existing ones are kept.
  v.resize(7, 3);
  EXPECT_EQ(Items(v), (std::vector<uint8_t>{0, 0, 0, 0, 0, 3, 3}));
  v.resize(2);
  EXPECT_EQ(v.size(), 2u);
}

// The growth rule never hands the allocator more than 32 bits of bytes.
TEST(Vector, GrowthIsCappedAtTheLargestCount) {
  struct Case {
    std::size_t base, size, extra, largest, expected;
  };
  // The result is the larger of doubling and size + extra, limited to largest: {3, 3, 5} compares
  // 6 with 8 and gives 8. In the last row size + extra reaches the limit exactly. Base and size
  // are equal in all rows, so these do not tell the two apart.
  constexpr Case kCases[] = {
      {0, 0, 1, 0x3FFFFFFF, 1},
      {4, 4, 1, 0x3FFFFFFF, 8},
      {3, 3, 5, 0x3FFFFFFF, 8},
      {0x20000000, 0x20000000, 1, 0x3FFFFFFF, 0x3FFFFFFF},  // 2 x size would be 4 GiB of u32
      {0x3FFFFFFE, 0x3FFFFFFE, 1, 0x3FFFFFFF, 0x3FFFFFFF},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(detail::GrownCapacity(c.base, c.size, c.extra, c.largest), c.expected) << c.size;
  }
}

// A record that copies when it is moved (its move may fail), like a pair of strings whose move
// copies both: the vector builds new buffers instead of moving it around in place.
struct CopiedPair {
  CopiedPair(const char16_t* n, const char16_t* v) : name(n), value(v) {}
  // Declaring the copy operations suppresses the implicit moves, so an rvalue of this type is
  // copied, and that copy can throw when a string allocates.
  CopiedPair(const CopiedPair& other) : name(other.name), value(other.value) {}
  CopiedPair& operator=(const CopiedPair& other) {
    name = other.name;
    value = other.value;
    return *this;
  }
  wstring_t name;
  wstring_t value;
};

TEST(Vector, RecordsWhoseMovesCopyKeepTheirOrderThroughInsertAndErase) {
  vector_t<CopiedPair> v;
  v.reserve(8);
  v.push_back(CopiedPair(u"a", u"1"));
  v.push_back(CopiedPair(u"c", u"3"));
  v.insert(v.begin() + 1, CopiedPair(u"b", u"2"));
  // The sequence is now z0 z0 a1 b2 c3, five records within the reserved eight. The erase then
  // removes the second z0.
  v.insert(v.begin(), 2, CopiedPair(u"z", u"0"));
  EXPECT_EQ(v.capacity(), 8u);
  v.erase(v.begin() + 1, v.begin() + 2);
  std::u16string names;
  for (const auto& p : v) names += std::u16string(p.name.view()) + std::u16string(p.value.view());
  EXPECT_EQ(names, u"z0a1b2c3");
}

// Logs its releases by name, and throws from AddRef once told to.
class Logged final : public IObject {
 public:
  Logged(char name, std::string* log) : name_(name), log_(log) {}
  uint32_t AddRef() override {
    // Throws before counting, so a refused AddRef leaves refs as it was and no Release is owed for
    // it.
    if (throw_on_add_ref) throw std::runtime_error("AddRef refused");
    return ++refs;
  }
  uint32_t Release() override {
    *log_ += name_;
    return --refs;
  }
  ResultCode QueryInterface(iid_t, void**) override { return Code(0x80000001); }
  // Starts at 0, unlike Counted, so the count equals the number of pointers that hold the object.
  uint32_t refs = 0;
  bool throw_on_add_ref = false;

 private:
  char name_;
  std::string* log_;
};

// Copying a and b succeeds and x throws. The two finished copies must be released in reverse
// order, giving the log "ba", and x must not appear because its copy never came to exist.
TEST(VectorOfInterfacePointers, AThrowingAddRefReleasesTheCopiesMadeLastFirst) {
  struct Case {
    const char* what;
    void (*copy)(const vector_t<objptr_t<IObject>>& source);
  };
  const Case kCases[] = {
      {"copy", [](const vector_t<objptr_t<IObject>>& source) { vector_t copy(source); }},
      {"range insert with room",
       [](const vector_t<objptr_t<IObject>>& source) {
         vector_t<objptr_t<IObject>> target;
         // The reserved room lets the copies be built in the target's own buffer. In the next case
         // they go into a new buffer, which has to be cleaned up as well.
         target.reserve(8);
         target.insert(target.end(), source.begin(), source.end());
       }},
      {"range insert that grows",
       [](const vector_t<objptr_t<IObject>>& source) {
         vector_t<objptr_t<IObject>> target;
         target.insert(target.end(), source.begin(), source.end());
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string log;
    Logged a('a', &log), b('b', &log), x('x', &log);
    {
      vector_t<objptr_t<IObject>> source;
      source.push_back(objptr_t<IObject>(&a));
      source.push_back(objptr_t<IObject>(&b));
      source.push_back(objptr_t<IObject>(&x));
      // Set after the source is filled, as push_back itself needs AddRef. The log is then cleared
      // of the releases made by the temporaries.
      x.throw_on_add_ref = true;
      log.clear();
      EXPECT_THROW(c.copy(source), std::runtime_error);
      EXPECT_EQ(log, "ba");
      EXPECT_EQ(a.refs, 1u);
      EXPECT_EQ(b.refs, 1u);
      EXPECT_EQ(x.refs, 1u);
    }
    // Destroying the source released its three references, so the failed copy left none behind.
    EXPECT_EQ(a.refs + b.refs + x.refs, 0u);
  }
}

}  // namespace
}  // namespace oru::types
