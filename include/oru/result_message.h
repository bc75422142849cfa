// result_message.h - the framework's message of a result code as a string.
//
// The text is the one GetResultCodeMessageText chooses (result.h): the platform table for
// facility 1, the general table for every other facility. Any thread.

#pragma once

#include "oru/result_code.h"
#include "oru/types/basic_string.h"

namespace oru {

// A new string bound to no allocator (the process heap). Throws oru::bad_alloc ("bad
// allocation") when there is no memory.
[[nodiscard]] types::wstring_t GetResultCodeMessage(ResultCode code);

}  // namespace oru
