// Every operation of the string and the vector, run once for each allocation it makes with that
// allocation failing: it must throw std::bad_alloc, leave its object as it was and leak nothing.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "stand_ins/host/counting_allocator.h"
#include "tests/support/allocation_failure.h"

namespace oru::types {
namespace {

using oru_test::ForEachAllocationFailure;
using stand_in::host::CountingAllocator;
using WideAlloc = Allocator<char16_t>;

// Too long to be held inline, so a string made from it has to allocate.
const char16_t kLong[] = u"a text longer than the inline buffer";

// A snapshot for before-and-after comparison. With the capacity and the data pointer in it, a
// string that moved to another block is caught even if its text is the same. The pointer is
// compared, never followed.
struct StringState {
  std::u16string text;
  uint32_t capacity;
  const void* data;
  IAllocator* allocator;

  static StringState Of(const wstring_t& s) {
    return {std::u16string(s.view()), s.capacity(), s.data(), s.get_allocator().get()};
  }
  bool operator==(const StringState&) const = default;
};

struct StringCase {
  const char* name;
  std::u16string initial;
  std::function<void(wstring_t&)> op;
};

// Failures are injected into host; other supplies memory that is not made to fail, for strings
// that start out on a different allocator.
class StringAllocationFailure : public ::testing::Test {
 protected:
  CountingAllocator host;
  CountingAllocator other;
};

TEST_F(StringAllocationFailure, EveryOperationKeepsItsStateAndLeaksNothing) {
  const StringCase cases[] = {
      {"append growing", u"0123456789abcd", [](wstring_t& s) { s.append(u"efghi"); }},
      {"append inline to heap", u"abc", [](wstring_t& s) { s.append(u"defghijk"); }},
      {"append itself", u"0123456789abcd", [](wstring_t& s) { s.append(s); }},
      {"assign longer", u"abc", [](wstring_t& s) { s.assign(kLong); }},
      {"copy assign, same allocator", u"abc",
       [this](wstring_t& s) { s = wstring_t(kLong, WideAlloc(&host)); }},
      {"insert at the front", u"0123456", [](wstring_t& s) { s.insert(u"prefix "); }},
      {"insert its own text", u"0123456", [](wstring_t& s) { s.insert(s.c_str() + 1); }},
      {"resize", u"abc", [](wstring_t& s) { s.resize(30, u'x'); }},
      {"reserve_extra", u"abc", [](wstring_t& s) { s.reserve_extra(20); }},
      {"copy", kLong, [](wstring_t& s) { wstring_t copy(s); }},
      {"tail", kLong, [](wstring_t& s) { wstring_t tail(s, 2); }},
      {"substr", kLong, [](wstring_t& s) { (void)s.substr(1, 20); }},
      {"concatenate after", kLong, [](wstring_t& s) { (void)(s + u".dll"); }},
      {"concatenate before", kLong, [](wstring_t& s) { (void)(u"\\\\?\\" + s); }},
      {"fill", u"", [](wstring_t& s) { wstring_t fill(20, u'x', s.get_allocator()); }},
      {"room", u"", [](wstring_t& s) { wstring_t room(s.get_allocator(), 20); }},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback sets up its string first and then calls arm, so the setup's own allocations are
    // not the ones made to fail. It returns true if the operation ran into the failure and false
    // if it completed.
    const int failures = ForEachAllocationFailure(host, [&](auto arm) {
      wstring_t s(c.initial.c_str(), WideAlloc(&host));
      const StringState before = StringState::Of(s);
      arm();
      try {
        c.op(s);
        return false;
      } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
        // Compared inside the handler, while the string still exists; the data pointer is
        // meaningful only for this same object.
        EXPECT_EQ(StringState::Of(s), before);
        return true;
      }
    });
    // Guards the table itself: a row whose operation stopped allocating, for instance because its
    // text fits inline, would otherwise pass without testing anything.
    EXPECT_GE(failures, 1);
  }
}

// The target takes over the source's allocator, so its new block comes from host while its old one
// belongs to other. The old block may be given up only after the new one has been obtained.
TEST_F(StringAllocationFailure, AssignmentFromAnotherAllocatorKeepsTheTarget) {
  const int failures = ForEachAllocationFailure(host, [&](auto arm) {
    wstring_t target(u"the target's own text", WideAlloc(&other));
    const wstring_t source(kLong, WideAlloc(&host));
    const StringState before = StringState::Of(target);
    arm();
    try {
      target = source;
      EXPECT_EQ(target.get_allocator().get(), &host);
      return false;
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(StringState::Of(target), before);
      return true;
    }
  });
  // Exactly one, since the assignment needs a single block; building the source also uses host,
  // but happens before arm.
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(other.LiveBlocks(), 0u);
}

TEST_F(StringAllocationFailure, NarrowAppendKeepsItsState) {
  const int failures = ForEachAllocationFailure(host, [&](auto arm) {
    string_t s("0123456789", Allocator<char>(&host));
    arm();
    try {
      // Takes the text from 10 to 20 characters, out of the inline buffer and onto the heap. A
      // failure must leave the string inline, as checked below.
      s.append("abcdefghij");
      return false;
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(s.view(), "0123456789");
      EXPECT_TRUE(s.is_inline());
      return true;
    }
  });
  EXPECT_EQ(failures, 1);
}

// A record whose copy may fail and that has no move: the vector must copy it when it grows and
// undo the copies when one fails.
struct CopyOnly {
  explicit CopyOnly(wstring_t t) : text(std::move(t)) {}
  // Declaring the copy operations keeps the compiler from adding moves, so even an rvalue ends up
  // here, where copying the text may allocate and throw.
  CopyOnly(const CopyOnly& other) : text(other.text) {}
  CopyOnly& operator=(const CopyOnly& other) {
    text = other.text;
    return *this;
  }
  wstring_t text;
};

// Texts are copied into standard containers, which do not use the counting allocator, so taking a
// snapshot neither adds to its blocks nor meets an armed failure. The two Text overloads let one
// template serve both element types.
template <class T>
struct VectorState {
  std::vector<std::u16string> texts;
  uint32_t capacity;
  const void* data;

  static VectorState Of(const vector_t<T>& v) {
    VectorState state{{}, v.capacity(), v.data()};
    for (const auto& item : v) state.texts.emplace_back(Text(item));
    return state;
  }
  static std::u16string Text(const wstring_t& s) { return std::u16string(s.view()); }
  static std::u16string Text(const CopyOnly& r) { return std::u16string(r.text.view()); }
  bool operator==(const VectorState&) const = default;
};

// The vector starts with size elements; a reserve of 0 means that its capacity is whatever the
// pushes produced. The allocator is passed along so that an operation can build new elements from
// the same source.
template <class T>
struct VectorCase {
  const char* name;
  int size;
  int reserve;
  std::function<void(vector_t<T>&, CountingAllocator&)> op;
};

// The text has 22 units, so copying an element allocates and is a further point of failure. The
// number must be from 0 to 9, because it is added to the character '0'.
template <class T>
T Element(CountingAllocator& host, int i) {
  std::u16string text = u"element on the heap #";
  text += static_cast<char16_t>(u'0' + i);
  return T(wstring_t(text.c_str(), WideAlloc(&host)));
}
template <class T>
void RunVectorCases(CountingAllocator& host, const std::vector<VectorCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int failures = ForEachAllocationFailure(host, [&](auto arm) {
      vector_t<T> v{Allocator<T>(&host)};
      if (c.reserve) v.reserve(c.reserve);
      // The elements are pushed before arm, so growth during setup does not count as part of the
      // operation.
      for (int i = 0; i < c.size; ++i) v.push_back(Element<T>(host, i));
      const auto before = VectorState<T>::Of(v);
      arm();
      try {
        c.op(v, host);
        return false;
      } catch (const std::bad_alloc&) {
        // Covers elements, capacity and block address, so an operation that fails halfway has to
        // undo what it already did.
        EXPECT_EQ(VectorState<T>::Of(v), before);
        return true;
      }
    });
    EXPECT_GE(failures, 1);
  }
}

// Many operations come twice: "full" rows need a new block, while "room" rows have spare capacity,
// so there the failure can come from copying an element. Several rows pass the vector's own
// elements as the source, which must stay readable while the vector grows or shifts.
template <class T>
std::vector<VectorCase<T>> CommonVectorCases() {
  using V = vector_t<T>;
  return {
      {"copy", 3, 0, [](V& v, CountingAllocator&) { V copy(v); }},
      {"copy assign", 3, 0,
       [](V& v, CountingAllocator&) {
         // The target is local to the operation, so on failure it must release what it had
         // obtained, while the source v is what gets compared.
         V target;
         target = v;
       }},
      {"push_back, full", 4, 0, [](V& v, CountingAllocator&) { v.push_back(v[1]); }},
      {"push_back, room", 3, 8, [](V& v, CountingAllocator&) { v.push_back(v[1]); }},
      {"insert one, full", 2, 0, [](V& v, CountingAllocator&) { v.insert(v.begin(), v[1]); }},
      {"insert one, room", 2, 8, [](V& v, CountingAllocator&) { v.insert(v.begin() + 1, v[0]); }},
      {"insert range, full", 3, 0,
       [](V& v, CountingAllocator&) { v.insert(v.begin() + 1, v.begin(), v.end()); }},
      {"insert range, room", 3, 8,
       [](V& v, CountingAllocator&) { v.insert(v.begin() + 1, v.begin(), v.end()); }},
      {"insert copies, full", 2, 0,
       [](V& v, CountingAllocator& h) { v.insert(v.begin() + 1, 3, Element<T>(h, 9)); }},
      {"insert copies, room", 2, 8,
       [](V& v, CountingAllocator& h) { v.insert(v.begin() + 1, 3, Element<T>(h, 9)); }},
      {"reserve", 3, 0, [](V& v, CountingAllocator&) { v.reserve(10); }},
      {"resize", 2, 0, [](V& v, CountingAllocator& h) { v.resize(5, Element<T>(h, 7)); }},
  };
}

TEST(VectorAllocationFailure, VectorOfStringsKeepsItsStateAndLeaksNothing) {
  CountingAllocator host;
  RunVectorCases<wstring_t>(host, CommonVectorCases<wstring_t>());
}

TEST(VectorAllocationFailure, VectorOfCopyOnlyRecordsUndoesPartialCopies) {
  CountingAllocator host;
  auto cases = CommonVectorCases<CopyOnly>();
  // Closing the gap puts later elements in earlier places, and CopyOnly can do that only by
  // copying, which may fail. All four elements must then be as they were.
  cases.push_back({"erase", 4, 0, [](vector_t<CopyOnly>& v, CountingAllocator&) {
                     v.erase(v.begin() + 1, v.begin() + 2);
                   }});
  RunVectorCases<CopyOnly>(host, cases);
}

// Numbers do not allocate when copied, so an operation has one allocation, the new block. That is
// why the count below is exactly 1 and not a lower bound.
TEST(VectorAllocationFailure, VectorOfWordsKeepsItsState) {
  CountingAllocator host;
  using V = vector_t<uint32_t>;
  struct Case {
    const char* name;
    std::function<void(V&)> op;
  };
  const Case cases[] = {
      {"push_back", [](V& v) { v.push_back(v[0]); }},
      {"insert", [](V& v) { v.insert(v.begin() + 1, 3, v[2]); }},
      {"reserve", [](V& v) { v.reserve(100); }},
      {"resize", [](V& v) { v.resize(9); }},
      {"copy", [](V& v) { V copy(v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int failures = ForEachAllocationFailure(host, [&](auto arm) {
      V v{Allocator<uint32_t>(&host)};
      // Four pushes fill the capacity of 4 exactly, so one more element already needs a new block.
      for (uint32_t i = 0; i < 4; ++i) v.push_back(i);
      arm();
      try {
        c.op(v);
        return false;
      } catch (const std::bad_alloc&) {
        // The extra parentheses around the braced list keep the macro from splitting its arguments
        // at the commas.
        EXPECT_EQ(std::vector<uint32_t>(v.begin(), v.end()), (std::vector<uint32_t>{0, 1, 2, 3}));
        EXPECT_EQ(v.capacity(), 4u);
        return true;
      }
    });
    EXPECT_EQ(failures, 1);
  }
}

}  // namespace
}  // namespace oru::types
