// test_paths.h - where the tests find the source tree and what the build made.

#pragma once

#include <string>
#include <vector>

namespace oru_test {

// The source tree (ORU_SOURCE_DIR) and the build folder (ORU_TEST_BINARY_DIR).
std::string SourceDir();
std::string BinaryDir();
// The folder of the stand-in modules and of the programs that tests start (ORU_MODULE_DIR).
std::string ModuleDir();
// The build's copy of the sample configurations (tests/data/configurations): configurations/.
std::string ConfigurationsDir();
// Full system paths of the built modules.
std::string ServiceLayerModulePath();  // module/qz_service_layer.dll
std::string ProbeModulePath();         // tests/probe_module.dll
// tests/NAME.dll, a module of tests/modules/NAME/.
std::string TestModulePath(const std::string& name);
// The same, as a UTF-16 framework path.
std::u16string Wide(const std::string& ascii);
// Every framework module that the build makes, as full system paths, from the list that the
// build writes (ORU_MODULE_LIST).
std::vector<std::string> BuiltModules();

}  // namespace oru_test
