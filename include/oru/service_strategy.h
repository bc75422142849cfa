// service_strategy.h - what an object keeps of the locator it was created with.
//
// A class derives from oru::ObjectRootEx over one strategy and reaches what it keeps through the
// strategy's accessors (GetServiceLocator, GetAllocator, GetTracer):
//   NoServiceStrategy      keeps nothing;
//   DirectServiceStrategy  the base of strategies that hold their references from construction:
//                          the locator, its allocator and a tracer, released in the order tracer,
//                          allocator, locator when the object goes;
//   StoreServiceStrategy   a DirectServiceStrategy whose tracer is the locator's own; a locator
//                          without an allocator or a tracer makes the construction throw;
//   CacheServiceStrategy   keeps the locator and asks it for the allocator and the tracer on
//                          first use.
// oru::GetAllocator and oru::GetTracer ask a locator for its allocator or tracer (service key 0)
// and throw oru::RuntimeError when it has none. Inside a class derived from a strategy, name them
// qualified: the accessors of the same names hide them.
//
// Thread safety: the references are set in the constructor and only read afterwards, so every
// accessor may be called from any thread; CacheServiceStrategy fills its cache atomically.

#pragma once

#include <atomic>

#include "oru/iallocator.h"
#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/objptr.h"

namespace oru {

// The locator's allocator (IAllocator, key 0), or RuntimeError "GetAllocator error: can't get
// interface". A null locator has none.
[[nodiscard]] objptr_t<IAllocator> GetAllocator(IServiceLocator* locator);
// The locator's tracer (ITracer, key 0), or RuntimeError "GetTracer error: can't get interface".
[[nodiscard]] objptr_t<ITracer> GetTracer(IServiceLocator* locator);

class NoServiceStrategy {};

class DirectServiceStrategy {
 public:
  DirectServiceStrategy(const DirectServiceStrategy&) = delete;
  DirectServiceStrategy& operator=(const DirectServiceStrategy&) = delete;

  IServiceLocator* GetServiceLocator() const noexcept { return locator_.get(); }
  IAllocator* GetAllocator() const noexcept { return allocator_.get(); }
  ITracer* GetTracer() const noexcept { return tracer_.get(); }

 protected:
  // Takes a reference to the locator, then its allocator (throws when there is none). The
  // derived strategy sets the tracer in its own constructor.
  explicit DirectServiceStrategy(IServiceLocator* locator);
  ~DirectServiceStrategy() = default;

  void SetTracer(objptr_t<ITracer> tracer) noexcept { tracer_ = std::move(tracer); }

 private:
  // Declaration order is release order reversed: tracer, allocator, locator.
  objptr_t<IServiceLocator> locator_;
  objptr_t<IAllocator> allocator_;
  objptr_t<ITracer> tracer_;
};

class StoreServiceStrategy : public DirectServiceStrategy {
 public:
  // The locator, its allocator, its tracer, in this order; throws when one is missing.
  explicit StoreServiceStrategy(IServiceLocator* locator);
};

class CacheServiceStrategy {
 public:
  explicit CacheServiceStrategy(IServiceLocator* locator) noexcept : locator_(locator) {}
  CacheServiceStrategy(const CacheServiceStrategy&) = delete;
  CacheServiceStrategy& operator=(const CacheServiceStrategy&) = delete;
  ~CacheServiceStrategy();

  IServiceLocator* GetServiceLocator() const noexcept { return locator_.get(); }
  // Asked of the locator on first use (throws as oru::GetAllocator when it has none), then kept.
  IAllocator* GetAllocator();
  // Asked of the locator on first use (throws as oru::GetTracer when it has none), then kept.
  ITracer* GetTracer();

 private:
  objptr_t<IServiceLocator> locator_;
  std::atomic<IAllocator*> allocator_{nullptr};  // one reference once set
  std::atomic<ITracer*> tracer_{nullptr};        // one reference once set
};

// The root base through which a class holds its strategy.
template <class Strategy>
class ObjectRootEx : public Strategy {
 public:
  using Strategy::Strategy;
  ObjectRootEx() = default;
};

}  // namespace oru
