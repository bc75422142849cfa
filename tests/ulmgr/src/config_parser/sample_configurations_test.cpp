// sample_configurations_test.cpp - the sample configurations that later tests and the demo host
// read: what they configure, and that their module paths name the modules that the build made.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"
#include "tests/ulmgr/src/config_parser/config_reader.h"

namespace oru_test {
namespace {

// Reads folders of sample configurations and compares all their components with exact one-line
// descriptions. Read parses one folder, checks that each module path names a regular file, and
// returns the descriptions with the build folder written as "@"; the tests differ in the folder
// and the expected list. The modules must be built before these tests run, or the file checks
// fail. Adding, removing or reordering a component in a sample means changing its list here.
class SampleConfigurations : public ConfigReaderTest {
 protected:
  std::vector<std::string> Read(const std::string& folder) {
    ComponentRecords out;
    // Read returns a value, so it cannot use the ASSERT macros, which return from a void function.
    // A failure here is recorded and the comparison in the test still runs.
    EXPECT_TRUE(Config::ParsePaths(Paths({Wide(ConfigurationsDir() + "/" + folder)}), context(),
                                   true, nullptr, out));
    std::vector<std::string> texts;
    for (const ComponentRecord& record : out) {
      std::string module = Narrow(record.module);
      // The reader gives paths with backslashes, while the file system call below needs slashes.
      // Only this copy is changed, so the descriptions keep their backslashes.
      for (char& c : module) c = c == '\\' ? '/' : c;
      EXPECT_TRUE(std::filesystem::is_regular_file(module)) << module;
      texts.push_back(Describe(record, Wide(BinaryDir())));
    }
    return texts;
  }
};

TEST_F(SampleConfigurations, TheLibrarysOwnServicesStayAlive) {
  // All five records have timeout=-1. The provider's first dependency, 0x248dcd40, is the key of
  // settings_filter in the same list; its second, 0xac758d4d, is not the key of a component here.
  EXPECT_EQ(Read("core"),
            (std::vector<std::string>{
                "key=0x7391fddd clsid=0x7391fddd name=module_manager "
                "module=@\\module\\qz_service_layer.dll timeout=-1 prefix=qz.modules "
                "iid=0xcb05a645/IModuleLoader iid=0x8b9f9429/IGarbageCollector",
                "key=0x248dcd40 clsid=0x248dcd40 name=settings_filter "
                "module=@\\module\\qz_service_layer.dll timeout=-1 iid=0x997e3a3c/ISettingsFilter "
                "iid=0xb3c0838e/ISettingsFilterCallback",
                "key=0x09ff6ff4 clsid=0x09ff6ff4 name=effective_settings_provider "
                "module=@\\module\\qz_service_layer.dll timeout=-1 "
                "iid=0xeddf0409/IEffectiveSettingsProvider depends=0x248dcd40 depends=0xac758d4d",
                "key=0x6084d671 clsid=0x6084d671 name=periodic_garbage_collector "
                "module=@\\module\\qz_service_layer.dll timeout=-1 autostart "
                "iid=0x4e2020fd/IPeriodicGarbageCollector",
                "key=0x1bbc01e1 clsid=0x1bbc01e1 name=environment "
                "module=@\\module\\qz_service_layer.dll timeout=-1 "
                "iid=0x3ba0045a/IEnvironmentConstruct iid=0x6dd4bcbb/IEnvironment",
            }));
}

TEST_F(SampleConfigurations, TheServicesOfTheSampleModule) {
  // The counter and the relay have service keys that differ from their class ids, such as
  // 0x5a3e1002 for class 0x5a3e0002. The relay depends on 0x5a3e0001, the key of the greeter, and
  // offers the same interface.
  EXPECT_EQ(Read("sample"),
            (std::vector<std::string>{
                "key=0x5a3e0001 clsid=0x5a3e0001 name=sample.greeter "
                "module=@\\tests\\sample_services.dll prefix=greeter iid=0x7e570001/IProbeA",
                "key=0x5a3e1002 clsid=0x5a3e0002 name=sample.counter "
                "module=@\\tests\\sample_services.dll iid=0x7e570002/IProbeB prototype",
                "key=0x5a3e1003 clsid=0x5a3e0003 name=sample.relay "
                "module=@\\tests\\sample_services.dll timeout=5 iid=0x7e570001/IProbeA "
                "depends=0x5a3e0001",
            }));
}

TEST_F(SampleConfigurations, TheServicesOfTheUpdateTestModule) {
  // Class 0x5a4d0001 appears twice, under the keys 0x5a4d0001 and 0x5a4d1001. The second entry
  // also has settings and construct ids, so the key, not the class id, tells the two apart.
  EXPECT_EQ(Read("update"),
            (std::vector<std::string>{
                "key=0x5a4d0001 clsid=0x5a4d0001 name=update.full "
                "module=@\\tests\\update\\v1\\update_service.dll category=update_test "
                "iid=0x7e5d0001/IUpdateProbe",
                "key=0x5a4d1001 clsid=0x5a4d0001 serid=0x7e5d5e77 construct=0x7e5d0003 "
                "settings=0x7e5d0004 name=update.configured "
                "module=@\\tests\\update\\v1\\update_service.dll category=update_test "
                "iid=0x7e5d0001/IUpdateProbe",
                "key=0x5a4d1002 clsid=0x5a4d0002 name=update.plain "
                "module=@\\tests\\update\\v1\\update_service.dll category=update_test "
                "iid=0x7e5d0001/IUpdateProbe",
            }));
}

}  // namespace
}  // namespace oru_test
