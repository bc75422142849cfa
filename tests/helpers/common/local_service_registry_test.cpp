// local_service_registry_test.cpp - the local service registry, through the same cases as the
// framework's registry that it mirrors.

#include "helpers/common/local_service_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "oru/live_object_counter.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/service_registry.h"
#include "tests/support/probe_interfaces.h"

namespace {

using oru_test::IProbeA;
using oru_test::IProbeB;
using tarvik::facade::base_services::LocalServiceRegistry;

// A recognisable pointer value that is compared but never dereferenced. It tells an output left
// untouched apart from one set to null.
void* const kSentinel = reinterpret_cast<void*>(0x5e57);

// A service on the stack: counts its references, answers IProbeA and IProbeB.
class Service final : public IProbeA, public IProbeB {
 public:
  explicit Service(int id) : id_(id) {}

  uint32_t AddRef() override { return ++refs_; }
  // Reaching 0 deletes nothing, because the object is not on the heap. It just runs the hook, and
  // AddRef can raise the count again afterwards.
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0 && on_last_release) on_last_release();
    return left;
  }
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    if (iid == 0 || iid == IProbeA::kIid) {
      *out = static_cast<IProbeA*>(this);
    } else if (iid == IProbeB::kIid) {
      *out = static_cast<IProbeB*>(this);
    } else {
      *out = nullptr;
      // A refusal clears *out, while a miss in the registry leaves it alone. The tests use this
      // difference to see whether a lookup got as far as the service.
      return oru::kResultInterfaceNotSupported;
    }
    AddRef();
    return 0;
  }
  int A() override { return id_; }
  // The sign tells which interface answered and the number which service: service 9 gives 9
  // through IProbeA and -9 through IProbeB.
  int B() override { return -id_; }

  // Goes through the IProbeA part, the same pointer that QueryInterface gives for id 0.
  oru::IObject* object() { return static_cast<IProbeA*>(this); }
  uint32_t refs() const { return refs_.load(); }
  std::function<void()> on_last_release;  // runs when the count reaches 0

 private:
  const int id_;
  std::atomic<uint32_t> refs_{1};  // the test's own reference
};

// Keeps order and duplicates, so a list with a repeated id reaches the registry as written.
oru::types::vector_t<oru::iid_t> Iids(std::initializer_list<oru::iid_t> ids) {
  oru::types::vector_t<oru::iid_t> v;
  for (oru::iid_t id : ids) v.push_back(id);
  return v;
}

// Runs each typed test once per registry type, on a fresh registry. The fixture owns the one
// reference from creation and gives it back in its destructor body, before the service members are
// destroyed. A test that releases the registry itself must set registry_ to null.
template <class T>
class Registry : public ::testing::Test {
 protected:
  Registry() { EXPECT_EQ(oru::SimpleObjectFactory::CreateObject(&registry_), 0); }
  ~Registry() override {
    if (registry_) registry_->Release();
  }

  oru::IServiceRegistry* reg() { return registry_; }
  oru::IServiceLocator* loc() { return registry_; }
  // Returns 0 for a miss, which no service here uses as its id. The reference from a successful
  // lookup is dropped on return.
  int AnswerA(oru::service_key_t key) {
    oru::objptr_t<IProbeA> a;
    if (loc()->GetInterface(IProbeA::kIid, key, a.put_void()) != 0) return 0;
    return a->A();
  }

  // The services outlive the registry, which holds references to them until it goes.
  Service s1_{1}, s2_{2}, s3_{3}, s5_{5}, s7_{7}, s9_{9};
  oru::Object<T, oru::SimpleObjectFactory>* registry_ = nullptr;
};

using RegistryTypes = ::testing::Types<oru::ServiceRegistry, LocalServiceRegistry>;
TYPED_TEST_SUITE(Registry, RegistryTypes);

TYPED_TEST(Registry, KeyZeroFindsTheSmallestKeyAndOtherKeysTheirOwn) {
  Service &seven = this->s7_, &three = this->s3_, &other = this->s9_;
  ASSERT_EQ(this->reg()->RegisterService(7, Iids({IProbeA::kIid}), seven.object()), 0);
  ASSERT_EQ(this->reg()->RegisterService(3, Iids({IProbeA::kIid}), three.object()), 0);
  // Read as a signed number this key would be negative and sort before 0, so a search upwards from
  // key 0 would pass it by.
  ASSERT_EQ(this->reg()->RegisterService(0x80000000, Iids({IProbeB::kIid}), other.object()), 0);
  EXPECT_EQ(this->AnswerA(0), 3);
  EXPECT_EQ(this->AnswerA(3), 3);
  EXPECT_EQ(this->AnswerA(7), 7);

  void* out = kSentinel;
  // Key 5 lies between the registered 3 and 7 and must not fall through to either. The next lookup
  // uses a key that exists, but not for that interface.
  EXPECT_EQ(this->loc()->GetInterface(IProbeA::kIid, 5, &out), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(this->loc()->GetInterface(IProbeB::kIid, 3, &out), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, kSentinel) << "a miss leaves *out untouched";
  oru::objptr_t<IProbeB> b;
  ASSERT_EQ(this->loc()->GetInterface(IProbeB::kIid, 0, b.put_void()), 0);
  EXPECT_EQ(b->B(), -9) << "keys compare unsigned";
}

TYPED_TEST(Registry, AnswersAsLocatorItselfOnlyForKeyZero) {
  void* self = nullptr;
  ASSERT_EQ(this->registry_->QueryInterface(oru::IServiceLocator::kIid, &self), 0);
  void* out = kSentinel;
  ASSERT_EQ(this->loc()->GetInterface(oru::IServiceLocator::kIid, 0, &out), 0);
  // With key 0 the registry hands out its own locator part, the same pointer that QueryInterface
  // gives.
  EXPECT_EQ(out, self);
  // Each of the two calls added a reference, and raw pointers do not give it back on their own.
  static_cast<oru::IServiceLocator*>(self)->Release();
  static_cast<oru::IServiceLocator*>(out)->Release();

  out = kSentinel;
  EXPECT_EQ(this->loc()->GetInterface(oru::IServiceLocator::kIid, 5, &out),
            oru::kResultInterfaceNotSupported)
      << "with a key the entries are searched";
  EXPECT_EQ(out, kSentinel);

  Service& locator_service = this->s5_;
  // An entry registered for IServiceLocator under key 5 is found with that key.
  ASSERT_EQ(
      this->reg()->RegisterService(5, Iids({oru::IServiceLocator::kIid}), locator_service.object()),
      0);
  // The code is the same as for a miss, so the null in out is what proves that the entry was found
  // and its service asked.
  EXPECT_EQ(this->loc()->GetInterface(oru::IServiceLocator::kIid, 5, &out),
            oru::kResultInterfaceNotSupported)
      << "the service's own QueryInterface answers, and it has no locator";
  EXPECT_EQ(out, nullptr);
}

TYPED_TEST(Registry, RepeatedKeyIsRefusedAndUnregisterRemovesEveryEntryOfTheKey) {
  Service &first = this->s1_, &second = this->s2_;
  // The service does not answer 0x42 in QueryInterface, yet the id is accepted: registering does
  // not depend on what the service supports. The count becomes 1 + 3 = 4.
  ASSERT_EQ(
      this->reg()->RegisterService(5, Iids({IProbeA::kIid, IProbeB::kIid, 0x42}), first.object()),
      0);
  EXPECT_EQ(first.refs(), 4u) << "one reference per entry";
  // The key alone decides: 0x43 is a new id, but key 5 is taken. The refused service keeps its
  // count of 1, so nothing of it was stored.
  EXPECT_EQ(this->reg()->RegisterService(5, Iids({0x43}), second.object()),
            oru::kResultAlreadyDone);
  EXPECT_EQ(second.refs(), 1u);
  EXPECT_EQ(this->AnswerA(5), 1);

  EXPECT_EQ(this->reg()->UnregisterService(5), 0);
  EXPECT_EQ(first.refs(), 1u);
  EXPECT_EQ(this->AnswerA(0), 0);
  // A second removal finds no entries and reports kResultFalse; the key can then be registered for
  // another service.
  EXPECT_EQ(this->reg()->UnregisterService(5), oru::kResultFalse);
  EXPECT_EQ(this->reg()->RegisterService(5, Iids({IProbeA::kIid}), second.object()), 0);
  EXPECT_EQ(this->AnswerA(5), 2);
}

TYPED_TEST(Registry, EmptyListRegistersNothingAndARepeatedIdOnce) {
  Service& service = this->s1_;
  EXPECT_EQ(this->reg()->RegisterService(4, Iids({}), service.object()), 0);
  EXPECT_EQ(service.refs(), 1u);
  EXPECT_EQ(this->reg()->UnregisterService(4), oru::kResultFalse) << "the key stayed free";
  // Two equal ids make one entry, so the count goes from 1 to 2 and not to 3.
  EXPECT_EQ(this->reg()->RegisterService(4, Iids({IProbeA::kIid, IProbeA::kIid}), service.object()),
            0);
  EXPECT_EQ(service.refs(), 2u);
  // A null service is refused before the key is taken, as the unregister call that follows shows.
  EXPECT_EQ(this->reg()->RegisterService(6, Iids({IProbeA::kIid}), nullptr),
            oru::kResultInvalidArgument);
  EXPECT_EQ(this->reg()->UnregisterService(6), oru::kResultFalse);
  EXPECT_EQ(this->loc()->GetInterface(IProbeA::kIid, 0, nullptr), oru::kResultInvalidArgument);
}

TYPED_TEST(Registry, ObjectsAreReleasedOutsideTheLock) {
  Service &a = this->s1_, &b = this->s2_, &c = this->s3_;
  ASSERT_EQ(this->reg()->RegisterService(1, Iids({IProbeA::kIid}), a.object()), 0);
  ASSERT_EQ(this->reg()->RegisterService(2, Iids({IProbeA::kIid}), b.object()), 0);
  ASSERT_EQ(this->reg()->RegisterService(3, Iids({IProbeB::kIid}), c.object()), 0);
  // When the registry's last reference to a service goes, another thread must get into the
  // registry. A probe that cannot (the lock still held) is counted as not reached, and it is
  // joined only after the registry's call has returned, so the fault fails instead of hanging.
  int reached = 0;
  // A future from std::async waits for its thread when destroyed. Keeping the futures here moves
  // that wait out of the hook, which runs inside the registry's call.
  std::vector<std::future<void>> probes;
  auto other_thread_gets_in = [&] {
    probes.push_back(std::async(std::launch::async, [this] {
      // Nothing is registered for 0x77, so the probe gets no reference to give back; it just has
      // to get in and out of the registry.
      void* out = kSentinel;
      (void)this->loc()->GetInterface(0x77, 0, &out);
    }));
    if (probes.back().wait_for(std::chrono::seconds(5)) == std::future_status::ready) ++reached;
  };
  for (Service* s : {&a, &b, &c}) {
    // The count drops from 2 to 1 here, so the last release is left to the registry.
    s->Release();  // drop the test's reference: the registry's is the last one
    s->on_last_release = other_thread_gets_in;
  }
  // Removing key 1 releases the first service and gives one probe; Clear() releases the other two
  // and brings the total to 3.
  EXPECT_EQ(this->reg()->UnregisterService(1), 0);
  EXPECT_EQ(reached, 1);
  this->registry_->Clear();
  EXPECT_EQ(reached, 3);
  EXPECT_EQ(this->AnswerA(0), 0);
  for (Service* s : {&a, &b, &c}) {
    // The hook refers to locals of this test, while the services belong to the fixture and live
    // longer. AddRef then lifts the count from 0 back to 1.
    s->on_last_release = nullptr;
    s->AddRef();  // the test's own reference again
  }
}

TYPED_TEST(Registry, DestructionReleasesEveryObjectAndTheCount) {
  // Read after the fixture has created its registry, so that registry is counted and its
  // destruction must lower the value by exactly 1.
  const int32_t live = oru::LiveObjectCounter::Value();
  Service& service = this->s1_;
  ASSERT_EQ(this->reg()->RegisterService(8, Iids({IProbeA::kIid, IProbeB::kIid}), service.object()),
            0);
  EXPECT_EQ(service.refs(), 3u);
  this->registry_->Release();
  // Keeps the fixture's destructor from releasing the registry a second time.
  this->registry_ = nullptr;
  EXPECT_EQ(service.refs(), 1u);
  EXPECT_EQ(oru::LiveObjectCounter::Value(), live - 1);
}

TYPED_TEST(Registry, QueryInterfaceGivesBothParts) {
  void* registry = kSentinel;
  void* locator = kSentinel;
  void* by_default = kSentinel;
  ASSERT_EQ(this->registry_->QueryInterface(oru::IServiceRegistry::kIid, &registry), 0);
  ASSERT_EQ(this->registry_->QueryInterface(oru::IServiceLocator::kIid, &locator), 0);
  ASSERT_EQ(this->registry_->QueryInterface(0, &by_default), 0);
  EXPECT_EQ(registry, by_default);
  // The two interfaces sit at different addresses in one object, so a void pointer must be cast
  // back to the interface it was requested as. Id 0 gives the registry part, which is why both
  // pointers in the loop below can be released as IServiceRegistry.
  EXPECT_NE(registry, locator);
  void* none = kSentinel;
  EXPECT_EQ(this->registry_->QueryInterface(IProbeA::kIid, &none),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(none, nullptr);
  for (void* p : {registry, by_default}) static_cast<oru::IServiceRegistry*>(p)->Release();
  static_cast<oru::IServiceLocator*>(locator)->Release();
}

TEST(LocalServiceRegistry, RefusesItselfAsRegistryThroughTheLocator) {
  oru::Object<LocalServiceRegistry, oru::SimpleObjectFactory>* local = nullptr;
  ASSERT_EQ(oru::SimpleObjectFactory::CreateObject(&local), 0);
  void* out = kSentinel;
  // With key 0 the registry answers for its locator part but not for its registry part, and the
  // untouched sentinel shows a plain miss.
  EXPECT_EQ(local->GetInterface(oru::IServiceRegistry::kIid, 0, &out),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, kSentinel);

  oru::objptr_t<oru::IServiceLocator> self;
  EXPECT_EQ(local->GetInterface(oru::IServiceLocator::kIid, 0, self.put_void()), 0);
  EXPECT_EQ(self.get(), static_cast<oru::IServiceLocator*>(local));

  Service service(1);
  ASSERT_EQ(local->RegisterService(2, Iids({oru::IServiceRegistry::kIid}), service.object()), 0);
  EXPECT_EQ(local->GetInterface(oru::IServiceRegistry::kIid, 2, &out),
            oru::kResultInterfaceNotSupported)
      << "with a key the request reaches the entries";
  // Null instead of the sentinel: the entry under key 2 was found, and the service's
  // QueryInterface refused the id.
  EXPECT_EQ(out, nullptr);
  // Gives back the locator reference first, so that the Release below is the last one and returns
  // 0.
  self = nullptr;
  EXPECT_EQ(local->Release(), 0u);
}

}  // namespace
