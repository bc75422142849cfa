// storage.h - the access functions through which the library reads and writes storage nodes.
//
// Each makes one or two calls on the node (a counted reference the caller holds), turns the
// absence codes it is meant to tolerate into a result, and throws on every other failure:
// oru::wrappers::XmlStorageException when the node can tell its row and column, else
// oru::InvalidResultException, both with the storage's code and a description
// "<subject> at node <name>[ (row R, column C)]". Returned nodes are counted references the
// caller owns. Typed reads throw oru::bad_cast ("bad cast") when the storage hands back another
// type. No function retries, traces or swallows a failure; the caller's catch-all turns the
// exception into a result code.
// The functions keep no state; a node is used by one thread at a time unless its storage says
// otherwise.

#pragma once

#include <cstdint>
#include <stdexcept>

#include "oru/istorage.h"
#include "oru/objptr.h"
#include "oru/std_errors.h"
#include "oru/types/basic_string.h"
#include "oru/variant.h"

namespace oru::util::helpers {

namespace detail {

// The source that every access function's exception carries, and the line of each failing call.
inline constexpr char kStorageSource[] = "oru/util/helpers/storage";
inline constexpr int32_t kLineGetNameSize = 133;
inline constexpr int32_t kLineGetNameFetch = 135;
inline constexpr int32_t kLineGetChildCount = 146;
inline constexpr int32_t kLineOpenChild = 168;
inline constexpr int32_t kLineGetChild = 177;
inline constexpr int32_t kLineOpenChildIfExists = 198;
inline constexpr int32_t kLineGetValueCount = 233;
inline constexpr int32_t kLineGetValueNameSize = 242;
inline constexpr int32_t kLineGetValueNameFetch = 244;
inline constexpr int32_t kLineReadValue = 256;
inline constexpr int32_t kLineReadValueIfExists = 281;
inline constexpr int32_t kLineOpenOrCreateChildCreate = 327;
inline constexpr int32_t kLineOpenOrCreateChildOpen = 331;
inline constexpr int32_t kLineCreateChild = 341;
inline constexpr int32_t kLineRemoveChildIfExists = 361;
inline constexpr int32_t kLineWriteValue = 372;
inline constexpr int32_t kLineReadVariantAt = 419;
inline constexpr int32_t kLineWriteVariant = 454;

// Throws the failure `code` of an access to `node` at `line`, naming the subject.
[[noreturn]] void ThrowStorageError(IStorage* node, ResultCode code, int32_t line,
                                    const types::wstring_t& subject);
[[noreturn]] void ThrowStorageError(IStorage* node, ResultCode code, int32_t line,
                                    const char* subject);
[[noreturn]] void ThrowStorageError(IStorage* node, ResultCode code, int32_t line, uint32_t index);

// The absence sets of the access functions.
bool IsAbsentNode(ResultCode code) noexcept;   // 0x80010103, 0x8000004c
bool IsAbsentValue(ResultCode code) noexcept;  // 0x80010103, 0x80010102, 0x8000004c

// The size-query protocol of the name queries: ask for the length, then fetch into a string of
// that many characters and keep the count that the second call reports. fail(code, line) throws.
template <class Query, class Fail>
types::string_t QueryName(Query query, Fail fail, int32_t size_line, int32_t fetch_line) {
  uint32_t length = 0;
  ResultCode code = query(nullptr, &length);
  if (Failed(code)) fail(code, size_line);
  if (length == 0xFFFFFFFF) throw std::length_error("oru::basic_string_t fill constructor");
  types::string_t name(length, '\0');
  code = query(name.data(), &length);
  if (Failed(code)) fail(code, fetch_line);
  name.resize(length, '\0');
  return name;
}

}  // namespace detail

// A failure on a node in words: the subject, " at node ", the node's name and, when the node can
// tell where it stands in its text, " (row R, column C)". Throws as GetStorageName when the node
// cannot give its name.
struct NodeFailureText {
  types::wstring_t text;
  bool positioned = false;
  uint32_t row = 0;
  uint32_t column = 0;
};
NodeFailureText DescribeNodeFailure(IStorage* node, const types::wstring_t& subject);

// The node's own name. Throws oru::CheckResultFailedException (the size or the fetch line), with no
// node text: this is where node texts come from.
types::string_t GetStorageName(IStorage* node);
uint32_t GetChildCount(IStorage* node);
objptr_t<IStorage> OpenChild(IStorage* node, const char* name);
objptr_t<IStorage> GetChild(IStorage* node, uint32_t index);
// True with `child` holding the child; false with `child` unchanged when it is absent.
bool OpenChildIfExists(IStorage* node, const char* name, objptr_t<IStorage>& child);
uint32_t GetValueCount(IStorage* node);
types::string_t GetValueName(IStorage* node, uint32_t index);
// Reads the node's own value ("") into `text` through a reference; false when it is absent, with
// `text` untouched by this function.
bool ReadValueIfExists(IStorage* node, types::string_t& text);
// The child, opened or, when absent, created; one reference for the caller in *out.
void OpenOrCreateChild(IStorage* node, const char* name, IStorage** out);
objptr_t<IStorage> CreateChild(IStorage* node, const char* name);
// True when removed, false when absent.
bool RemoveChildIfExists(IStorage* node, const char* name);
// The value at an index in its stored type.
Variant ReadVariantAt(IStorage* node, uint32_t index);
void WriteVariant(IStorage* node, const char* name, const Variant& value);

// The named value as T (wide or narrow string, bool ...). Absence is a failure here.
template <class T>
T ReadValue(IStorage* node, const char* name) {
  constexpr VariantType kCode = VariantCodeOf<T>;
  Variant value = MakeEmptyVariant(kCode);
  const ResultCode code = node->ReadValue(name, &value, 0);
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineReadValue, name);
  T* read = value.Get<T>();
  if (value.Type() != kCode || !read) ThrowBadCast();
  return std::move(*read);
}

// The named value as T into `value`; false, with `value` untouched, when it is absent. Any other
// failure throws as ReadValue does, and another type is a bad cast.
template <class T>
bool ReadValueIfExists(IStorage* node, const char* name, T& value) {
  constexpr VariantType kCode = VariantCodeOf<T>;
  Variant read = MakeEmptyVariant(kCode);
  const ResultCode code = node->ReadValue(name, &read, 0);
  if (detail::IsAbsentValue(code)) return false;
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineReadValue, name);
  T* typed = read.Get<T>();
  if (read.Type() != kCode || !typed) ThrowBadCast();
  value = std::move(*typed);
  return true;
}

// The "enabled" flag of a node.
inline bool ReadEnabled(IStorage* node) {
  return ReadValue<bool>(node, "enabled");
}

// Stores a copy of `value` under `name`.
template <class T>
void WriteValue(IStorage* node, const char* name, const T& value) {
  const Variant variant(value);
  const ResultCode code = node->WriteValue(name, &variant, 0);
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineWriteValue, name);
}

inline void WriteEnabled(IStorage* node, bool enabled) {
  WriteValue(node, "enabled", enabled);
}

}  // namespace oru::util::helpers
