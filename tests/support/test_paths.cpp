// test_paths.cpp - the folders that the build names, and module paths below them.

#include "tests/support/test_paths.h"

#include <fstream>

namespace oru_test {

// Joins fixed names onto the folders that the build passes in as ORU_ macros; it searches for
// nothing and does not check that a path exists.
std::string SourceDir() {
  return ORU_SOURCE_DIR;
}

std::string BinaryDir() {
  return ORU_TEST_BINARY_DIR;
}

std::string ModuleDir() {
  return ORU_MODULE_DIR;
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

std::vector<std::string> BuiltModules() {
  std::vector<std::string> modules;
  // A list that cannot be opened gives no lines, so the result is then empty rather than an error.
  std::ifstream list(ORU_MODULE_LIST);
  for (std::string line; std::getline(list, line);) {
    if (!line.empty()) modules.push_back(line);
  }
  return modules;
}

std::string ConfigurationsDir() {
  return BinaryDir() + "/configurations";
}

// Each char becomes one UTF-16 unit without decoding, so this holds for ASCII only.
std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace oru_test
