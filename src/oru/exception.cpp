// exception.cpp - the framework exception's copy, description and display text.

#include "oru/exception.h"

#include <charconv>

#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/string_formatter.h"
#include "oru/text_conversion.h"

namespace oru {

namespace detail {

// Builds the texts by which an exception describes itself. The display text joins what(), the
// description and the source position. A result-code exception derives its description from the
// stored text, the code and that code's message. A nested exception is held as an owned clone, so
// copies do not share it.
void AppendDecimal(types::wstring_t& text, int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion fits and its
  // error code needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  for (const char* at = digits; at != end; ++at) text.push_back(static_cast<char16_t>(*at));
}

}  // namespace detail

Exception::Exception(const char* file, int32_t line, string_type description)
    : file_(file), line_(line), description_(std::move(description)) {}

Exception::Exception(string_type description) : description_(std::move(description)) {}

Exception::Exception(const Exception& other)
    : std::exception(other),
      file_(other.file_),
      line_(other.line_),
      description_(other.description_),
      nested_(other.nested_ ? other.nested_->Clone() : nullptr) {}

Exception::~Exception() = default;

Exception::string_type Exception::GetDescription() const {
  return description_;
}

// The clone is made before reset drops the old nested exception, so a throwing Clone leaves the
// old one in place.
void Exception::SetNested(const Exception& nested) {
  nested_.reset(nested.Clone());
}

Exception::string_type Exception::GetDisplayText() const {
  string_type text = ToWideString(what());
  text.append(u" - ");
  text.append(GetDescription());
  text.append(u". At ");
  if (file_) text.append(ToWideString(file_));
  text.append(u"(");
  detail::AppendDecimal(text, line_);
  text.append(u") ");
  return text;
}

ResultCodeException::string_type ResultCodeException::GetDescription() const {
  string_type text = description();
  // With an empty description the text starts directly with the hex code, without a leading colon.
  if (!text.empty()) text.append(u": ");
  StringFormatter<char16_t> formatter(text);
  formatter.WriteHex32(static_cast<uint32_t>(code_));
  text.append(u" (");
  text.append(GetResultCodeMessageText(code_));
  text.append(u")");
  return text;
}

}  // namespace oru
