// demo_core.h - the demo host's run of the service manager core: the host's services (the
// service module's XML storages and named locks, a SQLite key-value storage, a timer, the file
// system), the core made by the library's own factory and initialised over the sample
// configurations in a temporary product folder, and what the demo does with it.
//
// One thread; every step prints what it does and returns false on a failure, after printing it.
// Ownership: the session holds the host's objects and the core; everything the core was given
// is released before the modules that made it are closed.

#pragma once

#include <string>

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/result_code.h"
#include "oru/types/basic_string.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"

namespace demo {

// The folders that the build made.
struct Folders {
  std::string library;         // holds qz_service_layer.dll
  std::string modules;         // holds zt_service.dll and key_value_storage.dll
  std::string configurations;  // the sample configurations (core/, sample/)
  std::string product;         // a temporary product folder, made and removed by the caller
};

// Where the core lives while the demo runs; the update step uses it too.
struct CoreSession {
  oru::IServiceLocator* host;  // the host's root locator
  oru::IServiceLocator* core;  // the core's own locator
  const Folders* folders;
};

// The core's class id; the core answers its own interfaces under it.
inline constexpr oru::clsid_t kCoreClsid = 0x9b8ee6ed;

// A result code with its message, as the demo prints it.
std::string Text(oru::ResultCode code);
// ASCII text as the framework's UTF-16 string.
oru::types::wstring_t Wide(const std::string& text);
// Prints the step and its result; true when it worked.
bool Step(const char* what, oru::ResultCode code);

// Brings the core up, shows its services, writes and reads persistent data, runs a collection,
// runs the update step and shuts the core down. True when every step worked and the library can
// be unloaded at the end.
bool RunCore(const Folders& folders, stand_in::host::ServiceLocator& root,
             stand_in::host::LoadedModule& library);

}  // namespace demo
