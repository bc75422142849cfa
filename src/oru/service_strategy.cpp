// service_strategy.cpp - the strategies that keep an object's locator, allocator and tracer.

#include "oru/service_strategy.h"

#include "oru/exceptions.h"

namespace oru {

namespace {

// The source position that the traces of these two failures have always shown.
constexpr const char* kObjectBaseSource = "oru/rtl/objbase";
constexpr int32_t kGetAllocatorLine = 130;
constexpr int32_t kGetTracerLine = 138;

// A null locator and a failed request both end as a null result; GetAllocator and GetTracer turn
// that null into their own exception.
template <class I>
objptr_t<I> AskLocator(IServiceLocator* locator) noexcept {
  objptr_t<I> result;
  if (!locator) return result;
  // reset() drops whatever the failed call may have stored, so the result alone tells success.
  if (Failed(locator->GetInterface(I::kIid, 0, result.put_void()))) result.reset();
  return result;
}

// Fills `slot` once; a thread that loses the race drops its own reference.
template <class I>
I* CacheOnce(std::atomic<I*>& slot, objptr_t<I> fresh) noexcept {
  I* expected = nullptr;
  I* mine = fresh.get();
  // The strong form matters: a spurious failure would leave `expected` null and return it. On
  // success the slot takes over the reference that detach() gives up; on failure `expected` holds
  // the winner's pointer, and `fresh` releases its own on return.
  if (slot.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
    (void)fresh.detach();
    return mine;
  }
  return expected;
}

}  // namespace

objptr_t<IAllocator> GetAllocator(IServiceLocator* locator) {
  objptr_t<IAllocator> allocator = AskLocator<IAllocator>(locator);
  if (!allocator) {
    throw RuntimeError(kObjectBaseSource, kGetAllocatorLine,
                       RuntimeError::string_type(u"GetAllocator error: can't get interface"));
  }
  return allocator;
}

objptr_t<ITracer> GetTracer(IServiceLocator* locator) {
  objptr_t<ITracer> tracer = AskLocator<ITracer>(locator);
  if (!tracer) {
    throw RuntimeError(kObjectBaseSource, kGetTracerLine,
                       RuntimeError::string_type(u"GetTracer error: can't get interface"));
  }
  return tracer;
}

DirectServiceStrategy::DirectServiceStrategy(IServiceLocator* locator)
    : locator_(locator), allocator_(oru::GetAllocator(locator)) {}

StoreServiceStrategy::StoreServiceStrategy(IServiceLocator* locator)
    : DirectServiceStrategy(locator) {
  SetTracer(oru::GetTracer(locator));
}

// A filled slot owns one reference, detached in CacheOnce, and this is where it is given back.
CacheServiceStrategy::~CacheServiceStrategy() {
  if (ITracer* tracer = tracer_.load(std::memory_order_acquire)) tracer->Release();
  if (IAllocator* allocator = allocator_.load(std::memory_order_acquire)) allocator->Release();
}

IAllocator* CacheServiceStrategy::GetAllocator() {
  if (IAllocator* cached = allocator_.load(std::memory_order_acquire)) return cached;
  // A throw here leaves the slot null, so the next call asks the locator again. The qualified name
  // reaches the free function that this method hides.
  return CacheOnce(allocator_, oru::GetAllocator(locator_.get()));
}

ITracer* CacheServiceStrategy::GetTracer() {
  if (ITracer* cached = tracer_.load(std::memory_order_acquire)) return cached;
  return CacheOnce(tracer_, oru::GetTracer(locator_.get()));
}

}  // namespace oru
