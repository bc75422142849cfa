// host.cpp - a host built against the installed service layer alone. It loads the library by its
// full path, as every host does, asks it for a class that it does not have and whether it may be
// unloaded, and prints both answers with the runtime's message texts.

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "oru/iobject_factory.h"
#include "oru/result.h"
#include "oru/result_message.h"

namespace {

std::string Message(oru::ResultCode code) {
  const oru::types::wstring_t text = oru::GetResultCodeMessage(code);
  return std::string(text.begin(), text.end());
}

}  // namespace

int main() {
  void* module = dlopen(ORU_SERVICE_LAYER_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "tiny_host: %s\n", dlerror());
    return 1;
  }
  const auto get_factory =
      reinterpret_cast<oru::GetObjectFactoryFn>(dlsym(module, "oruGetObjectFactory"));
  const auto can_unload =
      reinterpret_cast<oru::CanUnloadModuleFn>(dlsym(module, "oruCanUnloadModule"));
  if (get_factory == nullptr || can_unload == nullptr) {
    std::fprintf(stderr, "tiny_host: an export is missing\n");
    return 1;
  }
  oru::IObjectFactory* factory = nullptr;
  const oru::ResultCode unknown = get_factory(nullptr, 0x0badc1d5, &factory);
  const oru::ResultCode unload = can_unload();
  std::printf("unknown class: %s\noruCanUnloadModule: %s\n", Message(unknown).c_str(),
              Message(unload).c_str());
  dlclose(module);
  return oru::Failed(unknown) && factory == nullptr && unload == oru::kResultNoError ? 0 : 1;
}
