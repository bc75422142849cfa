// exception.cpp - the description texts of the program's exception family.

#include "helpers/common/exception.h"

#include "helpers/common/result_codes.h"

namespace tarvik::helpers {

namespace {

// "failed" or "succeeded", ", ", the program's text of the code, " (", "0x", eight digits, ")".
void AppendResultText(oru::types::wstring_t& text, oru::ResultCode code) {
  text.append(oru::Failed(code) ? u"failed" : u"succeeded");
  text.append(u", ");
  if (const char* program_text = GetProgramResultCodeMessage(code)) {
    for (const char* at = program_text; *at; ++at) text.push_back(static_cast<char16_t>(*at));
  } else {
    text.append(oru::GetResultCodeMessageText(code));
  }
  text.append(u" (");
  oru::detail::AppendHex32(text, static_cast<uint32_t>(code));
  text.append(u")");
}

}  // namespace

void AppendServiceId(oru::types::wstring_t& text, const oru::types::wstring_t& name,
                     oru::service_key_t key) {
  text.append(u"{service '");
  text.append(name);
  text.append(u"'");
  if (key != 0) {
    text.append(u", ");
    AppendTaggedHex32(text, u"{servicekey:", key);
  }
  text.append(u"}");
}

void AppendTaggedHex32(oru::types::wstring_t& text, const char16_t* opening, uint32_t value) {
  text.append(opening);
  oru::detail::AppendHex32(text, value);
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
  AppendResultText(text, code);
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
  oru::detail::AppendDecimal(text, session_id_);
  text.append(u"}");
}

}  // namespace tarvik::helpers
