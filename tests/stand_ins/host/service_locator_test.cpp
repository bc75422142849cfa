/*
 * Checks how ServiceLocator finds an answer and what it does with references on the way. A request
 * for the allocator or the tracer is settled by the root alone; others go to its own registered
 * services, then to the service registry it hosts, and added locators are asked after its own
 * services in the order they were added. Most checks go through Ask, which leaves the caller
 * holding a reference, so the expected counts later in a test include those answers unless they
 * were released.
 */
#include "stand_ins/host/service_locator.h"

#include <gtest/gtest.h>

#include <functional>

#include "oru/iservice_registry.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/probe_interfaces.h"
#include "tests/support/stack_object.h"

namespace stand_in::host {
namespace {

using oru_test::IProbeA;
using oru_test::IProbeB;

// Counts references but does not delete itself at zero, so it can live on the stack and have its
// count read afterwards. The count starts at 1 for the test itself. B answers the negated id, so a
// pointer to the wrong interface shows up in the sign.
class Service final : public IProbeA, public IProbeB {
 public:
  explicit Service(int id) : id_(id) {}
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    // Interface id 0 is answered as IProbeA. The two bases are separate subobjects, so the cast
    // has to match the interface the caller will cast back to.
    if (iid == 0 || iid == IProbeA::kIid) {
      *out = static_cast<IProbeA*>(this);
    } else if (iid == IProbeB::kIid) {
      *out = static_cast<IProbeB*>(this);
    } else {
      *out = nullptr;
      // Returns before the AddRef below, so a refused query takes no reference.
      return oru::Code(0x80000001);
    }
    AddRef();
    return 0;
  }
  int A() override { return id_; }
  int B() override { return -id_; }
  uint32_t refs = 1;

 private:
  int id_;
};

// A locator added to the root: it answers every request with its code, and with its service
// when the code is 0; it may ask the root itself first.
class AddedLocator final : public oru_test::StackObject<oru::IServiceLocator> {
 public:
  AddedLocator(oru::ResultCode answer, Service* service = nullptr)
      : answer_(answer), service_(service) {}
  oru::ResultCode GetInterface(oru::iid_t iid, oru::service_key_t, void** out) override {
    ++calls;
    if (first) first();
    // Leaves `out` untouched on failure. Ask still expects null in that case, so clearing the
    // output falls to the root.
    if (oru::Failed(answer_)) return answer_;
    return service_->QueryInterface(iid, out);
  }
  int calls = 0;
  std::function<void()> first;

 private:
  oru::ResultCode answer_;
  Service* service_;
};

template <class I>
I* Ask(ServiceLocator& locator, oru::service_key_t key, oru::ResultCode expected = 0) {
  // Points at itself merely to be non-null, so an output that was not written is noticed.
  void* out = &out;
  EXPECT_EQ(locator.GetInterface(I::kIid, key, &out), expected);
  if (expected != 0) {
    EXPECT_EQ(out, nullptr);
  }
  return static_cast<I*>(out);
}

TEST(HostServiceLocator, AnswersItsAllocatorAndTracerOrWithholdsThem) {
  CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  ServiceLocator locator(&allocator, &tracer);
  EXPECT_EQ(Ask<oru::IAllocator>(locator, 0), &allocator);
  EXPECT_EQ(Ask<oru::ITracer>(locator, 7), &tracer);
  // Three references: the allocator's own first one, the locator's, and the one handed out by Ask.
  // Releasing the answer and then withdrawing the allocator brings it back to 1.
  EXPECT_EQ(allocator.RefCount(), 3u);
  allocator.Release();
  tracer.Release();

  locator.SetTracer(nullptr);
  Ask<oru::ITracer>(locator, 0, oru::Code(0x80000001));
  locator.SetAllocator(nullptr);
  // Replaces the code for a missing service; the tracer request above still got the default one.
  locator.SetMissingCode(oru::Code(0x8000004c));
  Ask<oru::IAllocator>(locator, 0, oru::Code(0x8000004c));
  EXPECT_EQ(allocator.RefCount(), 1u);
  EXPECT_EQ(tracer.RefCount(), 1u);
}

TEST(HostServiceLocator, FindsRegisteredServicesByInterfaceAndKey) {
  ServiceLocator locator;
  Service first(1), second(2);
  locator.RegisterService(IProbeA::kIid, 10, static_cast<IProbeA*>(&first));
  locator.RegisterService(IProbeA::kIid, 20, static_cast<IProbeA*>(&second));
  locator.RegisterService(IProbeB::kIid, 20, static_cast<IProbeB*>(&second));

  struct Case {
    oru::iid_t iid;
    oru::service_key_t key;
    int id;  // A() of the answer through IProbeA, -B() through IProbeB; 0: none
  };
  // Key 0 matches the first service registered for the interface, whatever its key, so IProbeA
  // gives 1 and IProbeB gives 2. Another key has to match as well: IProbeB under 10 finds nothing,
  // since only `first` is there, as IProbeA.
  const Case cases[] = {
      {IProbeA::kIid, 0, 1},  {IProbeA::kIid, 10, 1}, {IProbeA::kIid, 20, 2},
      {IProbeB::kIid, 0, 2},  {IProbeB::kIid, 10, 0}, {0, 20, 2},
      {IProbeA::kIid, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.iid << " key " << c.key);
    void* out = &out;
    const oru::ResultCode code = locator.GetInterface(c.iid, c.key, &out);
    if (c.id == 0) {
      EXPECT_EQ(code, oru::Code(0x80000001));
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_EQ(code, 0);
    if (c.iid == IProbeB::kIid) {
      EXPECT_EQ(-static_cast<IProbeB*>(out)->B(), c.id);
      static_cast<IProbeB*>(out)->Release();
    } else {
      EXPECT_EQ(static_cast<IProbeA*>(out)->A(), c.id);
      static_cast<IProbeA*>(out)->Release();
    }
  }
  // The loop released its answers, so what remains is the initial reference plus one for each
  // registration: 1 + 1 for `first` and 1 + 2 for `second`.
  EXPECT_EQ(first.refs, 2u);
  EXPECT_EQ(second.refs, 3u);

  // Drops both entries under key 20, for IProbeA and IProbeB alike, taking `second` from 3 to 1.
  locator.UnregisterService(20);
  EXPECT_EQ(second.refs, 1u);
  EXPECT_EQ(Ask<IProbeA>(locator, 0)->A(), 1);
  first.Release();
}

TEST(HostServiceLocator, AnswersItselfAsLocator) {
  ServiceLocator locator;
  void* out = nullptr;
  ASSERT_EQ(locator.QueryInterface(oru::IServiceLocator::kIid, &out), 0);
  EXPECT_EQ(out, static_cast<oru::IServiceLocator*>(&locator));
  EXPECT_EQ(locator.RefCount(), 2u);
  locator.Release();
  EXPECT_EQ(locator.QueryInterface(oru::IAllocator::kIid, &out), oru::Code(0x80000001));
  EXPECT_EQ(locator.GetInterface(0, 0, nullptr), oru::Code(0x80000046));
}

TEST(HostServiceLocator, AnswersItsRegistrationAndTheHostsServiceRegistryUnderKeyZero) {
  ServiceLocator locator;
  auto* registration = Ask<oru::ILocatorRegistration>(locator, 0);
  void* queried = nullptr;
  ASSERT_EQ(locator.QueryInterface(oru::ILocatorRegistration::kIid, &queried), 0);
  EXPECT_EQ(queried, registration);
  EXPECT_EQ(registration, static_cast<oru::ILocatorRegistration*>(&locator));
  // Two releases, one for the answer of Ask and one for that of QueryInterface.
  registration->Release();
  registration->Release();
  Ask<oru::ILocatorRegistration>(locator, 5, oru::kResultInterfaceNotSupported);

  auto* registry = Ask<oru::IServiceRegistry>(locator, 0);
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(Ask<oru::IServiceRegistry>(locator, 0), registry);  // one registry
  registry->Release();
  Service service(7);
  oru::types::vector_t<oru::iid_t> ids;
  ids.push_back(IProbeA::kIid);
  ASSERT_EQ(registry->RegisterService(70, ids, static_cast<IProbeA*>(&service)), 0);
  // The registry's entries are the root's; the registry never answers for the root itself.
  EXPECT_EQ(Ask<IProbeA>(locator, 0)->A(), 7);
  EXPECT_EQ(Ask<IProbeA>(locator, 70)->A(), 7);
  Ask<IProbeA>(locator, 71, oru::kResultInterfaceNotSupported);
  Ask<oru::IServiceLocator>(locator, 0, oru::kResultInterfaceNotSupported);
  // A service of the root's own list comes first.
  Service own(1);
  // Registered under key 0, it wins the request without a key, while key 70 still reaches the
  // service in the registry.
  locator.RegisterService(IProbeA::kIid, 0, static_cast<IProbeA*>(&own));
  EXPECT_EQ(Ask<IProbeA>(locator, 0)->A(), 1);
  EXPECT_EQ(Ask<IProbeA>(locator, 70)->A(), 7);
  EXPECT_EQ(registry->UnregisterService(70), 0);
  Ask<IProbeA>(locator, 70, oru::kResultInterfaceNotSupported);
  registry->Release();
  locator.UnregisterService(0);
  // The answers keep their references; the registrations gave theirs back.
  EXPECT_EQ(own.refs, 2u);
  // One reference to start with and one for each of the three answers: the first under key 0 and
  // two under key 70.
  EXPECT_EQ(service.refs, 4u);
}

TEST(HostServiceLocator, AsksTheAddedLocatorsAfterItsOwnServicesInTheOrderAdded) {
  stand_in::host::Tracer tracer;
  ServiceLocator locator(nullptr, &tracer);
  Service a(1), b(2), own(3);
  AddedLocator failing(oru::kResultOutOfMemory), first(0, &a), second(0, &b);
  locator.RegisterService(IProbeB::kIid, 0, static_cast<IProbeB*>(&own));

  EXPECT_EQ(locator.AddLocator(nullptr), oru::kResultInvalidArgument);
  ASSERT_EQ(locator.AddLocator(&failing), 0);
  // Nothing answers: the added locator's own failure, not "not supported".
  Ask<IProbeA>(locator, 0, oru::kResultOutOfMemory);
  ASSERT_EQ(locator.AddLocator(&first), 0);
  ASSERT_EQ(locator.AddLocator(&second), 0);
  EXPECT_EQ(locator.AddLocator(&first), oru::kResultFound);
  EXPECT_EQ(locator.LocatorCount(), 3u);
  // The root holds one reference to an added locator, and the refused second add took none.
  EXPECT_EQ(first.refs(), 1u);

  EXPECT_EQ(Ask<IProbeA>(locator, 0)->A(), 1);
  EXPECT_EQ(-Ask<IProbeB>(locator, 0)->B(), 3);
  // Asked once while it was alone and once for the IProbeA request above, where its failure did
  // not stop the search from reaching `first`. The IProbeB request was settled by the root's own
  // service and reached no added locator.
  EXPECT_EQ(failing.calls, 2);
  EXPECT_EQ(second.calls, 0);
  // The allocator and the tracer are the root's alone, also when withheld.
  EXPECT_EQ(Ask<oru::ITracer>(locator, 0), &tracer);
  Ask<oru::IAllocator>(locator, 0, oru::kResultInterfaceNotSupported);
  // Still 1 from the IProbeA request, so neither the tracer request nor the withheld allocator was
  // passed on.
  EXPECT_EQ(first.calls, 1);

  EXPECT_EQ(locator.RemoveLocator(&first), 0);
  EXPECT_EQ(locator.RemoveLocator(&first), oru::kResultNotFound);
  EXPECT_EQ(locator.RemoveLocator(nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(first.refs(), 0u);
  // `failing` is still ahead in the order, so this answer again comes from passing over a failure.
  EXPECT_EQ(Ask<IProbeA>(locator, 0)->A(), 2);
  EXPECT_EQ(locator.RemoveLocator(&failing), 0);
  EXPECT_EQ(locator.RemoveLocator(&second), 0);
  Ask<IProbeA>(locator, 0, oru::kResultInterfaceNotSupported);
  tracer.Release();
}

TEST(HostServiceLocator, AnAddedLocatorMayAskTheRootAgain) {
  stand_in::host::Tracer tracer;
  ServiceLocator locator(nullptr, &tracer);
  Service service(4);
  AddedLocator added(0, &service);
  // Runs inside the root's own GetInterface. A root that held a non-recursive lock while asking
  // its added locators would hang here.
  added.first = [&] {
    // A service being made by the added locator asks the root for what it needs.
    oru::ITracer* asked = Ask<oru::ITracer>(locator, 0);
    EXPECT_EQ(asked, &tracer);
    asked->Release();
  };
  ASSERT_EQ(locator.AddLocator(&added), 0);
  IProbeA* answer = Ask<IProbeA>(locator, 9);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->A(), 4);
  answer->Release();
  // `added` is declared after `locator` and so is destroyed before it; the root has to let go of
  // it first.
  EXPECT_EQ(locator.RemoveLocator(&added), 0);
}

}  // namespace
}  // namespace stand_in::host
