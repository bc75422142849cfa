// service_key_error.h - tarvik::helpers::ServiceKeyError, a failure that concerns one service
// key ("Service not found" for a key that no service has).
//
// A member of the program's exception family (helpers/common/exception.h): its detail text is
// "{servicekey:0x" and the key in eight lower-case hexadecimal digits, "}", so it describes
// itself as, for example, "Service not found" {servicekey:0x0000002a}: failed, Not found
// (0x8000004c). The code is 0x8000004b until the thrower sets its own. The service manager
// throws it; the product facade and the settings upgrade build and copy it too.
// Thread safety: an exception belongs to the thread that throws and handles it.

#pragma once

#include "helpers/common/exception.h"
#include "oru/iservice_locator.h"

namespace tarvik::helpers {

class ORU_VISIBLE ServiceKeyError : public ExceptionBase<ServiceKeyError> {
 public:
  static constexpr char kWhat[] = "ServiceKeyError";
  ServiceKeyError(string_type message, oru::service_key_t key,
                  oru::ResultCode code = oru::kResultUnspecifiedError)
      : ExceptionBase(std::move(message), code), key_(key) {}
  // Copies the base (the nested exception cloned), the code and the key.
  ServiceKeyError(const ServiceKeyError&) = default;
  ServiceKeyError& operator=(const ServiceKeyError&) = delete;

  oru::service_key_t GetServiceKey() const noexcept { return key_; }
  void WriteDetails(string_type& text) const;

 private:
  oru::service_key_t key_;
};

}  // namespace tarvik::helpers
