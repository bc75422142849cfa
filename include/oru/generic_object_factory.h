// generic_object_factory.h - the object factory of one class, and the getter of its static
// instance.
//
// GenericObjectFactory<T, Factory> creates Object<T, Factory> on the caller's locator and hands
// out the requested interface. It keeps nothing; its AddRef, Release and QueryInterface come from
// AutoObject, so the static instance is neither counted nor ever destroyed by a release.
//
// GetStaticFactory<T> hands out the one static factory of T: built on first use under T's own
// spin lock and init flag (a construction that throws leaves both clear, so a later call builds
// it again), its destructor registered to run when the module goes, and the same instance handed
// out ever after. Requests for different classes never wait for one another.
//
// Thread safety: every function may be called from any thread. The lock word guards the init
// flag and the construction; it is held for nothing else.

#pragma once

#include <new>

#include "oru/auto_object.h"
#include "oru/interface_list.h"
#include "oru/iobject_factory.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/spin_lock.h"

namespace oru {

template <class T, class Factory = LocatorObjectFactory>
class GenericObjectFactory : public IObjectFactory, public ObjectRootEx<NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IObjectFactory>;

  // A new T with the locator, as interface iid in *out. An interface that T does not offer
  // gives 0x80000001 and destroys the new object again. *out is null after every failure.
  ResultCode CreateInstance(IServiceLocator* locator, iid_t iid, void** out) noexcept override {
    if (!out) return kResultInvalidArgument;
    *out = nullptr;
    Object<T, Factory>* object = nullptr;
    const ResultCode created = Factory::template CreateObject<T>(&object, locator);
    // A construction exception that carries a success code still leaves no object.
    if (!object) return Failed(created) ? created : kResultUnexpected;
    const ResultCode cast = object->QueryInterface(iid, out);
    object->Release();
    return cast;
  }

 protected:
  ~GenericObjectFactory() = default;
};

namespace detail {

// The static storage of one factory instance, its lock word and its init flag.
template <class Instance>
struct StaticInstance {
  static inline spin_lock_word_t lock_word{0};
  static inline bool built ORU_GUARDED_BY(lock_word) = false;
  alignas(Instance) static inline unsigned char storage[sizeof(Instance)];

  static Instance* Get() noexcept { return std::launder(reinterpret_cast<Instance*>(storage)); }

  // A block-scope static of this type registers the instance's destructor with this module's
  // exit handlers, which run when the module is unloaded (dlclose) or the process ends.
  struct Destroyer {
    ~Destroyer() { Get()->~Instance(); }
  };
};

}  // namespace detail

// Hands out the static instance of an AutoObject factory type, building it on first use. Throws
// what the construction throws; *out is then null.
template <class Instance>
ResultCode GetStaticInstance(IObjectFactory** out) {
  using Storage = detail::StaticInstance<Instance>;
  *out = nullptr;
  ScopedSpinLock lock(Storage::lock_word);
  if (!Storage::built) {
    Storage::built = true;
    try {
      ::new (static_cast<void*>(Storage::storage)) Instance();
    } catch (...) {
      Storage::built = false;
      throw;
    }
    static typename Storage::Destroyer destroyer;
  }
  Instance* instance = Storage::Get();
  *out = instance;
  instance->AddRef();
  return 0;
}

// The static factory of T: the getter that a class registry lists for T's class id.
template <class T, class Factory = LocatorObjectFactory>
ResultCode GetStaticFactory(IObjectFactory** out) {
  return GetStaticInstance<AutoObject<GenericObjectFactory<T, Factory>>>(out);
}

}  // namespace oru
