// exception.cpp - the description texts of the program's exception family.

#include "helpers/common/exception.h"

#include "helpers/common/result_text.h"
#include "oru/string_formatter.h"

namespace tarvik::helpers {

// Builds exception descriptions by appending to one growing string. GetDescription in the header
// opens the text with the quoted message, lets the exception's own WriteDetails add its part, then
// closes with the result text, so the pieces must run in that order. The WriteDetails bodies and
// the two shared Append helpers add to what is already there and never clear it.
void AppendServiceId(oru::types::wstring_t& text, const oru::types::wstring_t& name,
                     oru::service_key_t key) {
  text.append(u"{service '");
  text.append(name);
  text.append(u"'");
  if (key != 0) {
    text.append(u", ");
    // The helper closes the inner brace and the last append the outer one: name "x" with key 0x1f
    // gives {service 'x', {servicekey:0x0000001f}}.
    AppendTaggedHex32(text, u"{servicekey:", key);
  }
  text.append(u"}");
}

void AppendTaggedHex32(oru::types::wstring_t& text, const char16_t* opening, uint32_t value) {
  text.append(opening);
  oru::StringFormatter<char16_t> formatter(text);
  // The cast only borrows the result-code formatter; the value is an id or key here, so 0x4c after
  // "{iid:" becomes {iid:0x0000004c}.
  WriteResultCodeHex(static_cast<oru::ResultCode>(value), formatter);  // the same 0x%08x form
  text.append(u"}");
}

namespace detail {

oru::types::wstring_t OpenDescription(const oru::ResultCodeException& exception) {
  oru::types::wstring_t text(exception.description().get_allocator());
  text.append(u"\"");
  text.append(exception.description());
  text.append(u"\" ");
  return text;
}

void CloseDescription(oru::types::wstring_t& text, oru::ResultCode code) {
  text.append(u": ");
  oru::StringFormatter<char16_t> formatter(text);
  WriteResultText(formatter, code);
}

}  // namespace detail

void InterfaceError::WriteDetails(string_type& text) const {
  AppendTaggedHex32(text, u"{iid:", iid_);
}

void ComponentError::WriteDetails(string_type& text) const {
  AppendTaggedHex32(text, u"{clsid:", clsid_);
}

void ServiceError::WriteDetails(string_type& text) const {
  AppendServiceId(text, name_, key_);
}

void SerializableObjectError::WriteDetails(string_type& text) const {
  AppendTaggedHex32(text, u"{serid:", serid_);
}

void NamedObjectError::WriteDetails(string_type& text) const {
  text.append(u"'");
  text.append(name_);
  text.append(u"'");
}

void GetInterfaceError::WriteDetails(string_type& text) const {
  text.append(u"GetInterface(");
  AppendTaggedHex32(text, u"{iid:", iid_);
  // Key 0 is left out, so the text shows a service key only when the request named one.
  if (key_ != 0) {
    text.append(u", ");
    AppendTaggedHex32(text, u"{servicekey:", key_);
  }
  text.append(u")");
}

void TaskError::WriteDetails(string_type& text) const {
  text.append(u"{task '");
  text.append(task_name_);
  text.append(u"'}");
}

void TaskSessionError::WriteDetails(string_type& text) const {
  text.append(u"{session ");
  // Session ids are written in decimal, unlike the hexadecimal ids above.
  oru::detail::AppendDecimal(text, session_id_);
  text.append(u"}");
}

}  // namespace tarvik::helpers
