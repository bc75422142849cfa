/*
 * Sweeps ranges of code numbers through the program text lookup and compares each answer with a
 * hand-written table, so that a lost, added or changed text in the swept range fails. A code found
 * in the table expects its own text, and one that is not found expects the fallback of its
 * facility. The same sweep confirms that the facility counts as a program one, while codes of
 * other facilities must give a null text.
 */
#include "oru/program_result_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tarvik::helpers {
namespace {

using oru::Code;

// The program table, complete: every other code of the four facilities gets its facility's
// fallback text.
const std::map<uint32_t, std::string> kProgramTable = {
    {0x06410001, "Request accepted"},
    {0x86410001, "Pending removal"},
    {0x86410002, "Task already exists"},
    {0x86410003, "Task is disabled"},
    {0x86410004, "Wrong task kind"},
    {0x86410005, "Unknown task"},
    {0x86410006, "Unknown task type"},
    {0x86410007, "Unknown task session"},
    {0x86410008, "Invalid task state"},
    {0x86410009, "Storage error"},
    {0x8641000a, "Task configuration error"},
    {0x86420001, "Schedule not set"},
    {0x86420002, "Unknown schedule time"},
    {0x86430001, "Settings not found"},
    {0x86430002, "Settings serialization failed"},
    {0x86430003, "Settings deserialization failed"},
    {0x86440001, "Ambiguous request: at least two services matched GetInterface request"},
    {0x86440002, "'ISettings' interface is not supported by service"},
};

const std::map<uint32_t, std::string> kFallbacks = {
    {0x641, "Unknown TaskManager result code"},
    {0x642, "Unknown TaskScheduler result code"},
    {0x643, "Unknown SettingsManager result code"},
    {0x644, "Unknown ServiceManager result code"},
};

TEST(GetProgramResultCodeMessage, IsTheWholeTableWithEachFacilitysFallback) {
  ASSERT_EQ(kProgramTable.size(), 18u);
  for (const auto& [facility, fallback] : kFallbacks) {
    // The init-capture gives the structured binding a name of its own, since C++17 does not let a
    // lambda capture a structured binding directly.
    auto check = [&fallback = fallback](uint32_t code) {
      const auto it = kProgramTable.find(code);
      const std::string expected = it == kProgramTable.end() ? fallback : it->second;
      const char* text = GetProgramResultCodeMessage(Code(code));
      // A null text leaves the lambda here, before std::string would be built from it.
      ASSERT_NE(text, nullptr) << std::hex << code;
      EXPECT_EQ(std::string(text), expected) << std::hex << code;
      EXPECT_TRUE(IsProgramFacility(Code(code))) << std::hex << code;
    };
    for (uint32_t number = 0; number < 0x400; ++number) {
      // Facility 0x641 with number 5 gives 0x06410005 here and 0x86410005 on the next line. Only
      // the second is in the table, so the first expects the fallback.
      check((facility << 16) | number);
      check(0x80000000u | (facility << 16) | number);
    }
    check(0x8000ffffu | (facility << 16));
  }
}

TEST(GetProgramResultCodeMessage, OtherFacilitiesHaveNoProgramText) {
  // Facilities 0x640 and 0x645 lie directly below and above the four program ones, which catches a
  // range check that is off by one.
  for (uint32_t code :
       {0x86400001u, 0x06400001u, 0x86450001u, 0x8000004cu, 0x80010102u, 0u, 1u, 0xffff0001u}) {
    EXPECT_EQ(GetProgramResultCodeMessage(Code(code)), nullptr) << std::hex << code;
    EXPECT_FALSE(IsProgramFacility(Code(code))) << std::hex << code;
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
