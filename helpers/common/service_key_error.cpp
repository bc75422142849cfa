// service_key_error.cpp - the detail text of ServiceKeyError.

#include "helpers/common/service_key_error.h"

namespace tarvik::helpers {

void ServiceKeyError::WriteDetails(string_type& text) const {
  AppendTaggedHex32(text, u"{servicekey:", key_);
}

}  // namespace tarvik::helpers
