#include "oru/trace_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "stand_ins/host/tracer.h"

namespace oru {
namespace {

using stand_in::host::Tracer;
using WideString = types::basic_string_t<char16_t>;

// Writes one record through a stream and returns the committed text.
std::string Written(const std::function<void(TraceStream&)>& write) {
  // The tracer is declared outside the block because the stream and the record must end before it
  // does; the texts are read once both are gone.
  Tracer tracer;
  {
    TraceRecord record(&tracer, kTraceDetail);
    EXPECT_TRUE(record);
    TraceStream stream(record);
    write(stream);
    stream.Commit();
  }
  const auto texts = tracer.Texts(kTraceDetail);
  // An ASSERT cannot be used in a function that returns a value, so an empty result is handled by
  // the return below.
  EXPECT_EQ(texts.size(), 1u);
  return texts.empty() ? std::string() : texts.front();
}

// The expected text is a std::string so that a row can contain a zero byte.
struct FormatCase {
  const char* name;
  std::function<void(TraceStream&)> write;
  std::string expected;
};

// At namespace scope so that the captureless lambdas in the table can name it and pass its address
// in a ServiceId.
const WideString kAbc(u"abc");

const FormatCase kFormats[] = {
    {"right-adjusted width and fill", [](TraceStream& s) { s.width(10).fill('*') << 12345; },
     "*****12345"},
    {"left-adjusted width and fill",
     [](TraceStream& s) { s.width(10).fill('*') << std::left << 12345; }, "12345*****"},
    {"internal adjustment puts the pad after the base prefix",
     [](TraceStream& s) {
       // These settings stay in force for later writes, whereas the width below is used up by one.
       // "0x1f" has 4 characters, so 6 fill characters go between prefix and digits.
       s << std::hex << std::showbase << std::internal;
       s.width(10).fill('*') << 0x1fu;
     },
     "0x******1f"},
    {"internal adjustment puts the pad after the sign",
     [](TraceStream& s) {
       // "-5" has 2 characters, so a width of 5 leaves 3 default blanks, placed after the sign.
       s << std::internal;
       s.width(5) << -5;
     },
     "-   5"},
    {"negative decimal", [](TraceStream& s) { s << -5; }, "-5"},
    {"negative hexadecimal is the bit pattern", [](TraceStream& s) { s << std::hex << -5; },
     "fffffffb"},
    {"smallest int", [](TraceStream& s) { s << INT32_MIN; }, "-2147483648"},
    {"octal with show-base", [](TraceStream& s) { s << std::oct << std::showbase << 8u; }, "010"},
    {"zero", [](TraceStream& s) { s << 0u; }, "0"},
    {"zero in hexadecimal with show-base",
     [](TraceStream& s) { s << std::hex << std::showbase << 0u; }, "0x0"},
    {"the width applies to one write only", [](TraceStream& s) { s.width(4) << 1 << 2; }, "   12"},
    {"back to decimal", [](TraceStream& s) { s << std::hex << 255 << std::dec << 255; }, "ff255"},
    {"other manipulators change nothing",
     [](TraceStream& s) {
       // Neither noshowbase nor boolalpha has an effect here: the prefix asked for first is still
       // written, and hex still applies after them.
       s << std::showbase << std::noshowbase << std::boolalpha << std::hex << 255u;
     },
     "0xff"},
    {"null pointer", [](TraceStream& s) { s << static_cast<const void*>(nullptr); }, "0x0"},
    {"pointer without leading zeros",
     [](TraceStream& s) { s << reinterpret_cast<const void*>(uintptr_t{0x1234}); }, "0x1234"},
    {"pointer filled internally",
     [](TraceStream& s) {
       // A pointer gets its 0x without showbase. "0x1234" has 6 characters, so 4 zeros are
       // inserted behind the prefix.
       s << std::internal;
       s.width(10).fill('0') << reinterpret_cast<const void*>(uintptr_t{0x1234});
     },
     "0x00001234"},
    {"hex32", [](TraceStream& s) { s.WriteHex32(42); }, "0x0000002a"},
    {"hex32 ignores and clears the width", [](TraceStream& s) { s.width(12).WriteHex32(1) << 5; },
     "0x000000015"},
    {"service key", [](TraceStream& s) { s.WriteServiceKey(42); }, "{servicekey:0x0000002a}"},
    {"interface id", [](TraceStream& s) { s.WriteInterfaceId(0x6ef3329b); }, "{iid:0x6ef3329b}"},
    {"class id", [](TraceStream& s) { s << trace::ClassId{0x7391fddd}; }, "{clsid:0x7391fddd}"},
    {"serid", [](TraceStream& s) { s << trace::SerId{0x10}; }, "{serid:0x00000010}"},
    {"service id without a key",
     [](TraceStream& s) {
       // A key of 0 leaves out the whole servicekey part, comma included.
       s << ServiceId{&kAbc, 0};
     },
     "{service 'abc'}"},
    {"service id with a key",
     [](TraceStream& s) {
       s << ServiceId{&kAbc, 5};
     },
     "{service 'abc', {servicekey:0x00000005}}"},
    {"null narrow text", [](TraceStream& s) { s << static_cast<const char*>(nullptr); }, "(null)"},
    {"null wide text", [](TraceStream& s) { s << static_cast<const char16_t*>(nullptr); },
     "(null)"},
    {"narrow text padded", [](TraceStream& s) { s.width(4) << "ab"; }, "  ab"},
    {"narrow text padded left",
     [](TraceStream& s) {
       s << std::left;
       s.width(4) << "ab";
     },
     "ab  "},
    {"wide text in the multibyte code page", [](TraceStream& s) { s << u"h\u00e9"; }, "h\xc3\xa9"},
    {"wide text is padded by its UTF-16 length", [](TraceStream& s) { s.width(3) << u"\u00e9"; },
     "  \xc3\xa9"},
    {"wide text padded left",
     [](TraceStream& s) {
       // The padding is counted as 3 - 2 = 1 and, with left adjustment, follows the text.
       s << std::left;
       s.width(3).fill('.') << u"ab";
     },
     "ab."},
    {"a character without a multibyte form becomes ?",
     [](TraceStream& s) {
       // The literal is split because a \x escape takes all the hexadecimal digits after it:
       // written in one piece, the "b" would become part of the number.
       s << u"a\xD800"
            u"b";
     },
     "a?b"},
    {"a surrogate pair is one character", [](TraceStream& s) { s << u"\U0001F600"; },
     "\xf0\x9f\x98\x80"},
    {"a zero character is one zero byte", [](TraceStream& s) { s.WriteWideText(u"a\0b", 3); },
     std::string("a\0b", 3)},
    {"a wide framework string", [](TraceStream& s) { s << kAbc; }, "abc"},
    {"result text of a failure", [](TraceStream& s) { s.WriteResultCode(Code(0x8000004c)); },
     "failed, Not found (0x8000004c)"},
    {"result text of False", [](TraceStream& s) { s << trace::Result{1}; },
     "succeeded, False (0x00000001)"},
    {"result text of a program code", [](TraceStream& s) { s.WriteResultCode(Code(0x86430001)); },
     "failed, Settings not found (0x86430001)"},
    {"result message keeps hexadecimal and the fill",
     [](TraceStream& s) { s.WriteResultMessage(Code(0x80010102)) << 255u; },
     "File not found (80010102)ff"},
    {"result message takes the framework's table only",
     [](TraceStream& s) { s.WriteResultMessage(Code(0x86430001)); },
     "Unknown result code (86430001)"},
    {"formatted number in base 2",
     [](TraceStream& s) {
       // The rows here show the order of the values: the first is the width, the second the base,
       // the fourth the adjustment (1 right, -1 left, 0 internal), then the fill and whether to
       // show the base. Width 0 asks for no padding.
       s.WriteUnsignedFormatted(5, FormatSpec{0, 2, -1, 1, u' ', false});
     },
     "101"},
    {"a base above 36 counts as 36",
     [](TraceStream& s) {
       // The digit for 35 is "z", the last one in base 36, so base 40 must be treated as 36 for
       // this to come out as a single character.
       s.WriteUnsignedFormatted(35, FormatSpec{0, 40, -1, 1, u' ', false});
     },
     "z"},
    {"formatted left",
     [](TraceStream& s) {
       s.WriteUnsignedFormatted(7, FormatSpec{3, 10, -1, -1, u'_', false});
     },
     "7__"},
    {"formatted internal with show-base",
     [](TraceStream& s) {
       // "0xff" takes 4 of the 8 places, and the other 4 become zeros behind the prefix.
       s.WriteUnsignedFormatted(255, FormatSpec{8, 16, -1, 0, u'0', true});
     },
     "0x0000ff"},
    {"a fill without a one-byte form pads nothing",
     [](TraceStream& s) {
       // Width 5 would call for 4 fill characters, but this one does not fit in a byte, so the
       // number is written alone.
       s.WriteUnsignedFormatted(7, FormatSpec{5, 10, -1, 1, 0x263a, false});
     },
     "7"},
    {"repeated", [](TraceStream& s) { s.WriteRepeated('x', 3); }, "xxx"},
};

TEST(TraceStreamFormats, Table) {
  for (const auto& c : kFormats) EXPECT_EQ(Written(c.write), c.expected) << c.name;
}

TEST(TraceStreamGrowth, ARecordPast512BytesGrowsTo1024AndIsCommittedWhole) {
  Tracer tracer;
  const std::string text(600, 'x');
  // Written as two pieces of 300: the first fits in 512 bytes, the second brings the need to 600
  // and causes the single enlargement, to twice the old size.
  Trace(&tracer, kTraceError, std::string_view(text.data(), 300),
        std::string_view(text.data(), 300));
  EXPECT_EQ(tracer.Texts(kTraceError), std::vector<std::string>{text});
  EXPECT_EQ(tracer.Enlargements(), 1u);
  EXPECT_EQ(tracer.LargestBuffer(), 1024u);
}

TEST(TraceStreamGrowth, OneLargeWriteGrowsStraightToWhatItNeeds) {
  Tracer tracer;
  const std::string text(3000, 'y');
  // The need is 2 + 3000 = 3002 bytes. Doubling 512 would give too little, so the buffer goes to
  // the exact need in one step.
  Trace(&tracer, kTraceError, "ab", std::string_view(text));
  EXPECT_EQ(tracer.Texts(kTraceError), std::vector<std::string>{"ab" + text});
  EXPECT_EQ(tracer.LargestBuffer(), 3002u);
}

TEST(TraceStreamGrowth, AFailedEnlargementDropsTheTextSoFarAndALaterOneWritesAgain) {
  Tracer tracer;
  TraceRecord record(&tracer, kTraceError);
  ASSERT_TRUE(record);
  TraceStream stream(record);
  // 500 bytes still fit in the first buffer. The temporary string lives until the end of the
  // statement, so the view stays valid during the write.
  stream << std::string_view(std::string(500, 'a'));
  tracer.FailEnlargement(true);
  // This would need 600 bytes, so the stream must ask for a larger buffer and is refused.
  stream << std::string_view(std::string(100, 'b'));
  EXPECT_EQ(stream.used(), 0u);
  // With no capacity left, even the short "lost" below needs an enlargement and is refused as
  // well; "tail" gets one once the tracer grants them again.
  EXPECT_EQ(stream.capacity(), 0u);
  stream << "lost";
  tracer.FailEnlargement(false);
  stream << "tail";
  stream.Commit();
  EXPECT_EQ(tracer.Texts(kTraceError), std::vector<std::string>{"tail"});
  EXPECT_EQ(tracer.OpenRecords(), 0u);
}

TEST(TraceStreamGrowth, AReservationThatWouldWrapIsRefused) {
  Tracer tracer;
  TraceRecord record(&tracer, kTraceError);
  TraceStream stream(record);
  stream << "a";
  // One byte is in use, and 1 + UINT32_MAX wraps to 0 in 32 bits, which would look as if it
  // fitted. The refusal must leave the text already written in place.
  EXPECT_EQ(stream.Reserve(UINT32_MAX), nullptr);
  stream.Commit();
  EXPECT_EQ(tracer.Texts(kTraceError), std::vector<std::string>{"a"});
}

TEST(TraceRecord, NoTracerOrADisabledLevelGivesNoRecord) {
  EXPECT_FALSE(TraceRecord(nullptr, kTraceError));
  Tracer tracer(kTraceError);
  EXPECT_FALSE(TraceRecord(&tracer, kTraceWarning));
  Trace(&tracer, kTraceWarning, "skipped");
  Trace(&tracer, kTraceError, "kept ", 1);
  EXPECT_EQ(tracer.Texts(kTraceError), std::vector<std::string>{"kept 1"});
  EXPECT_EQ(tracer.Records().size(), 1u);
  // The count of 1 is the tracer's own starting reference, as the next test shows before any
  // record is begun.
  EXPECT_EQ(tracer.RefCount(), 1u);  // records release their reference
}

TEST(TraceRecordReference, OnlyARecordThatTheTracerTookHoldsIt) {
  Tracer tracer(kTraceError);
  {
    const TraceRecord refused(&tracer, kTraceWarning);
    EXPECT_FALSE(refused);
    // A refused record does not remember its tracer, so it has no reference to give back when it
    // ends.
    EXPECT_EQ(refused.tracer(), nullptr);
    EXPECT_EQ(tracer.RefCount(), 1u);
    const TraceRecord begun(&tracer, kTraceError);
    EXPECT_TRUE(begun);
    EXPECT_EQ(begun.tracer(), &tracer);
    EXPECT_EQ(tracer.RefCount(), 2u);
  }
  EXPECT_EQ(tracer.RefCount(), 1u);
}

TEST(TraceRecord, ARecordThatIsNotCommittedIsDropped) {
  Tracer tracer;
  {
    TraceRecord record(&tracer, kTraceError);
    TraceStream stream(record);
    // The text reaches the record's buffer, but without Commit the record's end discards it.
    stream << "never committed";
  }
  EXPECT_TRUE(tracer.Records().empty());
}

}  // namespace
}  // namespace oru
