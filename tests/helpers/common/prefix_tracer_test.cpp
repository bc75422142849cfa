#include "helpers/common/prefix_tracer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "helpers/common/prefix_tracer_locator.h"
#include "helpers/common/prefix_tracer_object_root.h"
#include "oru/exceptions.h"
#include "oru/live_object_counter.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"

namespace tarvik::helpers {
namespace {

using stand_in::host::CountingAllocator;
using stand_in::host::ServiceLocator;
using stand_in::host::Tracer;

// An inner tracer that answers BeginRecord with a fixed code and leaves the buffer alone.
class AnsweringTracer final : public oru::ITracer {
 public:
  explicit AnsweringTracer(oru::ResultCode answer) : answer_(answer) {}
  // References are not counted because the tests keep this object on the stack; nothing may delete
  // it.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  oru::ResultCode QueryInterface(oru::iid_t, void** out) override {
    *out = nullptr;
    return oru::kResultInterfaceNotSupported;
  }
  oru::ResultCode BeginRecord(uint32_t, char**, uint32_t) override { return answer_; }
  oru::ResultCode CommitRecord(char*, uint32_t) override { return 0; }

 private:
  oru::ResultCode answer_;
};

TEST(PrefixTracer, CommitsThePrefixFollowedByTheTextAndAsksForItsLengthMore) {
  Tracer inner;
  {
    const oru::objptr_t<PrefixTracer> tracer(new PrefixTracer(&inner, "ulm\t"));
    oru::Trace(tracer.get(), oru::kTraceProgress, "Init ", 42);
    // The caller's first request is 512 bytes, and the prefix "ulm" with its tab adds 4.
    EXPECT_EQ(inner.LargestBuffer(), 516u);
  }
  EXPECT_EQ(inner.Texts(oru::kTraceProgress), std::vector<std::string>{"ulm\tInit 42"});
  EXPECT_EQ(inner.RefCount(), 1u);  // released with the prefix tracer
}

TEST(PrefixTracer, EnlargementsKeepThePrefixBytesReservedAndTheRecordWhole) {
  Tracer inner;
  const oru::objptr_t<PrefixTracer> tracer(new PrefixTracer(&inner, "ulm_db\t"));
  const std::string text(1500, 'z');
  // The first part of 700 characters outgrows 512, and the total of 1500 then outgrows 1024, so
  // each part forces one enlargement.
  oru::Trace(tracer.get(), oru::kTraceDetail, std::string_view(text.data(), 700),
             std::string_view(text.data() + 700, 800));
  EXPECT_EQ(inner.Texts(oru::kTraceDetail), std::vector<std::string>{"ulm_db\t" + text});
  EXPECT_EQ(inner.Enlargements(), 2u);  // 512 -> 1024 -> 2048, each 7 bytes more
  EXPECT_EQ(inner.LargestBuffer(), 2048u + 7u);
  EXPECT_EQ(inner.OpenRecords(), 0u);
}

TEST(PrefixTracer, HandsOutABufferOnlyWhenTheInnerTracerAnsweredExactlyZero) {
  // Covers a nonzero code that is not a failure, a success that supplies no buffer, and a real
  // failure. In all three the caller must end up without a buffer.
  for (const oru::ResultCode answer :
       {oru::ResultCode{1}, oru::ResultCode{0}, oru::kResultOutOfMemory}) {
    AnsweringTracer inner(answer);
    const oru::objptr_t<PrefixTracer> tracer(new PrefixTracer(&inner, "ulm\t"));
    char* buffer = nullptr;
    EXPECT_EQ(tracer->BeginRecord(oru::kTraceError, &buffer, 512), answer);
    EXPECT_EQ(buffer, nullptr) << answer;  // 0 without a buffer gives none either
    // The stream's record object must turn false as well, so that nothing is written through a
    // null pointer.
    EXPECT_FALSE(oru::TraceRecord(tracer.get(), oru::kTraceError));
  }
}

TEST(PrefixTracer, AFailedEnlargementLeavesTheCallersBufferAndPassesTheAnswerOn) {
  Tracer inner;
  const oru::objptr_t<PrefixTracer> tracer(new PrefixTracer(&inner, "kv_st\t"));
  char* buffer = nullptr;
  // The buffer handed out is the caller's own part. It writes "abc" at the start and commits a
  // length of 3, and the prefix is accounted for by the tracer.
  ASSERT_EQ(tracer->BeginRecord(oru::kTraceError, &buffer, 8), 0);
  std::memcpy(buffer, "abc", 3);
  inner.FailEnlargement(true);
  char* const before = buffer;
  // An enlargement passes the current buffer in through the same pointer that would receive the
  // new one.
  EXPECT_EQ(tracer->BeginRecord(oru::kTraceEnlarge, &buffer, 64), oru::kResultOutOfMemory);
  // The old pointer has to stay valid, because the caller still commits the shortened record with
  // it.
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(tracer->CommitRecord(buffer, 3), 0);
  EXPECT_EQ(inner.Texts(oru::kTraceError), std::vector<std::string>{"kv_st\tabc"});
  EXPECT_EQ(tracer->BeginRecord(oru::kTraceError, nullptr, 8), oru::kResultInvalidArgument);
  EXPECT_EQ(tracer->CommitRecord(nullptr, 0), oru::kResultInvalidArgument);
}

TEST(PrefixTracer, AnswersIdZeroAndITracerAndCountsItself) {
  Tracer inner;
  // Compared as a difference, since other live objects may already be counted.
  const int32_t live = oru::LiveObjectCounter::Value();
  {
    const oru::objptr_t<PrefixTracer> tracer(new PrefixTracer(&inner, "x"));
    EXPECT_EQ(oru::LiveObjectCounter::Value(), live + 1);
    for (const oru::iid_t iid : {oru::iid_t{0}, oru::ITracer::kIid}) {
      void* out = nullptr;
      ASSERT_EQ(tracer->QueryInterface(iid, &out), 0);
      EXPECT_EQ(out, static_cast<oru::ITracer*>(tracer.get()));
      // Gives back the reference that the successful query added; otherwise the object would
      // outlive the scope and the final count would be off.
      static_cast<oru::ITracer*>(out)->Release();
    }
    void* untouched = &inner;
    EXPECT_EQ(tracer->QueryInterface(oru::IServiceLocator::kIid, &untouched),
              oru::kResultInterfaceNotSupported);
    // A refused query leaves the output alone, unlike the GetInterface of PrefixTracerLocator,
    // which sets it to null.
    EXPECT_EQ(untouched, &inner);
  }
  EXPECT_EQ(oru::LiveObjectCounter::Value(), live);
}

TEST(PrefixTracer, OverALocatorWithoutATracerTheConstructionThrows) {
  ServiceLocator locator;
  try {
    // This constructor asks the locator for its tracer, and the failure code of that request
    // travels in the exception.
    const oru::objptr_t<PrefixTracer> tracer(new PrefixTracer(&locator, "ulm\t"));
    FAIL() << "no exception";
  } catch (const oru::SystemException& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultInterfaceNotSupported);
    EXPECT_EQ(std::u16string(e.description().view()), u"Can't get interface");
  }
}

TEST(PrefixTracerLocator, AnswersTheTracerWithAnyKeyAndForwardsTheRest) {
  CountingAllocator allocator;
  Tracer tracer;
  ServiceLocator inner(&allocator, &tracer);
  {
    const oru::objptr_t<PrefixTracerLocator> locator(
        new PrefixTracerLocator(&inner, "qz.modules\t"));
    oru::objptr_t<oru::ITracer> prefixed;
    // The key 5 makes no difference: a request for a tracer is answered with the prefixed one.
    ASSERT_EQ(locator->GetInterface(oru::ITracer::kIid, 5, prefixed.put_void()), 0);
    oru::Trace(prefixed, oru::kTraceProgress, "loaded");
    EXPECT_EQ(tracer.Texts(oru::kTraceProgress), std::vector<std::string>{"qz.modules\tloaded"});

    oru::objptr_t<oru::IAllocator> forwarded;
    ASSERT_EQ(locator->GetInterface(oru::IAllocator::kIid, 0, forwarded.put_void()), 0);
    // The same pointer comes back, so other interfaces are passed through without a wrapper.
    EXPECT_EQ(forwarded.get(), &allocator);

    // Starts out non-null so that the check below can see it being cleared.
    void* out = &tracer;
    EXPECT_EQ(locator->GetInterface(0x12345678, 0, &out), oru::kResultInterfaceNotSupported);
    EXPECT_EQ(out, nullptr);
  }
  // The scope above has ended by now, so the locator and the prefixed tracer must have dropped
  // their references.
  EXPECT_EQ(inner.RefCount(), 1u);
  EXPECT_EQ(tracer.RefCount(), 2u);  // the inner locator's own reference
}

TEST(PrefixTracerLocator, WithAGivenTracerTheKeyValueStoragePrefixAndNoInnerLocator) {
  Tracer tracer;
  // This constructor takes no prefix and uses "kv_st" with a tab. Without an inner locator, the
  // allocator request below has nobody to go to and is refused.
  const oru::objptr_t<PrefixTracerLocator> locator(new PrefixTracerLocator(nullptr, &tracer));
  oru::objptr_t<oru::ITracer> prefixed;
  ASSERT_EQ(locator->GetInterface(oru::ITracer::kIid, 0, prefixed.put_void()), 0);
  oru::Trace(prefixed, oru::kTraceError, "open");
  EXPECT_EQ(tracer.Texts(oru::kTraceError), std::vector<std::string>{"kv_st\topen"});
  void* out = &tracer;
  EXPECT_EQ(locator->GetInterface(oru::IAllocator::kIid, 0, &out),
            oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, nullptr);
}

TEST(PrefixTracerLocator, PassesOnOtherFailuresOfTheInnerLocatorAndNeedsItsTracer) {
  ServiceLocator inner;
  // Differs from the usual "not supported" answer, which shows that the code comes from the inner
  // locator and is not made up on the way.
  inner.SetMissingCode(oru::kResultNotFound);
  Tracer tracer;
  const oru::objptr_t<PrefixTracerLocator> locator(new PrefixTracerLocator(&inner, &tracer));
  void* out = nullptr;
  EXPECT_EQ(locator->GetInterface(oru::IAllocator::kIid, 0, &out), oru::kResultNotFound);
  // With a prefix in place of a tracer, the tracer must come from the inner locator, and this one
  // has none.
  EXPECT_THROW(PrefixTracerLocator(&inner, "qz.settings\t"), oru::SystemException);
}

// A class that keeps its locator, allocator and tracer, as the classes made with a prefix
// locator do.
class StoringObject final : public oru::SimpleObjectBase<oru::StoreServiceStrategy, oru::IObject> {
 public:
  using SimpleObjectBase::SimpleObjectBase;
};

TEST(PrefixTracerLocator, ObjectsCreatedWithItTraceWithThePrefix) {
  CountingAllocator allocator;
  Tracer tracer;
  ServiceLocator inner(&allocator, &tracer);
  const oru::objptr_t<PrefixTracerLocator> locator(new PrefixTracerLocator(&inner, "kv_st\t"));
  const oru::objptr_t<StoringObject> object(new StoringObject(locator.get()));
  // The object took both services from one locator: the allocator arrives unchanged, the tracer
  // with the prefix added.
  EXPECT_EQ(object->GetAllocator(), &allocator);
  oru::Trace(object->GetTracer(), oru::kTraceWarning, "slow");
  EXPECT_EQ(tracer.Texts(oru::kTraceWarning), std::vector<std::string>{"kv_st\tslow"});
}

class PrefixedRoot : public oru::ObjectRootEx<common::PrefixTracerObjectRoot> {
 public:
  explicit PrefixedRoot(oru::IServiceLocator* locator) : ObjectRootEx(locator, "ulm_db\t") {}
};

TEST(PrefixTracerObjectRoot, KeepsTheAllocatorAndAPrefixedTracerOverTheLocatorsTracer) {
  CountingAllocator allocator;
  Tracer tracer;
  ServiceLocator locator(&allocator, &tracer);
  {
    const PrefixedRoot root(&locator);
    EXPECT_EQ(root.GetServiceLocator(), &locator);
    EXPECT_EQ(root.GetAllocator(), &allocator);
    oru::Trace(root.GetTracer(), oru::kTraceProgress, "finalize");
  }
  EXPECT_EQ(tracer.Texts(oru::kTraceProgress), std::vector<std::string>{"ulm_db\tfinalize"});
  // All counts are back at their values from before the root existed, so the root and its prefixed
  // tracer released what they held.
  EXPECT_EQ(locator.RefCount(), 1u);
  EXPECT_EQ(allocator.RefCount(), 2u);  // the locator's own reference
  EXPECT_EQ(tracer.RefCount(), 2u);

  // The root is now built over a locator without a tracer. It throws a RuntimeError with its own
  // message, where a bare PrefixTracer throws a SystemException.
  locator.SetTracer(nullptr);
  try {
    PrefixedRoot without_tracer(&locator);
    FAIL() << "no exception";
  } catch (const oru::RuntimeError& e) {
    EXPECT_EQ(std::u16string(e.description().view()), u"GetTracer error: can't get interface");
  }
}

}  // namespace
}  // namespace tarvik::helpers
