// result_message.cpp - the framework's message of a result code as a string.

#include "oru/result_message.h"

#include "oru/result.h"

namespace oru {

types::wstring_t GetResultCodeMessage(ResultCode code) {
  return types::wstring_t(GetResultCodeMessageText(code));
}

}  // namespace oru
