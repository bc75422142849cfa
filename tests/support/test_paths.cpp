// test_paths.cpp - module paths below the build folder.

#include "support/test_paths.h"

namespace test_support {

std::string BinaryDir() {
  return ORU_TEST_BINARY_DIR;
}

std::string ServiceLayerModulePath() {
  return BinaryDir() + "/module/qz_service_layer.dll";
}

std::string ProbeModulePath() {
  return TestModulePath("probe_module");
}

std::string TestModulePath(const std::string& name) {
  return BinaryDir() + "/tests/" + name + ".dll";
}

std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace test_support
