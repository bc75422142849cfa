// module_exports_test.cpp - every framework module that the build makes exports exactly its two
// entry points.
//
// The build lists each module that it makes (one row each), so a module added later is checked
// without an edit here.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/elf_symbols.h"
#include "tests/support/test_paths.h"

namespace oru_test {
namespace {

std::string FileName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

TEST(ModuleExports, EveryModuleOfTheBuildExportsExactlyTheTwoEntryPoints) {
  const std::vector<std::string> modules = BuiltModules();
  std::vector<std::string> names;
  for (const std::string& path : modules) names.push_back(FileName(path));
  // The list is the build's own; these modules are in it, or the list is broken.
  for (const char* known :
       {"qz_service_layer.dll", "zt_service.dll", "key_value_storage.dll", "probe_module.dll"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;
  }
  const std::vector<std::string> expected = {"oruCanUnloadModule", "oruGetObjectFactory"};
  for (const std::string& path : modules) {
    EXPECT_EQ(DefinedDynamicSymbols(path), expected) << path;
  }
}

}  // namespace
}  // namespace oru_test
