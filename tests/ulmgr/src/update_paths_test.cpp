// The update's file names: plain names pass, names that climb out, absolute forms and symbolic
// links are refused with their code and a trace.

#include "ulmgr/src/update_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "helpers/common/exception.h"
#include "oru/result.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/temp_folder.h"
#include "tests/ulmgr/src/ulm_test_support.h"

namespace ulm::detail {
namespace {

using oru::types::wstring_t;

// Checks the update's file names in three stages: the name by its text alone, the entry it leads
// to in a folder, and a whole list of names, where a refusal is both traced and thrown. The table
// needs no file system; the other tests share a fixture that builds one folder with a real file
// and two symbolic links leading to a second folder.
oru::types::vector_t<wstring_t> Names(std::initializer_list<const char16_t*> names) {
  oru::types::vector_t<wstring_t> out;
  for (const char16_t* name : names) out.push_back(wstring_t(name));
  return out;
}

struct NameCase {
  const char16_t* name;
  oru::ResultCode expected;
};
// Both slashes separate the parts of a name, and a part of exactly two dots is refused wherever it
// stands: sub\.. is refused although it climbs no higher than its start, while a..b.ulm and ...
// pass. C:x.ulm has no slash after the drive and is refused like C:\x.ulm.
constexpr NameCase kNames[] = {
    {u"update.ulm", oru::kResultNoError},
    {u"update_service.dll", oru::kResultNoError},
    {u"a..b.ulm", oru::kResultNoError},  // dots inside a name are a name
    {u"...", oru::kResultNoError},       // so is a run of three
    {u".hidden", oru::kResultNoError},
    {u"sub/x.ulm", oru::kResultNoError},  // matches no configured file
    {u"", oru::kResultNoError},
    {u"..", oru::kResultInvalidPathName},
    {u"../x.ulm", oru::kResultInvalidPathName},
    {u"..\\x.ulm", oru::kResultInvalidPathName},
    {u"sub/../../x.ulm", oru::kResultInvalidPathName},
    {u"sub\\..", oru::kResultInvalidPathName},
    {u"/etc/x.ulm", oru::kResultInvalidPathName},
    {u"\\x.ulm", oru::kResultInvalidPathName},
    {u"\\\\server\\share\\x.ulm", oru::kResultInvalidPathName},
    {u"C:\\x.ulm", oru::kResultInvalidPathName},
    {u"C:x.ulm", oru::kResultInvalidPathName},
};

TEST(UpdateFileName, Table) {
  for (const auto& c : kNames) {
    const std::u16string name(c.name);
    EXPECT_EQ(CheckUpdateFileName(wstring_t(c.name)), c.expected)
        << std::string(name.begin(), name.end());
  }
}

class UpdateFileEntry : public ::testing::Test {
 protected:
  UpdateFileEntry() {
    folder_.WriteFile("plain.ulm", "<x/>");
    outside_.WriteFile("secret.ulm", "<x/>");
    std::filesystem::create_symlink(outside_.native() + "/secret.ulm",
                                    folder_.native() + "/link.ulm");
    // gone.ulm is never written, so this link has no target; a check that followed links would
    // take it for a missing file, which is allowed.
    std::filesystem::create_symlink(outside_.native() + "/gone.ulm",
                                    folder_.native() + "/dangling.ulm");
  }
  wstring_t Folder() const { return wstring_t(folder_.Wide().c_str()); }

  oru_test::TempFolder folder_;
  oru_test::TempFolder outside_;
};

TEST_F(UpdateFileEntry, LinksAreRefusedFilesAndMissingEntriesPass) {
  EXPECT_EQ(CheckUpdateFileEntry(Folder(), wstring_t(u"plain.ulm")), 0);
  EXPECT_EQ(CheckUpdateFileEntry(Folder(), wstring_t(u"removed.ulm")), 0);
  EXPECT_EQ(CheckUpdateFileEntry(Folder(), wstring_t(u"link.ulm")), oru::kResultAccessDenied);
  EXPECT_EQ(CheckUpdateFileEntry(Folder(), wstring_t(u"dangling.ulm")), oru::kResultAccessDenied);
  // The name is matched to configured files without case, and so is the check.
  EXPECT_EQ(CheckUpdateFileEntry(Folder(), wstring_t(u"LINK.ULM")), oru::kResultAccessDenied);
  // Without a folder in the file system there is no entry to look at.
  EXPECT_EQ(CheckUpdateFileEntry(wstring_t(), wstring_t(u"link.ulm")), 0);
}

TEST_F(UpdateFileEntry, TheFirstRefusedNameIsTracedAndThrown) {
  stand_in::host::Tracer tracer;
  // The order matters: plain.ulm passes, link.ulm is refused with kResultAccessDenied, and
  // ../x.ulm behind it would have given kResultInvalidPathName. The code, the object name and the
  // single trace together show that the check stops at the first refusal.
  const auto names = Names({u"plain.ulm", u"link.ulm", u"../x.ulm"});
  const auto error = oru_test::CatchAs<tarvik::helpers::NamedObjectError>(
      [&] { CheckUpdateFiles(names, Folder(), &tracer); });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->GetResultCode(), oru::kResultAccessDenied);
  EXPECT_TRUE(error->GetObjectName() == u"link.ulm");
  EXPECT_EQ(tracer.Texts(oru::kTraceError),
            std::vector<std::string>{"Update file refused, a symbolic link: link.ulm"});

  const auto climbing = Names({u"..\\x.ulm"});
  // With an empty folder no entry is looked at, so this refusal can come from the name alone.
  const auto name_error = oru_test::CatchAs<tarvik::helpers::NamedObjectError>(
      [&] { CheckUpdateFiles(climbing, wstring_t(), &tracer); });
  ASSERT_TRUE(name_error.has_value());
  EXPECT_EQ(name_error->GetResultCode(), oru::kResultInvalidPathName);
  // The tracer still holds the text of the first refusal, so only the last one is compared.
  EXPECT_EQ(tracer.Texts(oru::kTraceError).back(),
            "Update file refused, not a plain file name: ..\\x.ulm");
}

TEST_F(UpdateFileEntry, PlainNamesPassSilently) {
  stand_in::host::Tracer tracer;
  // new.ulm does not exist in the folder: a file that is yet to arrive must pass too.
  const auto names = Names({u"plain.ulm", u"new.ulm"});
  CheckUpdateFiles(names, Folder(), &tracer);
  EXPECT_TRUE(tracer.Texts(oru::kTraceError).empty());
}

}  // namespace
}  // namespace ulm::detail
