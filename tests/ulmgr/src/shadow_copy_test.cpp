// Shadow copies: their names, reuse across starts, new copies and the clean-up of old ones, the
// ways to the digest, the retries (revert, folder creation) and injected I/O failures.

#include "ulmgr/src/shadow_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "oru/result.h"
#include "platform/fault_injection.h"
#include "platform/module_loader.h"
#include "platform/thread_token.h"
#include "platform/win32_error.h"
#include "stand_ins/host/data_storage.h"
#include "tests/ulmgr/src/module_loader_support.h"
#include "ulmgr/src/module_loader.h"

namespace ulm::detail {
namespace {

using oru::types::wstring_t;
using oru_test::Catch;
using oru_test::Narrow;
using oru_test::ReferenceMd5;
using stand_in::host::FolderDataStorage;
using stand_in::host::MemoryDataStorage;
using FileOperation = platform::FileOperation;

// Has the 32 digits of a full digest but is not computed from any content here, so a copy's name
// shows whether the configured digest was used or the content was hashed.
constexpr char16_t kDigest[] = u"0123456789abcdef0123456789abcdef";

// Digits beyond the end of a shorter string stay zero. The length is not checked, so the text
// passed must fit into `DigestText`.
DigestText Text(const std::u16string& digits) {
  DigestText text = {};
  std::copy(digits.begin(), digits.end(), text.begin());
  return text;
}

TEST(ShadowCopyNames, NormalAndShortForms) {
  struct Case {
    const char16_t* file_name;
    bool short_name;
    const char16_t* name;
  };
  // The short form holds at most 19 characters including the dot. The 5 characters of "m.dll" plus
  // the dot leave room for 13 digits, and 17 plus the dot leave room for one. At 18 a dot would
  // fit but no digit, so the name stands alone, and longer names are not cut.
  const Case cases[] = {
      {u"m.dll", false, u"m.dll.0123456789abcdef0123456789abcdef"},
      {u"abcdefghijklmnopqrstuvwxyz.dll", false,
       u"abcdefghijklmnopqrstuvwxyz.dll.0123456789abcdef0123456789abcdef"},
      {u"m.dll", true, u"m.dll.0123456789abc"},              // 19 characters
      {u"abcdefghijklmnopq", true, u"abcdefghijklmnopq.0"},  // 17 + 2
      {u"abcdefghijklmnopqr", true, u"abcdefghijklmnopqr"},  // 18: the name alone
      {u"abcdefghijklmnopqrstuvwxyz.dll", true, u"abcdefghijklmnopqrstuvwxyz.dll"},
  };
  for (const Case& c : cases) {
    const wstring_t name = ShadowCopyName(wstring_t(c.file_name), Text(kDigest), c.short_name);
    EXPECT_TRUE(name == c.name) << Narrow(name);
  }
}

TEST(ShadowCopyNames, CopiesOfAFileNameAreMatchedLiterally) {
  struct Case {
    const char16_t* name;
    const char16_t* file_name;
    bool copy;
  };
  // A copy is the file name, a dot and 1 to 32 hexadecimal digits, with nothing after them. That
  // excludes the bare name, 33 digits and the ".partial-1-2" form. "m.dll.x.dll." followed by
  // digits fails too, since what follows "m.dll." is not all digits. Characters such as * and ?
  // stand for themselves.
  const Case cases[] = {
      {u"m.dll.0123456789abcdef0123456789abcdef", u"m.dll", true},
      {u"M.DLL.0123456789ABCDEF0123456789abcdef", u"m.dll", true},  // without regard to case
      {u"m.dll.0123456789abc", u"m.dll", true},                     // a short form
      {u"m.dll.0", u"m.dll", true},
      {u"m.dll", u"m.dll", false},
      {u"m.dll.", u"m.dll", false},
      {u"m.dll.0123456789abcdef0123456789abcdef0", u"m.dll", false},  // 33 digits
      {u"m.dll.0123456789abcdef0123456789abcdef.partial-1-2", u"m.dll", false},
      {u"m.dll.x.dll.0123456789abcdef0123456789abcdef", u"m.dll", false},  // another module
      {u"ab.dll.0123456789abcdef0123456789abcdef", u"a*.dll", false},
      {u"ab.dll.0123456789abcdef0123456789abcdef", u"a?.dll", false},
      {u"a*.dll.0123456789abcdef0123456789abcdef", u"a*.dll", true},
      {u"xm.dll.0123456789abcdef0123456789abcdef", u"m.dll", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCopyOf(wstring_t(c.name), wstring_t(c.file_name)), c.copy)
        << Narrow(wstring_t(c.name)) << " of " << Narrow(wstring_t(c.file_name));
  }
}

// Base of the tests that really make copies. It turns a source into a job, runs it and offers the
// expected path and the copied bytes for comparison.
class ShadowCopyTest : public ::testing::Test {
 protected:
  // Faults, call counting and impersonation are platform state outside the fixture. Resetting them
  // here also covers a test that leaves early through a failed ASSERT, which would otherwise
  // disturb the next one.
  void TearDown() override {
    platform::ClearFaults();
    platform::CountCalls(false);
    platform::EndImpersonation();
  }

  // A copy of the file (or of the storage's file) as a new module entry would ask for it.
  std::string Copy(const std::u16string& source, storage::IDataStorage* storage = nullptr,
                   const std::u16string& digest = u"") {
    // Without a storage the source is a path in the file system. The job is discarded on return,
    // so tests that look at `digest_text` or `restamp` afterwards build their own.
    ShadowCopyJob job = host_.Job(source, storage);
    job.digest_text = Text(digest);
    return Narrow(ModuleLoader::MakeShadowCopy(job));
  }
  // The loader returns paths with backslashes, while the helpers that touch the disk use the
  // native form ending in "/cache"; both mean the same folder.
  std::string Expected(const std::string& name) const {
    return Narrow(wstring_t(host_.ShadowFolder().c_str())) + "\\" + name;
  }
  std::string CopyBytes(const std::string& name) const {
    return host_.shadow.ReadFile("cache/" + name);
  }
  // Making the folder in advance avoids the failing first copy and the retry that creates it, so
  // faults and call counts apply to the copy itself. An existing folder is no error.
  void MakeShadowFolder() const {
    std::filesystem::create_directory(host_.shadow.native() + "/cache");
  }

  // GoogleTest builds a new fixture for each test, so the host is also constructed anew each time.
  oru_test::ShadowHost host_;
};

TEST_F(ShadowCopyTest, ACopyIsNamedByItsDigestAndReusedByALaterStartWithoutReadingTheSource) {
  const std::u16string source = host_.WriteSource("m.dll", "version one");
  const std::string name = "m.dll." + ReferenceMd5("version one");
  EXPECT_EQ(Copy(source), Expected(name));
  EXPECT_EQ(CopyBytes(name), "version one");
  struct stat copy {
  }, original{};
  ASSERT_EQ(stat(host_.ShadowFile(name).c_str(), &copy), 0);
  ASSERT_EQ(stat((host_.sources.native() + "/m.dll").c_str(), &original), 0);
  EXPECT_EQ(copy.st_mtim.tv_sec, original.st_mtim.tv_sec);
  // Windows file times count in steps of 100 ns, so finer digits may be lost on the way. For
  // example, 123456789 ns and 123456700 ns both give 1234567 and count as equal.
  EXPECT_EQ(copy.st_mtim.tv_nsec / 100, original.st_mtim.tv_nsec / 100);
  // The folder was missing: the first copy failed and made it.
  EXPECT_EQ(host_.Texts(oru::kTraceProgress),
            (std::vector<std::string>{
                "Directory \"" + oru_test::Narrow(wstring_t(host_.ShadowFolder().c_str())) +
                    "\" not found, trying to create",
                "Successfully created directory \"" +
                    oru_test::Narrow(wstring_t(host_.ShadowFolder().c_str())) + "\"",
                "Successfully copied file from " + Narrow(wstring_t(source.c_str())) + " to " +
                    Expected(name),
            }));
  // The first attempt, made before the folder existed, leaves one error in the trace although the
  // call as a whole succeeds.
  ASSERT_EQ(host_.Texts(oru::kTraceError).size(), 1u);
  EXPECT_TRUE(host_.Texts(oru::kTraceError)[0].starts_with("[First chance] Exception - "));

  // A simulated restart: a new job without a digest finds the copy by the source's times and
  // size, and neither opens, reads nor copies anything.
  oru_test::ShadowHost restarted_host;  // a second database over the same folders
  restarted_host.database->SetShadowFolder(wstring_t(host_.ShadowFolder().c_str()));
  ShadowCopyJob job = restarted_host.Job(source);
  // Counting starts after the job has been built, so the zeros below speak for `MakeShadowCopy`
  // alone.
  platform::CountCalls(true);
  EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopy(job)), Expected(name));
  platform::CountCalls(false);
  for (const FileOperation op :
       {FileOperation::kOpen, FileOperation::kRead, FileOperation::kCopy, FileOperation::kWrite}) {
    EXPECT_EQ(platform::CallCount(op), 0u) << static_cast<int>(op);
  }
  // The copy already has the source's times, so there is nothing to restamp.
  EXPECT_FALSE(job.restamp);
  // The job still receives the digest; as nothing was read, it comes from the name of the copy
  // that was found.
  EXPECT_EQ(Narrow(job.digest_text), ReferenceMd5("version one"));
}

TEST_F(ShadowCopyTest, NewContentGetsANewCopyAndTheOldOnesGoExceptALoadedOne) {
  const std::u16string source = host_.CopyModule("bare_module", "m.dll");
  const std::string first = Copy(source);
  // The first copy stays loaded, as a module of a running service would.
  const platform::ModuleHandle loaded =
      platform::LoadLibrary(std::u16string(first.begin(), first.end()).c_str());
  // The rest depends on this: if the module were not really loaded, its copy could be deleted and
  // the test would prove nothing about modules in use.
  ASSERT_NE(loaded, nullptr);
  host_.CopyModule("probe_module", "m.dll");
  // Drops the traces of the first copy, so the two expected below are the second copy and its
  // attempt to delete the first.
  host_.host.tracer.Clear();
  const std::string second = Copy(source);
  EXPECT_NE(second, first);
  const std::string first_name = first.substr(first.rfind('\\') + 1);
  const std::string second_name = second.substr(second.rfind('\\') + 1);
  // The listing is sorted; which digest sorts first depends on the built modules.
  EXPECT_EQ(host_.ShadowFiles(), (std::vector<std::string>{std::min(first_name, second_name),
                                                           std::max(first_name, second_name)}));
  const std::vector<std::string> progress = host_.Texts(oru::kTraceProgress);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_TRUE(progress[1].starts_with("Deleting old version: " + first_name + ", ret = "));
  // A deletion that fails is traced with its result and goes no further: the second copy was still
  // returned to the caller.
  EXPECT_TRUE(progress[1].ends_with(" (80010104)")) << progress[1];

  // Once it is no longer loaded, the next new copy deletes it.
  EXPECT_TRUE(platform::FreeLibrary(loaded));
  // Plain text is enough as a source here, since making a copy does not load it.
  host_.WriteSource("m.dll", "third");
  const std::string third = Copy(source);
  // The clean-up covers all older copies of the name, not just the latest: both the first and the
  // second are gone.
  EXPECT_EQ(host_.ShadowFiles(), (std::vector<std::string>{third.substr(third.rfind('\\') + 1)}));
  EXPECT_TRUE(host_.Texts(oru::kTraceProgress).back().ends_with(" (00000000)"));
}

TEST_F(ShadowCopyTest, EqualFileNamesInTwoFoldersShareTheShadowFolder) {
  std::filesystem::create_directories(host_.sources.native() + "/a");
  std::filesystem::create_directories(host_.sources.native() + "/b");
  const std::string a = Copy(host_.WriteSource("a/m.dll", "from a"));
  // Clean-up goes by file name and ignores the source's folder. This copy therefore takes "m.dll."
  // with the digest of "from a" for an old version of itself, and the path returned in `a` no
  // longer leads to a file.
  const std::string b = Copy(host_.WriteSource("b/m.dll", "from b"));
  EXPECT_EQ(host_.ShadowFiles(), (std::vector<std::string>{"m.dll." + ReferenceMd5("from b")}))
      << "the new copy of one deleted the other's";
  EXPECT_NE(a, b);
}

TEST_F(ShadowCopyTest, WildcardsInAFileNameMatchNoOtherFile) {
  const std::u16string plain = host_.WriteSource("ab.dll", "plain one");
  const std::u16string starred = host_.WriteSource("a*.dll", "starred 1");  // the same size
  // The same times as the other file: only the name tells the copies apart.
  const std::string plain_native = host_.sources.native() + "/ab.dll";
  const std::string starred_native = host_.sources.native() + "/a*.dll";
  struct stat st {};
  // The times have to be equal to the last digit the loader compares. With sizes equal as well, a
  // lookup by times and size would accept the wrong copy if it did not also check the name.
  ASSERT_EQ(stat(plain_native.c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, starred_native.c_str(), times, 0), 0);

  EXPECT_EQ(Copy(plain), Expected("ab.dll." + ReferenceMd5("plain one")));
  // Read as a pattern, "a*.dll" would also cover the copy of "ab.dll". The call would then return
  // that copy instead of making its own, or delete it as an old version.
  EXPECT_EQ(Copy(starred), Expected("a*.dll." + ReferenceMd5("starred 1")))
      << "the other file's copy does not name this one";
  EXPECT_EQ(host_.ShadowFiles(), (std::vector<std::string>{"a*.dll." + ReferenceMd5("starred 1"),
                                                           "ab.dll." + ReferenceMd5("plain one")}))
      << "nor is it deleted";
}

TEST_F(ShadowCopyTest, AnEmptyFileIsCopiedUnderTheDigestOfNothing) {
  // A source of zero length counts as a valid file, not as a missing or failed one, and gets a
  // name with a full digest like any other.
  EXPECT_EQ(Copy(host_.WriteSource("empty.dll", "")),
            Expected("empty.dll.d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_EQ(CopyBytes("empty.dll.d41d8cd98f00b204e9800998ecf8427e"), "");
}

TEST_F(ShadowCopyTest, AConfiguredDigestNamesTheCopyAndAnExistingCopyOfThatNameIsUsedAsItIs) {
  const std::u16string source = host_.WriteSource("m.dll", "content");
  EXPECT_EQ(Copy(source, nullptr, kDigest), Expected("m.dll." + Narrow(Text(kDigest))))
      << "named by the digest given, not by the content's";
  EXPECT_EQ(CopyBytes("m.dll." + Narrow(Text(kDigest))), "content");

  // The source changes but the configured digest does not, so the copy's name stays the same.
  // Finding a file of that name is enough and its content is not compared, so new content under an
  // unchanged digest does not reach the shadow folder.
  host_.WriteSource("m.dll", "changed");
  EXPECT_EQ(Copy(source, nullptr, kDigest), Expected("m.dll." + Narrow(Text(kDigest))));
  EXPECT_EQ(CopyBytes("m.dll." + Narrow(Text(kDigest))), "content") << "used unchanged";
}

TEST_F(ShadowCopyTest, ACopyFoundByHashingGetsTheSourcesTimes) {
  const std::u16string source = host_.WriteSource("m.dll", "content");
  const std::string name = "m.dll." + ReferenceMd5("content");
  MakeShadowFolder();
  host_.shadow.WriteFile("cache/" + name, "content");  // the right name, but older times
  // Times far from the source's rule out the quick match by times and size, so the source must be
  // hashed to find that this copy already fits.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host_.ShadowFile(name).c_str(), old_times, 0), 0);
  ShadowCopyJob job = host_.Job(source);
  EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopy(job)), Expected(name));
  // Tells the caller that the copy was found by its digest while its times differed from the
  // source's.
  EXPECT_TRUE(job.restamp);
  // Now the next start finds it without reading.
  ShadowCopyJob later = host_.Job(source);
  platform::CountCalls(true);
  EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopy(later)), Expected(name));
  // No file is opened this time, which shows that the first call gave the copy the source's times
  // and that the quick match now works.
  EXPECT_EQ(platform::CallCount(FileOperation::kOpen), 0u);
  EXPECT_FALSE(later.restamp);
}

TEST_F(ShadowCopyTest, OnlyARegularFileCountsAsACopy) {
  MakeShadowFolder();
  host_.shadow.WriteFile("outside", "not to be touched");
  struct Case {
    const char* content;
    bool from_storage;
  };
  const auto storage = MemoryDataStorage::Create();
  // Runs both ways of creating a copy, the file copy and the writing of a stream, because each has
  // to deal with the link by itself.
  for (const Case c : {Case{"by copy", false}, Case{"by stream", true}}) {
    const std::string name = "m.dll." + ReferenceMd5(c.content);
    // The link has exactly the name the copy will get. Code that followed it would either accept
    // "outside" as a finished copy or write the module into it.
    ASSERT_EQ(symlink((host_.shadow.native() + "/outside").c_str(), host_.ShadowFile(name).c_str()),
              0);
    std::u16string source;
    if (c.from_storage) {
      storage->AddFile(u"m.dll", c.content);
      source = u"m.dll";
    } else {
      source = host_.WriteSource("m.dll", c.content);
    }
    EXPECT_EQ(Copy(source, c.from_storage ? storage.get() : nullptr), Expected(name));
    EXPECT_EQ(CopyBytes(name), c.content);
    EXPECT_FALSE(std::filesystem::is_symlink(host_.ShadowFile(name)));
    // The link was replaced and not written through: its target still holds the old text.
    EXPECT_EQ(host_.shadow.ReadFile("outside"), "not to be touched") << c.content;
  }
}

TEST_F(ShadowCopyTest, AShadowFolderThatCannotBeMadeFailsTheCopy) {
  const std::u16string source = host_.WriteSource("m.dll", "content");
  const std::string name = "m.dll." + ReferenceMd5("content");
  // Here the parent folder is missing as well. Only the last part of the path is created, so the
  // attempt to make the folder fails and the copy cannot be repeated.
  host_.database->SetShadowFolder(wstring_t(host_.shadow.Wide("missing\\cache").c_str()));
  const std::string folder = Narrow(wstring_t(host_.shadow.Wide("missing\\cache").c_str()));
  const std::string target = folder + "\\" + name;
  auto thrown = Catch([&] { (void)Copy(source); });
  EXPECT_EQ(thrown.what, "Exception");
  // The exception describes the failed copy with both paths; the failure to create the folder
  // shows up only in the trace.
  EXPECT_TRUE(thrown.description == u"Shadow CopyFile from '" + source + u"' to '" +
                                        std::u16string(target.begin(), target.end()) + u"'");
  EXPECT_EQ(thrown.code, oru::kResultPathNotFound);
  EXPECT_EQ(thrown.file, "module_loader");
  EXPECT_EQ(thrown.line, 622);
  EXPECT_EQ(host_.Texts(oru::kTraceProgress),
            (std::vector<std::string>{"Directory \"" + folder + "\" not found, trying to create"}));
  const std::vector<std::string> errors = host_.Texts(oru::kTraceError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].starts_with("[First chance] Exception - \"Shadow CopyFile from '"));
  EXPECT_EQ(errors[1], "CreateDirectory failed for \"" + folder + "\"");

  // A file where the folder should be.
  host_.host.tracer.Clear();
  // The configured path exists but is a regular file. It is reported as such, and the copy fails
  // at the same place as before.
  host_.shadow.WriteFile("file", "");
  host_.database->SetShadowFolder(wstring_t(host_.shadow.Wide("file").c_str()));
  thrown = Catch([&] { (void)Copy(source); });
  EXPECT_EQ(thrown.line, 622);
  EXPECT_EQ(
      host_.Texts(oru::kTraceError),
      (std::vector<std::string>{"File \"" + Narrow(wstring_t(host_.shadow.Wide("file").c_str())) +
                                "\" found but directory expected"}));
}

TEST_F(ShadowCopyTest, AccessDeniedRevertsTheImpersonationOnceAndGivesItBack) {
  const std::u16string source = host_.WriteSource("m.dll", "content");
  MakeShadowFolder();
  // Baseline for the checks below: tokens opened to give the identity back must be closed again,
  // whether the revert succeeds or fails.
  const int64_t tokens = platform::OpenTokenCount();

  // Impersonating: the copy is tried again as the process, then the identity comes back.
  platform::BeginImpersonation({"S-1-5-21-7", true});
  // Only the first copy call is denied, so the attempt made after the revert can succeed.
  platform::InjectFault(FileOperation::kCopy, 1, platform::kErrorAccessDenied);
  EXPECT_EQ(Copy(source), Expected("m.dll." + ReferenceMd5("content")));
  EXPECT_EQ(host_.Texts(oru::kTraceProgress),
            (std::vector<std::string>{
                "Access denied, trying RevertToSelf",
                "RevertToSelf succeeded",
                "Successfully copied file from " + Narrow(wstring_t(source.c_str())) + " to " +
                    Expected("m.dll." + ReferenceMd5("content")),
            }));
  // An ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(platform::CurrentImpersonation());
  EXPECT_EQ(platform::CurrentImpersonation()->user_sid, "S-1-5-21-7");
  EXPECT_EQ(platform::OpenTokenCount(), tokens);

  // Not impersonating: nothing to revert, and the copy fails.
  platform::EndImpersonation();
  host_.host.tracer.Clear();
  // New content is needed here. With the old content the existing copy would be reused, no file
  // would be copied and the fault would never be reached.
  host_.WriteSource("m.dll", "other content");
  platform::InjectFault(FileOperation::kCopy, 1, platform::kErrorAccessDenied);
  const auto thrown = Catch([&] { (void)Copy(source); });
  EXPECT_EQ(thrown.code, oru::kResultAccessDenied);
  // Without an impersonation to drop there is no second attempt, and the denial of the first copy
  // reaches the caller.
  EXPECT_EQ(thrown.line, 622);
  EXPECT_EQ(
      host_.Texts(oru::kTraceProgress),
      (std::vector<std::string>{"Access denied, trying RevertToSelf", "RevertToSelf failed"}));
  EXPECT_FALSE(platform::CurrentImpersonation());
  EXPECT_EQ(platform::OpenTokenCount(), tokens);
}

TEST_F(ShadowCopyTest, ADeletionDeniedIsTriedOnceMoreAsTheProcess) {
  const std::u16string source = host_.WriteSource("m.dll", "one");
  (void)Copy(source);
  // Changed content makes the first copy an old version, which gives the next call something to
  // delete.
  host_.WriteSource("m.dll", "two");
  host_.host.tracer.Clear();
  platform::BeginImpersonation({"S-1-5-21-8", false});
  // Hits the first deletion, the one that removes the copy of "one" after the new copy has been
  // made.
  platform::InjectFault(FileOperation::kDelete, 1, platform::kErrorAccessDenied);
  (void)Copy(source);
  EXPECT_EQ(host_.ShadowFiles(), (std::vector<std::string>{"m.dll." + ReferenceMd5("two")}));
  const std::vector<std::string> progress = host_.Texts(oru::kTraceProgress);
  // The four traces are the copy, the denial, the revert and one line for the deletion. That line
  // is written after the second attempt, so it carries the final result and not the denial.
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[1], "Access denied, trying RevertToSelf");
  EXPECT_EQ(progress[2], "RevertToSelf succeeded");
  EXPECT_TRUE(progress[3].ends_with("(00000000)"));
  // The caller's identity is back after the clean-up, as it is after a copy.
  EXPECT_TRUE(platform::CurrentImpersonation());
}

// Every open, read, write, flush and rename of a copy, failing in turn: the copy either fails
// with nothing left under its name (and no temporary file) or is complete, and a later copy
// succeeds.
TEST_F(ShadowCopyTest, EveryInjectedIoFailureLeavesNoPartialCopy) {
  const std::string content(100 * 1024, 'm');  // several chunks of a stream
  const std::string name = "m.dll." + ReferenceMd5(content);
  // These steps are failed one call at a time, once for a source in the file system and once for a
  // source in a storage.
  constexpr FileOperation kOps[] = {FileOperation::kOpen, FileOperation::kRead,
                                    FileOperation::kWrite, FileOperation::kFlush,
                                    FileOperation::kRename};
  for (const bool from_storage : {false, true}) {
    oru_test::TempFolder storage_folder;
    storage_folder.WriteFile("m.dll", content);
    const auto storage = FolderDataStorage::Create(storage_folder.Wide());
    const std::u16string source = from_storage ? u"m.dll" : host_.WriteSource("m.dll", content);
    const auto copy = [&] { return Copy(source, from_storage ? storage.get() : nullptr); };
    // An empty folder makes the counted run do a complete copy; a copy left over from the previous
    // round would be reused and the counts would be too low.
    std::filesystem::remove_all(host_.shadow.native() + "/cache");
    MakeShadowFolder();
    platform::CountCalls(true);
    // This run without faults measures how often each operation is called. If it reads four times,
    // for example, the loop below fails read 1, 2, 3 and 4 in separate attempts.
    ASSERT_EQ(copy(), Expected(name));
    platform::CountCalls(false);
    for (const FileOperation op : kOps) {
      const uint64_t calls = platform::CallCount(op);
      // With a count of zero the inner loop would pass without testing anything, so that is
      // reported as a failure.
      EXPECT_GT(calls, 0u) << static_cast<int>(op) << (from_storage ? " storage" : " files");
      for (uint64_t n = 1; n <= calls; ++n) {
        // Each attempt starts from an empty folder again, otherwise an existing copy would be
        // reused and the fault not reached.
        std::filesystem::remove_all(host_.shadow.native() + "/cache");
        MakeShadowFolder();
        platform::InjectFault(op, n, platform::kErrorDiskFull);
        const auto thrown = Catch([&] { (void)copy(); });
        // Removes a fault that may not have been triggered, so that it cannot hit the copy made as
        // a cross-check further down.
        platform::ClearFaults();
        const std::vector<std::string> left = host_.ShadowFiles();
        // Both outcomes are accepted, since a failing call need not make the whole copy fail. What
        // is ruled out is a success without the complete file, or a failure that leaves something
        // behind.
        if (thrown.thrown) {
          // Reading `left[0]` is allowed here: GoogleTest evaluates the message only when the
          // expectation fails, and then the list has at least one element.
          EXPECT_TRUE(left.empty()) << static_cast<int>(op) << " " << n << ": " << left[0];
        } else {
          EXPECT_EQ(left, std::vector<std::string>{name}) << static_cast<int>(op) << " " << n;
          EXPECT_EQ(CopyBytes(name), content);
        }
        // Whatever the failed attempt did, the next one must work without any cleaning up in
        // between.
        EXPECT_EQ(copy(), Expected(name)) << static_cast<int>(op) << " " << n;
        EXPECT_EQ(CopyBytes(name), content);
      }
    }
  }
}

// The storage's own digest of the stream wins over a configured one, the configured one over
// the storage's digest of the path, and that over hashing the stream.
TEST_F(ShadowCopyTest, TheDigestOfAStorageFile) {
  const std::string content = "module in a storage";
  const auto storage = MemoryDataStorage::Create();
  storage->AddFile(u"sub\\m.dll", content);
  // Differs from both the hash of the content and the configured digest, so the name of the copy
  // shows which source of the digest was used.
  const MemoryDataStorage::Digest listed = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                            0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
  storage->SetPathDigest(u"sub\\m.dll", listed);
  const auto text = [](const MemoryDataStorage::Digest& d) {
    Digest digest;
    std::copy(d.begin(), d.end(), digest);
    return Narrow(ModuleLoader::DigestToHex(digest));
  };
  const std::string by_stream = text(MemoryDataStorage::StreamDigestOf(content));
  const std::string by_path = text(listed);
  const std::string configured = Narrow(Text(kDigest));
  const std::string hashed = ReferenceMd5(content);
  struct Case {
    bool stream, path, configure, fail;
    // A reference to one of the strings above, which therefore have to outlive the table.
    const std::string& digest;
  };
  // The columns say whether the storage offers a digest of the stream, whether it offers one for
  // the path, whether the job has a configured one, and whether the storage's digest calls fail.
  // In the last row both of the storage's digests are offered but fail, so the configured one is
  // used; in the row before there is none, so the stream is hashed.
  const Case cases[] = {
      {false, false, false, false, hashed},   {false, false, true, false, configured},
      {true, false, false, false, by_stream}, {true, false, true, false, by_stream},
      {false, true, false, false, by_path},   {false, true, true, false, configured},
      {true, true, false, false, by_stream},  {true, true, false, true, hashed},
      {true, true, true, true, configured},
  };
  for (const Case& c : cases) {
    storage->OfferDigests(c.stream, c.path);
    // A failing digest call does not fail the copy; the next source of a digest is tried instead.
    storage->FailDigests(c.fail ? oru::kResultAccessDenied : 0);
    ShadowCopyJob job = host_.Job(u"sub/m.dll", storage.get());
    // Sets the path in the form under which the storage lists the file. Only its last part,
    // "m.dll", goes into the name of the copy.
    job.source_path = wstring_t(u"sub\\m.dll");
    if (c.configure) job.digest_text = Text(kDigest);
    EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopy(job)), Expected("m.dll." + c.digest))
        << c.stream << c.path << c.configure << c.fail;
    // The digest only decides the name; the bytes copied are the same in all cases.
    EXPECT_EQ(CopyBytes("m.dll." + c.digest), content);
  }
}

TEST_F(ShadowCopyTest, AFileMissingInItsStorageIsLookedForElsewhereWhenAsked) {
  const auto original = MemoryDataStorage::Create();
  const auto other = MemoryDataStorage::Create();
  other->AddFile(u"m.dll", "in the other storage");
  // Registers the second storage with the database, which makes it one of the other places a
  // search can reach.
  host_.database->SetStorageForPath(wstring_t(u"c"), wstring_t(u"\\other"), other.get());

  // A job does not search elsewhere by default: the missing file is an error at once, and no
  // warning is traced.
  ShadowCopyJob plain = host_.Job(u"m.dll", original.get());
  auto thrown = Catch([&] { (void)ModuleLoader::MakeShadowCopy(plain); });
  EXPECT_EQ(thrown.what, "NamedObjectError");
  EXPECT_TRUE(thrown.description == u"Can't open storage");
  EXPECT_EQ(thrown.name, u"m.dll");
  EXPECT_EQ(thrown.code, oru::kResultFileNotFound);
  EXPECT_EQ(thrown.line, 421);
  EXPECT_TRUE(host_.Texts(oru::kTraceWarning).empty());

  ShadowCopyJob searching = host_.Job(u"m.dll", original.get());
  searching.search_other_places = true;
  EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopy(searching)),
            Expected("m.dll." + ReferenceMd5("in the other storage")));
  EXPECT_EQ(host_.Texts(oru::kTraceWarning),
            (std::vector<std::string>{"File \"m.dll\" not found in original place. Searching in "
                                      "other storages/filesystem..."}));

  // The file system comes last, below the base folder.
  const std::u16string base = host_.sources.Wide();
  host_.WriteSource("fs.dll", "in the file system");
  // Neither storage has "fs.dll", so this job gets past both and finds the file below
  // `base_folder`.
  ShadowCopyJob from_files = host_.Job(u"fs.dll", original.get());
  from_files.search_other_places = true;
  from_files.base_folder = base.c_str();
  EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopy(from_files)),
            Expected("fs.dll." + ReferenceMd5("in the file system")));

  host_.host.tracer.Clear();
  // The file is in neither storage and no base folder is set. After the search the error from the
  // original storage is thrown, and the last warning says that the other places failed too.
  ShadowCopyJob nowhere = host_.Job(u"none.dll", original.get());
  nowhere.search_other_places = true;
  thrown = Catch([&] { (void)ModuleLoader::MakeShadowCopy(nowhere); });
  EXPECT_EQ(thrown.line, 421) << "the first place's failure";
  EXPECT_EQ(thrown.name, u"none.dll");
  EXPECT_EQ(host_.Texts(oru::kTraceWarning).back(), "File \"none.dll\" not found in any place.");
}

TEST_F(ShadowCopyTest, ShortNamesForFileSystemObjects) {
  // This name has 17 characters, so with the dot there is room for a single digit of the digest
  // within the limit of 19.
  const std::u16string seventeen = host_.WriteSource("abcdefghijklm.dll", "short");
  const wstring_t none;
  EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopyForPath(*host_.database, seventeen.c_str(), none,
                                                       nullptr, false)),
            Expected("abcdefghijklm.dll." + ReferenceMd5("short").substr(0, 1)));

  // A long name is its own copy name: a later file of that name meets the first one's copy.
  const std::u16string eighteen = host_.WriteSource("abcdefghijklmn.dll", "first");
  // With 18 characters there is no room for a dot and a digit, so nothing in the copy's name
  // depends on the content. The second call finds the first copy under that name and uses it
  // unchanged.
  EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopyForPath(*host_.database, eighteen.c_str(), none,
                                                       nullptr, false)),
            Expected("abcdefghijklmn.dll"));
  host_.WriteSource("abcdefghijklmn.dll", "second, whatever it holds");
  EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopyForPath(*host_.database, eighteen.c_str(), none,
                                                       nullptr, false)),
            Expected("abcdefghijklmn.dll"));
  EXPECT_EQ(CopyBytes("abcdefghijklmn.dll"), "first");

  // Below a base folder, from the file system.
  const wstring_t base(host_.sources.Wide().c_str());
  // The same file given as a relative name and a base folder leads to the same copy, because only
  // the file name and the digest form its name.
  EXPECT_EQ(Narrow(ModuleLoader::MakeShadowCopyForPath(*host_.database, u"abcdefghijklm.dll", base,
                                                       nullptr, false)),
            Expected("abcdefghijklm.dll." + ReferenceMd5("short").substr(0, 1)));
}

TEST_F(ShadowCopyTest, AFailedStreamWriteLeavesNeitherTargetNorTemporaryFile) {
  MakeShadowFolder();
  oru::objptr_t<oru_test::FaultStream> stream(new oru_test::FaultStream);
  stream->size = 10;
  // The stream announces 10 bytes but every read is refused, so the failure comes once writing is
  // under way.
  stream->read = oru::kResultAccessDenied;
  const wstring_t target(host_.ShadowFolder().append(u"\\target").c_str());
  // The failure comes back as a result code instead of an exception.
  EXPECT_EQ(ModuleLoader::WriteStreamToFile(target, stream.get()), oru::kResultAccessDenied);
  EXPECT_TRUE(host_.ShadowFiles().empty());
  stream->read = 0;
  // Repeating the call with the same target works, so the failed attempt left nothing that blocks
  // it.
  EXPECT_EQ(ModuleLoader::WriteStreamToFile(target, stream.get()), 0);
  EXPECT_EQ(host_.ShadowFiles(), std::vector<std::string>{"target"});
  EXPECT_EQ(CopyBytes("target"), std::string(10, '\0'));
  // A source that does not exist makes the function return false; it does not throw.
  EXPECT_FALSE(ModuleLoader::CopyFileTimes(target, wstring_t(host_.sources.Wide("none").c_str())));
}

}  // namespace
}  // namespace ulm::detail
