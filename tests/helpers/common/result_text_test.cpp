/*
 * Compares the text made for result codes with literal strings, through a formatter that appends
 * to a wstring_t. A table covers the full sentence, a second test the bare hex number and message,
 * and a third makes allocations fail one after another to check that the target is restored.
 */
#include "helpers/common/result_text.h"

#include <gtest/gtest.h>

#include <string>

#include "oru/result.h"
#include "tests/support/allocation_failure.h"

namespace tarvik::helpers {
namespace {

using oru::Code;
using oru::types::wstring_t;

// Copies by length, so a stray zero character or a wrong size also shows up in the comparison.
std::u16string U(const wstring_t& s) {
  return std::u16string(s.data(), s.size());
}

struct TextCase {
  oru::ResultCode code;
  const char16_t* text;
};

// The top bit picks the first word: 0x06410002 reads "succeeded" and 0x8641000b "failed", though
// both get the same unknown TaskManager text.
constexpr TextCase kResultTexts[] = {
    {Code(0x8000004c), u"failed, Not found (0x8000004c)"},
    {1, u"succeeded, False (0x00000001)"},
    {0, u"succeeded, No error (0x00000000)"},
    {Code(0x86430001), u"failed, Settings not found (0x86430001)"},
    {Code(0x86420003), u"failed, Unknown TaskScheduler result code (0x86420003)"},
    {Code(0x06410001), u"succeeded, Request accepted (0x06410001)"},
    {Code(0x06410002), u"succeeded, Unknown TaskManager result code (0x06410002)"},
    {Code(0x8641000b), u"failed, Unknown TaskManager result code (0x8641000b)"},
    {Code(0x80000072), u"failed, Unknown result code (0x80000072)"},
    {Code(0x80010102), u"failed, File not found (0x80010102)"},
    {Code(0x80010110), u"failed, Unknown platform result code (0x80010110)"},
    {Code(0x00010005), u"succeeded, Unknown platform result code (0x00010005)"},
    {Code(0x00000005), u"succeeded, Unknown result code (0x00000005)"},
};

TEST(WriteResultText, Table) {
  for (const auto& c : kResultTexts) {
    wstring_t text(u"> ");
    oru::StringFormatter<char16_t> formatter(text);
    const uint32_t written = WriteResultText(formatter, c.code);
    EXPECT_EQ(U(text), u"> " + std::u16string(c.text)) << std::hex << c.code;
    // The two characters of "> " were there before the call and are not part of the returned
    // count.
    EXPECT_EQ(written, text.size() - 2);
  }
}

TEST(WriteResultCodeHex, EightDigitsAndTheCallersSpecKept) {
  wstring_t text;
  oru::StringFormatter<char16_t> formatter(text);
  // Applied to the number, this width would give 20 characters; the expected 10 are "0x" and eight
  // digits.
  formatter.spec().width = 20;
  formatter.spec().fill = u'*';
  formatter.spec().precision = 1;
  EXPECT_EQ(WriteResultCodeHex(5, formatter), 10u);
  EXPECT_EQ(WriteResultCodeHex(Code(0xffffffff), formatter), 10u);
  EXPECT_EQ(GetResultCodeMessage(Code(0x86440001), formatter), 69u);
  EXPECT_EQ(U(text),
            u"0x000000050xffffffffAmbiguous request: at least two services matched GetInterface "
            u"request");
  EXPECT_EQ(formatter.spec().width, 20u);
  EXPECT_EQ(formatter.spec().fill, uint32_t{u'*'});
  EXPECT_EQ(formatter.spec().precision, 1);
}

TEST(WriteResultText, LeavesTheTargetAsItWasWhenItCannotGrow) {
  stand_in::host::CountingAllocator allocator;
  const int failures = oru_test::ForEachAllocationFailure(allocator, [&](auto arm) {
    wstring_t text(u"prefix", oru::Allocator<char16_t>(&allocator));
    oru::StringFormatter<char16_t> formatter(text);
    // Armed after the prefix is stored, so the failure hits the writing and not the setup.
    arm();
    try {
      WriteResultText(formatter, Code(0x86440002));
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(U(text), u"prefix");
      return true;
    }
    EXPECT_EQ(U(text),
              u"prefix"
              u"failed, 'ISettings' interface is not supported by service "
              u"(0x86440002)");
    return false;
  });
  // Without one real failure the rollback branch would not have run.
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace tarvik::helpers
