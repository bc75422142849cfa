// personal_persistent_data.cpp - one service's persistent data items over the key-value
// database.

#include "ulmgr/src/personal_persistent_data.h"

#include <algorithm>
#include <utility>

#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/text_conversion.h"

namespace ulm::detail {

namespace {

// Turns item names of one service into record keys of a shared key-value database and carries out
// reads, writes and listings on them. A call joins the stored prefix and the narrow item name,
// wraps the key in a byte range that merely points at it, and passes that range to the database.
// Get, Set and Remove address one record, while Enumerate walks the whole database and filters by
// the same prefix. Exceptions from conversion, allocation or a failed check end in the catch of
// the method and leave it as result codes.
constexpr char kSource[] = "ulmgr\\src\\personal_persistent_data";
constexpr int32_t kCreateEnumeratorLine = 87;
constexpr int32_t kGetKeyLine = 93;

oru::types::string_t PrefixOf(const oru::types::wstring_t& service_name) {
  oru::types::string_t prefix = oru::ToNarrowString(service_name);
  prefix.push_back('/');
  return prefix;
}

// The range borrows the text's bytes and copies nothing, so the string must outlive the database
// call; callers therefore keep the key in a named local.
kvs::ByteRange RangeOf(const oru::types::string_t& text) noexcept {
  const auto* first = reinterpret_cast<const uint8_t*>(text.data());
  return {first, first + text.size()};
}

kvs::ByteRange RangeOf(const kvs::byte_vector_t& bytes) noexcept {
  return {bytes.data(), bytes.data() + bytes.size()};
}

// Lets the enumeration loop leave through its single catch, with the position of the failed step
// attached.
void CheckResult(oru::ResultCode code, int32_t line) {
  if (oru::Failed(code)) {
    oru::detail::ThrowAt(oru::CheckResultFailedException({}, code), kSource, line);
  }
}

}  // namespace

PersonalPersistentData::PersonalPersistentData(oru::IServiceLocator* locator,
                                               kvs::KeyValueDatabase* database,
                                               const oru::types::wstring_t& service_name)
    : SimpleObjectBase(locator), database_(database), prefix_(PrefixOf(service_name)) {}

oru::types::string_t PersonalPersistentData::KeyOf(const oru::types::wstring_t& item) const {
  oru::types::string_t key(prefix_);
  key.append(oru::ToNarrowString(item));
  return key;
}

oru::ResultCode PersonalPersistentData::Get(const oru::types::wstring_t& item,
                                            kvs::byte_vector_t* value) noexcept {
  try {
    const oru::types::string_t key = KeyOf(item);
    const kvs::ByteRange name = RangeOf(key);
    kvs::record_handle_t unused = 0;
    return database_->Get(&name, value, &unused);
  } catch (...) {
    return oru::ManageException({GetTracer(), nullptr});
  }
}

oru::ResultCode PersonalPersistentData::Set(const oru::types::wstring_t& item,
                                            const kvs::byte_vector_t& value) noexcept {
  try {
    const oru::types::string_t key = KeyOf(item);
    const kvs::ByteRange name = RangeOf(key);
    const kvs::ByteRange data = RangeOf(value);
    const oru::ResultCode updated = database_->Update(&name, &data);
    // Success and every failure but "not found" are final here; only an absent record goes on to
    // Insert.
    if (updated != oru::kResultNotFound) return updated;
    kvs::record_handle_t unused = 0;
    return database_->Insert(&name, &data, &unused);
  } catch (...) {
    return oru::ManageException({GetTracer(), nullptr});
  }
}

oru::ResultCode PersonalPersistentData::Remove(const oru::types::wstring_t& item) noexcept {
  try {
    const oru::types::string_t key = KeyOf(item);
    const kvs::ByteRange name = RangeOf(key);
    return database_->Remove(&name);
  } catch (...) {
    return oru::ManageException({GetTracer(), nullptr});
  }
}

oru::ResultCode PersonalPersistentData::Enumerate(
    oru::types::vector_t<oru::types::wstring_t>* out) noexcept {
  if (!out) return oru::kResultInvalidArgument;
  try {
    oru::objptr_t<kvs::KeyValueEnumerator> enumerator;
    CheckResult(database_->CreateEnumerator(enumerator.put()), kCreateEnumeratorLine);
    // Collected apart, so that a failure leaves the caller's vector as it was.
    oru::types::vector_t<oru::types::wstring_t> names;
    kvs::byte_vector_t key;
    // Next runs before the first GetKey, so a new enumerator stands before its first record.
    while (enumerator->Next() == oru::kResultNoError) {
      CheckResult(enumerator->GetKey(&key), kGetKeyLine);
      // The size test must come first, because std::equal reads prefix_.size() bytes of the key:
      // with prefix "A/" the one-byte key "A" is skipped unread. Both sides are compared as
      // unsigned bytes, since a plain char above 0x7f may be negative and would not equal its
      // byte.
      if (key.size() < prefix_.size() ||
          !std::equal(prefix_.begin(), prefix_.end(), key.begin(),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
        continue;
      }
      // For prefix "A/" and key "A/x" this points 2 bytes in, and the range up to byte 3 gives the
      // name "x"; a key equal to the prefix gives an empty name.
      const auto* rest = reinterpret_cast<const char*>(key.data()) + prefix_.size();
      names.push_back(
          oru::ToWideString(rest, reinterpret_cast<const char*>(key.data()) + key.size()));
    }
    // The vector's growth happens here, before the first name is moved, so running out of memory
    // still leaves the caller's content unchanged.
    out->reserve(out->size() + names.size());
    for (oru::types::wstring_t& name : names) out->push_back(std::move(name));
    return oru::kResultNoError;
  } catch (...) {
    return oru::ManageException({GetTracer(), nullptr});
  }
}

}  // namespace ulm::detail
