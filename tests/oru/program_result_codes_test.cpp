#include "oru/program_result_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik::helpers {
namespace {

using oru::Code;

struct ProgramCase {
  oru::ResultCode code;
  const char* text;  // null: not a program facility
};

constexpr ProgramCase kProgramMessages[] = {
    {Code(0x06410001), "Request accepted"},
    {Code(0x86410001), "Pending removal"},
    {Code(0x86410005), "Unknown task"},
    {Code(0x8641000a), "Task configuration error"},
    {Code(0x8641000b), "Unknown TaskManager result code"},  // above the last entry
    {Code(0x86410000), "Unknown TaskManager result code"},  // below the first
    {Code(0x8641ffff), "Unknown TaskManager result code"},
    {Code(0x06410002), "Unknown TaskManager result code"},  // success other than accepted
    {Code(0x06410000), "Unknown TaskManager result code"},
    {Code(0x86420001), "Schedule not set"},
    {Code(0x86420002), "Unknown schedule time"},
    {Code(0x86420003), "Unknown TaskScheduler result code"},
    {Code(0x06420001), "Unknown TaskScheduler result code"},
    {Code(0x86430001), "Settings not found"},
    {Code(0x86430003), "Settings deserialization failed"},
    {Code(0x86430000), "Unknown SettingsManager result code"},
    {Code(0x86440001), "Ambiguous request: at least two services matched GetInterface request"},
    {Code(0x86440002), "'ISettings' interface is not supported by service"},
    {Code(0x86440003), "Unknown ServiceManager result code"},
    {Code(0x86400001), nullptr},
    {Code(0x86450001), nullptr},
    {Code(0x8000004c), nullptr},
    {Code(0x80010102), nullptr},
    {0, nullptr},
};

TEST(GetProgramResultCodeMessage, FacilitiesAndFallbacks) {
  for (const auto& c : kProgramMessages) {
    const char* text = GetProgramResultCodeMessage(c.code);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr) << std::hex << c.code;
    } else {
      ASSERT_NE(text, nullptr) << std::hex << c.code;
      EXPECT_EQ(std::string(text), c.text) << std::hex << c.code;
    }
    EXPECT_EQ(IsProgramFacility(c.code), c.text != nullptr) << std::hex << c.code;
  }
}

TEST(ProgramResultCodes, ConvertToResultCode) {
  oru::ResultCode code = TaskManagerUnknownTask;
  EXPECT_TRUE(oru::Failed(code));
  EXPECT_TRUE(oru::Succeeded(TaskManagerRequestAccepted));
  EXPECT_EQ(code, Code(0x86410005));
}

}  // namespace
}  // namespace tarvik::helpers
