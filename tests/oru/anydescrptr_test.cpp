// anydescrptr_test.cpp - ownership rules of described-object holders.

#include "oru/anydescrptr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "stand_ins/host/counting_allocator.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/described_samples.h"

namespace {

using oru::anydescrptr_holder_t;
using oru::anydescrptr_t;
using oru_test::Point;
using Holder = anydescrptr_holder_t<>;

// Every holder in these tests describes its object through this one descriptor, so checks on
// descriptor() compare plain addresses.
const oru::SerObjDescriptor* PointDescriptor() {
  return oru::DescriptorOf<Point>();
}

// A point made through the allocator, with a label whose buffer also comes from it.
Holder MakeOwner(stand_in::host::CountingAllocator& allocator, int32_t x) {
  // An owner made here takes two blocks, the point and its label's buffer, and two references on
  // the allocator, the holder's and the label's. The counts in the tests below rest on these
  // numbers.
  Holder holder = Holder::Create(PointDescriptor(), &allocator);
  auto* point = static_cast<Point*>(holder.object());
  point->x = x;
  point->label = oru::types::wstring_t(oru_test::kLongLabel, oru::Allocator<char16_t>(&allocator));
  return holder;
}

Point* PointOf(const Holder& holder) {
  return static_cast<Point*>(holder.object());
}

// Checks the text as well as the type: a std::bad_alloc with another what() gives false, as does
// an operation that throws nothing. An exception of another type passes through to the test.
bool ThrowsBadAllocation(auto&& operation) {
  try {
    operation();
  } catch (const std::bad_alloc& e) {
    return std::string(e.what()) == "bad allocation";
  }
  return false;
}

// A holder must keep the object pointer first and the descriptor second, as code that knows just
// the bare pair reads those words. Copying the bytes checks the layout itself, which a cast or
// accessor would not.
TEST(DescribedHolder, BeginsWithTheWordsOfTheBarePair) {
  Point point;
  const Holder view(&point, PointDescriptor());
  anydescrptr_t pair;
  std::memcpy(static_cast<void*>(&pair), static_cast<const void*>(&view), sizeof pair);
  EXPECT_EQ(pair.object, &point);
  EXPECT_EQ(pair.descriptor, PointDescriptor());
}

// A view has an object and a descriptor but no allocator, so it neither frees the object nor has a
// place to clone it into.
TEST(DescribedHolder, ViewNeverFreesAndCannotBeCopiedWithoutAnAllocator) {
  stand_in::host::CountingAllocator allocator;
  Point point;
  point.x = 7;
  {
    Holder view(anydescrptr_t{&point, PointDescriptor()});
    EXPECT_FALSE(view.owns());
    EXPECT_TRUE(ThrowsBadAllocation([&] { Holder copy(view); }));
    // Naming an allocator makes an owned clone.
    Holder clone(view, &allocator);
    EXPECT_TRUE(clone.owns());
    EXPECT_NE(clone.object(), &point);
    EXPECT_EQ(PointOf(clone)->x, 7);
    // The clone is still alive here and owns its own point, so resetting the view must leave both
    // it and the local point alone.
    view.Reset();
    EXPECT_EQ(view.object(), nullptr);
  }
  EXPECT_EQ(point.x, 7);  // untouched by the view's Reset and destruction
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_EQ(allocator.RefCount(), 1u);
}

// With no object there is nothing to clone, so the missing allocator is no error here, unlike in
// the copy of a view.
TEST(DescribedHolder, EmptyCopiesAreEmptyWithoutAnyAllocator) {
  const Holder empty;
  const Holder copy(empty);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.allocator(), nullptr);
  EXPECT_EQ(copy.descriptor(), nullptr);
}

TEST(DescribedHolder, OwnerCopiesCloneThroughTheDescriptorWithTheSourcesAllocator) {
  stand_in::host::CountingAllocator allocator;
  {
    const Holder source = MakeOwner(allocator, 3);
    // Taken after the source is complete, so that the difference counts the copy's blocks alone.
    const uint64_t before = allocator.LiveBlocks();
    Holder copy(source);
    EXPECT_NE(copy.object(), source.object());
    EXPECT_EQ(copy.allocator(), &allocator);
    EXPECT_EQ(PointOf(copy)->x, 3);
    EXPECT_EQ(PointOf(copy)->label, PointOf(source)->label);
    EXPECT_EQ(allocator.LiveBlocks(), before + 2);  // the object and its label's buffer
    // Five is the test's own reference, plus a holder and a label for each of the two points: 1 +
    // 2 + 2.
    EXPECT_EQ(allocator.RefCount(), 5u);            // two holders and two labels
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_EQ(allocator.RefCount(), 1u);
}

// The holder stays usable for a later object of the same kind, since it keeps what is needed to
// make one.
TEST(DescribedHolder, AssigningAnEmptyHolderFreesTheObjectAndKeepsDescriptorAndAllocator) {
  stand_in::host::CountingAllocator allocator;
  {
    Holder full = MakeOwner(allocator, 1);
    const Holder empty;
    full = empty;
    EXPECT_EQ(full.object(), nullptr);
    Holder other = MakeOwner(allocator, 2);
    other = Holder();  // moving an empty holder in resets the same way
    EXPECT_EQ(full.object(), nullptr);
    EXPECT_EQ(full.descriptor(), PointDescriptor());
    EXPECT_EQ(full.allocator(), &allocator);
    EXPECT_EQ(other.descriptor(), PointDescriptor());
    EXPECT_EQ(other.allocator(), &allocator);
    // Both holders are still in scope, so zero blocks shows that the assignments freed the points
    // and not the destructors.
    EXPECT_EQ(allocator.LiveBlocks(), 0u);
  }
  EXPECT_EQ(allocator.RefCount(), 1u);
}

// The clone has to be complete before the old object is given up; freeing first would leave the
// target without an object when the allocation throws.
TEST(DescribedHolder, FailedCloneKeepsTheOldObject) {
  stand_in::host::CountingAllocator allocator;
  const Holder source = MakeOwner(allocator, 9);
  Holder target = MakeOwner(allocator, 4);
  // Each pass makes a later allocation fail, and true from the lambda asks for another pass. Pass
  // one loses the object's block and pass two the label's buffer, both leaving x at 4; pass three
  // succeeds, sets x to 9 and ends the loop with false.
  const int failures = oru_test::ForEachAllocationFailure(allocator, [&](auto arm) {
    // Read anew in each pass, before the failure is armed, so that the comparison is with the
    // object held at that moment.
    void* old = target.object();
    arm();
    try {
      target = source;
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(target.object(), old);
      EXPECT_EQ(PointOf(target)->x, 4);
      return true;
    }
    EXPECT_EQ(PointOf(target)->x, 9);
    return false;
  });
  EXPECT_EQ(failures, 2);  // the object's block, then its label's buffer
}

TEST(DescribedHolder, CreateAndAllocateMakeDefaultObjectsOrFail) {
  stand_in::host::CountingAllocator allocator;
  {
    Holder made = Holder::Create(PointDescriptor(), &allocator);
    EXPECT_TRUE(made.owns());
    EXPECT_EQ(PointOf(made)->x, 0);

    Holder target;
    Holder::Allocate(&allocator, nullptr, target);  // no descriptor: nothing happens
    EXPECT_TRUE(target.empty());
    Holder::Allocate(&allocator, PointDescriptor(), target);
    EXPECT_TRUE(target.owns());
    EXPECT_EQ(target.descriptor(), PointDescriptor());

    // Create without an allocator throws, whereas Allocate without a descriptor, above, quietly
    // leaves its target as it was.
    EXPECT_TRUE(ThrowsBadAllocation([&] { Holder::Create(PointDescriptor(), nullptr); }));
    allocator.FailAllocation(1);
    EXPECT_TRUE(ThrowsBadAllocation([&] { Holder::Create(PointDescriptor(), &allocator); }));
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_EQ(allocator.RefCount(), 1u);
}

TEST(DescribedHolder, MoveAndSwapExchangeFieldsWithoutCopies) {
  stand_in::host::CountingAllocator allocator;
  {
    Holder source = MakeOwner(allocator, 5);
    void* object = source.object();
    // The total also counts blocks freed since, so a temporary copy would show up here even though
    // the live count would hide it.
    const uint64_t total = allocator.TotalAllocations();
    Holder moved(std::move(source));
    EXPECT_EQ(moved.object(), object);
    EXPECT_TRUE(source.empty());
    // The moved-from holder gives up its allocator too, so the reference has passed on and is not
    // counted twice.
    EXPECT_EQ(source.allocator(), nullptr);
    Holder other;
    swap(other, moved);
    EXPECT_EQ(other.object(), object);
    EXPECT_EQ(allocator.TotalAllocations(), total);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_EQ(allocator.RefCount(), 1u);
}

TEST(DescribedHolder, AttachAdoptsWithoutCopyingAndResetTakesOwnership) {
  stand_in::host::CountingAllocator allocator;
  {
    // The helper returns a bare object that no holder knows yet; until Attach takes it, nothing
    // would free it.
    void* object = PointDescriptor()->helper->Create(nullptr, &allocator);
    Holder holder;
    holder.Attach(object, PointDescriptor(), &allocator);
    EXPECT_EQ(holder.object(), object);
    EXPECT_TRUE(holder.owns());
    // The test's reference and the holder's; the default point, whose label is empty, adds none.
    EXPECT_EQ(allocator.RefCount(), 2u);

    Holder second;
    second.AttachFrom(holder);  // both now name the object: hand it back before either ends
    EXPECT_EQ(second.object(), object);
    // Attach replaces the fields without ending the object they named. Without this step both
    // destructors would free the same point.
    second.Attach(nullptr, nullptr, nullptr);
    EXPECT_EQ(allocator.RefCount(), 2u);

    void* replacement = PointDescriptor()->helper->Create(nullptr, &allocator);
    // Unlike Attach, Reset ends the object held before it takes the new one, so one block of the
    // two remains.
    holder.Reset(replacement, PointDescriptor(), &allocator);  // ends the first object
    EXPECT_EQ(allocator.LiveBlocks(), 1u);
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
  EXPECT_EQ(allocator.RefCount(), 1u);
}

// Has no descriptor, so the counter shows whether the holder itself ran the destructor.
struct Shape {
  explicit Shape(int* ended) : ended_(ended) {}
  virtual ~Shape() { ++*ended_; }
  int* ended_;
};

TEST(DescribedHolder, TypedOwnerWithoutDescriptorEndsItsObjectThroughItsDestructor) {
  stand_in::host::CountingAllocator allocator;
  int ended = 0;
  {
    anydescrptr_holder_t<Shape> holder;
    // The block has to come from the allocator given to Attach, because the holder returns it
    // there after running the destructor. A plain new would not match that release.
    holder.Attach(::new (allocator.Alloc(sizeof(Shape))) Shape(&ended), nullptr, &allocator);
  }
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

}  // namespace
