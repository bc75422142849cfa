/*
 * Checks how percent references in UTF-16 text are replaced from the process environment. The
 * fixture plants variables through setenv before each test, Expand runs one text through a roomy
 * buffer, and the table test compares its result row by row. The second test calls the function
 * directly to cover small, absent and exactly fitting buffers and a null text.
 */
#include "platform/environment_strings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/win32_error.h"

namespace platform {
namespace {

class ExpandEnvironmentStringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ORU_TEST_DIR", "/opt/qz", 1);
    setenv("ORU_TEST_UNICODE", "\xc3\xa9t\xc3\xa9", 1);  // "été"
    // 0xC3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so this value has no valid
    // UTF-16 form and its reference must stay as written.
    setenv("ORU_TEST_BAD_UTF8", "\xc3(", 1);
    setenv("ORU_TEST_EMPTY", "", 1);
    // Unset as well, since the process could inherit the name from whatever started it.
    unsetenv("ORU_TEST_UNDEFINED");
  }
  void TearDown() override {
    for (const char* name :
         {"ORU_TEST_DIR", "ORU_TEST_UNICODE", "ORU_TEST_BAD_UTF8", "ORU_TEST_EMPTY"}) {
      unsetenv(name);
    }
  }

  // The expansion, checked against the size that the call answers.
  static std::u16string Expand(const char16_t* text) {
    char16_t buffer[1024];
    const uint32_t size = ExpandEnvironmentStrings(text, buffer, 1024);
    EXPECT_GT(size, 0u) << "failed with " << GetLastError();
    const std::u16string result(buffer);
    // The answered size counts the terminator: "/opt/qz" has 7 characters and answers 8.
    EXPECT_EQ(size, result.size() + 1);
    return result;
  }
};

TEST_F(ExpandEnvironmentStringsTest, DefinedVariablesAreReplacedAndEveryOtherPercentStays) {
  struct Case {
    const char16_t* text;
    const char16_t* expanded;
  };
  const Case cases[] = {
      {u"plain text", u"plain text"},
      {u"%ORU_TEST_DIR%\\bin", u"/opt/qz\\bin"},
      {u"%ORU_TEST_DIR%%ORU_TEST_DIR%", u"/opt/qz/opt/qz"},
      {u"%ORU_TEST_UNICODE%", u"\u00e9t\u00e9"},
      {u"[%ORU_TEST_EMPTY%]", u"[]"},
      {u"%ORU_TEST_UNDEFINED%", u"%ORU_TEST_UNDEFINED%"},
      {u"%oru_test_dir%", u"%oru_test_dir%"},  // Linux names are case-sensitive
      {u"%ORU_TEST_BAD_UTF8%", u"%ORU_TEST_BAD_UTF8%"},
      {u"%ORU_TEST_DIR=x%", u"%ORU_TEST_DIR=x%"},
      {u"%%", u"%%"},
      {u"100%", u"100%"},
      // An unknown name's closing "%" may open the next reference.
      {u"%unknown%ORU_TEST_DIR%", u"%unknown/opt/qz"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Expand(cases[i].text), cases[i].expanded) << "case " << i;
  }
}

TEST_F(ExpandEnvironmentStringsTest, ASmallBufferGetsTheSizeNeededAndNothingWritten) {
  char16_t buffer[8] = {u'x'};
  // "/opt/qz/lib" has 11 characters, so 12 with its terminator. Eight units are too few, and a
  // null buffer of size 0 asks for the size alone.
  EXPECT_EQ(ExpandEnvironmentStrings(u"%ORU_TEST_DIR%/lib", buffer, 8), 12u);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(ExpandEnvironmentStrings(u"%ORU_TEST_DIR%/lib", nullptr, 0), 12u);
  char16_t exact[12];
  EXPECT_EQ(ExpandEnvironmentStrings(u"%ORU_TEST_DIR%/lib", exact, 12), 12u);
  EXPECT_EQ(std::u16string(exact), u"/opt/qz/lib");

  SetLastError(0);
  EXPECT_EQ(ExpandEnvironmentStrings(nullptr, buffer, 8), 0u);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

}  // namespace
}  // namespace platform
