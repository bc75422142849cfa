// test_paths.h - where the tests find the modules that the build made.

#pragma once

#include <string>

namespace test_support {

// The build folder (ORU_TEST_BINARY_DIR).
std::string BinaryDir();
// Full system paths of the built modules.
std::string ServiceLayerModulePath();  // module/qz_service_layer.dll
std::string ProbeModulePath();         // tests/probe_module.dll
// tests/NAME.dll, a module of tests/modules/NAME/.
std::string TestModulePath(const std::string& name);
// The same, as a UTF-16 framework path.
std::u16string Wide(const std::string& ascii);

}  // namespace test_support
