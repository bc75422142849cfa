/*
 * Loads a probe module through Win32-style calls and checks handles, exports, error codes and load
 * counting. The fixture gives each test a scratch folder, where tests that need a file of their
 * own place a copy of the probe. The last tests join the loader to the file calls: while a module
 * is loaded, deleting or replacing its file must fail, and after the matching FreeLibrary it must
 * work.
 */
#include "platform/module_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file.h"
#include "platform/win32_error.h"
#include "tests/support/test_paths.h"

namespace platform {
namespace {

using oru_test::ProbeModulePath;
using oru_test::Wide;

class ModuleLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder,
    // which TearDown removes with all its content.
    dir_ =
        std::filesystem::temp_directory_path() / ("module_loader_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
};

TEST_F(ModuleLoader, LoadsByPathAndFindsTheExports) {
  ModuleHandle module = LoadLibrary(Wide(ProbeModulePath()).c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_NE(GetProcAddress(module, "oruGetObjectFactory"), nullptr);
  EXPECT_NE(GetProcAddress(module, "oruCanUnloadModule"), nullptr);

  // Cleared first, so that the code read below must come from the failed lookup and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorProcNotFound);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoader, BackslashesAreSeparators) {
  std::u16string path = Wide(ProbeModulePath());
  for (auto& c : path) {
    if (c == u'/') c = u'\\';
  }
  ModuleHandle module = LoadLibrary(path.c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoader, RelativePathIsTakenFromTheCurrentFolder) {
  const auto probe = std::filesystem::path(ProbeModulePath());
  const auto cwd = std::filesystem::current_path();
  // The current folder belongs to the whole process. It is put back right after the load, before
  // an ASSERT can leave the test.
  std::filesystem::current_path(probe.parent_path());
  ModuleHandle module = LoadLibrary(Wide(probe.filename().string()).c_str());
  std::filesystem::current_path(cwd);
  ASSERT_NE(module, nullptr) << GetLastError();
  // Loaded by its bare name, the module must also be found under its longer path, so the
  // comparison cannot rest on the text given to LoadLibrary.
  EXPECT_TRUE(IsModuleFileLoaded(Wide(probe.string()).c_str()));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoader, FailuresSetTheWin32Error) {
  const std::string not_a_module = (dir_ / "text.dll").string();
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the load is tried.
  std::ofstream(not_a_module) << "not an ELF file";

  struct Case {
    std::u16string path;
    uint32_t error;
  };
  // A missing last name differs from a missing folder above it, and a file used as a folder, as in
  // "text.dll/x.dll", counts as the latter. The text file exists but cannot be loaded, and the
  // folder is refused as a file.
  const Case cases[] = {
      {Wide((dir_ / "missing.dll").string()), kErrorFileNotFound},
      {Wide((dir_ / "no_folder" / "missing.dll").string()), kErrorPathNotFound},
      {Wide((dir_ / "text.dll" / "x.dll").string()), kErrorPathNotFound},
      {u"C:\\app\\x.dll", kErrorPathNotFound},
      {u"", kErrorPathNotFound},
      {Wide(not_a_module), 193},
      {Wide(dir_.string()), kErrorAccessDenied},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(c.path.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << std::string(c.path.begin(), c.path.end());
  }
}

TEST_F(ModuleLoader, ForeignHandlesAreRefused) {
  int not_a_module = 0;
  // The address of a local integer stands for a handle that LoadLibrary did not give out. Both
  // calls must recognise that and answer with an error.
  auto* foreign = reinterpret_cast<ModuleHandle>(&not_a_module);
  EXPECT_FALSE(FreeLibrary(foreign));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(GetProcAddress(foreign, "oruGetObjectFactory"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(ModuleLoader, KnowsWhichFilesAreLoaded) {
  // A copy of its own, so that no other test's load of the probe module interferes.
  const auto copy = dir_ / "probe_copy.dll";
  std::filesystem::copy_file(ProbeModulePath(), copy);
  const std::u16string path = Wide(copy.string());
  EXPECT_FALSE(IsModuleFileLoaded(path.c_str()));

  ModuleHandle first = LoadLibrary(path.c_str());
  ASSERT_NE(first, nullptr);
  // The extra "." spells the same file in another way. The loader must return the same handle and
  // count a second load.
  ModuleHandle second = LoadLibrary(Wide((dir_ / "." / "probe_copy.dll").string()).c_str());
  ASSERT_EQ(second, first);
  EXPECT_TRUE(IsModuleFileLoaded(path.c_str()));
  EXPECT_TRUE(IsNativeFileLoaded(copy.c_str()));

  // first and second are the same value, so each FreeLibrary takes one load off: 2, then 1, then
  // 0. After that the handle is refused.
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(IsModuleFileLoaded(path.c_str())) << "one load is still held";
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_FALSE(IsModuleFileLoaded(path.c_str()));
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_FALSE(IsModuleFileLoaded(Wide((dir_ / "missing.dll").string()).c_str()));
  EXPECT_FALSE(IsNativeFileLoaded(nullptr));
}

TEST_F(ModuleLoader, ALoadedModuleFileCannotBeDeleted) {
  const auto copy = dir_ / "probe_locked.dll";
  std::filesystem::copy_file(ProbeModulePath(), copy);
  const std::u16string path = Wide(copy.string());
  ModuleHandle module = LoadLibrary(path.c_str());
  ASSERT_NE(module, nullptr);

  // Linux itself would let the file of a loaded module be unlinked, so the refusal has to come
  // from the platform layer.
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  EXPECT_TRUE(std::filesystem::exists(copy));

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
}

TEST_F(ModuleLoader, ALoadedModuleFileCannotBeReplaced) {
  const auto copy = dir_ / "probe_in_use.dll";
  std::filesystem::copy_file(ProbeModulePath(), copy);
  const auto size = std::filesystem::file_size(copy);
  const auto other = dir_ / "other.dll";
  std::ofstream(other) << "not the module";
  const std::u16string path = Wide(copy.string());
  const std::u16string other_path = Wide(other.string());
  ModuleHandle module = LoadLibrary(path.c_str());
  ASSERT_NE(module, nullptr);

  EXPECT_FALSE(CopyFileW(other_path.c_str(), path.c_str(), false));
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  EXPECT_FALSE(MoveFileExW(other_path.c_str(), path.c_str(), kMoveFileReplaceExisting));
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  // The other file is 14 bytes of text, so an unchanged size shows that the module's file was not
  // overwritten.
  EXPECT_EQ(std::filesystem::file_size(copy), size);
  EXPECT_TRUE(std::filesystem::exists(other));
  // Two entries are expected, the module and the other file, since the refused move must also
  // leave its source in place.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            2)
      << "a temporary copy was left behind";

  EXPECT_TRUE(FreeLibrary(module));
  // The copy runs before the move because the move takes other.dll away.
  EXPECT_TRUE(CopyFileW(other_path.c_str(), path.c_str(), false)) << GetLastError();
  EXPECT_TRUE(MoveFileExW(other_path.c_str(), path.c_str(), kMoveFileReplaceExisting))
      << GetLastError();
}

}  // namespace
}  // namespace platform
