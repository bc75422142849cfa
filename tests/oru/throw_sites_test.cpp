// The source positions that the runtime's exceptions carry: the documented file and line where
// one is named, else the compiler's file relative to the repository root.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "oru/datetime/datetime.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/security/scoped_revert_impersonation.h"
#include "oru/sync/lock_traits.h"
#include "oru/text_conversion.h"
#include "platform/thread_token.h"
#include "platform/time_zone.h"
#include "platform/win32_error.h"
#include "tests/oru/sync/lock_without_semaphores.h"
#include "tests/support/test_paths.h"

// The lock case takes the lock through a guard and fails the second level on purpose.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wthread-safety-analysis"
#endif

namespace oru {
namespace {

// Runs the call, which must throw an oru::Exception, and returns what it threw.
std::unique_ptr<Exception> Thrown(const std::function<void()>& call) {
  // Another exception type is not caught here and ends the calling test as a failure.
  try {
    call();
  } catch (const Exception& e) {
    // The caught object ends with the handler, so a clone is handed out, owned by the returned
    // pointer.
    return std::unique_ptr<Exception>(e.Clone());
  }
  // Null means that the call threw nothing; callers must check for it before they read the
  // position.
  return nullptr;
}

void LockWriteWhileReadingWithoutSemaphores() {
  RWLock lock;
  oru_test::InitWithoutSemaphores(lock);
  // Declared after the lock, so when WriteLock throws, the read hold is released while the lock
  // still exists.
  lock_traits::ReadGuard read(lock);
  lock_traits::WriteLock(lock);  // must wait for the reader, with nothing to wait on
}

constexpr char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

// Impersonates a user, makes the chosen token call fail, and lets the guard's constructor run into
// it. The guard is expected to throw from its constructor, so its destructor does not run.
void RevertWithAFailing(platform::TokenCall call) {
  platform::BeginImpersonation({kUser, false});
  platform::FailNextTokenCall(call, platform::kErrorAccessDenied);
  try {
    ScopedRevertImpersonation revert;
  } catch (...) {
    // Impersonation must end on this path too, or the next row would start with it still in force.
    // The exception then travels on to Thrown.
    platform::EndImpersonation();
    throw;
  }
  // Reached when nothing was thrown; Thrown then returns null and the row fails.
  platform::EndImpersonation();
}

// File and line are compared exactly, so these values are fixed expectations and do not follow
// edits to the throwing source.
struct NamedSite {
  const char* what;
  std::function<void()> call;
  const char* file;
  int32_t line;
};

TEST(ThrowSites, NamedSourcesAndLines) {
  const NamedSite kSites[] = {
      {"lock_traits::WriteLock", LockWriteWhileReadingWithoutSemaphores, "lock_traits", 58},
      {"ScopedRevertImpersonation, token not opened",
       [] { RevertWithAFailing(platform::TokenCall::kOpenThreadToken); },
       "system/security/scoped_revert_impersonation", 31},
      {"ScopedRevertImpersonation, revert failed",
       [] { RevertWithAFailing(platform::TokenCall::kRevertToSelf); },
       "system/security/scoped_revert_impersonation", 27},
      {"SystemTimeToFileTime",
       [] {
         (void)datetime::SystemTimeToFileTime(platform::SystemTime{2013, 2, 0, 30});
       },
       "oru\\system\\datetime\\windows/datetime", 26},
      {"FileTimeToSystemTime",
       [] {
         (void)datetime::FileTimeToSystemTime(platform::FileTime::FromValue(0x8000000000000000));
       },
       "oru\\system\\datetime\\windows/datetime", 32},
      {"GetLocalTimeBias",
       [] {
         // Armed inside the row's own call, so that no earlier row can use up the failure.
         platform::FailNextTimeZoneQuery(platform::kErrorAccessDenied);
         bool daylight = true;
         (void)datetime::GetLocalTimeBias(2013, platform::FileTime::FromValue(0), daylight);
       },
       "oru\\system\\datetime\\windows/datetime", 93},
  };
  for (const NamedSite& site : kSites) {
    SCOPED_TRACE(site.what);
    const auto thrown = Thrown(site.call);
    // An ASSERT because the next lines dereference the pointer. It leaves the whole test, so the
    // rows after a null one are not run.
    ASSERT_NE(thrown, nullptr);
    EXPECT_STREQ(thrown->GetFile(), site.file);
    EXPECT_EQ(thrown->GetLine(), site.line);
  }
}

TEST(ThrowSites, ElsewhereTheFileIsRelativeToTheRepository) {
  const auto thrown = Thrown([] { (void)datetime::DaysBeforeMonth(2012, 12); });
  ASSERT_NE(thrown, nullptr);
  EXPECT_STREQ(thrown->GetFile(), "src/oru/datetime/datetime.cpp");
  // Here the line comes from the compiler and moves with edits to the source, so it need only be
  // positive.
  EXPECT_GT(thrown->GetLine(), 0);
  const types::string_t display = ToNarrowString(thrown->GetDisplayText());
  const std::string text(display.c_str(), display.size());
  // The display text must not contain the absolute source directory, which would differ from one
  // build machine to the next.
  EXPECT_EQ(text.find(oru_test::SourceDir()), std::string::npos) << text;
  EXPECT_NE(text.find("At src/oru/datetime/datetime.cpp("), std::string::npos) << text;
}

}  // namespace
}  // namespace oru
