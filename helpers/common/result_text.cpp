// result_text.cpp - result codes written into wide texts.

#include "helpers/common/result_text.h"

#include <string_view>
#include <utility>

#include "oru/program_result_codes.h"
#include "oru/result.h"

namespace tarvik::helpers {

namespace {

// Gives the writes below a plain spec and puts the caller's back afterwards.
class PlainSpec {
 public:
  // The exchange saves the caller's spec and installs a default one in a single step, so no write
  // can see a mixture of both.
  explicit PlainSpec(oru::StringFormatter<char16_t>& formatter)
      : formatter_(formatter), saved_(std::exchange(formatter.spec(), oru::FormatSpec{})) {}
  ~PlainSpec() { formatter_.spec() = saved_; }
  PlainSpec(const PlainSpec&) = delete;
  PlainSpec& operator=(const PlainSpec&) = delete;

 private:
  oru::StringFormatter<char16_t>& formatter_;
  oru::FormatSpec saved_;
};

// Runs write; when it throws, cuts the target back to where it was.
template <class Write>
uint32_t AllOrNothing(oru::StringFormatter<char16_t>& formatter, Write write) {
  // The writes only append, so the size at the start is all that is needed to undo them.
  const uint32_t size = formatter.target().size();
  try {
    return write();
  } catch (...) {
    formatter.target().resize(size);
    throw;
  }
}

uint32_t WriteWide(oru::StringFormatter<char16_t>& formatter, std::u16string_view text) {
  return formatter.WriteText(nullptr, 0, text.data(), static_cast<uint32_t>(text.size()));
}

uint32_t WriteMessage(oru::ResultCode code, oru::StringFormatter<char16_t>& formatter) {
  // The program's table goes first; a null answer means it has no text for the code, and the
  // framework's text is used.
  if (const char* program_text = GetProgramResultCodeMessage(code)) {
    return formatter.WriteCString(program_text);
  }
  return WriteWide(formatter, oru::GetResultCodeMessageText(code));
}

}  // namespace

uint32_t GetResultCodeMessage(oru::ResultCode code, oru::StringFormatter<char16_t>& formatter) {
  const PlainSpec plain(formatter);
  return WriteMessage(code, formatter);
}

uint32_t WriteResultCodeHex(oru::ResultCode code, oru::StringFormatter<char16_t>& formatter) {
  // The cast keeps the bit pattern, so a negative code prints as 0x8000004c and not with a minus
  // sign.
  return formatter.WriteHex32(static_cast<uint32_t>(code));
}

uint32_t WriteResultText(oru::StringFormatter<char16_t>& formatter, oru::ResultCode code) {
  // Declared outside the guarded call, so the caller's spec comes back after a rollback too.
  const PlainSpec plain(formatter);
  return AllOrNothing(formatter, [&] {
    // The lengths add up piece by piece: for code 1 they are 9 + 2 + 5 + 2 + 10 + 1 = 29.
    uint32_t written = WriteWide(formatter, oru::Failed(code) ? u"failed" : u"succeeded");
    written += WriteWide(formatter, u", ");
    written += WriteMessage(code, formatter);
    written += WriteWide(formatter, u" (");
    written += formatter.WriteHex32(static_cast<uint32_t>(code));
    written += WriteWide(formatter, u")");
    return written;
  });
}

}  // namespace tarvik::helpers
