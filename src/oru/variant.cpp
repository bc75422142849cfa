// variant.cpp - construction, assignment, store-through and equality of oru::Variant.

#include "oru/variant.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "oru/std_errors.h"

namespace oru {
namespace {

using types::string_t;
using types::wstring_t;
using Holder = anydescrptr_holder_t<>;

// Bytes of a scalar payload (codes 2 to 12); 0 for every other code.
constexpr std::size_t ScalarSize(VariantType code) noexcept {
  // A nonzero size also tells callers that the value may be copied as raw bytes. Object pointers
  // therefore get 0: they need their references counted.
  switch (code) {
    case vt::kBool:
    case vt::kInt8:
    case vt::kUInt8:
      return 1;
    case vt::kInt16:
    case vt::kUInt16:
      return 2;
    case vt::kInt32:
    case vt::kUInt32:
      return 4;
    case vt::kInt64:
    case vt::kUInt64:
    case vt::kDouble:
    case vt::kDateTime:
      return 8;
    default:
      return 0;
  }
}

// The type is not checked, so the caller must have matched T to the type code first. The launder
// is needed because payload_ is raw storage in which objects of different types are created over
// time.
template <class T>
T& As(void* p) noexcept {
  return *std::launder(static_cast<T*>(p));
}
template <class T>
const T& As(const void* p) noexcept {
  return *std::launder(static_cast<const T*>(p));
}

// Writes a copy of the value of a base code at source over the existing value at dest. Each
// form copies before it replaces, so a failure leaves dest as it was.
void StoreInPlace(void* dest, const void* source, VariantType base) {
  // A reference variant may point at the very value it is given; there is then nothing to copy.
  if (dest == source) return;
  if (const std::size_t size = ScalarSize(base)) {
    std::memcpy(dest, source, size);
    return;
  }
  switch (base) {
    case vt::kObject: {
      IObject* fresh = As<IObject*>(source);
      // The new reference is taken before the old one is released, and dest already holds the new
      // pointer by then. Releasing the old object therefore cannot destroy the new one or expose a
      // dead pointer.
      if (fresh) fresh->AddRef();
      IObject* old = std::exchange(As<IObject*>(dest), fresh);
      if (old) old->Release();
      return;
    }
    case vt::kString:
      As<string_t>(dest) = As<string_t>(source);
      return;
    case vt::kWideString:
      As<wstring_t>(dest) = As<wstring_t>(source);
      return;
    case vt::kByteRange:
      As<byte_range_t>(dest) = As<byte_range_t>(source);
      return;
    case vt::kHolder:
      As<Holder>(dest) = As<Holder>(source);
      return;
    case vt::kByteVector: {
      // Only the copy can fail, and it happens before dest is touched; the swap then hands the old
      // bytes to the local, which frees them.
      byte_vector_t copy(As<byte_vector_t>(source));
      As<byte_vector_t>(dest).swap(copy);
      return;
    }
    default:
      return;  // empty and marker carry nothing
  }
}

// A number of codes 2 to 11 as the rules of Equals see it.
struct Number {
  enum Kind { kUnsigned, kSigned, kFloat } kind;
  unsigned bits;
  uint64_t u;  // zero-extended (unsigned) or sign-extended (signed) to 64 bits
  double d;
};

// Returns false, with out untouched, for codes that are not numbers; Equals relies on that for its
// right operand.
bool ReadNumber(const void* p, VariantType base, Number* out) noexcept {
  switch (base) {
    case vt::kBool:  // the unsigned value of its byte
    case vt::kUInt8:
      *out = {Number::kUnsigned, 8, As<uint8_t>(p), 0};
      return true;
    case vt::kUInt16:
      *out = {Number::kUnsigned, 16, As<uint16_t>(p), 0};
      return true;
    case vt::kUInt32:
      *out = {Number::kUnsigned, 32, As<uint32_t>(p), 0};
      return true;
    case vt::kUInt64:
      *out = {Number::kUnsigned, 64, As<uint64_t>(p), 0};
      return true;
    // Sign extension fills the upper bits: int8 -1 becomes 64 one bits, so a later cut to 32 bits
    // still reads as -1.
    case vt::kInt8:
      *out = {Number::kSigned, 8, static_cast<uint64_t>(int64_t{As<int8_t>(p)}), 0};
      return true;
    case vt::kInt16:
      *out = {Number::kSigned, 16, static_cast<uint64_t>(int64_t{As<int16_t>(p)}), 0};
      return true;
    case vt::kInt32:
      *out = {Number::kSigned, 32, static_cast<uint64_t>(int64_t{As<int32_t>(p)}), 0};
      return true;
    case vt::kInt64:
      *out = {Number::kSigned, 64, static_cast<uint64_t>(As<int64_t>(p)), 0};
      return true;
    case vt::kDouble:
      *out = {Number::kFloat, 64, 0, As<double>(p)};
      return true;
    default:
      return false;
  }
}

double ToDouble(const Number& n) noexcept {
  switch (n.kind) {
    case Number::kFloat:
      return n.d;
    case Number::kSigned:
      // Goes back through int64_t, or -1 would become a huge positive double.
      return static_cast<double>(static_cast<int64_t>(n.u));
    case Number::kUnsigned:
      return static_cast<double>(n.u);
  }
  return 0;
}

// Double against anything by IEEE equality; else both widened to 64 bits when either has 64,
// else to 32 bits when either has 32 (compared bit for bit), else as signed 32-bit values. The
// extension to 64 bits is already made, so a narrower width only cuts it.
bool EqualNumbers(const Number& a, const Number& b) noexcept {
  // NaN equals nothing, itself included, and large integers are rounded first: the integer 2^53 +
  // 1 equals the double 2^53.
  if (a.kind == Number::kFloat || b.kind == Number::kFloat) return ToDouble(a) == ToDouble(b);
  // Signedness is ignored here: int8 -1 equals the largest uint64, as both are 64 one bits.
  if (a.bits == 64 || b.bits == 64) return a.u == b.u;
  // Likewise int8 -1 equals uint32 4294967295.
  if (a.bits == 32 || b.bits == 32) return static_cast<uint32_t>(a.u) == static_cast<uint32_t>(b.u);
  // Both are 8 or 16 bits wide here, so their values survive intact and int8 -1 differs from uint8
  // 255.
  return static_cast<int32_t>(a.u) == static_cast<int32_t>(b.u);
}

// Relies on the number codes being contiguous from kBool to kDouble; a new code placed between
// them would count as a number.
bool IsNumeric(VariantType base) noexcept {
  return base >= vt::kBool && base <= vt::kDouble;
}

// The bytes of a byte range or a byte vector.
void ByteSpan(const void* p, VariantType base, const uint8_t** first, std::size_t* size) noexcept {
  if (base == vt::kByteRange) {
    const auto& range = As<byte_range_t>(p);
    *first = range.first;
    *size = range.first && range.end > range.first
                ? static_cast<std::size_t>(range.end - range.first)
                : 0;
  } else {
    const auto& bytes = As<byte_vector_t>(p);
    *first = bytes.data();
    *size = bytes.size();
  }
}

template <class S>
bool EqualStrings(const void* a, const void* b) noexcept {
  const auto& x = As<S>(a);
  const auto& y = As<S>(b);
  // Sizes count characters, hence the multiplication. The length is compared first, so memcmp
  // never reads past the shorter text, and embedded zeros count.
  return x.size() == y.size() &&
         std::memcmp(x.data(), y.data(), x.size() * sizeof(typename S::value_type)) == 0;
}

}  // namespace

// The scalar constructors choose the type code by overload and write straight into the payload,
// with no conversion: an int32_t 5 is stored as kInt32.
Variant::Variant(bool value) noexcept : type_(vt::kBool) {
  As<bool>(payload_) = value;
}
Variant::Variant(int8_t value) noexcept : type_(vt::kInt8) {
  As<int8_t>(payload_) = value;
}
Variant::Variant(int16_t value) noexcept : type_(vt::kInt16) {
  As<int16_t>(payload_) = value;
}
Variant::Variant(int32_t value) noexcept : type_(vt::kInt32) {
  As<int32_t>(payload_) = value;
}
Variant::Variant(int64_t value) noexcept : type_(vt::kInt64) {
  As<int64_t>(payload_) = value;
}
Variant::Variant(uint8_t value) noexcept : type_(vt::kUInt8) {
  As<uint8_t>(payload_) = value;
}
Variant::Variant(uint16_t value) noexcept : type_(vt::kUInt16) {
  As<uint16_t>(payload_) = value;
}
Variant::Variant(uint32_t value) noexcept : type_(vt::kUInt32) {
  As<uint32_t>(payload_) = value;
}
Variant::Variant(uint64_t value) noexcept : type_(vt::kUInt64) {
  As<uint64_t>(payload_) = value;
}
Variant::Variant(double value) noexcept : type_(vt::kDouble) {
  As<double>(payload_) = value;
}
Variant::Variant(datetime_t value) noexcept : type_(vt::kDateTime) {
  std::memcpy(payload_, &value, sizeof value);
}
// Takes a reference of its own, which Clear gives back. A null object is allowed and still has the
// type kObject.
Variant::Variant(IObject* object) noexcept : type_(vt::kObject) {
  if (object) object->AddRef();
  pointer() = object;
}
Variant::Variant(const string_t& text) {
  ConstructValue(&text, vt::kString);
}
Variant::Variant(const wstring_t& text) {
  ConstructValue(&text, vt::kWideString);
}
Variant::Variant(const byte_vector_t& bytes) {
  ConstructValue(&bytes, vt::kByteVector);
}
Variant::Variant(const Holder& holder) {
  ConstructValue(&holder, vt::kHolder);
}

// Copying a reference variant copies the address, not the value behind it, so both then refer to
// the same place.
Variant::Variant(const Variant& other) {
  Assign(*this, other);
}
Variant::Variant(Variant&& other) noexcept {
  TakeFrom(other);
}

Variant& Variant::operator=(const Variant& other) {
  Assign(*this, other);
  return *this;
}
Variant& Variant::operator=(Variant&& other) noexcept {
  // Without this test a self-move would clear the value before taking it.
  if (this != &other) {
    Clear();
    TakeFrom(other);
  }
  return *this;
}

// Gives the address of the value itself, whether it lies in the payload or elsewhere. Null is
// possible only for a reference.
void* Variant::Data() noexcept {
  return vt::IsReferenceCode(type_) ? pointer() : static_cast<void*>(payload_);
}
const void* Variant::Data() const noexcept {
  return vt::IsReferenceCode(type_) ? pointer() : static_cast<const void*>(payload_);
}

// Builds over raw storage without destroying what was there, so it may only run on a variant that
// owns nothing yet.
void Variant::ConstructValue(const void* value, VariantType code) {
  if (const std::size_t size = ScalarSize(code)) {
    std::memcpy(payload_, value, size);
  } else {
    switch (code) {
      case vt::kObject: {
        IObject* object = As<IObject*>(value);
        if (object) object->AddRef();
        pointer() = object;
        break;
      }
      case vt::kString:
        ::new (payload_) string_t(As<string_t>(value));
        break;
      case vt::kWideString:
        ::new (payload_) wstring_t(As<wstring_t>(value));
        break;
      // Copies the two pointers only; the bytes stay with their owner.
      case vt::kByteRange:
        ::new (payload_) byte_range_t(As<byte_range_t>(value));
        break;
      case vt::kHolder:
        ::new (payload_) Holder(As<Holder>(value));
        break;
      case vt::kByteVector:
        ::new (payload_) byte_vector_t(As<byte_vector_t>(value));
        break;
      default:
        break;
    }
  }
  // Set last: if a copy above throws, the type code does not yet claim an object that was never
  // built.
  type_ = code;
}

// As with ConstructValue, this variant must own nothing on entry. Afterwards other is empty.
void Variant::TakeFrom(Variant& other) noexcept {
  const VariantType code = other.type_;
  switch (code) {
    case vt::kString:
      ::new (payload_) string_t(std::move(As<string_t>(other.payload_)));
      break;
    case vt::kWideString:
      ::new (payload_) wstring_t(std::move(As<wstring_t>(other.payload_)));
      break;
    case vt::kHolder:
      ::new (payload_) Holder(std::move(As<Holder>(other.payload_)));
      break;
    case vt::kByteVector:
      ::new (payload_) byte_vector_t(std::move(As<byte_vector_t>(other.payload_)));
      break;
    default:  // scalars, object pointers (the reference moves along), ranges, references
      std::memcpy(payload_, other.payload_, kPayloadSize);
      other.type_ = vt::kEmpty;  // the object reference now belongs here
      break;
  }
  type_ = code;
  // Destroys the moved-from string, holder or vector, which still exists in other. In the default
  // case other is already marked empty, so nothing is released twice.
  other.Clear();
}

// Reference codes and byte ranges fall to the default case, because what they point at is not
// owned.
void Variant::Clear() noexcept {
  switch (type_) {
    case vt::kObject:
      // The pointer is nulled before Release, so code run by the object's destruction does not
      // find it here again.
      if (IObject* object = std::exchange(As<IObject*>(payload_), nullptr)) object->Release();
      break;
    case vt::kString:
      As<string_t>(payload_).~string_t();
      break;
    case vt::kWideString:
      As<wstring_t>(payload_).~wstring_t();
      break;
    case vt::kHolder:
      As<Holder>(payload_).~Holder();
      break;
    case vt::kByteVector:
      As<byte_vector_t>(payload_).~byte_vector_t();
      break;
    default:
      break;
  }
  type_ = vt::kEmpty;
}

void Variant::AssignValue(Variant& target, const void* value, VariantType code) {
  // With equal types the object in the payload is assigned to rather than rebuilt.
  if (target.type_ == code) {
    StoreInPlace(target.payload_, value, code);
    return;
  }
  // The copy is made before the old payload goes, so a failure leaves the target unchanged.
  Variant copy;
  copy.ConstructValue(value, code);
  // Nothing from here on can throw.
  target.Clear();
  target.TakeFrom(copy);
}

// Replaces the target whatever it held: a target that is a reference is rebound or turned into a
// value, never written through. Writing through is the work of Cast. A code that is neither
// reference nor value leaves the target unchanged.
void Variant::Assign(Variant& target, const Variant& source) {
  if (&target == &source) return;
  const VariantType code = source.type_;
  if (vt::IsReferenceCode(code)) {
    if (target.type_ != code) target.Clear();
    target.type_ = code;
    target.pointer() = source.pointer();
  } else if (vt::IsValueCode(code)) {
    AssignValue(target, source.payload_, code);
  }
}

void Variant::AssignFromAddress(Variant& target, const void* address, VariantType code) {
  if (vt::IsReferenceCode(code)) {
    if (target.type_ != code) target.Clear();
    target.type_ = code;
    // Only the address is kept, so the caller must keep the value alive. The const is dropped
    // because Cast may later write through this pointer.
    target.pointer() = const_cast<void*>(address);
  } else if (vt::IsValueCode(code)) {
    // Empty and marker never read the address, so null is fine for them. The test comes before the
    // target is touched.
    if (code > vt::kMarker && !address) ThrowBadCast();
    AssignValue(target, address, code);
  }
}

// The target's current type decides. A value target simply takes over the source, type included; a
// reference target is written through or rebound. For example, a kString source cast to a
// reference to kString puts its text into the string the reference points at.
void Variant::Cast(const Variant& source, Variant& target) {
  const VariantType target_code = target.type_;
  if (vt::IsValueCode(target_code)) {
    Assign(target, source);
    return;
  }
  if (!vt::IsReferenceCode(target_code)) return;
  const VariantType base = vt::Base(target_code);
  if (source.type_ == base) {
    // Written through the pointer; empty and marker have nothing to write.
    if (base <= vt::kMarker) return;
    if (!target.pointer()) ThrowBadCast();
    StoreInPlace(target.pointer(), source.payload_, base);
    return;
  }
  // Both are references of the same type: the target is pointed at the source's value, and nothing
  // is copied.
  if (source.type_ == target_code) {
    target.pointer() = source.pointer();
    return;
  }
  // Types must match exactly: a kInt32 source does not widen into a reference to kInt64.
  ThrowBadCast();
}

// References are looked through, so a kInt32 5 equals a reference to an int32 5.
bool Variant::Equals(const Variant& left, const Variant& right) noexcept {
  if (!vt::IsValueCode(left.BaseType()) || !vt::IsValueCode(right.BaseType())) return false;
  const VariantType a = left.BaseType();
  const VariantType b = right.BaseType();
  // Settled before the data is fetched, since these two carry none: empty equals empty but not
  // marker.
  if (a == vt::kEmpty || a == vt::kMarker) return a == b;
  if (b == vt::kEmpty || b == vt::kMarker) return false;
  const void* x = left.Data();
  const void* y = right.Data();
  if (!x || !y) return false;  // a reference to nothing equals nothing
  if (IsNumeric(a)) {
    Number m, n;
    // Number types may differ, so true equals int32 1. A right side that is no number makes
    // ReadNumber return false.
    return ReadNumber(x, a, &m) && ReadNumber(y, b, &n) && EqualNumbers(m, n);
  }
  switch (a) {
    case vt::kDateTime:
      return b == vt::kDateTime && std::memcmp(x, y, sizeof(datetime_t)) == 0;
    case vt::kObject:
      // Identity, not content: two objects are equal only if they are the same one.
      return b == vt::kObject && As<IObject*>(x) == As<IObject*>(y);
    case vt::kString:
      return b == vt::kString && EqualStrings<string_t>(x, y);
    case vt::kWideString:
      return b == vt::kWideString && EqualStrings<wstring_t>(x, y);
    case vt::kHolder:
      return b == vt::kHolder && As<Holder>(x).object() == As<Holder>(y).object();
    case vt::kByteRange:
    case vt::kByteVector: {
      // A range and a vector may equal each other; only the bytes count.
      if (b != vt::kByteRange && b != vt::kByteVector) return false;
      const uint8_t* p;
      const uint8_t* q;
      std::size_t m, n;
      ByteSpan(x, a, &p, &m);
      ByteSpan(y, b, &q, &n);
      // Empty sequences may have null pointers, which must not reach memcmp.
      return m == n && (m == 0 || std::memcmp(p, q, m) == 0);
    }
    default:
      return false;
  }
}

// Stores the two pointers without copying, so the bytes must outlive the target's use of them.
void Variant::Set(Variant& target, const uint8_t* first, const uint8_t* end) noexcept {
  target.Clear();
  ::new (target.payload_) byte_range_t{const_cast<uint8_t*>(first), const_cast<uint8_t*>(end)};
  target.type_ = vt::kByteRange;
}

// The target refers to the caller's range, so later changes to that range show through. The
// reference path of AssignFromAddress does not throw, which keeps noexcept true.
void Variant::Set(Variant& target, byte_range_t* range) noexcept {
  AssignFromAddress(target, range, vt::Reference(vt::kByteRange));
}

Variant MakeEmptyVariant(VariantType code) {
  Variant result;
  if (code == vt::kMarker || ScalarSize(code) != 0) {
    // Eight zero bytes cover the largest scalar, and smaller ones read only their own size.
    static constexpr unsigned char kZero[8] = {};
    Variant::AssignFromAddress(result, kZero, code);
  } else if (code == vt::kString) {
    const string_t empty;
    Variant::AssignFromAddress(result, &empty, code);
  } else if (code == vt::kWideString) {
    const wstring_t empty;
    Variant::AssignFromAddress(result, &empty, code);
  } else if (code == vt::kHolder) {
    const Holder empty;
    Variant::AssignFromAddress(result, &empty, code);
  } else if (code == vt::kByteVector) {
    const byte_vector_t empty;
    Variant::AssignFromAddress(result, &empty, code);
  }
  // Codes without a branch above, such as kObject, kByteRange or a reference code, give a
  // default-constructed variant.
  return result;
}

}  // namespace oru
