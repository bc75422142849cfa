// value_text.h - oru::Variant values as the text of an XML attribute or element, and back.
//
// Every value of an XML storage is text. Writing turns a value into text: bool "true"/"false",
// integers in decimal, doubles in their shortest exact form, date-times as the decimal count of
// their 100-ns units, narrow text as it is (UTF-8), wide text as UTF-8, byte vectors and ranges
// as two lower-case hexadecimal digits per byte. Object pointers and described objects cannot
// be stored (0x80000042); the empty and marker codes carry nothing (0x8000005d); text with a 0
// character, or wide text that is not valid UTF-16, cannot be stored (0x80000046).
//
// Reading converts text into the type that the Variant asks for: unsigned integers from decimal
// or "0x"/"0X" hexadecimal, signed integers from decimal, bool from true/false/1/0, doubles,
// date-times, narrow and wide text, byte vectors from hexadecimal. Numbers must fit their width
// and take the whole text. Text that does not convert is handed back as narrow text (code 14),
// so that a typed reader notices the mismatch; a reference code cannot change its type, so a
// text that does not convert into its referent answers 0x8000005d and leaves it unchanged.
//
// Stateless; any thread may call.

#pragma once

#include <string>
#include <string_view>

#include "oru/result_code.h"
#include "oru/variant.h"

namespace stand_in::service_module {

[[nodiscard]] oru::ResultCode FormatValue(const oru::Variant& value, std::string* text);
[[nodiscard]] oru::ResultCode ParseValue(std::string_view text, oru::Variant* value);

}  // namespace stand_in::service_module
