// settings50.h - the 50-field settings structure of the benchmarks (numbers, flags, texts,
// values with "_enabled" flags) and the values they fill it with.

#pragma once

#include <cstdint>

#include "oru/ser_describe.h"
#include "oru/types/basic_string.h"

namespace bench {

// Fifty plain members form five groups: twenty uint32_t, ten bool, ten strings, five values with a
// flag and five int64_t. A descriptor next to the structure lists them by name, and Fill gives
// each one a fixed value. Benchmarks fill an object, then hand its address together with
// oru::DescriptorOf<Settings50>() to the settings manager or the serializer. The member list, the
// descriptor and Fill are kept in step by hand, so a new field belongs in all three.
struct Settings50 {
  uint32_t u00{};
  uint32_t u01{};
  uint32_t u02{};
  uint32_t u03{};
  uint32_t u04{};
  uint32_t u05{};
  uint32_t u06{};
  uint32_t u07{};
  uint32_t u08{};
  uint32_t u09{};
  uint32_t u10{};
  uint32_t u11{};
  uint32_t u12{};
  uint32_t u13{};
  uint32_t u14{};
  uint32_t u15{};
  uint32_t u16{};
  uint32_t u17{};
  uint32_t u18{};
  uint32_t u19{};
  bool b00{};
  bool b01{};
  bool b02{};
  bool b03{};
  bool b04{};
  bool b05{};
  bool b06{};
  bool b07{};
  bool b08{};
  bool b09{};
  oru::types::wstring_t s00;
  oru::types::wstring_t s01;
  oru::types::wstring_t s02;
  oru::types::wstring_t s03;
  oru::types::wstring_t s04;
  oru::types::wstring_t s05;
  oru::types::wstring_t s06;
  oru::types::wstring_t s07;
  oru::types::wstring_t s08;
  oru::types::wstring_t s09;
  // A value and its flag in one member, in that order in Fill's braces. There is no initializer
  // here, so what an unfilled object holds is up to enabled_value_t itself.
  oru::enabled_value_t<uint32_t> e00;
  oru::enabled_value_t<uint32_t> e01;
  oru::enabled_value_t<uint32_t> e02;
  oru::enabled_value_t<uint32_t> e03;
  oru::enabled_value_t<uint32_t> e04;
  int64_t i00{};
  int64_t i01{};
  int64_t i02{};
  int64_t i03{};
  int64_t i04{};
};
// Each entry pairs a member with the name it is described under, in the order of the members. Both
// flush benchmarks serialize through this descriptor, so an edit here changes the bytes on both
// sides of that comparison alike.
ORU_SER_DESCRIBE(Settings50, 0x7e5c0050, "Settings50", ORU_SER_FIELD(u00, "u00"),
                 ORU_SER_FIELD(u01, "u01"), ORU_SER_FIELD(u02, "u02"), ORU_SER_FIELD(u03, "u03"),
                 ORU_SER_FIELD(u04, "u04"), ORU_SER_FIELD(u05, "u05"), ORU_SER_FIELD(u06, "u06"),
                 ORU_SER_FIELD(u07, "u07"), ORU_SER_FIELD(u08, "u08"), ORU_SER_FIELD(u09, "u09"),
                 ORU_SER_FIELD(u10, "u10"), ORU_SER_FIELD(u11, "u11"), ORU_SER_FIELD(u12, "u12"),
                 ORU_SER_FIELD(u13, "u13"), ORU_SER_FIELD(u14, "u14"), ORU_SER_FIELD(u15, "u15"),
                 ORU_SER_FIELD(u16, "u16"), ORU_SER_FIELD(u17, "u17"), ORU_SER_FIELD(u18, "u18"),
                 ORU_SER_FIELD(u19, "u19"), ORU_SER_FIELD(b00, "b00"), ORU_SER_FIELD(b01, "b01"),
                 ORU_SER_FIELD(b02, "b02"), ORU_SER_FIELD(b03, "b03"), ORU_SER_FIELD(b04, "b04"),
                 ORU_SER_FIELD(b05, "b05"), ORU_SER_FIELD(b06, "b06"), ORU_SER_FIELD(b07, "b07"),
                 ORU_SER_FIELD(b08, "b08"), ORU_SER_FIELD(b09, "b09"), ORU_SER_FIELD(s00, "s00"),
                 ORU_SER_FIELD(s01, "s01"), ORU_SER_FIELD(s02, "s02"), ORU_SER_FIELD(s03, "s03"),
                 ORU_SER_FIELD(s04, "s04"), ORU_SER_FIELD(s05, "s05"), ORU_SER_FIELD(s06, "s06"),
                 ORU_SER_FIELD(s07, "s07"), ORU_SER_FIELD(s08, "s08"), ORU_SER_FIELD(s09, "s09"),
                 ORU_SER_FIELD(e00, "e00"), ORU_SER_FIELD(e01, "e01"), ORU_SER_FIELD(e02, "e02"),
                 ORU_SER_FIELD(e03, "e03"), ORU_SER_FIELD(e04, "e04"), ORU_SER_FIELD(i00, "i00"),
                 ORU_SER_FIELD(i01, "i01"), ORU_SER_FIELD(i02, "i02"), ORU_SER_FIELD(i03, "i03"),
                 ORU_SER_FIELD(i04, "i04"));

// Assigns all fifty fields, so nothing of an earlier value stays in the object. A caller that
// wants its own value in a field has to set it after this call. The numbers follow the index: u07
// becomes 1000 + 7 = 1007.
inline void Fill(Settings50& s) {
  s.u00 = 1000;
  s.u01 = 1001;
  s.u02 = 1002;
  s.u03 = 1003;
  s.u04 = 1004;
  s.u05 = 1005;
  s.u06 = 1006;
  s.u07 = 1007;
  s.u08 = 1008;
  s.u09 = 1009;
  s.u10 = 1010;
  s.u11 = 1011;
  s.u12 = 1012;
  s.u13 = 1013;
  s.u14 = 1014;
  s.u15 = 1015;
  s.u16 = 1016;
  s.u17 = 1017;
  s.u18 = 1018;
  s.u19 = 1019;
  // Odd indexes are true, so five flags are set and five are clear.
  s.b00 = false;
  s.b01 = true;
  s.b02 = false;
  s.b03 = true;
  s.b04 = false;
  s.b05 = true;
  s.b06 = false;
  s.b07 = true;
  s.b08 = false;
  s.b09 = true;
  s.s00 = u"value 0";
  s.s01 = u"value 1";
  s.s02 = u"value 2";
  s.s03 = u"value 3";
  s.s04 = u"value 4";
  s.s05 = u"value 5";
  s.s06 = u"value 6";
  s.s07 = u"value 7";
  s.s08 = u"value 8";
  s.s09 = u"value 9";
  // The value is the index and the flag is set for odd ones. e02 = {2, false} therefore holds a
  // nonzero value whose flag is off, which differs from an empty pair.
  s.e00 = {0, false};
  s.e01 = {1, true};
  s.e02 = {2, false};
  s.e03 = {3, true};
  s.e04 = {4, false};
  // For an integer -0 is plain 0, so i00 ends up with its default value; the other four are
  // negative.
  s.i00 = -0;
  s.i01 = -1;
  s.i02 = -2;
  s.i03 = -3;
  s.i04 = -4;
}

}  // namespace bench
