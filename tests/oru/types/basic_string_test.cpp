/*
 * Exercises the narrow and wide strings by comparing both their text and the memory traffic they
 * cause. Most tests bind strings to a CountingAllocator on the stack, run operations and then read
 * its live blocks, live bytes and total allocations. Allocators are declared before the strings
 * bound to them, because destruction runs in reverse and a string hands its buffer back on the way
 * out. Up to 7 wide or 15 narrow characters live inside the object, and longer text takes one
 * block. Near the end, two mmap-backed allocators let strings reach the size limits, where 32-bit
 * byte counts could wrap.
 */
#include "oru/types/basic_string.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "stand_ins/host/counting_allocator.h"

namespace oru::types {
namespace {

using stand_in::host::CountingAllocator;
using WideAlloc = Allocator<char16_t>;
using NarrowAlloc = Allocator<char>;

// Catches only E, so an exception of another type leaves the function and fails the calling test.
// The fixed text returned when f completes makes a missing throw show up as a plain mismatch of
// strings.
template <class E, class F>
std::string ThrownText(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Hides where a pointer points, so that the compiler does not warn about the oversized counts
// that the limit tests pass (they throw before any character is read).
template <class C>
const C* Opaque(const C* p) {
  // The empty assembly names p as both input and output, so the compiler must assume it was
  // changed and forgets which literal it came from.
  asm volatile("" : "+r"(p));
  return p;
}

TEST(BasicString, EmptyStringsAreInlineAndAllocateNothing) {
  CountingAllocator host;
  {
    wstring_t wide{WideAlloc(&host)};
    string_t narrow{NarrowAlloc(&host)};
    EXPECT_EQ(wide.capacity(), 7u);
    EXPECT_EQ(narrow.capacity(), 15u);
    EXPECT_TRUE(wide.is_inline());
    EXPECT_TRUE(narrow.is_inline());
    EXPECT_EQ(wide.c_str()[0], 0);
    EXPECT_EQ(narrow.size(), 0u);
  }
  // Checked after the inner scope, so the count also covers what the destructors did.
  EXPECT_EQ(host.TotalAllocations(), 0u);
  EXPECT_EQ(host.ForeignFrees(), 0u);
}

// The texts have exactly 7 and 15 characters, the largest that fit inline. The terminator
// therefore has a place beyond the capacity, and appending an empty text to the full wide string
// must not trigger growth.
TEST(BasicString, ShortTextsStayInline) {
  CountingAllocator host;
  wstring_t wide(u"1234567", WideAlloc(&host));
  string_t narrow("123456789012345", NarrowAlloc(&host));
  wide.append(u"");
  EXPECT_TRUE(wide.is_inline());
  EXPECT_TRUE(narrow.is_inline());
  EXPECT_EQ(host.TotalAllocations(), 0u);
}

TEST(BasicString, WideGrowthIsSevenThenFourteenThenTwentyEight) {
  CountingAllocator host;
  wstring_t s{WideAlloc(&host)};
  // Eight characters are one more than the inline seven, so the capacity doubles to 14.
  s.append(u"12345678");
  EXPECT_EQ(s.capacity(), 14u);
  EXPECT_EQ(host.LiveBytes(), 15u * 2);  // capacity + terminator
  s.append(u"9abcdef");                  // the 15th character
  EXPECT_EQ(s.capacity(), 28u);
  EXPECT_EQ(host.LiveBlocks(), 1u);  // the old buffer went back
  EXPECT_EQ(host.LiveBytes(), 29u * 2);
  EXPECT_EQ(s.view(), u"123456789abcdef");
}

TEST(BasicString, NarrowGrowthIsFifteenThenThirty) {
  CountingAllocator host;
  string_t s{NarrowAlloc(&host)};
  // Twenty characters exceed 15 but not twice 15, so doubling decides the new capacity rather than
  // the requested length.
  s.append("12345678901234567890");
  EXPECT_EQ(s.capacity(), 30u);
  EXPECT_EQ(host.LiveBytes(), 31u);
  EXPECT_EQ(s.c_str()[20], 0);
}

// One step of a growth sequence, done to the framework's string and to a standard one alike.
template <class C>
struct GrowthStep {
  const char* what;
  std::function<void(basic_string_t<C>&, std::basic_string<C>&)> op;
};

// Runs growing steps on one string bound to a counting allocator, from its inline buffer on.
// After each the allocator holds exactly one block of capacity + 1 characters (the text and its
// terminator), and the text is whole and terminated.
template <class C>
void ExpectEveryGrowthHoldsCapacityPlusOne() {
  // Two above the inline capacity gives 9 wide or 17 narrow characters, so the first assign
  // already has to leave the inline buffer.
  const std::basic_string<C> piece(basic_string_t<C>::kInlineCapacity + 2, C('a'));
  // The steps depend on their order, since they share one string and lengths are computed from the
  // capacity the previous step left. Wide, for example, the first assign stores 9 characters and
  // gets room for 14, so 9 more at the front make 18 and force the next growth.
  const std::vector<GrowthStep<C>> steps = {
      {"assign past the inline buffer",
       [&](auto& s, auto& model) {
         s.assign(piece.c_str());
         model = piece;
       }},
      {"insert at the front",
       [&](auto& s, auto& model) {
         const std::basic_string<C> front(piece.size(), C('b'));
         s.insert(front.c_str());
         model.insert(0, front);
       }},
      {"assign past the heap buffer",
       [&](auto& s, auto& model) {
         // Three more than twice the capacity, so doubling alone is not enough and the requested
         // length has to decide.
         const std::basic_string<C> text(2 * s.capacity() + 3, C('c'));
         s.assign(text.data(), text.size());
         model = text;
       }},
      {"insert its own text",
       [](auto& s, auto& model) {
         // The source lies in the buffer being replaced, so its characters must be read before
         // that buffer is freed. The model uses substr, which makes a separate copy first.
         s.insert(s.c_str() + 1);
         model.insert(0, model.substr(1));
       }},
      {"append past the capacity",
       [](auto& s, auto& model) {
         // The tail is as long as the free room plus one, the shortest append that cannot fit.
         const std::basic_string<C> tail(s.capacity() - s.size() + 1, C('d'));
         s.append(tail.c_str());
         model += tail;
       }},
      {"resize past the capacity",
       [](auto& s, auto& model) {
         // The capacity is widened before adding one, so the sum is formed in std::size_t.
         const std::size_t size = std::size_t{s.capacity()} + 1;
         s.resize(size, C('e'));
         model.resize(size, C('e'));
       }},
      {"reserve past the capacity",
       [](auto& s, auto&) { s.reserve(std::size_t{s.capacity()} + 1); }},
  };
  CountingAllocator host;
  basic_string_t<C> s{Allocator<C>(&host)};
  std::basic_string<C> model;
  for (const GrowthStep<C>& step : steps) {
    SCOPED_TRACE(step.what);
    // Taken before the step so that a step which happens to fit is reported, as it would otherwise
    // prove nothing about growth.
    const auto capacity_before = s.capacity();
    step.op(s, model);
    EXPECT_GT(s.capacity(), capacity_before) << "the step did not grow the buffer";
    EXPECT_TRUE(s.view() == model);
    EXPECT_EQ(s.c_str()[s.size()], C{0});
    EXPECT_EQ(host.LiveBlocks(), 1u);
    EXPECT_EQ(host.LiveBytes(), (uint64_t{s.capacity()} + 1) * sizeof(C));
  }
}

TEST(BasicString, EveryGrowingAssignInsertAppendAndReserveHoldsCapacityPlusTheTerminator) {
  ExpectEveryGrowthHoldsCapacityPlusOne<char16_t>();
  ExpectEveryGrowthHoldsCapacityPlusOne<char>();
}

// The source of the append is the string's own buffer, which growth replaces. The cases cover
// leaving the inline buffer (5 + 5 > 7), staying in it (3 + 3 = 6) and moving from one heap buffer
// to a larger one (10 + 10 > 14).
TEST(BasicString, AppendsItsOwnTextAlsoAcrossReallocation) {
  CountingAllocator host;
  struct Case {
    const char16_t* text;
    bool reallocates;
  };
  for (const Case& c : {Case{u"abcde", true}, Case{u"abc", false}, Case{u"abcdefghij", true}}) {
    wstring_t s(c.text, WideAlloc(&host));
    // For a short text this points into the object itself, so moving to the heap changes data()
    // just as replacing a heap buffer does.
    const char16_t* before = s.data();
    s.append(s);
    EXPECT_EQ(s.data() != before, c.reallocates)
        << ::testing::PrintToString(std::u16string(c.text));
    EXPECT_EQ(s.view(), std::u16string(c.text) + c.text);
  }
  wstring_t s(u"0123456789abcd", WideAlloc(&host));  // full heap buffer
  // The four characters at the end of the full buffer are the source, and 14 + 4 does not fit, so
  // they must survive the change of buffers.
  s.append(s.data() + 10, 4);
  EXPECT_EQ(s.view(), u"0123456789abcdabcd");
  EXPECT_EQ(host.LiveBlocks(), 1u);
}

// The target's old block must go back to A before or as it switches to B, because a buffer can
// only be returned to the allocator that supplied it.
TEST(BasicString, AssignmentAcrossAllocatorsEndsWithTheSourcesAllocator) {
  CountingAllocator a;
  CountingAllocator b;
  wstring_t target(u"a long text in A", WideAlloc(&a));
  const wstring_t source(u"a long text in B", WideAlloc(&b));
  target = source;
  EXPECT_EQ(target.get_allocator().get(), &b);
  EXPECT_EQ(target.view(), u"a long text in B");
  EXPECT_EQ(a.LiveBlocks(), 0u);
  // One block belongs to the source and one to the target, so the text was copied and not shared.
  EXPECT_EQ(b.LiveBlocks(), 2u);
  // The target also gave up the reference it held on A, leaving only the count A started with.
  EXPECT_EQ(a.RefCount(), 1u);
}

TEST(BasicString, AssignmentWithTheSameAllocatorReusesTheBuffer) {
  CountingAllocator host;
  wstring_t target(u"0123456789abcdef", WideAlloc(&host));
  const wstring_t source(u"short", WideAlloc(&host));
  const char16_t* buffer = target.data();
  target = source;
  EXPECT_EQ(target.data(), buffer);
  EXPECT_EQ(target.view(), u"short");
  // The alias makes this a self-assignment, which must not clear the text before it is read.
  const wstring_t& same = target;
  target = same;
  EXPECT_EQ(target.view(), u"short");
  target.assign(u"0123456789abcdefghij");  // longer than the capacity
  EXPECT_EQ(target.view(), u"0123456789abcdefghij");
  // The source is inline and owns no block, so the single live block is the target's new buffer
  // and the old one was freed.
  EXPECT_EQ(host.LiveBlocks(), 1u);
}

TEST(BasicString, MoveStealsTheHeapBufferAndLeavesTheSourceEmptyWithItsAllocator) {
  CountingAllocator host;
  wstring_t source(u"longer than seven", WideAlloc(&host));
  const char16_t* buffer = source.data();
  wstring_t moved(std::move(source));
  // An equal address shows that ownership of the block passed over without copying characters.
  EXPECT_EQ(moved.data(), buffer);
  EXPECT_TRUE(source.empty());
  EXPECT_TRUE(source.is_inline());
  EXPECT_EQ(source.get_allocator().get(), &host);
  EXPECT_EQ(moved.get_allocator().get(), &host);

  // Inline characters live inside the object and cannot be handed over by pointer, so moving a
  // short text copies them. The total of one allocation below is the first string's.
  wstring_t short_source(u"abc", WideAlloc(&host));
  wstring_t short_moved(std::move(short_source));
  EXPECT_TRUE(short_moved.is_inline());
  EXPECT_EQ(short_moved.view(), u"abc");
  EXPECT_EQ(host.TotalAllocations(), 1u);
}

TEST(BasicString, SwapExchangesAllocatorsAndTextsOfEveryKind) {
  CountingAllocator a;
  CountingAllocator b;
  // One text is inline and the other, with 14 characters, is on the heap. The two loops pair them
  // in all four ways, since inline characters must be exchanged while heap buffers can trade
  // pointers.
  const std::u16string texts[] = {u"in", u"on the heap, A"};
  for (const auto& x : texts) {
    for (const auto& y : texts) {
      wstring_t s(x.c_str(), WideAlloc(&a));
      wstring_t t(y.c_str(), WideAlloc(&b));
      s.swap(t);
      EXPECT_EQ(s.view(), y);
      EXPECT_EQ(t.view(), x);
      EXPECT_EQ(s.is_inline(), y.size() <= 7);
      EXPECT_EQ(t.is_inline(), x.size() <= 7);
      EXPECT_EQ(s.get_allocator().get(), &b);
      EXPECT_EQ(t.get_allocator().get(), &a);
    }
  }
  // Buffers and allocators have to change sides together. If only one of them did, a destructor
  // would free a block through the wrong allocator and these counts would not return to zero.
  EXPECT_EQ(a.LiveBlocks(), 0u);
  EXPECT_EQ(b.LiveBlocks(), 0u);
}

TEST(BasicString, InsertsAtTheFrontAlsoFromItsOwnText) {
  CountingAllocator host;
  wstring_t s(u"world", WideAlloc(&host));
  s.insert(u"hello ");
  EXPECT_EQ(s.view(), u"hello world");
  // The text has 11 characters and gains 5, which exceeds 14, so this self-insert also goes
  // through a new buffer.
  s.insert(s.c_str() + 6);  // "world", inside its own buffer
  EXPECT_EQ(s.view(), u"worldhello world");
  wstring_t room(WideAlloc(&host), 40);
  room.assign(u"abcdef");
  // Opening a gap of three at the front shifts the source characters "def" up by three, so the
  // copy has to allow for the shift to give "defabcdef".
  room.insert(room.c_str() + 3);
  EXPECT_EQ(room.view(), u"defabcdef");
  EXPECT_EQ((u"\\\\?\\" + wstring_t(u"c:\\x")).view(), u"\\\\?\\c:\\x");
}

TEST(BasicString, EraseImpl) {
  string_t s("abcdefgh");
  // A position equal to the size is valid and one beyond it throws. The count is cut to what
  // remains: on "abfgh", position 3 with count 100 removes just "gh".
  s.erase_impl(8, 5);  // at the size: nothing
  EXPECT_EQ(s.view(), "abcdefgh");
  s.erase_impl(2, 0);
  EXPECT_EQ(s.view(), "abcdefgh");
  s.erase_impl(2, 3);
  EXPECT_EQ(s.view(), "abfgh");
  s.erase_impl(3, 100);
  EXPECT_EQ(s.view(), "abf");
  EXPECT_EQ(s.c_str()[3], 0);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { s.erase_impl(4, 1); }),
            "oru::basic_string_t::erase_impl");
  EXPECT_EQ(s.view(), "abf");
}

TEST(BasicString, TailConstructionAndSubstring) {
  CountingAllocator host;
  const wstring_t source(u"prefix/tail", WideAlloc(&host));
  // "prefix/" has 7 characters, so the tail starts at index 7. The source has 11 in all, which
  // makes 11 a valid start with an empty tail and 12 the first that throws.
  EXPECT_EQ(wstring_t(source, 7).view(), u"tail");
  // Without an allocator argument the new string takes the source's.
  EXPECT_EQ(wstring_t(source, 7).get_allocator().get(), &host);
  EXPECT_EQ(wstring_t(source, 11, WideAlloc()).view(), u"");
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { wstring_t(source, 12); }),
            "oru::basic_string_t::append()");
  EXPECT_EQ(source.substr(0, 6).view(), u"prefix");
  EXPECT_EQ(source.substr(7).view(), u"tail");
}

TEST(BasicString, ResizeGrowsWithFillOrCuts) {
  string_t s("ab");
  s.resize(20, 'x');
  EXPECT_EQ(s.view(), "abxxxxxxxxxxxxxxxxxx");
  s.resize(3);
  EXPECT_EQ(s.view(), "abx");
  wstring_t w;
  // Without a fill argument the new characters are zeros, and they count towards the size even
  // though a zero also ends the text for c_str().
  w.resize(3);
  EXPECT_EQ(w.size(), 3u);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w.c_str()[3], 0);
  EXPECT_EQ(string_t(4, 'z').view(), "zzzz");
}

// A wide string holds at most 0x7FFFFFFE characters and a narrow one 0xFFFFFFFD. The cases that
// extend "abc" or replace it ask for one character too many or more, for example 3 + 0x7FFFFFFC =
// 0x7FFFFFFF. The length check must come before any read or allocation, since the pointers refer
// to one-character literals.
TEST(BasicString, LimitsThrowTheirTextsAndLeaveTheStringAlone) {
  string_t narrow("abc");
  wstring_t wide(u"abc");
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* text;
  };
  const Case cases[] = {
      {"wide reserve_extra", [&] { wide.reserve_extra(0x7FFFFFFF - 3); },
       "oru::basic_string_t::reserve_extra()"},
      {"narrow reserve_extra", [&] { narrow.reserve_extra(0xFFFFFFFE - 3); },
       "oru::basic_string_t::reserve_extra()"},
      {"wide append", [&] { wide.append(Opaque(u"x"), 0x7FFFFFFC); },
       "oru::basic_string_t::reserve_extra()"},
      {"append past 32 bits", [&] { narrow.append(Opaque("x"), 0x100000001ull); },
       "oru::basic_string_t::reserve_extra()"},
      {"wide resize", [&] { wide.resize(0x7FFFFFFF); }, "oru::basic_string_t::reserve_extra()"},
      {"wide assign", [&] { wide.assign(Opaque(u"x"), 0x7FFFFFFF); },
       "oru::basic_string_t::resize_extra_at"},
      {"narrow assign", [&] { narrow.assign(Opaque("x"), 0xFFFFFFFE); },
       "oru::basic_string_t::resize_extra_at"},
      {"wide construct", [&] { wstring_t(Opaque(u"x"), 0x80000000); },
       "oru::basic_string_t constructor"},
      {"narrow construct", [&] { string_t(Opaque("x"), 0xFFFFFFFF); },
       "oru::basic_string_t constructor"},
      {"narrow fill", [&] { string_t(0xFFFFFFFF, 'x'); }, "oru::basic_string_t fill constructor"},
      {"wide fill", [&] { wstring_t(0x80000000, u'x'); }, "oru::basic_string_t fill constructor"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThrownText<std::length_error>(c.op), c.text) << c.what;
    // Repeated after each case because all cases share these two strings, and a changed one would
    // alter the lengths the next cases reach.
    EXPECT_EQ(narrow.view(), "abc");
    EXPECT_EQ(wide.view(), u"abc");
    EXPECT_TRUE(wide.is_inline());
  }
}

TEST(BasicString, ComparesNarrowSignedAndWideUnsigned) {
  // Narrow characters compare as signed values, so 0x80 is -128 and sorts before 'a' (97).
  // std::char_traits<char> orders them the other way, as unsigned. Wide characters are unsigned,
  // so 0x8000 sorts after 'a'.
  EXPECT_EQ(char_traits<char>::compare("\x80", "a", 1), -1);
  EXPECT_EQ(char_traits<char16_t>::compare(u"\x8000", u"a", 1), 1);
  EXPECT_EQ(char_traits<char>::compare("abc", "abd", 2), 0);
  EXPECT_TRUE(string_t("\x80") < string_t("a"));
  EXPECT_TRUE(wstring_t(u"a") < wstring_t(u"\x8000"));
  EXPECT_TRUE(wstring_t(u"ab") < wstring_t(u"abc"));
  EXPECT_FALSE(wstring_t(u"abc") < wstring_t(u"ab"));
  EXPECT_FALSE(wstring_t(u"ab") < wstring_t(u"ab"));
  EXPECT_TRUE(wstring_t(u"ab") == wstring_t(u"ab"));
  EXPECT_TRUE(wstring_t(u"ab") != wstring_t(u"abc"));
  EXPECT_TRUE(wstring_t(u"ab") == u"ab");
  // The zero in the middle is part of the text, so comparison has to go by length. Stopping at the
  // zero would make this equal to "a".
  const char16_t with_zero[] = {u'a', 0, u'b'};
  EXPECT_TRUE(wstring_t(with_zero, 3) != wstring_t(u"a"));
  std::map<wstring_t, int> keys{{u"b", 2}, {u"a", 1}};
  EXPECT_EQ(keys.begin()->second, 1);
}

// The result takes its allocator from the string operand, whether that stands left or right of the
// plus.
TEST(BasicString, ConcatenationIsBoundToTheStringsAllocator) {
  CountingAllocator host;
  const wstring_t name(u"module", WideAlloc(&host));
  const wstring_t file = name + u".dll";
  const wstring_t prefixed = u"/" + name;
  EXPECT_EQ(file.view(), u"module.dll");
  EXPECT_EQ(prefixed.view(), u"/module");
  EXPECT_EQ(file.get_allocator().get(), &host);
  EXPECT_EQ(prefixed.get_allocator().get(), &host);
}

TEST(BasicString, NullTextCountsAsEmpty) {
  // A typed pointer selects the overload for zero-terminated text, which must test for null before
  // measuring the length.
  const char* none = nullptr;
  EXPECT_TRUE(string_t(none).empty());
  string_t s("x");
  s.assign(none);
  EXPECT_TRUE(s.empty());
}

TEST(BasicStringNullText, AppendingNullAppendsNothing) {
  string_t narrow("x");
  narrow.append(static_cast<const char*>(nullptr));
  narrow += static_cast<const char*>(nullptr);
  EXPECT_EQ(narrow.view(), "x");
  wstring_t wide(u"y");
  wide.append(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(wide.view(), u"y");
  EXPECT_EQ(wide.size(), 1u);
}

TEST(BasicString, UnboundStringsUseTheHeapNotAnInterface) {
  wstring_t s;
  // A thousand characters force several growths, so allocating, copying and freeing are all
  // exercised without a bound allocator.
  for (int i = 0; i < 100; ++i) s.append(u"0123456789");
  EXPECT_EQ(s.size(), 1000u);
  EXPECT_EQ(s.get_allocator().get(), nullptr);
}

// An allocator that hands out untouched virtual memory, so that growth near the size limits can
// be observed without using gigabytes.
class VirtualAllocator final : public IAllocator {
 public:
  // The count is a constant because the object lives on the test's stack and is not destroyed
  // through Release.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  ResultCode QueryInterface(iid_t, void**) override { return Code(0x80000001); }
  void* Alloc(uint32_t size) override {
    requests.push_back(size);
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    // munmap needs the length, and Free receives just the address, so the size is kept here.
    sizes[block] = size;
    return block;
  }
  void* Realloc(void*, uint32_t) override { return nullptr; }
  void Free(void* block) override {
    munmap(block, sizes[block]);
    sizes.erase(block);
  }
  std::vector<uint32_t> requests;
  std::map<void*, uint32_t> sizes;
};

TEST(BasicString, GrowthNearTheLimitIsCappedAndNeverWrapsTheByteCount) {
  VirtualAllocator memory;
  {
    wstring_t s{WideAlloc(&memory)};
    // This far exceeds twice the inline capacity, so the request itself becomes the capacity:
    // (0x40000000 + 1) * 2 = 0x80000002 bytes, the first expected entry. The strings stay empty,
    // so growth has no text to copy and the pages stay mostly untouched.
    s.reserve(0x40000000);
    s.reserve(0x40000001);  // twice the capacity would exceed the largest size
    EXPECT_EQ(s.capacity(), wstring_t::kMaxSize);
    string_t n{NarrowAlloc(&memory)};
    n.reserve(0x80000000);
    // Doubling 0x80000000 would need more than 32 bits. The capacity stops at 0xFFFFFFFD, and with
    // the terminator the request is 0xFFFFFFFE bytes.
    n.reserve(0x80000001);
    EXPECT_EQ(n.capacity(), string_t::kMaxSize);
  }
  const std::vector<uint32_t> expected = {0x80000002, 0xFFFFFFFE, 0x80000001, 0xFFFFFFFE};
  EXPECT_EQ(memory.requests, expected);
  EXPECT_TRUE(memory.sizes.empty());
}

// An allocator whose blocks are one small shared chunk of memory mapped again and again, so that
// a string of the largest size costs address space but little memory.
class RepeatingAllocator final : public IAllocator {
 public:
  static constexpr std::size_t kChunk = std::size_t{16} << 20;

  RepeatingAllocator() : fd_(memfd_create("repeating", 0)) {
    // A new memfd is empty, and touching mapped pages beyond the end of a file raises SIGBUS, so
    // it is extended first. A descriptor of -1 marks failure, which usable() reports.
    if (fd_ >= 0 && ftruncate(fd_, kChunk) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RepeatingAllocator() {
    if (fd_ >= 0) close(fd_);
  }
  bool usable() const { return fd_ >= 0; }

  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  ResultCode QueryInterface(iid_t, void**) override { return Code(0x80000001); }
  void* Alloc(uint32_t size) override {
    // Rounds up to whole chunks in 64 bits: 0xFFFFFFFE bytes become 256 chunks, or 4 GiB, which a
    // 32-bit length could not hold.
    const std::size_t length = (std::size_t{size} + kChunk - 1) / kChunk * kChunk;
    // Reserves one contiguous range without access first. MAP_FIXED then replaces parts of that
    // range, so it cannot overwrite unrelated mappings.
    void* base =
        mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    for (std::size_t at = 0; at < length; at += kChunk) {
      // The mappings share the same file pages, so a write through one chunk appears at the same
      // offset in the others. Contents are therefore reliable only if they repeat with the chunk
      // size, as a run of one character does.
      void* chunk = mmap(static_cast<char*>(base) + at, kChunk, PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd_, 0);
      if (chunk == MAP_FAILED) {
        // Unmapping the whole range also removes the chunks placed so far.
        munmap(base, length);
        return nullptr;
      }
    }
    lengths_[base] = length;
    return base;
  }
  void* Realloc(void*, uint32_t) override { return nullptr; }
  void Free(void* block) override {
    munmap(block, lengths_[block]);
    lengths_.erase(block);
  }

 private:
  int fd_;
  std::map<void*, std::size_t> lengths_;
};

TEST(BasicString, AStringOfTheLargestSizeRefusesToGrow) {
  RepeatingAllocator memory;
  if (!memory.usable()) GTEST_SKIP() << "no memfd";
  string_t s{NarrowAlloc(&memory)};
  try {
    s.resize(string_t::kMaxSize, 'a');
  } catch (const std::bad_alloc&) {
    GTEST_SKIP() << "no 4 GiB of address space";
  }
  ASSERT_EQ(s.size(), 0xFFFFFFFDu);
  // The size plus two is 0xFFFFFFFF, which still fits 32 bits, but one more for the terminator
  // would wrap to zero. The limit must be tested before that sum is used.
  EXPECT_EQ(ThrownText<std::length_error>([&] { s.insert("ab"); }), "oru::basic_string_t::insert");
  EXPECT_EQ(ThrownText<std::length_error>([&] { s.append("b"); }),
            "oru::basic_string_t::reserve_extra()");
  EXPECT_EQ(ThrownText<std::length_error>([&] { s.assign(Opaque("x"), 0xFFFFFFFE); }),
            "oru::basic_string_t::resize_extra_at");
  EXPECT_EQ(s.size(), 0xFFFFFFFDu);
  // The count npos is cut to the rest of the text. The first three characters remain, and they lie
  // clear of the old terminator, which the shared chunk repeats near its end.
  s.erase_impl(3, string_t::npos);
  EXPECT_EQ(s.view(), "aaa");
}

}  // namespace
}  // namespace oru::types
