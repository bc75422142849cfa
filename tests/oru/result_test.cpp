/*
 * Checks the layout of result codes, the message tables of the general and platform facilities,
 * the routing between them and the translation of Win32 error numbers. Each table is written out
 * here in full and compared with the library over a sweep of numbers, so the gaps are tested as
 * well as the entries. The routing test takes its expected texts from the two table functions, and
 * therefore relies on the tests that compare those functions with the written tables.
 */
#include "oru/result.h"
#include "oru/result_message.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace oru {
namespace {

// Turns the text into a string object so that EXPECT_EQ compares characters and not addresses. The
// pointer must not be null.
std::u16string Text(const char16_t* text) {
  return text;
}

TEST(ResultCodeLayout, FacilityIgnoresTheFailureBit) {
  EXPECT_EQ(Facility(kResultNotFound), kFacilityGeneral);
  EXPECT_EQ(Facility(kResultFileNotFound), kFacilityPlatform);
  EXPECT_EQ(Facility(Code(0x06410001)), kFacilityTaskManager);
  EXPECT_EQ(Facility(Code(0x86410001)), kFacilityTaskManager);
  // The upper half of 0xffff0000 is 0xffff. Without the failure bit 0x7fff remains, the highest
  // facility a code can carry.
  EXPECT_EQ(Facility(Code(0xffff0000)), 0x7fffu);
  EXPECT_TRUE(Failed(kResultNotFound));
  // A code that means "false" still counts as success, so callers that need to tell it from 0 must
  // compare the value itself.
  EXPECT_TRUE(Succeeded(kResultFalse));
}

// The general table, complete: every other code of facility 0 is "Unknown result code".
const std::map<uint32_t, std::u16string> kGeneralTable = {
    {0x00000000, u"No error"},
    {0x00000001, u"False"},
    {0x80000001, u"Interface not supported"},
    {0x80000040, u"Unexpected"},
    {0x80000041, u"Out of memory"},
    {0x80000042, u"Not supported"},
    {0x80000043, u"Not implemented"},
    {0x80000044, u"Buffer too small"},
    {0x80000045, u"Access denied"},
    {0x80000046, u"Invalid argument"},
    {0x8000004a, u"Not matched"},
    {0x8000004b, u"Unspecified error"},
    {0x8000004c, u"Not found"},
    {0x8000004d, u"Found"},
    {0x8000004f, u"Locked"},
    {0x80000050, u"Not locked"},
    {0x80000051, u"Operation cancelled"},
    {0x80000057, u"Method not found"},
    {0x80000058, u"Stack is empty"},
    {0x80000059, u"Media error"},
    {0x8000005a, u"Invalid signature"},
    {0x8000005b, u"Invalid version"},
    {0x8000005c, u"Invalid size"},
    {0x8000005d, u"Invalid type"},
    {0x8000005e, u"Invalid index"},
    {0x80000062, u"Out of space"},
    {0x80000063, u"Not ready"},
    {0x80000064, u"Less than"},
    {0x80000065, u"More than"},
    {0x80000066, u"Prohibited"},
    {0x80000067, u"Already done"},
    {0x80000068, u"Need reboot"},
    {0x80000069, u"Bases corrupted"},
    {0x8000006a, u"Invalid state"},
    {0x8000006b, u"Not initialized"},
    {0x8000006c, u"Insufficient resources"},
    {0x80000180, u"Property not found"},
    {0x80000221, u"Operation timeout"},
};

// The platform table, complete: every other code of facility 1 is "Unknown platform result
// code".
const std::map<uint32_t, std::u16string> kPlatformTable = {
    {0x80010100, u"Unspecified platform error"},
    {0x80010101, u"Invalid handle"},
    {0x80010102, u"File not found"},
    {0x80010103, u"Path not found"},
    {0x80010104, u"Sharing violation"},
    {0x80010105, u"Already exists"},
    {0x80010106, u"Wait abandoned"},
    {0x80010107, u"Symbol not found"},
    {0x80010108, u"Sxs is incorrect"},
    {0x80010109, u"Invalid path name"},
};

// The low numbers of a facility, success and failure alike: every listed code and the gaps
// around them.
template <class Check>
void ForEachCodeOfFacility(uint32_t facility, Check check) {
  // The limit 0x400 lies above the highest listed number, 0x221 in the general table. Number 0x4c
  // of facility 0 is checked as 0x0000004c, which expects the fallback, and as 0x8000004c, which
  // is listed as "Not found".
  for (uint32_t number = 0; number < 0x400; ++number) {
    check((facility << 16) | number);
    check(0x80000000u | (facility << 16) | number);
  }
  // 0xffff is the largest number that fits below the facility, so a carry into the facility bits
  // or a table index without a bound would show here.
  check((facility << 16) | 0xffff);
  check(0x80000000u | (facility << 16) | 0xffff);
}

// Looks the code up and falls back when it has no entry. Both branches of the conditional become a
// std::u16string, so the result is a copy that does not depend on the table.
std::u16string Expected(const std::map<uint32_t, std::u16string>& table, uint32_t code,
                        const char16_t* fallback) {
  const auto it = table.find(code);
  return it == table.end() ? fallback : it->second;
}

TEST(GetGeneralResultCodeMessage, IsTheWholeTable) {
  // Guards the expected table itself: std::map silently drops a repeated key from its initializer
  // list, which would leave the size below 38.
  ASSERT_EQ(kGeneralTable.size(), 38u);
  ForEachCodeOfFacility(kFacilityGeneral, [](uint32_t code) {
    EXPECT_EQ(Text(GetGeneralResultCodeMessage(Code(code))),
              Expected(kGeneralTable, code, u"Unknown result code"))
        << std::hex << code;
  });
}

TEST(GetPlatformResultCodeMessage, IsTheWholeTable) {
  ASSERT_EQ(kPlatformTable.size(), 10u);
  ForEachCodeOfFacility(kFacilityPlatform, [](uint32_t code) {
    EXPECT_EQ(Text(GetPlatformResultCodeMessage(Code(code))),
              Expected(kPlatformTable, code, u"Unknown platform result code"))
        << std::hex << code;
  });
}

// The framework's choice: facility 1 goes to the platform table, every other facility to the
// general table (so program codes have no framework text).
TEST(GetResultCodeMessageText, RoutesByFacilityAlone) {
  for (uint32_t facility : {0u, 1u, 2u, 0x641u, 0x643u, 0x644u, 0x7fffu}) {
    ForEachCodeOfFacility(facility, [facility](uint32_t code) {
      // The expected text comes from the table functions, so this proves only which of them is
      // chosen. The program facilities 0x641, 0x643 and 0x644 must take the general branch.
      const char16_t* expected = facility == kFacilityPlatform
                                     ? GetPlatformResultCodeMessage(Code(code))
                                     : GetGeneralResultCodeMessage(Code(code));
      EXPECT_EQ(Text(GetResultCodeMessageText(Code(code))), Text(expected)) << std::hex << code;
    });
  }
}

TEST(GetResultCodeMessage, IsTheChosenTextOnTheProcessHeap) {
  const types::wstring_t text = GetResultCodeMessage(Code(0x80010102));
  EXPECT_EQ(std::u16string(text.data(), text.size()), u"File not found");
  // Equality with a default-constructed allocator shows that the string was not built on some
  // other allocator.
  EXPECT_EQ(text.get_allocator(), Allocator<char16_t>());
  // GetProgramResultCodeMessage has the text "Settings not found" for this code, but the lookup
  // here does not consult it and gives the general fallback.
  const types::wstring_t program = GetResultCodeMessage(Code(0x86430001));
  EXPECT_EQ(std::u16string(program.data(), program.size()), u"Unknown result code");
}

TEST(GetResultCodeMessageText, TablesDoNotLookAtEachOther) {
  EXPECT_EQ(Text(GetGeneralResultCodeMessage(kResultFileNotFound)), u"Unknown result code");
  EXPECT_EQ(Text(GetPlatformResultCodeMessage(kResultNotFound)), u"Unknown platform result code");
  // Zero reads "No error" in the general table, yet the platform table gives it no special
  // treatment.
  EXPECT_EQ(Text(GetPlatformResultCodeMessage(0)), u"Unknown platform result code");
}

// The Win32 map, complete: every other error number gives 0x80010100.
const std::map<uint32_t, uint32_t> kWin32Map = {
    {0, 0x00000000},      // ERROR_SUCCESS
    {1, 0x80000042},      // ERROR_INVALID_FUNCTION
    {50, 0x80000042},     // ERROR_NOT_SUPPORTED
    {2, 0x80010102},      // ERROR_FILE_NOT_FOUND
    {3, 0x80010103},      // ERROR_PATH_NOT_FOUND
    {5, 0x80000045},      // ERROR_ACCESS_DENIED
    {6, 0x80010101},      // ERROR_INVALID_HANDLE
    {8, 0x80000041},      // ERROR_NOT_ENOUGH_MEMORY
    {24, 0x8000005c},     // ERROR_BAD_LENGTH
    {31, 0x8000004b},     // ERROR_GEN_FAILURE
    {32, 0x80010104},     // ERROR_SHARING_VIOLATION
    {33, 0x80010104},     // ERROR_LOCK_VIOLATION
    {80, 0x80010105},     // ERROR_FILE_EXISTS
    {183, 0x80010105},    // ERROR_ALREADY_EXISTS
    {87, 0x80000046},     // ERROR_INVALID_PARAMETER
    {160, 0x80000046},    // ERROR_BAD_ARGUMENTS
    {112, 0x80000062},    // ERROR_DISK_FULL
    {122, 0x80000044},    // ERROR_INSUFFICIENT_BUFFER
    {234, 0x80000044},    // ERROR_MORE_DATA
    {123, 0x80010109},    // ERROR_INVALID_NAME
    {127, 0x80010107},    // ERROR_PROC_NOT_FOUND
    {1168, 0x8000004c},   // ERROR_NOT_FOUND
    {1347, 0x80010110},   // ERROR_BAD_IMPERSONATION_LEVEL
    {1413, 0x8000005e},   // ERROR_INVALID_INDEX
    {1450, 0x8000006c},   // ERROR_NO_SYSTEM_RESOURCES
    {1460, 0x80000221},   // ERROR_TIMEOUT
    {14001, 0x80010108},  // ERROR_SXS_CANT_GEN_ACTCTX
};

// Error 1347 maps to 0x80010110, which has no entry in the platform table and therefore reads as
// that table's fallback text.
TEST(ResultFromWin32Error, IsTheWholeMap) {
  ASSERT_EQ(kWin32Map.size(), 27u);
  auto check = [](uint32_t error) {
    const auto it = kWin32Map.find(error);
    // An error without an entry, such as 4, expects the unspecified platform error.
    const ResultCode expected = Code(it == kWin32Map.end() ? 0x80010100 : it->second);
    EXPECT_EQ(ResultFromWin32Error(error), expected) << error;
  };
  // The sweep ends above 14001, the highest listed error, so all entries and the gaps between them
  // are covered.
  for (uint32_t error = 0; error <= 16'000; ++error) check(error);
  // 0x10002 and 0x80070002 both have 2 in their low 16 bits. They must not find the entry of error
  // 2, so the function may not cut its argument to 16 bits.
  for (uint32_t error : {0x10000u + 2, 0x80070002u, 0xffffffffu}) check(error);
}

}  // namespace
}  // namespace oru
