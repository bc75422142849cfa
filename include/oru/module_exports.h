// module_exports.h - the two exports of a framework module, declared once, and the line that
// defines them over the module's classes.
//
// A module says ORU_MODULE_EXPORTS(classes) once, at namespace scope of one source file, where
// `classes` is its class table (an array of ClassEntry) or a lookup function of the
// GetObjectFactoryFn shape. oruGetObjectFactory then answers 0x80000046 for a null out, the
// lookup's answer otherwise; an exception out of the lookup (only a factory's first
// construction can throw, and a later request builds it again) leaves *out null and becomes its
// code through ManageExceptionSilently. oruCanUnloadModule answers 0 once no counted object of
// the module lives, 1 before. Both may be called on any thread and let no exception out.
//
// ORU_MODULE_FACTORY_EXPORT(classes) and ORU_MODULE_UNLOAD_EXPORT() are its two halves, for a
// test module whose oruCanUnloadModule answers something else or is missing on purpose.
//
// The build's version script keeps these two symbols, and nothing else, exported.

#pragma once

#include <span>
#include <type_traits>

#include "oru/catch_all.h"
#include "oru/class_table.h"
#include "oru/iobject_factory.h"
#include "oru/live_object_counter.h"
#include "oru/result.h"
#include "oru/visibility.h"

extern "C" {
ORU_VISIBLE oru::ResultCode oruGetObjectFactory(oru::IServiceLocator* locator, oru::clsid_t clsid,
                                                oru::IObjectFactory** out);
ORU_VISIBLE oru::ResultCode oruCanUnloadModule();
}

static_assert(std::is_same_v<decltype(&oruGetObjectFactory), oru::GetObjectFactoryFn>);
static_assert(std::is_same_v<decltype(&oruCanUnloadModule), oru::CanUnloadModuleFn>);

namespace oru::detail {

// The module's classes as a class table (the locator is not needed to find a factory) ...
inline ResultCode FindModuleFactory(std::span<const ClassEntry> table, IServiceLocator*,
                                    clsid_t clsid, IObjectFactory** out) {
  return GetClassFactory(table, clsid, out);
}

// ... or as a lookup of its own, which may hand the locator on.
inline ResultCode FindModuleFactory(GetObjectFactoryFn lookup, IServiceLocator* locator,
                                    clsid_t clsid, IObjectFactory** out) {
  return lookup(locator, clsid, out);
}

template <class Classes>
ResultCode ModuleGetObjectFactory(const Classes& classes, IServiceLocator* locator, clsid_t clsid,
                                  IObjectFactory** out) noexcept {
  if (out == nullptr) return kResultInvalidArgument;
  try {
    return FindModuleFactory(classes, locator, clsid, out);
  } catch (...) {
    *out = nullptr;
    return ManageExceptionSilently();
  }
}

inline ResultCode ModuleCanUnload() noexcept {
  return LiveObjectCounter::Value() == 0 ? kResultNoError : kResultFalse;
}

}  // namespace oru::detail

#define ORU_MODULE_EXPORTS(classes)  \
  ORU_MODULE_FACTORY_EXPORT(classes) \
  ORU_MODULE_UNLOAD_EXPORT()

// The two halves, for a test module that must answer the unload question itself or not at all.
#define ORU_MODULE_FACTORY_EXPORT(classes)                                                  \
  extern "C" ::oru::ResultCode oruGetObjectFactory(                                         \
      ::oru::IServiceLocator* locator, ::oru::clsid_t clsid, ::oru::IObjectFactory** out) { \
    return ::oru::detail::ModuleGetObjectFactory((classes), locator, clsid, out);           \
  }
#define ORU_MODULE_UNLOAD_EXPORT()                    \
  extern "C" ::oru::ResultCode oruCanUnloadModule() { \
    return ::oru::detail::ModuleCanUnload();          \
  }
