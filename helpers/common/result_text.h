// result_text.h - the program's forms of a result code in a wide text: its message, its value
// in hexadecimal, and the result text "failed, Not found (0x8000004c)".
//
// The program's facilities (0x641 to 0x644) take their texts from the program table
// (oru/program_result_codes.h), every other facility from the framework's
// (oru::GetResultCodeMessageText). Each function appends to the formatter's target and returns the
// number of characters it appended; the formatter's spec is the same afterwards as before. When the
// target cannot grow, the exception passes and the target is left as it was. Thread safety: one
// thread at a time per formatter, like its target.

#pragma once

#include <cstdint>

#include "oru/result_code.h"
#include "oru/string_formatter.h"

namespace tarvik::helpers {

// The program's message of the code.
uint32_t GetResultCodeMessage(oru::ResultCode code, oru::StringFormatter<char16_t>& formatter);

// "0x" and exactly eight lower-case hexadecimal digits: 5 gives 0x00000005.
uint32_t WriteResultCodeHex(oru::ResultCode code, oru::StringFormatter<char16_t>& formatter);

// "failed" (a negative code) or "succeeded", ", ", the message, " (", the hexadecimal value,
// ")": 1 gives "succeeded, False (0x00000001)".
uint32_t WriteResultText(oru::StringFormatter<char16_t>& formatter, oru::ResultCode code);

}  // namespace tarvik::helpers
