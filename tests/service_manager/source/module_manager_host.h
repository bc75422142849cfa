// module_manager_host.h - a module manager on a test host, and copies of the test modules.
//
// The host gives the manager a counting allocator, a capturing tracer and a manual tick source.
// Tests load copies of the test modules from a temporary folder, so that every copy is a library
// of its own (with its own state) that no other test has loaded.
// One thread builds and destroys the host; the manager itself may be used from any thread.

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "oru/object.h"
#include "oru/objptr.h"
#include "service_manager/source/module_manager.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/manual_ticks.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"

namespace oru_test {

namespace module_manager = tarvik::service_manager::module_manager;

// A file of the temporary folder, by its two names.
struct ModuleFile {
  std::string native;   // for dlopen
  std::u16string wide;  // for the manager
};

struct ModuleManagerHost {
  ModuleManagerHost() {
    oru::Object<module_manager::ModuleManager, oru::LocatorObjectFactory>* manager = nullptr;
    EXPECT_EQ(oru::LocatorObjectFactory::CreateObject(&manager, &locator), 0);
    if (!manager) return;
    manager->SetTickSource(ticks);
    EXPECT_EQ(manager->QueryInterface(module_manager::IModuleLoader::kIid, loader.put_void()), 0);
    EXPECT_EQ(
        manager->QueryInterface(module_manager::IGarbageCollector::kIid, collector.put_void()), 0);
    manager->Release();
  }

  // Copies tests/MODULE.dll into the folder as FILE_NAME.
  ModuleFile Copy(const std::string& module, const std::string& file_name) const {
    ModuleFile file{folder.native() + "/" + file_name, folder.Wide(file_name)};
    std::filesystem::copy_file(TestModulePath(module), file.native);
    return file;
  }

  oru::objptr_t<module_manager::IModule> Load(const ModuleFile& file) {
    oru::objptr_t<module_manager::IModule> module;
    EXPECT_EQ(loader->LoadModule(oru::types::wstring_t(file.wide.c_str()), module.put()), 0);
    return module;
  }

  // A collection pass after the time has moved on by ticks.
  oru::ResultCode CollectAfter(uint64_t ticks_passed) {
    ticks.Advance(ticks_passed);
    return collector->CollectGarbage();
  }

  void DestroyManager() {
    loader.reset();
    collector.reset();
  }

  ManualTicks ticks;
  TempFolder folder;
  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  oru::objptr_t<module_manager::IModuleLoader> loader;
  oru::objptr_t<module_manager::IGarbageCollector> collector;
};

}  // namespace oru_test
