#include "oru/result.h"
#include "oru/result_message.h"

#include <gtest/gtest.h>

#include <string>

namespace oru {
namespace {

std::u16string Text(const char16_t* text) {
  return text;
}

TEST(ResultCodeLayout, FacilityIgnoresTheFailureBit) {
  EXPECT_EQ(Facility(kResultNotFound), kFacilityGeneral);
  EXPECT_EQ(Facility(kResultFileNotFound), kFacilityPlatform);
  EXPECT_EQ(Facility(Code(0x06410001)), kFacilityTaskManager);
  EXPECT_EQ(Facility(Code(0x86410001)), kFacilityTaskManager);
  EXPECT_EQ(Facility(Code(0xffff0000)), 0x7fffu);
  EXPECT_TRUE(Failed(kResultNotFound));
  EXPECT_TRUE(Succeeded(kResultFalse));
}

struct MessageCase {
  ResultCode code;
  const char16_t* text;
};

// The framework's choice: facility 1 goes to the platform table, every other facility to the
// general table (so program codes have no framework text).
constexpr MessageCase kFrameworkMessages[] = {
    {0, u"No error"},
    {1, u"False"},
    {Code(0x80000001), u"Interface not supported"},
    {Code(0x8000004c), u"Not found"},
    {Code(0x80000180), u"Property not found"},
    {Code(0x80000221), u"Operation timeout"},
    {Code(0x80000047), u"Unknown result code"},  // between listed codes
    {Code(0x80000072), u"Unknown result code"},  // exception conversion codes have no text
    {Code(0x80000073), u"Unknown result code"},
    {Code(0x80000075), u"Unknown result code"},
    {Code(0x0000004c), u"Unknown result code"},  // the success twin of "Not found"
    {2, u"Unknown result code"},
    {Code(0x80010100), u"Unspecified platform error"},
    {Code(0x80010102), u"File not found"},
    {Code(0x80010109), u"Invalid path name"},
    {Code(0x80010110), u"Unknown platform result code"},
    {Code(0x00010102), u"Unknown platform result code"},  // success code of facility 1
    {Code(0x00010000), u"Unknown platform result code"},
    {Code(0x86430001), u"Unknown result code"},
    {Code(0x06410001), u"Unknown result code"},
    {Code(0x80020102), u"Unknown result code"},
};

TEST(GetResultCodeMessageText, RoutesByFacility) {
  for (const auto& c : kFrameworkMessages) {
    EXPECT_EQ(Text(GetResultCodeMessageText(c.code)), Text(c.text)) << std::hex << c.code;
  }
}

TEST(GetResultCodeMessage, IsTheChosenTextOnTheProcessHeap) {
  const types::wstring_t text = GetResultCodeMessage(Code(0x80010102));
  EXPECT_EQ(std::u16string(text.data(), text.size()), u"File not found");
  EXPECT_EQ(text.get_allocator(), Allocator<char16_t>());
  const types::wstring_t program = GetResultCodeMessage(Code(0x86430001));
  EXPECT_EQ(std::u16string(program.data(), program.size()), u"Unknown result code");
}

TEST(GetResultCodeMessageText, TablesDoNotLookAtEachOther) {
  EXPECT_EQ(Text(GetGeneralResultCodeMessage(kResultFileNotFound)), u"Unknown result code");
  EXPECT_EQ(Text(GetPlatformResultCodeMessage(kResultNotFound)), u"Unknown platform result code");
  EXPECT_EQ(Text(GetPlatformResultCodeMessage(0)), u"Unknown platform result code");
}

struct Win32Case {
  uint32_t error;
  ResultCode result;
};

constexpr Win32Case kWin32Cases[] = {
    {0, 0},
    {1, Code(0x80000042)},
    {50, Code(0x80000042)},
    {2, Code(0x80010102)},
    {3, Code(0x80010103)},
    {5, Code(0x80000045)},
    {33, Code(0x80010104)},
    {80, Code(0x80010105)},
    {183, Code(0x80010105)},
    {127, Code(0x80010107)},
    {234, Code(0x80000044)},
    {1347, Code(0x80010110)},
    {14001, Code(0x80010108)},
    {4, Code(0x80010100)},  // too many open files has no entry
    {7, Code(0x80010100)},
    {0xffffffff, Code(0x80010100)},
};

TEST(ResultFromWin32Error, Table) {
  for (const auto& c : kWin32Cases) {
    EXPECT_EQ(ResultFromWin32Error(c.error), c.result) << c.error;
  }
}

}  // namespace
}  // namespace oru
