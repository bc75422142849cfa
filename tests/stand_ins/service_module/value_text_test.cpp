// value_text_test.cpp - the text forms of stored values, both ways.

#include "stand_ins/service_module/xml/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "oru/result.h"
#include "oru/variant.h"

namespace {

using oru::Variant;
using stand_in::service_module::FormatValue;
using stand_in::service_module::ParseValue;
namespace vt = oru::vt;

// Appends byte by byte, so tests can write expected byte vectors as brace lists; an empty list
// gives an empty vector.
oru::byte_vector_t Bytes(std::initializer_list<uint8_t> list) {
  oru::byte_vector_t bytes;
  for (uint8_t b : list) bytes.push_back(b);
  return bytes;
}

// One text and the result it should give. Where the text converts, wanted starts with a value
// different from the expected one, so a target left untouched fails the comparison.
struct ReadCase {
  const char* text;
  Variant wanted;    // the code asked for
  Variant expected;  // code and value handed back
};

// A text that does not fit the type asked for is no error here: the target changes its type to
// narrow text and holds the original characters. The table fixes the borders: hexadecimal is read
// for unsigned integers but not for int32, signs before unsigned numbers and surrounding blanks do
// not convert, and 256 is one too many for uint8.
TEST(ValueText, ReadsConvertOrHandBackNarrowText) {
  // Builds the expected result for text that does not convert, which is the input itself as a
  // narrow string.
  const auto narrow = [](const char* text) { return Variant(oru::types::string_t(text)); };
  const ReadCase cases[] = {
      {"42", Variant(uint32_t{0}), Variant(uint32_t{42})},
      {"0x2A", Variant(uint32_t{0}), Variant(uint32_t{42})},
      {"0XfF", Variant(uint8_t{0}), Variant(uint8_t{255})},
      {"0xffffffffffffffff", Variant(uint64_t{0}), Variant(UINT64_MAX)},
      {"256", Variant(uint8_t{0}), narrow("256")},
      {"4294967296", Variant(uint32_t{0}), narrow("4294967296")},
      {"-1", Variant(uint32_t{0}), narrow("-1")},
      {"+1", Variant(uint32_t{0}), narrow("+1")},
      {" 1", Variant(uint32_t{0}), narrow(" 1")},
      {"1 ", Variant(uint32_t{0}), narrow("1 ")},
      {"0x", Variant(uint32_t{0}), narrow("0x")},
      {"", Variant(uint32_t{0}), narrow("")},
      {"-5", Variant(int32_t{0}), Variant(int32_t{-5})},
      {"-128", Variant(int8_t{0}), Variant(int8_t{-128})},
      {"-129", Variant(int8_t{0}), narrow("-129")},
      {"2147483648", Variant(int32_t{0}), narrow("2147483648")},
      {"0x10", Variant(int32_t{0}), narrow("0x10")},
      {"true", Variant(false), Variant(true)},
      {"1", Variant(false), Variant(true)},
      {"false", Variant(true), Variant(false)},
      {"0", Variant(true), Variant(false)},
      {"True", Variant(false), narrow("True")},
      {"yes", Variant(false), narrow("yes")},
      {"2.5e-3", Variant(0.0), Variant(2.5e-3)},
      {"x1", Variant(0.0), narrow("x1")},
      {"caf\xc3\xa9", Variant(oru::types::wstring_t{}),
       Variant(oru::types::wstring_t(u"caf\u00e9"))},
      {"caf\xe9", Variant(oru::types::wstring_t{}), narrow("caf\xe9")},
      {"0a0B", oru::MakeEmptyVariant(vt::kByteVector), Variant(Bytes({0x0a, 0x0b}))},
      {"0a0", oru::MakeEmptyVariant(vt::kByteVector), narrow("0a0")},
      {"zz", oru::MakeEmptyVariant(vt::kByteVector), narrow("zz")},
      {"any", Variant(), narrow("any")},
      {"any", Variant(static_cast<oru::IObject*>(nullptr)), narrow("any")},
  };
  for (const ReadCase& c : cases) {
    // The target is both input and output: its type selects the conversion and its content is then
    // replaced. The table is const, so each case works on a copy.
    Variant value = c.wanted;
    ASSERT_EQ(ParseValue(c.text, &value), oru::kResultNoError) << c.text;
    // The result code is success for converted and unconverted text alike, so the type is what
    // tells the two apart. A caller has to look at it before using the value.
    EXPECT_EQ(value.Type(), c.expected.Type()) << c.text;
    EXPECT_TRUE(Variant::Equals(value, c.expected)) << c.text;
  }
}

// A reference has a fixed type and points into the caller's memory, so it cannot turn into narrow
// text as a plain target does. Text that does not fit gives kResultInvalidType and the referent
// keeps its value.
TEST(ValueText, ReferencesAreWrittenThroughOrLeftAlone) {
  int16_t number = 9;
  Variant reference;
  Variant::AssignFromAddress(reference, &number, vt::Reference(vt::kInt16));
  ASSERT_EQ(ParseValue("-300", &reference), oru::kResultNoError);
  EXPECT_EQ(number, -300);
  // 40000 is above 32767, the largest int16, so number still holds the -300 of the call before.
  EXPECT_EQ(ParseValue("40000", &reference), oru::kResultInvalidType);
  EXPECT_EQ(number, -300);

  oru::types::string_t text("old");
  Variant::AssignFromAddress(reference, &text, vt::Reference(vt::kString));
  ASSERT_EQ(ParseValue("new", &reference), oru::kResultNoError);
  EXPECT_EQ(std::string(text.data(), text.size()), "new");

  // A vector behind a reference takes the length of the text: one byte before, three after the six
  // hex digits.
  oru::byte_vector_t bytes = Bytes({1});
  Variant::AssignFromAddress(reference, &bytes, vt::kByteVectorReference);
  ASSERT_EQ(ParseValue("a1b2c3", &reference), oru::kResultNoError);
  EXPECT_EQ(bytes.size(), 3u);
  EXPECT_EQ(bytes[2], 0xc3);

  // A fixed array takes exactly its own size.
  uint8_t digest[2] = {7, 7};
  // The range is a begin and an end pointer over digest, so there is no way to grow it. Two bytes
  // need exactly four hex digits; six or two digits are refused with kResultInvalidType.
  oru::byte_range_t range{digest, digest + 2};
  Variant::Set(reference, &range);
  ASSERT_EQ(ParseValue("0102", &reference), oru::kResultNoError);
  EXPECT_EQ(digest[1], 2);
  EXPECT_EQ(ParseValue("010203", &reference), oru::kResultInvalidType);
  EXPECT_EQ(ParseValue("01", &reference), oru::kResultInvalidType);
  EXPECT_EQ(digest[0], 1);

  // A reference code with a null address has nowhere to write. That is reported as a bad argument,
  // not as text of the wrong type, although "1" is a valid uint32.
  Variant null_reference;
  Variant::AssignFromAddress(null_reference, nullptr, vt::Reference(vt::kUInt32));
  EXPECT_EQ(ParseValue("1", &null_reference), oru::kResultInvalidArgument);
}

struct WriteCase {
  Variant value;
  const char* text;
};

// Each value is checked twice: its text must match exactly, and that text read with the same type
// must give an equal value again. A change to the format therefore needs a matching change in
// ParseValue.
TEST(ValueText, WritesGiveTheTextThatReadsBack) {
  uint8_t raw[3] = {0xde, 0xad, 0x01};
  Variant range;
  Variant::Set(range, raw, raw + 3);
  const WriteCase cases[] = {
      {Variant(true), "true"},
      {Variant(int8_t{-1}), "-1"},
      {Variant(uint8_t{200}), "200"},
      {Variant(int64_t{INT64_MIN}), "-9223372036854775808"},
      {Variant(uint32_t{0xffffffff}), "4294967295"},
      {Variant(0.1), "0.1"},
      {Variant(-0.0), "-0"},
      {Variant(std::numeric_limits<double>::infinity()), "inf"},
      {Variant(oru::datetime_t{12345}), "12345"},
      {Variant(oru::types::string_t("as <is>")), "as <is>"},
      {Variant(oru::types::wstring_t(u"\u20ac")), "\xe2\x82\xac"},
      {Variant(Bytes({0x00, 0xab})), "00ab"},
      {range, "dead01"},
  };
  for (const WriteCase& c : cases) {
    std::string text;
    ASSERT_EQ(FormatValue(c.value, &text), oru::kResultNoError) << c.text;
    EXPECT_EQ(text, c.text);
    // A range takes text of exactly its own size, so an empty one could not receive the three
    // bytes of "dead01". A vector is asked for in its place.
    Variant back = oru::MakeEmptyVariant(c.value.BaseType() == vt::kByteRange ? vt::kByteVector
                                                                              : c.value.Type());
    ASSERT_EQ(ParseValue(text, &back), oru::kResultNoError) << c.text;
    // For the range the value read back is a vector, so its type differs from the original and
    // neither comparison applies. Here it is enough that the text parses.
    if (c.value.BaseType() != vt::kByteRange) {
      EXPECT_EQ(back.Type(), c.value.Type()) << c.text;
      EXPECT_TRUE(Variant::Equals(back, c.value)) << c.text;
    }
  }
  // NaN reads back as NaN.
  std::string text;
  // NaN compares unequal to itself, so it is kept out of the table and judged with isnan.
  ASSERT_EQ(FormatValue(Variant(std::nan("")), &text), oru::kResultNoError);
  Variant back(0.0);
  ASSERT_EQ(ParseValue(text, &back), oru::kResultNoError);
  // Get gives null when the variant holds another type, as it would if the text had come back
  // unconverted. Stopping here protects the dereference on the next line.
  ASSERT_NE(back.Get<double>(), nullptr);
  EXPECT_TRUE(std::isnan(*back.Get<double>()));
  // A reference is written as its referent.
  uint32_t field = 77;
  Variant reference;
  Variant::AssignFromAddress(reference, &field, vt::Reference(vt::kUInt32));
  ASSERT_EQ(FormatValue(reference, &text), oru::kResultNoError);
  EXPECT_EQ(text, "77");
}

}  // namespace
