// storage.cpp - checked node access and the attribute readers of the configuration reader.

#include "ulmgr/src/config_parser/storage.h"

#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/util/storage.h"

namespace ulm::detail::config_parser {

namespace {

// Gives the configuration reader its access to document nodes. Structural calls turn a failed code
// into an exception through ThrowFailed, so ParseComponents and ReadChildren can use the results
// unchecked. Attribute reads go through ReadAttribute, where the type of the default selects the
// type that is read.
constexpr char kSource[] = "config_parser/storage";
constexpr int32_t kLineGetChild = 45;
constexpr int32_t kLineGetNameSize = 51;
constexpr int32_t kLineGetNameFetch = 54;
constexpr int32_t kLineGetChildCount = 61;
constexpr int32_t kLineGetChildNameSize = 67;
constexpr int32_t kLineGetChildNameFetch = 70;

// QueryName also receives this function as its failure handler, so the parameters must stay the
// code and then the line.
[[noreturn]] void ThrowFailed(oru::ResultCode code, int32_t line) {
  throw oru::CheckResultFailedException(kSource, line, oru::types::wstring_t(), code);
}

template <class T>
T ReadAttribute(oru::IStorage* node, const char* name, const T& default_value) {
  // Starting from the default means an absent attribute needs no branch. Callers cannot tell
  // absence from a stored value equal to the default: with a default of 0, a missing "clsid" and
  // an explicit 0 both reach ParseComponent as 0 and are rejected there.
  T value(default_value);
  (void)oru::util::helpers::ReadValueIfExists(node, name, value);
  return value;
}

}  // namespace

uint32_t GetChildCount(oru::IStorage* node) {
  uint32_t count = 0;
  const oru::ResultCode code = node->GetChildCount(&count);
  if (oru::Failed(code)) ThrowFailed(code, kLineGetChildCount);
  return count;
}

oru::objptr_t<oru::IStorage> GetChild(oru::IStorage* node, uint32_t index) {
  oru::objptr_t<oru::IStorage> child;
  const oru::ResultCode code = node->GetChild(index, child.put());
  if (oru::Failed(code)) ThrowFailed(code, kLineGetChild);
  return child;
}

oru::types::string_t GetChildName(oru::IStorage* node, uint32_t index) {
  // The name is queried in two steps, its size and then its text, so each step has its own line
  // number for failures.
  return oru::util::helpers::detail::QueryName(
      [node, index](char* buffer, uint32_t* length) {
        return node->GetChildName(index, buffer, length);
      },
      ThrowFailed, kLineGetChildNameSize, kLineGetChildNameFetch);
}

oru::types::string_t GetNodeName(oru::IStorage* node) {
  return oru::util::helpers::detail::QueryName(
      [node](char* buffer, uint32_t* length) { return node->GetName(buffer, length); }, ThrowFailed,
      kLineGetNameSize, kLineGetNameFetch);
}

uint32_t ReadIdAttribute(oru::IStorage* node, const char* name, uint32_t default_value) {
  return ReadAttribute(node, name, default_value);
}

oru::types::wstring_t ReadStringAttribute(oru::IStorage* node, const char* name,
                                          const oru::types::wstring_t& default_value) {
  return ReadAttribute(node, name, default_value);
}

oru::types::string_t ReadNarrowAttribute(oru::IStorage* node, const char* name,
                                         const oru::types::string_t& default_value) {
  return ReadAttribute(node, name, default_value);
}

// The int32_t default makes this a signed read, unlike the ids.
int32_t ReadTimeoutAttribute(oru::IStorage* node, int32_t default_value) {
  return ReadAttribute(node, "timeout", default_value);
}

}  // namespace ulm::detail::config_parser
