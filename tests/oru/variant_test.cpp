// variant_test.cpp - codes, assignment, store-through, equality and ownership of oru::Variant.

#include "oru/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>

#include "stand_ins/host/counting_allocator.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/counted_probe.h"
#include "tests/support/described_samples.h"

namespace {

using oru::MakeEmptyVariant;
using oru::Variant;
using oru::types::string_t;
using oru::types::wstring_t;
namespace vt = oru::vt;
using Holder = oru::anydescrptr_holder_t<>;

// Builds a variant that points at the address instead of holding a copy, so the addressed object
// must outlive it. A null address serves for the empty and marker types, which have nothing to
// point at.
Variant Ref(void* address, oru::VariantType base) {
  Variant v;
  Variant::AssignFromAddress(v, address, vt::Reference(base));
  return v;
}

// True only for a std::bad_cast with exactly this message. A normal return gives false, and any
// other exception type passes through and fails the test.
bool ThrowsBadCast(auto&& operation) {
  try {
    operation();
  } catch (const std::bad_cast& e) {
    return std::string(e.what()) == "bad cast";
  }
  return false;
}

// Values shared by the equality table; references point at these.
int32_t g_int32_five = 5;
// Byte-range variants store pointers into the array, so it needs static storage to outlive the
// table that EqualsCases returns.
uint8_t g_bytes[] = {1, 2, 3};

struct EqualsCase {
  const char* what;
  Variant left;
  Variant right;
  bool equal;
};

// The rows pin these rules: numbers, bool among them, are compared across types after widening;
// strings and date-times match only their own kind, while byte ranges and byte vectors match each
// other by content.
std::vector<EqualsCase> EqualsCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  oru::byte_vector_t bytes;
  bytes.push_back(1);
  bytes.push_back(2);
  bytes.push_back(3);
  oru::byte_vector_t other_bytes(bytes);
  other_bytes[2] = 4;
  Variant range;
  Variant::Set(range, g_bytes, g_bytes + 3);
  Variant short_range;
  Variant::Set(short_range, g_bytes, g_bytes + 2);
  Variant marker = MakeEmptyVariant(vt::kMarker);
  std::vector<EqualsCase> cases;
  cases.push_back({"empty = empty", Variant(), Variant(), true});
  cases.push_back({"empty = reference to empty", Variant(), Ref(nullptr, vt::kEmpty), true});
  cases.push_back({"marker = reference to marker", marker, Ref(nullptr, vt::kMarker), true});
  cases.push_back({"empty != marker", Variant(), marker, false});
  cases.push_back({"empty != int 0", Variant(), Variant(int32_t{0}), false});
  cases.push_back({"int32 5 = double 5.0", Variant(int32_t{5}), Variant(5.0), true});
  cases.push_back({"int32 5 = uint8 5", Variant(int32_t{5}), Variant(uint8_t{5}), true});
  cases.push_back({"bool true = int32 1", Variant(true), Variant(int32_t{1}), true});
  cases.push_back({"two bools", Variant(true), Variant(true), true});
  cases.push_back({"bool false != bool true", Variant(false), Variant(true), false});
  // Equal width means equal bits: both sides are 0xFFFFFFFF, although their numeric values differ.
  cases.push_back(
      {"int32 -1 = uint32 0xFFFFFFFF", Variant(int32_t{-1}), Variant(uint32_t{0xFFFFFFFF}), true});
  // Below 32 bits each side is first widened by its own signedness: -1 becomes 0xFFFFFFFF and 255
  // becomes 0x000000FF.
  cases.push_back({"int8 -1 != uint8 255", Variant(int8_t{-1}), Variant(uint8_t{255}), false});
  cases.push_back({"int8 -1 = int16 -1", Variant(int8_t{-1}), Variant(int16_t{-1}), true});
  cases.push_back({"int8 -1 = uint32 0xFFFFFFFF (widened to 32 bits)", Variant(int8_t{-1}),
                   Variant(uint32_t{0xFFFFFFFF}), true});
  cases.push_back({"int64 -1 = uint64 max", Variant(int64_t{-1}),
                   Variant(std::numeric_limits<uint64_t>::max()), true});
  // Widening to 64 bits gives 0x00000000FFFFFFFF on the left against all ones on the right. In the
  // 32-bit row above, -1 does match this same uint32.
  cases.push_back({"uint32 0xFFFFFFFF != int64 -1 (zero extension)", Variant(uint32_t{0xFFFFFFFF}),
                   Variant(int64_t{-1}), false});
  cases.push_back(
      {"uint16 65535 != int16 -1", Variant(uint16_t{65535}), Variant(int16_t{-1}), false});
  // A floating-point side makes the comparison floating-point: about 1.8e19 against -1. The
  // all-ones pattern that matched int64 -1 above plays no part.
  cases.push_back({"uint64 max != double -1", Variant(std::numeric_limits<uint64_t>::max()),
                   Variant(-1.0), false});
  cases.push_back({"int32 -3 = double -3", Variant(int32_t{-3}), Variant(-3.0), true});
  // NaN differs even from itself, so Equals cannot take a shortcut on identical bytes for doubles.
  cases.push_back({"NaN != itself", Variant(nan), Variant(nan), false});
  cases.push_back({"reference to int32 5 = uint64 5", Ref(&g_int32_five, vt::kInt32),
                   Variant(uint64_t{5}), true});
  cases.push_back({"date-times by their bytes", Variant(oru::datetime_t{42}),
                   Variant(oru::datetime_t{42}), true});
  cases.push_back(
      {"date-time != its number", Variant(oru::datetime_t{42}), Variant(uint64_t{42}), false});
  cases.push_back(
      {"narrow strings by bytes", Variant(string_t("abc")), Variant(string_t("abc")), true});
  cases.push_back({"narrow strings of other length", Variant(string_t("abc")),
                   Variant(string_t("abcd")), false});
  cases.push_back({"wide strings: case matters", Variant(wstring_t(u"Abc")),
                   Variant(wstring_t(u"abc")), false});
  cases.push_back(
      {"narrow never equals wide", Variant(string_t("abc")), Variant(wstring_t(u"abc")), false});
  cases.push_back(
      {"number never equals string", Variant(int32_t{1}), Variant(string_t("1")), false});
  cases.push_back({"byte range = byte vector of the same bytes", range, Variant(bytes), true});
  cases.push_back({"byte vector = byte range", Variant(bytes), range, true});
  cases.push_back({"byte vectors that differ", Variant(bytes), Variant(other_bytes), false});
  cases.push_back({"byte ranges of other lengths", range, short_range, false});
  cases.push_back({"empty holders", Variant(Holder()), MakeEmptyVariant(vt::kHolder), true});
  return cases;
}

TEST(VariantEquals, Table) {
  for (const auto& c : EqualsCases()) {
    EXPECT_EQ(Variant::Equals(c.left, c.right), c.equal) << c.what;
    EXPECT_EQ(Variant::Equals(c.right, c.left), c.equal) << c.what << " (swapped)";
  }
}

TEST(VariantEquals, HoldersCompareByIdentityAndObjectsByPointer) {
  stand_in::host::CountingAllocator allocator;
  oru_test::CountedProbe a, b;
  {
    const Holder first = Holder::Create(oru::DescriptorOf<oru_test::Point>(), &allocator);
    const Variant one(first);  // a clone: an equal but distinct object
    const Variant two(first);
    EXPECT_FALSE(Variant::Equals(one, two));
    // The view names the same object that `one` holds, so it equals `one`, while the two clones
    // above differ even though they came from one source.
    Holder view(one.Get<Holder>()->object(), one.Get<Holder>()->descriptor());
    EXPECT_TRUE(Variant::Equals(one, Ref(&view, vt::kHolder)));

    EXPECT_TRUE(Variant::Equals(Variant(&a), Variant(&a)));
    EXPECT_FALSE(Variant::Equals(Variant(&a), Variant(&b)));
    EXPECT_TRUE(Variant::Equals(Variant(static_cast<oru::IObject*>(nullptr)),
                                Variant(static_cast<oru::IObject*>(nullptr))));
  }
  // Read after the inner block has ended: its variants and holders must have given back their
  // references and blocks by then.
  EXPECT_EQ(a.refs(), 0u);
  EXPECT_EQ(b.refs(), 0u);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(VariantAssign, ChangesCodeAndPayload) {
  Variant target(wstring_t(u"a text longer than the inline buffer"));
  Variant::Assign(target, Variant(int32_t{7}));
  ASSERT_EQ(target.Type(), vt::kInt32);
  EXPECT_EQ(*target.Get<int32_t>(), 7);

  Variant::Assign(target, MakeEmptyVariant(vt::kMarker));
  EXPECT_EQ(target.Type(), vt::kMarker);
  Variant::Assign(target, Variant());
  EXPECT_EQ(target.Type(), vt::kEmpty);
}

TEST(VariantAssign, StringsKeepTheSourcesAllocatorAndReferencesCopyOnlyThePointer) {
  stand_in::host::CountingAllocator allocator;
  {
    const Variant source(
        wstring_t(u"bound to the counting allocator", oru::Allocator<char16_t>(&allocator)));
    // The target starts with another code, so the assignment has to build a new wide string, and
    // that string must use the source's allocator.
    Variant target(string_t("narrow"));
    Variant::Assign(target, source);
    EXPECT_EQ(target.Get<wstring_t>()->get_allocator().get(), &allocator);
    Variant in_place(wstring_t(u"x"));
    Variant::Assign(in_place, source);
    EXPECT_EQ(*in_place.Get<wstring_t>(), *source.Get<wstring_t>());

    int32_t field = 3;
    Variant reference = Ref(&field, vt::kInt32);
    Variant copy;
    Variant::Assign(copy, reference);
    EXPECT_EQ(copy.Type(), vt::Reference(vt::kInt32));
    EXPECT_EQ(copy.Data(), &field);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(VariantAssign, FailedCopiesLeaveTheTargetUnchanged) {
  stand_in::host::CountingAllocator allocator;
  oru::byte_vector_t bytes{oru::Allocator<uint8_t>(&allocator)};
  for (uint8_t i = 0; i < 40; ++i) bytes.push_back(i);
  const Variant vector_source(bytes);
  const Variant text_source(
      wstring_t(u"another text that lives on the heap", oru::Allocator<char16_t>(&allocator)));
  for (const Variant* source : {&vector_source, &text_source}) {
    for (const bool same_code : {true, false}) {
      // The callback returns true when Assign threw bad_alloc, after checking that the target
      // still equals its earlier value, and false when the assignment completed.
      oru_test::ForEachAllocationFailure(allocator, [&](auto arm) {
        Variant target;
        // With the same code the target already holds a string or vector of the source's type;
        // otherwise it holds an int and must change code. Both paths must keep the old value on
        // failure.
        if (same_code) {
          Variant::Assign(target, MakeEmptyVariant(source->Type()));
        } else {
          target = Variant(int32_t{11});
        }
        // Taken before arm(), so neither the setup nor this copy can hit the planned failure.
        const Variant before(target);
        arm();
        try {
          Variant::Assign(target, *source);
        } catch (const std::bad_alloc&) {
          EXPECT_TRUE(Variant::Equals(target, before));
          return true;
        }
        EXPECT_TRUE(Variant::Equals(target, *source));
        return false;
      });
    }
  }
}

TEST(VariantAssignFromAddress, ValuesAreCopiedAndReferencesBound) {
  uint64_t number = 99;
  Variant value;
  Variant::AssignFromAddress(value, &number, vt::kUInt64);
  // The value variant keeps 99 since it copied the number; the bound one below reads 2 through its
  // pointer after the later change.
  number = 1;
  EXPECT_EQ(*value.Get<uint64_t>(), 99u);

  Variant bound;
  Variant::AssignFromAddress(bound, &number, vt::Reference(vt::kUInt64));
  number = 2;
  EXPECT_EQ(*bound.Get<uint64_t>(), 2u);

  Variant ignored(int32_t{4});
  // A code outside the table neither throws nor clears: the target stays an int32.
  Variant::AssignFromAddress(ignored, &number, 0x2000);  // outside the table
  EXPECT_EQ(ignored.Type(), vt::kInt32);
}

// The second argument of Cast is the target. When it is a reference, the value goes into the
// addressed variable and the variant goes on pointing there. The types must match exactly.
TEST(VariantCast, WritesThroughReferencesOfTheSameTypeOnly) {
  int32_t int_field = 0;
  int64_t wide_field = 0;
  Variant into_int = Ref(&int_field, vt::kInt32);
  Variant::Cast(Variant(int32_t{42}), into_int);
  EXPECT_EQ(int_field, 42);

  Variant into_wide = Ref(&wide_field, vt::kInt64);
  // 42 would fit into an int64, but Cast does not widen. After the throw the field is still 0 and
  // the reference still points at it.
  EXPECT_TRUE(ThrowsBadCast([&] { Variant::Cast(Variant(int32_t{42}), into_wide); }));
  EXPECT_EQ(wide_field, 0);
  EXPECT_EQ(into_wide.Data(), &wide_field);

  string_t narrow_field("old");
  Variant into_narrow = Ref(&narrow_field, vt::kString);
  EXPECT_TRUE(ThrowsBadCast([&] { Variant::Cast(Variant(wstring_t(u"new")), into_narrow); }));
  Variant::Cast(Variant(string_t("new")), into_narrow);
  EXPECT_EQ(narrow_field, "new");

  oru::byte_vector_t vector_field;
  Variant into_vector = Ref(&vector_field, vt::kByteVector);
  ASSERT_EQ(into_vector.Type(), vt::kByteVectorReference);
  oru::byte_vector_t bytes;
  bytes.push_back(9);
  Variant::Cast(Variant(bytes), into_vector);
  ASSERT_EQ(vector_field.size(), 1u);
  EXPECT_EQ(vector_field[0], 9);
}

TEST(VariantCast, ValueTargetsBecomeCopiesAndReferencesRebind) {
  Variant target(string_t("text"));
  // A target that is not a reference takes over both type and value, here from string to double,
  // so a type mismatch is no error.
  Variant::Cast(Variant(3.5), target);
  EXPECT_EQ(target.Type(), vt::kDouble);

  int32_t a = 1, b = 2;
  Variant to_a = Ref(&a, vt::kInt32);
  const Variant to_b = Ref(&b, vt::kInt32);
  Variant::Cast(to_b, to_a);
  EXPECT_EQ(to_a.Data(), &b);  // rebound, nothing copied
  EXPECT_EQ(a, 1);

  Variant to_empty = Ref(nullptr, vt::kEmpty);
  // Nothing lies behind the null address, so with matching codes this must return without touching
  // it.
  Variant::Cast(Variant(), to_empty);
  Variant to_marker = Ref(nullptr, vt::kMarker);
  Variant::Cast(MakeEmptyVariant(vt::kMarker), to_marker);
  EXPECT_TRUE(ThrowsBadCast([&] { Variant::Cast(Variant(), to_marker); }));
  // Rebinding follows the same type rule: an int32 reference refuses a uint32 one.
  EXPECT_TRUE(ThrowsBadCast([&] { Variant::Cast(Ref(&b, vt::kUInt32), to_a); }));
}

TEST(VariantCast, ObjectsAndHoldersThroughReferencesBalanceTheirCounts) {
  stand_in::host::CountingAllocator allocator;
  oru_test::CountedProbe first, second;
  {
    oru::IObject* field = nullptr;
    Variant into = Ref(&field, vt::kObject);
    // The temporary variant is gone after this statement, so the count of 1 is the reference that
    // field itself now owns.
    Variant::Cast(Variant(&first), into);
    EXPECT_EQ(field, &first);
    EXPECT_EQ(first.refs(), 1u);
    Variant::Cast(Variant(&second), into);
    EXPECT_EQ(field, &second);
    EXPECT_EQ(first.refs(), 0u);
    EXPECT_EQ(second.refs(), 1u);
    // A raw pointer has no destructor and a reference variant holds nothing, so the test must give
    // back field's reference by hand.
    field->Release();

    Holder held;
    Variant into_holder = Ref(&held, vt::kHolder);
    const Variant source(Holder::Create(oru::DescriptorOf<oru_test::Point>(), &allocator));
    Variant::Cast(source, into_holder);
    EXPECT_TRUE(held.owns());
    EXPECT_NE(held.object(), source.Get<Holder>()->object());
    // This reference addresses the very holder being copied from. Releasing the target's old
    // object here would destroy the source's object as well.
    Variant to_own = Ref(const_cast<Holder*>(source.Get<Holder>()), vt::kHolder);
    Variant::Cast(source, to_own);  // its own holder: nothing happens
    // One block for the source's object and one for held's clone; the cast onto itself added none.
    EXPECT_EQ(allocator.LiveBlocks(), 2u);
  }
  EXPECT_EQ(first.refs(), 0u);
  EXPECT_EQ(second.refs(), 0u);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(VariantObjects, ReferencesBalanceAfterEveryOperation) {
  oru_test::CountedProbe probe, other;
  {
    Variant a(&probe);
    EXPECT_EQ(probe.refs(), 1u);
    Variant b(a);
    EXPECT_EQ(probe.refs(), 2u);
    Variant::Assign(b, Variant(&other));
    EXPECT_EQ(probe.refs(), 1u);
    EXPECT_EQ(other.refs(), 1u);
    Variant::Assign(b, a);  // same code, in place
    EXPECT_EQ(probe.refs(), 2u);
    EXPECT_EQ(other.refs(), 0u);
    // A move hands the reference over, so the count stays 2 and b is left empty.
    Variant moved(std::move(b));
    EXPECT_EQ(probe.refs(), 2u);
    EXPECT_EQ(b.Type(), vt::kEmpty);
    Variant::Assign(moved, Variant(int32_t{1}));
    EXPECT_EQ(probe.refs(), 1u);
    Variant reference = Ref(&a, vt::kEmpty);  // a reference holds nothing
    EXPECT_EQ(probe.refs(), 1u);
    a.Clear();
    EXPECT_EQ(a.Type(), vt::kEmpty);
    EXPECT_EQ(probe.refs(), 0u);
  }
  EXPECT_EQ(probe.refs(), 0u);
  EXPECT_EQ(other.refs(), 0u);
}

TEST(VariantSet, ByteRangeAndItsReference) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  Variant range(int32_t{1});
  Variant::Set(range, bytes, bytes + 4);
  ASSERT_EQ(range.Type(), vt::kByteRange);
  EXPECT_EQ(range.Get<oru::byte_range_t>()->first, bytes);
  EXPECT_EQ(range.Get<oru::byte_range_t>()->end, bytes + 4);

  oru::byte_range_t pair{bytes, bytes + 2};
  Variant reference;
  // The one-pointer form binds to the pair itself. The cast through it replaces the pair's
  // pointers, moving its end from bytes + 2 to bytes + 4, and leaves the array alone.
  Variant::Set(reference, &pair);
  EXPECT_EQ(reference.Type(), vt::Reference(vt::kByteRange));
  Variant::Cast(range, reference);  // the pair is rebound over the whole array
  EXPECT_EQ(pair.end, bytes + 4);
}

TEST(MakeEmptyVariant, EveryCode) {
  struct Case {
    oru::VariantType code;
    oru::VariantType result;
  };
  // Each input code is paired with the code that comes back. Many return unchanged; 13, 16 and
  // 0x4005, among others, fall back to 0 without an exception.
  constexpr Case kCases[] = {
      {0, 0},           {1, 1},      {2, 2},      {5, 5},      {10, 10}, {11, 11},
      {12, 12},         {13, 0},     {14, 14},    {15, 15},    {16, 0},  {17, 17},
      {0x1007, 0x1007}, {0x4005, 0}, {0x5007, 0}, {0x2000, 0},
  };
  for (const auto& c : kCases) {
    const Variant v = MakeEmptyVariant(c.code);
    EXPECT_EQ(v.Type(), c.result) << c.code;
  }
  // The payloads need checking too: zero for the double, empty strings and containers, and a null
  // allocator pointer in the narrow string.
  EXPECT_EQ(*MakeEmptyVariant(vt::kDouble).Get<double>(), 0.0);
  EXPECT_TRUE(MakeEmptyVariant(vt::kWideString).Get<wstring_t>()->empty());
  EXPECT_EQ(MakeEmptyVariant(vt::kString).Get<string_t>()->get_allocator().get(), nullptr);
  EXPECT_TRUE(MakeEmptyVariant(vt::kHolder).Get<Holder>()->empty());
  EXPECT_TRUE(MakeEmptyVariant(vt::kByteVector).Get<oru::byte_vector_t>()->empty());
}

}  // namespace
