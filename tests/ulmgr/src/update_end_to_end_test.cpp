// The update of a running product, end to end, with real modules: version 1 of
// update_service.dll in an update category's data storage, version 2 installed into the storage
// and reported by the storage; the swap through the same entries and weak pointers, both shadow
// copies until version 1 is released and collected, the unload of version 1; and a version 2
// that fails its verification or cannot load, which leaves version 1 with nothing lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "oru/result.h"
#include "tests/support/temp_folder.h"
#include "tests/ulmgr/src/update_product.h"

namespace oru_test {
namespace {

using update_service::IUpdateExtra;
using update_service::IUpdateProbe;
using update_service::kFullKey;
using update_service::kPlainKey;

class UpdateEndToEnd : public ::testing::Test {
 protected:
  UpdateEndToEnd() {
    product_.Prepare("v1");
    EXPECT_EQ(product_.Start(), 0);
  }

  static bool IsCopyOfTheModule(const std::string& name) {
    return name.rfind("update_service.dll.", 0) == 0 && name.size() == 19 + 32;
  }
  std::vector<std::string> Copies() const {
    std::vector<std::string> copies;
    for (const std::string& name : product_.ShadowFiles()) {
      if (IsCopyOfTheModule(name)) copies.push_back(name);
    }
    return copies;
  }
  std::vector<std::string> Errors() const { return product_.host.Texts(oru::kTraceError, "ulm\t"); }

  UpdateProduct product_;
};

TEST_F(UpdateEndToEnd, VersionTwoReplacesVersionOneThroughTheSameEntriesAndWeakPointers) {
  auto v1 = product_.Probe(kFullKey);
  ASSERT_TRUE(v1);
  ASSERT_EQ(v1->Version(), 1u);
  const uint32_t v1_serial = v1->Serial();
  auto plain_v1 = product_.Probe(kPlainKey);
  ASSERT_TRUE(plain_v1);
  auto weak = product_.WeakProbe(kFullKey);
  ASSERT_TRUE(weak);
  const auto v1_copies = Copies();
  ASSERT_EQ(v1_copies.size(), 1u);

  product_.Install("v2");
  ASSERT_EQ(product_.ReportChange({kUpdateModuleFile}), 0);

  // Lookups and the weak pointer made before the update reach version 2 now.
  auto v2 = product_.Probe(kFullKey);
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->Version(), 2u);
  oru::objptr_t<IUpdateExtra> extra;
  EXPECT_EQ(v2->QueryInterface(IUpdateExtra::kIid, extra.put_void()), 0);
  oru::objptr_t<IUpdateProbe> locked;
  ASSERT_EQ(weak->Lock(locked.put_void()), 0);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->Serial(), v2->Serial());
  EXPECT_EQ(product_.VersionOf(kPlainKey), 2u);
  // Whoever still holds a version 1 instance keeps it working.
  EXPECT_EQ(v1->Version(), 1u);
  EXPECT_EQ(v1->Serial(), v1_serial);

  // Both copies stay while version 1 is held...
  const auto both = Copies();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(product_.LoadedShadowFiles(), both);
  EXPECT_EQ(product_.Collect(), 0);
  EXPECT_EQ(product_.LoadedShadowFiles(), both);

  // ...and when its last instance is released and collected, the module manager unloads it.
  v1.reset();
  plain_v1.reset();
  EXPECT_EQ(product_.Collect(), 0);
  if (product_.control()) {
    EXPECT_EQ(product_.control()->LiveInstances(1), 0);
  }
  std::vector<std::string> v2_only;
  for (const std::string& name : both) {
    if (name != v1_copies.front()) v2_only.push_back(name);
  }
  EXPECT_EQ(product_.LoadedShadowFiles(), v2_only);
  EXPECT_EQ(product_.VersionOf(kFullKey), 2u);

  locked.reset();
  extra.reset();
  v2.reset();
  weak.reset();
}

struct FailingVersion {
  const char* what;
  const char* build;
  UpdatePoint point;  // switched to fail for version 2 (kFactory: none, the build fails itself)
};
constexpr FailingVersion kFailingVersions[] = {
    {"Verify fails", "v2", UpdatePoint::kVerify},
    {"Init fails", "v2", UpdatePoint::kInit},
    {"construction fails", "v2", UpdatePoint::kConstruction},
    {"the module cannot load", "v2_unloadable", UpdatePoint::kFactory},
};

TEST_F(UpdateEndToEnd, AVersionTwoThatFailsLeavesVersionOneWithNothingLost) {
  auto v1 = product_.Probe(kFullKey);
  ASSERT_TRUE(v1);
  const uint32_t serial = v1->Serial();
  auto weak = product_.WeakProbe(kFullKey);
  ASSERT_TRUE(weak);
  ASSERT_NE(product_.control(), nullptr);

  for (const auto& c : kFailingVersions) {
    SCOPED_TRACE(c.what);
    product_.control()->ClearSwitches();
    if (std::string(c.build) == "v2") {
      product_.control()->SetSwitch(c.point, 2, 0, oru::kResultUnexpected);
    }
    product_.Install(c.build);
    EXPECT_TRUE(oru::Failed(product_.ReportChange({kUpdateModuleFile})));
    EXPECT_EQ(Errors().back(), "ULMgr_Impl::DoUpdate failed");

    auto now = product_.Probe(kFullKey);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->Version(), 1u);
    EXPECT_EQ(now->Serial(), serial);
    oru::objptr_t<IUpdateProbe> locked;
    ASSERT_EQ(weak->Lock(locked.put_void()), 0);
    EXPECT_EQ(locked->Serial(), serial);
    EXPECT_EQ(product_.control()->LiveInstances(2), 0) << "the new instances were released";
  }

  // Nothing of the configuration was lost: the next update goes through.
  product_.control()->ClearSwitches();
  product_.Install("v2");
  EXPECT_EQ(product_.ReportChange({kUpdateModuleFile}), 0);
  EXPECT_EQ(product_.VersionOf(kFullKey), 2u);
  EXPECT_EQ(product_.VersionOf(kPlainKey), 2u);
  v1.reset();
  weak.reset();
}

TEST_F(UpdateEndToEnd, AnUpdateThatChangesNothingOfTheServicesKeepsTheirInstances) {
  auto v1 = product_.Probe(kFullKey);
  ASSERT_TRUE(v1);
  const uint32_t serial = v1->Serial();
  // A change that names no file of the storage's configuration or modules.
  product_.WriteFile("readme.txt", "notes");
  EXPECT_EQ(product_.ReportChange({u"readme.txt"}), 0);
  auto now = product_.Probe(kFullKey);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->Serial(), serial);
  EXPECT_EQ(Copies().size(), 1u);
}

TEST_F(UpdateEndToEnd, AStorageReportWithoutChangesRunsTheUpdaterOnTheSameConfiguration) {
  auto v1 = product_.Probe(kFullKey);
  ASSERT_TRUE(v1);
  product_.Install("v2");  // present, but reported as no change
  product_.host.tracer.Clear();
  for (const uint32_t kind : {0u, 4u}) {
    EXPECT_EQ(product_.ReportChange({kUpdateModuleFile, kUpdateConfigFile}, kind), 0);
  }
  const auto progress = product_.host.Texts(oru::kTraceProgress, "ulm\t");
  EXPECT_EQ(std::count(progress.begin(), progress.end(), "Empty update"), 2);
  EXPECT_EQ(std::count(progress.begin(), progress.end(), "CheckInstalledComponent files: "), 2);
  const auto runs = product_.host.Texts(oru::kTraceProgress, "ulm_db\t");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), "Update: Start"), 2);
  EXPECT_EQ(product_.Probe(kFullKey)->Serial(), v1->Serial());
  EXPECT_EQ(Copies().size(), 1u);
}

TEST_F(UpdateEndToEnd, AFileOfTheStorageThatLinksOutsideIsRefused) {
  auto v1 = product_.Probe(kFullKey);
  ASSERT_TRUE(v1);
  TempFolder outside;
  outside.WriteFile("update_service.dll", FileBytes(UpdateServicePath("v2")));
  std::filesystem::remove(product_.CategoryFile("update_service.dll"));
  std::filesystem::create_symlink(outside.native() + "/update_service.dll",
                                  product_.CategoryFile("update_service.dll"));
  EXPECT_EQ(product_.ReportChange({kUpdateModuleFile}), oru::kResultAccessDenied);
  EXPECT_EQ(Errors().front(), "Update file refused, a symbolic link: update_service.dll");
  EXPECT_EQ(product_.Probe(kFullKey)->Serial(), v1->Serial());
  EXPECT_EQ(Copies().size(), 1u);
}

// The host's updater installs into the bases folder and reports the installed update.
TEST(UpdateInstalled, AnInstalledUpdateOfTheBasesFolderSwapsToo) {
  UpdateProduct product("", true, UpdateFiles::kInBasesFolder);
  product.Prepare("v1");
  ASSERT_EQ(product.Start(), 0);
  auto v1 = product.Probe(kFullKey);
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->Version(), 1u);
  auto weak = product.WeakProbe(kFullKey);
  ASSERT_TRUE(weak);

  product.Install("v2");
  // A file of the update whose status is 0 was not changed and is left out.
  ASSERT_EQ(product.ReportInstalled({kUpdateModuleFile}, {kUpdateConfigFile}), 0);
  EXPECT_EQ(product.VersionOf(kFullKey), 2u);
  oru::objptr_t<IUpdateProbe> locked;
  ASSERT_EQ(weak->Lock(locked.put_void()), 0);
  EXPECT_EQ(locked->Version(), 2u);
  const auto progress = product.host.Texts(oru::kTraceProgress, "ulm\t");
  EXPECT_NE(std::find(progress.begin(), progress.end(), "CheckInstalledComponent: update_test"),
            progress.end());
  EXPECT_NE(std::find(progress.begin(), progress.end(),
                      "CheckInstalledComponent files: update_service.dll"),
            progress.end());
  locked.reset();
  weak.reset();
  v1.reset();
}

// The configuration records follow only updates that went through: a failed run that read a
// changed configuration leaves them as they were, so a later update of other files does not
// bring in what the failed one read.
TEST(UpdateRecords, AreReplacedOnlyWhenTheRunSucceeds) {
  UpdateProduct product;
  std::string full_only = UpdateStorageConfig();
  const auto plain = full_only.find("  <component service_key=\"0x5a4d1002\"");
  ASSERT_NE(plain, std::string::npos);
  full_only.erase(plain, full_only.find("</ulm>") - plain);
  product.WriteFile("update.ulm", full_only);
  product.Install("v1");
  ASSERT_EQ(product.Start(), 0);
  ASSERT_NE(product.control(), nullptr);
  EXPECT_EQ(product.VersionOf(kFullKey), 1u);
  EXPECT_FALSE(product.Probe(kPlainKey));

  // Version 2 with a configuration that adds Plain, failing its verification.
  product.WriteFile("update.ulm", UpdateStorageConfig());
  product.Install("v2");
  product.control()->SetSwitch(UpdatePoint::kVerify, 2, 0, oru::kResultUnexpected);
  EXPECT_TRUE(oru::Failed(product.ReportChange({kUpdateConfigFile, kUpdateModuleFile})));
  EXPECT_EQ(product.VersionOf(kFullKey), 1u);
  EXPECT_FALSE(product.Probe(kPlainKey));

  // An update of the module alone: the records are still those of the old configuration.
  product.control()->ClearSwitches();
  EXPECT_EQ(product.ReportChange({kUpdateModuleFile}), 0);
  EXPECT_EQ(product.VersionOf(kFullKey), 2u);
  EXPECT_FALSE(product.Probe(kPlainKey));

  // Once the configuration's update goes through, its records stay for the next updates.
  EXPECT_EQ(product.ReportChange({kUpdateConfigFile}), 0);
  EXPECT_EQ(product.VersionOf(kPlainKey), 2u);
  EXPECT_EQ(product.ReportChange({kUpdateModuleFile}), 0);
  EXPECT_EQ(product.VersionOf(kPlainKey), 2u);
  EXPECT_EQ(product.VersionOf(kFullKey), 2u);
}

}  // namespace
}  // namespace oru_test
