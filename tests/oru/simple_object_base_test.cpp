/*
 * Exercises the reference counting, interface casts and service storage that SimpleObjectBase
 * gives to a class derived from it. Small probe classes pass their interfaces as template
 * arguments, and two of them write what happens in their destructors into an Observed that the
 * test owns, so it can still be read once the object has deleted itself. The live object count is
 * static, so tests compare it with a value taken before they create anything.
 */
#include "oru/simple_object_base.h"

#include <gtest/gtest.h>

#include "oru/exceptions.h"
#include "oru/objptr.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/probe_interfaces.h"

namespace oru {
namespace {

using oru_test::IProbeA;
using oru_test::IProbeB;
using oru_test::kUnknownIid;

struct IProbeC : IObject {
  static constexpr iid_t kIid = 0x7e570003;
  virtual int C() = 0;

 protected:
  ~IProbeC() = default;
};

// What the destructor of the class saw: the strategy still holds its references and the object
// is still counted while the class's own members go.
struct Observed {
  int destroyed = 0;
  int32_t live_in_destructor = 0;
  uint32_t allocator_refs_in_destructor = 0;
};

class TwoFaces : public SimpleObjectBase<NoServiceStrategy, IProbeA, IProbeB> {
 public:
  explicit TwoFaces(Observed& seen) : seen_(seen) {}
  ~TwoFaces() override { ++seen_.destroyed; }
  int A() override { return 1; }
  int B() override { return 2; }

 private:
  // Held by reference and written in the destructor, so the Observed must outlive the object.
  Observed& seen_;
};

class Stored : public SimpleObjectBase<StoreServiceStrategy, IProbeA> {
 public:
  // The base gets its services from the locator before the members are set. If it throws, the
  // destructor body of Stored does not run.
  Stored(IServiceLocator* locator, Observed& seen, stand_in::host::CountingAllocator& allocator)
      : SimpleObjectBase(locator), seen_(seen), allocator_(allocator) {}
  ~Stored() override {
    ++seen_.destroyed;
    seen_.live_in_destructor = LiveObjectCounter::Value();
    // This body runs before the base destructor, so the references the base holds are still
    // included here.
    seen_.allocator_refs_in_destructor = allocator_.RefCount();
  }
  int A() override { return 3; }

 private:
  Observed& seen_;
  stand_in::host::CountingAllocator& allocator_;
};

// Answers one more interface than it lists, through the cast hook.
class Extended : public SimpleObjectBase<NoServiceStrategy, IProbeA, IProbeC> {
 public:
  int A() override { return 4; }
  int C() override { return 5; }
  ResultCode QueryInterfaceImpl(iid_t iid, void** out) noexcept override {
    // IProbeB gets a code of its own, different from the 0x80000001 that the base gives for an
    // unknown id, so a test can tell which of the two answered. Other ids go on to the base.
    if (iid == IProbeB::kIid) return Code(0x80000042);
    return SimpleObjectBase::QueryInterfaceImpl(iid, out);
  }
};

TEST(SimpleObjectBase, StartsAtZeroAndDeletesItselfAtTheLastRelease) {
  const int32_t live_before = LiveObjectCounter::Value();
  Observed seen;
  auto* object = new TwoFaces(seen);
  EXPECT_EQ(LiveObjectCounter::Value(), live_before + 1);
  // The count starts at zero, so the first AddRef returns 1 and a new object has no owner until
  // then.
  EXPECT_EQ(object->AddRef(), 1u);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(seen.destroyed, 0);
  // The object is gone after this call; from here on only seen may be read, not object.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(seen.destroyed, 1);
  EXPECT_EQ(LiveObjectCounter::Value(), live_before);
}

TEST(SimpleObjectBase, CastAnswersItsInterfacesAndLeavesOutAloneOtherwise) {
  Observed seen;
  objptr_t<TwoFaces> object(new TwoFaces(seen));

  void* by_default = nullptr;
  void* as_a = nullptr;
  void* as_b = nullptr;
  ASSERT_EQ(object->QueryInterface(0, &by_default), 0);
  ASSERT_EQ(object->QueryInterface(IProbeA::kIid, &as_a), 0);
  ASSERT_EQ(object->QueryInterface(IProbeB::kIid, &as_b), 0);
  // Id 0 gives the first interface in the list, here IProbeA.
  EXPECT_EQ(by_default, as_a);
  EXPECT_EQ(as_a, static_cast<IProbeA*>(object.get()));
  // The two interfaces are separate base subobjects with different addresses, so a void* from a
  // cast may only be turned back into the interface that was asked for.
  EXPECT_NE(as_b, as_a);
  auto* b = static_cast<IProbeB*>(as_b);
  EXPECT_EQ(b->B(), 2);
  EXPECT_EQ(b->AddRef(), 5u);  // the holder's, three casts, this one
  // Gives back the three casts and the AddRef above, 5 - 4 = 1, which leaves the holder's
  // reference.
  for (int i = 0; i < 4; ++i) b->Release();

  int sentinel = 0;
  void* out = &sentinel;
  EXPECT_EQ(object->QueryInterface(kUnknownIid, &out), Code(0x80000001));
  EXPECT_EQ(out, &sentinel);
  EXPECT_EQ(object->QueryInterface(0, nullptr), Code(0x80000046));
  // 2 is the holder's reference and this one, which shows that the two failed casts added none.
  EXPECT_EQ(object->AddRef(), 2u);
  object->Release();
}

TEST(SimpleObjectBase, ADerivedCastExtendsTheBaseOne) {
  objptr_t<Extended> object(new Extended);
  void* out = nullptr;
  ASSERT_EQ(object->QueryInterface(IProbeC::kIid, &out), 0);
  EXPECT_EQ(static_cast<IProbeC*>(out)->C(), 5);
  static_cast<IProbeC*>(out)->Release();
  EXPECT_EQ(object->QueryInterface(IProbeB::kIid, &out), Code(0x80000042));
}

TEST(SimpleObjectBase, StoreStrategyReleasesItsReferencesAfterTheObjectIsUncounted) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  const int32_t live_before = LiveObjectCounter::Value();
  Observed seen;
  {
    objptr_t<Stored> object(new Stored(&locator, seen, allocator));
    EXPECT_EQ(object->GetAllocator(), &allocator);
    EXPECT_EQ(object->GetTracer(), &tracer);
    EXPECT_EQ(locator.RefCount(), 2u);
    // One reference each for the local variable, the locator and the object; the locator itself
    // has no third holder, hence its 2.
    EXPECT_EQ(allocator.RefCount(), 3u);
    EXPECT_EQ(tracer.RefCount(), 3u);
  }
  EXPECT_EQ(seen.destroyed, 1);
  EXPECT_EQ(seen.live_in_destructor, live_before + 1);
  EXPECT_EQ(seen.allocator_refs_in_destructor, 3u);
  EXPECT_EQ(LiveObjectCounter::Value(), live_before);
  EXPECT_EQ(locator.RefCount(), 1u);
  EXPECT_EQ(allocator.RefCount(), 2u);
  EXPECT_EQ(tracer.RefCount(), 2u);
}

TEST(SimpleObjectBase, AMissingServiceThrowsBeforeTheObjectIsCounted) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::ServiceLocator locator(&allocator, nullptr);
  const int32_t live_before = LiveObjectCounter::Value();
  Observed seen;
  // The constructor throws, so new frees the memory itself and delete is not reached; it is there
  // to avoid a leak should nothing be thrown.
  EXPECT_THROW(delete new Stored(&locator, seen, allocator), RuntimeError);
  EXPECT_EQ(seen.destroyed, 0);
  EXPECT_EQ(LiveObjectCounter::Value(), live_before);
  EXPECT_EQ(locator.RefCount(), 1u);
  // Back to the local variable's and the locator's references: whatever the failed constructor
  // took has been returned.
  EXPECT_EQ(allocator.RefCount(), 2u);
}

}  // namespace
}  // namespace oru
