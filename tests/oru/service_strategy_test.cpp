#include "oru/service_strategy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/exceptions.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"

namespace oru {
namespace {

// Logs the release of each of the three services, to show the order in which a strategy lets
// them go.
class ReleaseLog {
 public:
  // A counted base for a service that lives on the stack: Release only counts down and never
  // deletes. Each release is logged, not just the last, so references held briefly show up too.
  template <class I>
  class Service : public I {
   public:
    Service(ReleaseLog& log, const char* name) : log_(log), name_(name) {}
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
      log_.names.push_back(name_);
      return --refs_;
    }
    ResultCode QueryInterface(iid_t iid, void** out) override {
      // Id 0 is accepted besides the interface's own id. For another id the out pointer is left as
      // it was.
      if (iid != 0 && iid != I::kIid) return Code(0x80000001);
      *out = static_cast<I*>(this);
      AddRef();
      return 0;
    }
    // Starts at 1 for the test that owns the object, so 2 means that one further reference is
    // held.
    uint32_t refs_ = 1;

   private:
    // The log is held by reference and must be declared before the services that write to it.
    ReleaseLog& log_;
    const char* name_;
  };

  std::vector<std::string> names;
};

class LoggedAllocator : public ReleaseLog::Service<IAllocator> {
 public:
  using Service::Service;
  void* Alloc(uint32_t) override { return nullptr; }
  void* Realloc(void*, uint32_t) override { return nullptr; }
  void Free(void*) override {}
};

class LoggedTracer : public ReleaseLog::Service<ITracer> {
 public:
  using Service::Service;
  ResultCode BeginRecord(uint32_t, char**, uint32_t) override { return 1; }
  ResultCode CommitRecord(char*, uint32_t) override { return 0; }
};

class LoggedLocator : public ReleaseLog::Service<IServiceLocator> {
 public:
  LoggedLocator(ReleaseLog& log, IAllocator* allocator, ITracer* tracer)
      : Service(log, "locator"), allocator_(allocator), tracer_(tracer) {}
  ResultCode GetInterface(iid_t iid, service_key_t, void** out) override {
    // The casts to IObject give the branches of the conditional a common type. The service key
    // plays no part in the choice.
    IObject* answer = iid == IAllocator::kIid ? static_cast<IObject*>(allocator_)
                      : iid == ITracer::kIid  ? static_cast<IObject*>(tracer_)
                                              : nullptr;
    *out = nullptr;
    if (!answer) return Code(0x80000001);
    // QueryInterface adds the reference that the caller receives.
    return answer->QueryInterface(iid, out);
  }

 private:
  // Neither pointer is counted, so the locator itself does not raise the counts that the test
  // compares with 2.
  IAllocator* allocator_;
  ITracer* tracer_;
};

TEST(StoreServiceStrategy, KeepsLocatorAllocatorTracerAndReleasesThemTracerFirst) {
  ReleaseLog log;
  LoggedAllocator allocator(log, "allocator");
  LoggedTracer tracer(log, "tracer");
  LoggedLocator locator(log, &allocator, &tracer);
  {
    ObjectRootEx<StoreServiceStrategy> root(&locator);
    EXPECT_EQ(root.GetServiceLocator(), &locator);
    EXPECT_EQ(root.GetAllocator(), &allocator);
    EXPECT_EQ(root.GetTracer(), &tracer);
    EXPECT_EQ(locator.refs_, 2u);
    EXPECT_EQ(allocator.refs_, 2u);
    EXPECT_EQ(tracer.refs_, 2u);
    // Drops whatever was logged while the root was built, so that only the releases made by its
    // destruction remain.
    log.names.clear();
  }
  EXPECT_EQ(log.names, (std::vector<std::string>{"tracer", "allocator", "locator"}));
  EXPECT_EQ(locator.refs_, 1u);
  EXPECT_EQ(allocator.refs_, 1u);
  EXPECT_EQ(tracer.refs_, 1u);
}

// Runs `build` and checks that it throws the RuntimeError of a missing service.
template <class Build>
void ExpectMissing(Build build, const char16_t* description, int32_t line) {
  try {
    build();
    ADD_FAILURE() << "no exception";
  } catch (const RuntimeError& error) {
    EXPECT_TRUE(error.description() == description);
    EXPECT_STREQ(error.GetFile(), "oru/rtl/objbase");
    // The line number belongs to the expected error: 130 goes with a missing allocator and 138
    // with a missing tracer, whichever strategy or function asked.
    EXPECT_EQ(error.GetLine(), line);
  }
}

constexpr const char16_t* kNoAllocator = u"GetAllocator error: can't get interface";
constexpr const char16_t* kNoTracer = u"GetTracer error: can't get interface";

TEST(StoreServiceStrategy, AMissingAllocatorOrTracerThrowsAndKeepsNothing) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator no_allocator(nullptr, &tracer);
  stand_in::host::ServiceLocator no_tracer(&allocator, nullptr);

  ExpectMissing([&] { StoreServiceStrategy{&no_allocator}; }, kNoAllocator, 130);
  // The allocator has already been obtained when the tracer turns out to be missing, so the throw
  // has to release it. The count of 2 below would otherwise be 3.
  ExpectMissing([&] { StoreServiceStrategy{&no_tracer}; }, kNoTracer, 138);
  // A null locator is reported as a missing allocator, because the allocator is asked for first.
  ExpectMissing([&] { StoreServiceStrategy{nullptr}; }, kNoAllocator, 130);
  EXPECT_EQ(no_allocator.RefCount(), 1u);
  EXPECT_EQ(no_tracer.RefCount(), 1u);
  // One reference is the object's own and the other is held by the locator.
  EXPECT_EQ(allocator.RefCount(), 2u);
  EXPECT_EQ(tracer.RefCount(), 2u);
}

TEST(GetAllocatorAndGetTracer, AnswerCountedReferencesOrThrow) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  {
    objptr_t<IAllocator> a = GetAllocator(&locator);
    objptr_t<ITracer> t = GetTracer(&locator);
    EXPECT_EQ(a.get(), &allocator);
    EXPECT_EQ(t.get(), &tracer);
    // The object itself, the locator and the returned pointer hold one reference each. The last
    // goes away with the scope, which leaves 2.
    EXPECT_EQ(allocator.RefCount(), 3u);
    EXPECT_EQ(tracer.RefCount(), 3u);
  }
  EXPECT_EQ(allocator.RefCount(), 2u);
  locator.SetAllocator(nullptr);
  locator.SetTracer(nullptr);
  ExpectMissing([&] { (void)GetAllocator(&locator); }, kNoAllocator, 130);
  ExpectMissing([&] { (void)GetTracer(&locator); }, kNoTracer, 138);
  ExpectMissing([&] { (void)GetTracer(nullptr); }, kNoTracer, 138);
}

TEST(CacheServiceStrategy, AsksForItsServicesOnFirstUseOnly) {
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator(&allocator, &tracer);
  {
    CacheServiceStrategy cache(&locator);
    EXPECT_EQ(locator.RefCount(), 2u);
    // Still 2 after construction, so nothing but the locator has been taken yet.
    EXPECT_EQ(allocator.RefCount(), 2u);
    EXPECT_EQ(cache.GetAllocator(), &allocator);
    EXPECT_EQ(cache.GetAllocator(), &allocator);
    // Two calls added a single reference, since the second is answered from the stored pointer.
    // The tracer stays at 2 because the services are fetched separately.
    EXPECT_EQ(allocator.RefCount(), 3u);
    EXPECT_EQ(tracer.RefCount(), 2u);
    EXPECT_EQ(cache.GetTracer(), &tracer);
    EXPECT_EQ(tracer.RefCount(), 3u);
  }
  EXPECT_EQ(locator.RefCount(), 1u);
  EXPECT_EQ(allocator.RefCount(), 2u);
  EXPECT_EQ(tracer.RefCount(), 2u);

  stand_in::host::ServiceLocator empty;
  // Building the cache over a locator without services succeeds, and the error appears only when a
  // service is used.
  CacheServiceStrategy cache(&empty);
  ExpectMissing([&] { cache.GetAllocator(); }, kNoAllocator, 130);
  ExpectMissing([&] { cache.GetTracer(); }, kNoTracer, 138);
  // A failed request is not remembered, so a service that is registered later is still found.
  empty.SetAllocator(&allocator);
  EXPECT_EQ(cache.GetAllocator(), &allocator);  // a later use asks again
}

}  // namespace
}  // namespace oru
