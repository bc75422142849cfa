#include "stand_ins/host/service_locator.h"

#include <gtest/gtest.h>

#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/probe_interfaces.h"

namespace stand_in::host {
namespace {

using oru_test::IProbeA;
using oru_test::IProbeB;

class Service final : public IProbeA, public IProbeB {
 public:
  explicit Service(int id) : id_(id) {}
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    if (iid == 0 || iid == IProbeA::kIid) {
      *out = static_cast<IProbeA*>(this);
    } else if (iid == IProbeB::kIid) {
      *out = static_cast<IProbeB*>(this);
    } else {
      *out = nullptr;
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

template <class I>
I* Ask(ServiceLocator& locator, oru::service_key_t key, oru::ResultCode expected = 0) {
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
  EXPECT_EQ(allocator.RefCount(), 3u);
  allocator.Release();
  tracer.Release();

  locator.SetTracer(nullptr);
  Ask<oru::ITracer>(locator, 0, oru::Code(0x80000001));
  locator.SetAllocator(nullptr);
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
  EXPECT_EQ(first.refs, 2u);
  EXPECT_EQ(second.refs, 3u);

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

}  // namespace
}  // namespace stand_in::host
