// module_exports_test.cpp - every framework module that the build makes exports exactly its two
// entry points, or what its row below says.
//
// The build lists each module that it makes, so a module added later is checked without an edit
// here; a module that exports anything else on purpose takes one row.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/elf_symbols.h"
#include "tests/support/test_paths.h"

namespace oru_test {
namespace {

std::string FileName(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

const std::vector<std::string> kEntryPoints = {"oruCanUnloadModule", "oruGetObjectFactory"};

// The modules whose exports differ on purpose, by file name.
const std::map<std::string, std::vector<std::string>> kOtherExports = {
    // A module that the module manager must meet without an unload answer.
    {"no_unload_export_module.dll", {"oruGetObjectFactory"}},
    // A module that service creation must meet without an object factory.
    {"no_factory_module.dll", {"oruCanUnloadModule"}},
};

TEST(ModuleExports, EveryModuleOfTheBuildExportsExactlyTheTwoEntryPoints) {
  const std::vector<std::string> modules = BuiltModules();
  std::vector<std::string> names;
  for (const std::string& path : modules) names.push_back(FileName(path));
  // The list is the build's own; these modules are in it, or the list is broken.
  for (const char* known :
       {"qz_service_layer.dll", "zt_service.dll", "key_value_storage.dll", "probe_module.dll"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;
  }
  for (const std::string& path : modules) {
    const auto other = kOtherExports.find(FileName(path));
    EXPECT_EQ(DefinedDynamicSymbols(path),
              other == kOtherExports.end() ? kEntryPoints : other->second)
        << path;
  }
  for (const auto& [name, exports] : kOtherExports) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << " is not built";
  }
}

}  // namespace
}  // namespace oru_test
