/*
 * Checks how objects are created, counted, cast and destroyed through the locator-based factory
 * and the general-heap factory. Small probe classes differ in what happens while they are built,
 * and globals steer some of them from outside, since the factories pass a constructor at most a
 * locator. The fixture holds the allocator, the tracer and the locator and notes the number of
 * live objects before each test. Most tests make creation fail or succeed at a chosen step, check
 * the code and the out pointer, and then compare all counts with their starting values.
 */
#include "oru/object.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "oru/exceptions.h"
#include "oru/service_strategy.h"
#include "oru/std_errors.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/counting_locator.h"
#include "tests/support/probe_interfaces.h"

namespace oru {
namespace {

using oru_test::IProbeA;
using oru_test::IProbeB;
using oru_test::kUnknownIid;

// The probes' destructors add to this count, and SetUp sets it back to 0. It belongs to the whole
// test, so objects destroyed earlier in the same test are included.
int g_destroyed = 0;
ResultCode g_final_code = 0;
bool g_final_throws = false;
volatile bool g_constructor_throws = true;  // opaque to the optimiser: no dead-code warnings

class StoreProbe : public IProbeA, public IProbeB, public ObjectRootEx<StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA, IProbeB>;
  explicit StoreProbe(IServiceLocator* locator) : ObjectRootEx<StoreServiceStrategy>(locator) {}
  ~StoreProbe() { ++g_destroyed; }
  int A() override { return 1; }
  int B() override { return 2; }
};

class ThrowingProbe : public IProbeA, public ObjectRootEx<StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  explicit ThrowingProbe(IServiceLocator* locator) : ObjectRootEx<StoreServiceStrategy>(locator) {
    if (g_constructor_throws) {
      // The code travels inside the exception, and the factory is expected to return it unchanged
      // while the message ends up in the trace record.
      ORU_THROW(ResultCodeException(ResultCodeException::string_type(u"probe refuses"),
                                    Code(0x8000004c)));
    }
  }
  int A() override { return 0; }
};

class FinalProbe : public IProbeA, public ObjectRootEx<StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  explicit FinalProbe(IServiceLocator* locator) : ObjectRootEx<StoreServiceStrategy>(locator) {}
  ~FinalProbe() { ++g_destroyed; }
  // Runs after the constructor has finished, so a failure here concerns a complete object whose
  // destructor has to run. It can fail in two ways, by returning a failure code or by throwing,
  // and the tests use both.
  ResultCode FinalConstruct() {
    if (g_final_throws) ThrowBadAlloc();
    return g_final_code;
  }
  int A() override { return 3; }
};

// Takes two more blocks from its allocator while it is built, so that a failing allocation can
// hit the object, its first member or its second.
class BufferProbe : public IProbeA, public ObjectRootEx<StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  // The base is built before the members, so GetAllocator is usable in their initialisers. When
  // second_ throws, the language destroys first_ and the base, while the memory of the object
  // itself is left for the factory to give back.
  explicit BufferProbe(IServiceLocator* locator)
      : ObjectRootEx<StoreServiceStrategy>(locator),
        first_(GetAllocator()),
        second_(GetAllocator()) {}
  int A() override { return 4; }

 private:
  struct Block {
    explicit Block(IAllocator* allocator) : allocator(allocator), memory(allocator->Alloc(64)) {
      // A constructor that throws gets no destructor call, so the failed block is never passed to
      // Free; only blocks that were really obtained are.
      if (!memory) throw std::bad_alloc();
    }
    ~Block() { allocator->Free(memory); }
    IAllocator* allocator;
    void* memory;
  };
  Block first_;
  Block second_;
};

class HeapProbe : public IProbeA, public ObjectRootEx<NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  HeapProbe() = default;
  ~HeapProbe() { ++g_destroyed; }
  int A() override { return 5; }
};

class HeapLocatorProbe : public IProbeA, public ObjectRootEx<NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  explicit HeapLocatorProbe(IServiceLocator* locator) : locator_(locator) {}
  // The sign tells whether the factory passed the locator on: 6 with one, -6 without.
  int A() override { return locator_ ? 6 : -6; }

 private:
  // A plain pointer without a reference, so this probe does not change the locator's count, which
  // the balance check expects to be 1.
  IServiceLocator* locator_;
};

// Asks its locator for the allocator on first use only.
class CacheProbe : public IProbeA, public ObjectRootEx<CacheServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  explicit CacheProbe(IServiceLocator* locator) : ObjectRootEx<CacheServiceStrategy>(locator) {}
  ~CacheProbe() { ++g_destroyed; }
  int A() override { return 7; }
};

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_destroyed = 0;
    g_final_code = 0;
    g_final_throws = false;
    // The count is taken as a starting value and not assumed to be 0, so the checks depend only on
    // what the test itself creates.
    live_before_ = LiveObjectCounter::Value();
  }

  // Nothing may be left over: no object counted, no block, no reference.
  void ExpectBalanced() {
    EXPECT_EQ(LiveObjectCounter::Value(), live_before_);
    EXPECT_EQ(allocator_.LiveBlocks(), 0u);
    EXPECT_EQ(allocator_.ForeignFrees(), 0u);
    EXPECT_EQ(allocator_.RefCount(), 2u);  // its own and the locator's
    EXPECT_EQ(tracer_.RefCount(), 2u);
    EXPECT_EQ(locator_.RefCount(), 1u);
  }

 public:  // the case tables arrange these
  stand_in::host::CountingAllocator allocator_;
  stand_in::host::Tracer tracer_;
  // Declared after the two services it refers to, so it is destroyed first, while they still
  // exist.
  stand_in::host::ServiceLocator locator_{&allocator_, &tracer_};
  int32_t live_before_ = 0;
};

TEST_F(ObjectTest, CountsReferencesAndReturnsItsMemoryToItsAllocator) {
  Object<StoreProbe, LocatorObjectFactory>* object = nullptr;
  ASSERT_EQ(LocatorObjectFactory::CreateObject(&object, &locator_), 0);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(LiveObjectCounter::Value(), live_before_ + 1);
  // The object's memory must come from the allocator that the locator supplied, not from the
  // general heap.
  EXPECT_TRUE(allocator_.Owns(object));
  EXPECT_EQ(object->GetServiceLocator(), &locator_);
  EXPECT_EQ(object->GetTracer(), &tracer_);

  // Creation already left one reference with the caller, so this one makes two, and two releases
  // are needed to destroy the object.
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
  ExpectBalanced();
}

TEST_F(ObjectTest, InterfaceCastGivesOnePartPerInterfaceOverOneCount) {
  Object<StoreProbe, LocatorObjectFactory>* object = nullptr;
  ASSERT_EQ(LocatorObjectFactory::CreateObject(&object, &locator_), 0);

  void* by_default = nullptr;
  void* as_a = nullptr;
  void* as_b = nullptr;
  ASSERT_EQ(object->QueryInterface(0, &by_default), 0);
  ASSERT_EQ(object->QueryInterface(IProbeA::kIid, &as_a), 0);
  ASSERT_EQ(object->QueryInterface(IProbeB::kIid, &as_b), 0);
  // Interface id 0 asks for the default, which is the first interface in the class's list, here
  // IProbeA.
  EXPECT_EQ(by_default, as_a);
  EXPECT_EQ(as_a, static_cast<IProbeA*>(object));
  // The second interface is a separate base part at another address. The calls through it below
  // still move the same count as those through the object.
  EXPECT_NE(as_b, as_a);

  auto* b = static_cast<IProbeB*>(as_b);
  EXPECT_EQ(b->B(), 2);
  EXPECT_EQ(b->AddRef(), 5u);  // creation + three casts + this one
  void* back = nullptr;
  ASSERT_EQ(b->QueryInterface(IProbeA::kIid, &back), 0);
  EXPECT_EQ(back, as_a);
  // The cast back raised the count from 5 to 6, so this release brings it to 5 again.
  EXPECT_EQ(static_cast<IProbeA*>(back)->Release(), 5u);

  // Starts as a non-null address, so the null expected after the refusal must have been written by
  // the call.
  void* untouched = &untouched;
  EXPECT_EQ(object->QueryInterface(kUnknownIid, &untouched), Code(0x80000001));
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(object->QueryInterface(0, nullptr), Code(0x80000046));

  // Gives back the three casts and the AddRef, all through b, which works because the parts share
  // one count. That takes it from 5 to 1, and the release of the creation reference below takes it
  // to 0.
  for (int i = 0; i < 4; ++i) b->Release();
  EXPECT_EQ(object->Release(), 0u);
  ExpectBalanced();
}

TEST_F(ObjectTest, CreateInstanceAnswersTheRequestedInterfaceOrDestroysTheObject) {
  IProbeB* b = nullptr;
  ASSERT_EQ(LocatorObjectFactory::CreateInstance<StoreProbe>(&locator_, &b), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->B(), 2);
  EXPECT_EQ(b->Release(), 0u);
  ExpectBalanced();

  void* out = &out;
  EXPECT_EQ(LocatorObjectFactory::CreateInstance<StoreProbe>(&locator_, kUnknownIid, &out),
            Code(0x80000001));
  EXPECT_EQ(out, nullptr);
  // One object came from the successful creation above and one from the refused request: the
  // second was fully built before its interface was turned down, so it has to be destroyed again.
  EXPECT_EQ(g_destroyed, 2);
  ExpectBalanced();
}

// Each creation that fails leaves a null out pointer, its code, and nothing behind.
TEST_F(ObjectTest, FailedCreationsLeaveNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(ObjectTest&)> arrange;
    std::function<ResultCode(IServiceLocator*, void**)> create;
    ResultCode code;
    uint64_t allocations;  // Alloc calls that the attempt makes
    const char* record;    // the start of the one level-300 record, or null for none
  };
  const auto store = [](IServiceLocator* locator, void** out) {
    return LocatorObjectFactory::CreateInstance<StoreProbe>(locator, 0, out);
  };
  const auto final_probe = [](IServiceLocator* locator, void** out) {
    return LocatorObjectFactory::CreateInstance<FinalProbe>(locator, 0, out);
  };
  // A refused Alloc call counts as an allocation too, so only the case without an allocator
  // expects 0. Without a tracer the failure comes after the object's memory was taken, and no
  // record can be written because the locator has no tracer to give.
  const Case cases[] = {
      {"no allocator",
       [](ObjectTest& t) {
         t.locator_.SetAllocator(nullptr);
         // Picks a code other than the locator's usual 0x80000001, so the case shows that creation
         // returns the locator's own answer.
         t.locator_.SetMissingCode(Code(0x8000004c));
       },
       store, Code(0x8000004c), 0, nullptr},
      {"allocator without tracer", [](ObjectTest& t) { t.locator_.SetTracer(nullptr); }, store,
       Code(0x80000072), 1, nullptr},
      {"allocation fails", [](ObjectTest& t) { t.allocator_.FailAllocation(1); }, store,
       Code(0x80000041), 1, "Exception during object construction: bad_alloc"},
      {"constructor throws", [](ObjectTest&) {},
       [](IServiceLocator* locator, void** out) {
         return LocatorObjectFactory::CreateInstance<ThrowingProbe>(locator, 0, out);
       },
       Code(0x8000004c), 1,
       "Exception during object construction: ResultCodeException - probe refuses: 0x8000004c "
       "(Not found). At "},
      {"final construction fails", [](ObjectTest&) { g_final_code = Code(0x8000004c); },
       final_probe, Code(0x8000004c), 1, "Failed to construct object; result = 8000004c"},
      {"final construction throws", [](ObjectTest&) { g_final_throws = true; }, final_probe,
       Code(0x80000041), 1, "Exception during object construction: bad_alloc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*this);
    // Drops the records of earlier cases, so that the single record expected below belongs to this
    // one.
    tracer_.Clear();
    // The total keeps growing from case to case, so only the difference tells what this attempt
    // did.
    const uint64_t allocations_before = allocator_.TotalAllocations();
    void* out = &out;
    EXPECT_EQ(c.create(&locator_, &out), c.code);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(allocator_.TotalAllocations() - allocations_before, c.allocations);
    const auto records = tracer_.Records();
    if (c.record) {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].level, 300u);
      // Only the expected beginning is compared, because the record of the throwing constructor
      // continues after "At ".
      EXPECT_EQ(records[0].text.substr(0, std::string(c.record).size()), c.record);
    } else {
      EXPECT_TRUE(records.empty());
    }
    // Must come before the balance check: with a service removed from the locator, its count would
    // be 1 and not the expected 2. It also gives the next case an untouched starting point.
    locator_.SetAllocator(&allocator_);
    locator_.SetTracer(&tracer_);
    locator_.SetMissingCode(Code(0x80000001));
    allocator_.StopFailing();
    g_final_code = 0;
    g_final_throws = false;
    ExpectBalanced();
  }
}

// A locator that fails the allocator request but hands one out anyway: creation stops with the
// locator's code and gives that reference back.
TEST_F(ObjectTest, AnAllocatorHandedOutWithAFailureIsReleased) {
  oru_test::CountingLocator locator(IAllocator::kIid, &allocator_);
  locator.FailFirst(1, Code(0x80000063), /*with_object=*/true);
  const uint32_t held = allocator_.RefCount();
  void* out = &out;
  EXPECT_EQ(LocatorObjectFactory::CreateInstance<StoreProbe>(&locator, 0, &out), Code(0x80000063));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(allocator_.RefCount(), held);
  // The failure must stop creation before any memory is taken, although a usable allocator was
  // handed out.
  EXPECT_EQ(allocator_.TotalAllocations(), 0u);
}

TEST_F(ObjectTest, FailedFinalConstructIsTracedAndTheObjectDestroyed) {
  g_final_code = Code(0x8000004c);
  Object<FinalProbe, LocatorObjectFactory>* object = nullptr;
  EXPECT_EQ(LocatorObjectFactory::CreateObject(&object, &locator_), Code(0x8000004c));
  EXPECT_EQ(object, nullptr);
  // The constructor had completed, so the destructor must run exactly once even though the caller
  // never received the object.
  EXPECT_EQ(g_destroyed, 1);
  const auto records = tracer_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 300u);
  EXPECT_EQ(records[0].text, "Failed to construct object; result = 8000004c");
  ExpectBalanced();

  g_final_code = 1;  // a success code is no failure
  // Creation reports plain 0 here, so the success code 1 from the final construction is not passed
  // on to the caller.
  ASSERT_EQ(LocatorObjectFactory::CreateObject(&object, &locator_), 0);
  EXPECT_EQ(object->Release(), 0u);
  ExpectBalanced();
}

// Moves the failure one allocation further on each pass. With n = 1 the object's own memory is
// refused, with 2 its first block and with 3 its second; with 4 nothing is left to refuse, so
// creation succeeds and the loop ends.
TEST_F(ObjectTest, EveryFailingAllocationDuringCreationIsUndone) {
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    // The number counts from this call, not from the start of the test; otherwise the attempts of
    // earlier passes would shift which allocation is hit.
    allocator_.FailAllocation(n);
    void* out = &out;
    const ResultCode code =
        LocatorObjectFactory::CreateInstance<BufferProbe>(&locator_, IProbeA::kIid, &out);
    // Disarmed right after the attempt, because on the successful pass the failure has not been
    // used up and would still be waiting.
    allocator_.StopFailing();
    if (code == 0) {
      EXPECT_EQ(n, 4u);  // the object and its two blocks came through
      static_cast<IProbeA*>(out)->Release();
      ExpectBalanced();
      break;
    }
    EXPECT_EQ(code, Code(0x80000041));
    EXPECT_EQ(out, nullptr);
    ExpectBalanced();
    // Keeps the loop from running forever should creation fail on every pass.
    ASSERT_LT(n, 10u);
  }
}

TEST_F(ObjectTest, NullArgumentsAreRefused) {
  Object<StoreProbe, LocatorObjectFactory>* object = nullptr;
  EXPECT_EQ(LocatorObjectFactory::CreateObject(&object, nullptr), Code(0x80000046));
  // A bare nullptr carries no type to deduce, so the class is named explicitly here.
  EXPECT_EQ(LocatorObjectFactory::CreateObject<StoreProbe>(nullptr, &locator_), Code(0x80000046));
  EXPECT_EQ(LocatorObjectFactory::CreateInstance<StoreProbe>(&locator_, 0, nullptr),
            Code(0x80000046));
  ExpectBalanced();
}

TEST_F(ObjectTest, SimpleFactoryTakesTheGeneralHeapAndPassesTheLocatorWhenTaken) {
  Object<HeapProbe, SimpleObjectFactory>* plain = nullptr;
  ASSERT_EQ(SimpleObjectFactory::CreateObject(&plain), 0);
  EXPECT_EQ(LiveObjectCounter::Value(), live_before_ + 1);
  EXPECT_EQ(plain->AddRef(), 2u);
  EXPECT_EQ(plain->Release(), 1u);
  EXPECT_EQ(plain->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);

  Object<HeapLocatorProbe, SimpleObjectFactory>* with_locator = nullptr;
  // The same factory call accepts an optional locator and forwards it to the constructor; the
  // value 6 below confirms that it arrived.
  ASSERT_EQ(SimpleObjectFactory::CreateObject(&with_locator, &locator_), 0);
  EXPECT_EQ(with_locator->A(), 6);
  void* untouched = &untouched;
  EXPECT_EQ(with_locator->QueryInterface(IProbeB::kIid, &untouched), Code(0x80000001));
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(with_locator->Release(), 0u);

  // Neither heap object may have touched the locator's allocator, even though the second one was
  // given the locator.
  EXPECT_EQ(allocator_.TotalAllocations(), 0u);
  ExpectBalanced();
}

class HeapThrowingProbe : public IProbeA, public ObjectRootEx<NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  HeapThrowingProbe() { ThrowBadAlloc(); }
  int A() override { return 0; }
};

TEST_F(ObjectTest, SimpleFactoryTurnsAConstructionExceptionIntoItsCode) {
  using Obj = Object<HeapThrowingProbe, SimpleObjectFactory>;
  Obj* object = reinterpret_cast<Obj*>(&g_destroyed);  // any stale value
  EXPECT_EQ(SimpleObjectFactory::CreateObject(&object), Code(0x80000041));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(LiveObjectCounter::Value(), live_before_);
}

// A constructor may throw a result-code exception that carries a success code; the creation
// must still fail, never report success with no object.
class SuccessThrowingProbe : public IProbeA, public ObjectRootEx<StoreServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IProbeA>;
  explicit SuccessThrowingProbe(IServiceLocator* locator) : ObjectRootEx(locator) {
    if (g_constructor_throws) throw ResultCodeException(types::wstring_t(u"odd"), kResultFalse);
  }
  int A() override { return 0; }
};

TEST_F(ObjectTest, AConstructionExceptionWithASuccessCodeIsUnexpected) {
  void* out = &out;
  // Passing the exception's code through would tell the caller that creation succeeded while out
  // is null, so another code that counts as a failure is expected.
  EXPECT_EQ(LocatorObjectFactory::CreateInstance<SuccessThrowingProbe>(&locator_, 0, &out),
            kResultUnexpected);
  EXPECT_EQ(out, nullptr);
  ExpectBalanced();
}

TEST_F(ObjectTest, ALazyAllocatorIsKeptFromCreationSoTheLastReleaseCannotFail) {
  // The probe never asks for the allocator itself, so it depends on creation to have stored the
  // one that provided its memory.
  Object<CacheProbe, LocatorObjectFactory>* object = nullptr;
  ASSERT_EQ(LocatorObjectFactory::CreateObject(&object, &locator_), 0);
  locator_.SetAllocator(nullptr);  // too late to ask for it now
  // Destruction has to return the memory although the locator can no longer name an allocator; the
  // check for live blocks below shows that it did.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
  // Gives the locator its reference back, since the balance check counts it.
  locator_.SetAllocator(&allocator_);
  ExpectBalanced();
}

}  // namespace
}  // namespace oru
