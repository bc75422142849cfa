// ser_descriptor.cpp - the value codes of scalar field types.

#include "oru/ser_descriptor.h"

#include "oru/variant.h"

namespace oru {

// Maps a serialized field's type id to the variant code of its value; several ids share one code,
// so the mapping cannot be reversed.
uint32_t SerTypeToVariantCode(uint32_t type_id) noexcept {
  switch (type_id) {
    case 0x02:
      return vt::kUInt8;
    case 0x03:
    case 0x08:
      return vt::kUInt16;
    case 0x04:
    case 0x0B:
    case 0x0E:
    case 0x3C:
    case 0x3D:
    case 0x3E:
    case 0x3F:
      return vt::kUInt32;
    case 0x05:
    case 0x1E:
      return vt::kUInt64;
    case 0x06:
    case 0x26:
      return vt::kBool;
    case 0x07:
    case 0x0F:
      return vt::kInt8;
    case 0x11:
      return vt::kInt16;
    case 0x0D:
    case 0x12:
    case 0x35:
    case 0x36:
      return vt::kInt32;
    case 0x13:
      return vt::kInt64;
    case 0x20:
      return vt::kDouble;
    case 0x27:
      return vt::kDateTime;
    case 0x21:
    case 0x41:
      return vt::kString;
    case 0x40:
      return vt::kWideString;
    // For example, 0x1A falls in the range and gives kUInt32, while 0x1F gives kEmpty, the answer
    // for ids without a scalar value code. 0x1E lies just past the range and has its own 64-bit
    // case above.
    default:
      // 0x14 to 0x1D are unsigned 32-bit ids as well.
      return type_id >= 0x14 && type_id <= 0x1D ? vt::kUInt32 : vt::kEmpty;
  }
}

}  // namespace oru
