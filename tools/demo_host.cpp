// demo_host.cpp - a host that loads the service layer, asks it for every class it knows, and
// runs the service manager core.
//
// Usage: demo_host FOLDER, where FOLDER holds qz_service_layer.dll, in the build folder (beside
// modules/ with the stand-in modules and configurations/ with the sample configurations). The
// host opens the library by its full path, gives it a root locator (a counting allocator and a
// tracer writing failures to stderr), asks oruGetObjectFactory for each class id of the library,
// creates an object of each class that answers, and prints oruCanUnloadModule before, while the
// objects live, and after. Then it brings the service manager core up in a temporary product
// folder (demo_core.h). Exit code 0 when every class id answers with a factory or with "Not
// implemented", every step of the core worked, and the library may be unloaded before and after,
// with all memory returned.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "module/library_classes.h"
#include "oru/iobject_factory.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tools/demo_core.h"

namespace {

// The core's run over a product folder made for it and removed afterwards.
bool RunCoreInProductFolder(const std::filesystem::path& library_folder,
                            stand_in::host::ServiceLocator& root,
                            stand_in::host::LoadedModule& library) {
  std::string product = (std::filesystem::temp_directory_path() / "demo-product-XXXXXX").string();
  if (!mkdtemp(product.data())) {
    std::printf("no temporary product folder\n");
    return false;
  }
  const std::filesystem::path build = library_folder.parent_path();
  const demo::Folders folders{library_folder.string(), (build / "modules").string(),
                              (build / "configurations").string(), product};
  std::printf("service manager core in %s\n", product.c_str());
  const bool ok = demo::RunCore(folders, root, library);
  std::error_code ignored;
  std::filesystem::remove_all(product, ignored);
  std::printf("service manager core: %s\n", ok ? "every step worked" : "a step failed");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER (the folder that holds qz_service_layer.dll)\n",
                 argv[0]);
    return 2;
  }
  // Modules are loaded by full path only.
  const std::string path = (std::filesystem::absolute(argv[1]) / "qz_service_layer.dll").string();
  bool expected = true;
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer(oru::kTraceError, stand_in::host::Tracer::Sink::kStderr);
  stand_in::host::ServiceLocator root(&allocator, &tracer);
  {
    stand_in::host::LoadedModule library(path);
    if (!library.ok()) {
      std::fprintf(stderr, "demo_host: %s\n", library.error().c_str());
      return 1;
    }
    std::printf("loaded %s\n", path.c_str());

    const oru::ResultCode before = library.can_unload()();
    std::printf("oruCanUnloadModule before: %s\n", demo::Text(before).c_str());
    expected = expected && before == oru::kResultNoError;

    std::vector<oru::objptr_t<oru::IObject>> objects;
    int answered = 0;
    for (const auto& c : qz::kLibraryClasses) {
      oru::objptr_t<oru::IObjectFactory> factory;
      const oru::ResultCode found = library.get_factory()(&root, c.clsid, factory.put());
      if (found == oru::kResultNotImplemented && !factory) {
        std::printf("  0x%08x %-58s not built yet\n", c.clsid, c.name);
        continue;
      }
      if (oru::Failed(found) || !factory) {
        std::printf("  0x%08x %-58s unexpected answer: %s\n", c.clsid, c.name,
                    demo::Text(found).c_str());
        expected = false;
        continue;
      }
      ++answered;
      oru::objptr_t<oru::IObject> object;
      const oru::ResultCode created = factory->CreateInstance(&root, 0, object.put_void());
      std::printf("  0x%08x %-58s factory; create: %s\n", c.clsid, c.name,
                  demo::Text(created).c_str());
      if (object) objects.push_back(std::move(object));
    }
    std::printf("%d of %zu classes answer; %zu objects created\n", answered,
                std::size(qz::kLibraryClasses), objects.size());

    if (!objects.empty()) {
      const oru::ResultCode living = library.can_unload()();
      std::printf("oruCanUnloadModule while they live: %s\n", demo::Text(living).c_str());
      expected = expected && living == oru::kResultFalse;
    }
    objects.clear();

    expected =
        RunCoreInProductFolder(std::filesystem::absolute(argv[1]), root, library) && expected;

    const oru::ResultCode after = library.can_unload()();
    std::printf("oruCanUnloadModule after: %s\n", demo::Text(after).c_str());
    expected = expected && after == oru::kResultNoError;
  }
  if (allocator.LiveBlocks() != 0) {
    std::printf("%llu blocks of the host's allocator were not returned\n",
                static_cast<unsigned long long>(allocator.LiveBlocks()));
    expected = false;
  }
  std::printf("%s\n", expected ? "outcome as expected" : "unexpected outcome");
  return expected ? 0 : 1;
}
