// include_layers_test.cpp - the layers of the tree, held against every #include "..." in it.

#include "tests/structure/include_layers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"

namespace oru_test {
namespace {

// The tree's table. The library from the bottom up, one rank per line: a folder may include its
// rank and the ranks above it in this list. A later subsystem adds its folder at its place.
const Layers kTree = {
    .library =
        {
            {"platform"},
            {"include/oru"},  // the component runtime: its interface...
            {"src/oru"},      // ...and its code
            // Program interfaces that several folders share.
            {"include/kvs", "include/storage", "include/tarvik", "include/ulm", "include/updater"},
            {"helpers/common"},
            {"helpers/key_value_storage"},
            {"settings_manager/source"},
            {"service_manager/source"},
            {"ulmgr/src"},
            {"module"},
        },
    // Outside the library: how far into it each folder reaches, and which other outside folders.
    .outside =
        {
            {"stand_ins", "helpers/common", {}},
            {"tools", "module", {"stand_ins"}},
            {"tests", "module", {"stand_ins"}},
            {"bench", "module", {"stand_ins", "tests"}},
            {"fuzz", "module", {"stand_ins"}},
        },
    // The runtime's headers of locks, files, time and impersonation still reach the platform
    // layer. The interfaces and what crosses a module boundary (strings, vectors, result codes)
    // stand apart from it: a host needs include/ alone for them.
    .include_exceptions =
        {
            {"include/oru/datetime", "platform"},
            {"include/oru/file_io.h", "platform"},
            {"include/oru/generic_object_factory.h", "platform"},  // through spin_lock.h
            {"include/oru/security", "platform"},
            {"include/oru/service_registry.h", "platform"},
            {"include/oru/spin_lock.h", "platform"},
            {"include/oru/sync", "platform"},
        },
};

TEST(IncludeLayers, EveryIncludeOfTheTreeKeepsToItsLayer) {
  const auto findings = FindLayerViolations(SourceDir(), kTree);
  std::string text;
  for (const auto& finding : findings) text += finding + "\n";
  EXPECT_TRUE(findings.empty()) << text;
}

// A small tree with one file per rule, so that the checker itself is seen to refuse.
class IncludeLayersOf : public ::testing::Test {
 protected:
  void Write(const std::string& file, const std::string& include) const {
    const std::filesystem::path path = std::filesystem::path(folder_.native()) / file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#pragma once\n#include \"" << include << "\"\n";
  }
  std::vector<std::string> Findings() const { return FindLayerViolations(folder_.native(), kTree); }

  TempFolder folder_;
};

TEST_F(IncludeLayersOf, ASmallTree) {
  struct Case {
    const char* file;
    const char* include;
    const char* finding;  // null: allowed
  };
  const Case kCases[] = {
      {"platform/a.h", "platform/b.h", nullptr},
      {"platform/b.h", "a.h", nullptr},  // beside the file
      {"src/oru/c.cpp", "oru/d.h", nullptr},
      {"include/oru/d.h", "platform/a.h",
       "include/oru/d.h: #include \"platform/a.h\": a header under include/ includes only "
       "include/"},
      {"include/oru/sync/m.h", "platform/a.h", nullptr},     // a folder with an exception
      {"include/oru/spin_lock.h", "platform/a.h", nullptr},  // a header with one
      {"include/oru/sync/n.h", "oru/spin_lock.h", nullptr},
      {"include/oru/o.h", "oru/sync/m.h",
       "include/oru/o.h: #include \"oru/sync/m.h\": a header under include/ that stands apart "
       "includes none that reaches platform"},
      {"helpers/common/e.h", "oru/d.h", nullptr},
      {"module/f.cpp", "helpers/common/e.h", nullptr},
      {"tests/g_test.cpp", "stand_ins/host/h.h", nullptr},
      {"stand_ins/host/h.h", "helpers/common/e.h", nullptr},
      {"src/oru/back.cpp", "helpers/common/e.h",
       "src/oru/back.cpp: #include \"helpers/common/e.h\": src/oru may not include "
       "helpers/common: a folder includes nothing above it"},
      {"helpers/common/out.h", "stand_ins/host/h.h",
       "helpers/common/out.h: #include \"stand_ins/host/h.h\": helpers/common may not include "
       "stand_ins: the library includes nothing outside it"},
      {"include/kvs/i.h", "platform/a.h",
       "include/kvs/i.h: #include \"platform/a.h\": a header under include/ includes only "
       "include/"},
      {"stand_ins/host/up.h", "module/f.cpp",
       "stand_ins/host/up.h: #include \"module/f.cpp\": stand_ins may not include module: it "
       "reaches the library only up to helpers/common"},
      {"fuzz/j.cpp", "tests/g_test.cpp",
       "fuzz/j.cpp: #include \"tests/g_test.cpp\": fuzz may not include tests: its row does not "
       "name tests"},
      {"platform/k.h", "missing.h", "platform/k.h: #include \"missing.h\": not found in the tree"},
      {"newfolder/l.h", "platform/a.h", "newfolder/l.h: its folder has no row in the layer table"},
  };
  std::vector<std::string> expected;
  for (const auto& c : kCases) {
    Write(c.file, c.include);
    if (c.finding) expected.push_back(c.finding);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Findings(), expected);
}

TEST_F(IncludeLayersOf, BuildAndHiddenFoldersAreSkipped) {
  Write("build-x/CMakeCache.txt", "");
  Write("build-x/gen/m.h", "nowhere.h");
  Write(".cache/n.h", "nowhere.h");
  EXPECT_TRUE(Findings().empty());
}

}  // namespace
}  // namespace oru_test
