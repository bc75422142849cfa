// storage.cpp - the storage access functions and the text of their failures.

#include "oru/util/storage.h"

#include <stdexcept>

#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/text_conversion.h"
#include "oru/wrappers/xml_storage_exception.h"

namespace oru::util::helpers {

namespace detail {

namespace {

// Wraps IStorage calls, which report by result code, in functions that return plain values and
// throw on failure. Each wrapper makes its call and tests the code; the tolerant ones first turn
// the codes for an absent node or value into false or into a create. The remaining failures go to
// ThrowStorageError, which asks DescribeNodeFailure for the node's name and position and picks the
// exception type from the answer. That description calls back into the node, so the node must
// still be usable when a failure is reported.
void AppendUnsigned(types::wstring_t& text, uint32_t value) {
  oru::detail::AppendDecimal(text, value);
}

}  // namespace

// Does not return. If the name lookup inside DescribeNodeFailure throws, that exception leaves
// from here and the original code is not reported.
void ThrowStorageError(IStorage* node, ResultCode code, int32_t line,
                       const types::wstring_t& subject) {
  NodeFailureText failure = DescribeNodeFailure(node, subject);
  // Only a node that gave its position can fill the row and column of the XML exception.
  if (failure.positioned) {
    throw wrappers::XmlStorageException(kStorageSource, line, std::move(failure.text), code,
                                        failure.row, failure.column);
  }
  throw InvalidResultException(kStorageSource, line, std::move(failure.text), code);
}

void ThrowStorageError(IStorage* node, ResultCode code, int32_t line, const char* subject) {
  ThrowStorageError(node, code, line, ToWideString(subject));
}

// For access by index there is no name to show, so the index is the subject: 3 gives "3 at node
// ...".
void ThrowStorageError(IStorage* node, ResultCode code, int32_t line, uint32_t index) {
  types::wstring_t subject;
  AppendUnsigned(subject, index);
  ThrowStorageError(node, code, line, subject);
}

bool IsAbsentNode(ResultCode code) noexcept {
  return code == kResultPathNotFound || code == kResultNotFound;
}

// Wider than IsAbsentNode. Only ReadValueIfExists uses it, so a file-not-found code from opening
// or removing a child still throws.
bool IsAbsentValue(ResultCode code) noexcept {
  return IsAbsentNode(code) || code == kResultFileNotFound;
}

}  // namespace detail

// Subject "size" on node "cfg" at row 12, column 5 gives "size at node cfg (row 12, column 5)".
// Without a position the text ends after the node name.
NodeFailureText DescribeNodeFailure(IStorage* node, const types::wstring_t& subject) {
  NodeFailureText failure{types::wstring_t(subject)};
  failure.text.append(u" at node ");
  failure.text.append(ToWideString(GetStorageName(node)));
  objptr_t<IStoragePosition> position;
  if (Succeeded(node->QueryInterface(IStoragePosition::kIid, position.put_void())) && position &&
      Succeeded(position->GetPosition(&failure.row, &failure.column))) {
    failure.positioned = true;
    failure.text.append(u" (row ");
    detail::AppendUnsigned(failure.text, failure.row);
    failure.text.append(u", column ");
    detail::AppendUnsigned(failure.text, failure.column);
    failure.text.append(u")");
  } else {
    // A GetPosition that failed may already have written one of the two, so both are reset.
    failure.row = failure.column = 0;
  }
  return failure;
}

// Throws directly instead of through ThrowStorageError, which needs this very name for its text
// and would recurse on a node whose GetName keeps failing.
types::string_t GetStorageName(IStorage* node) {
  return detail::QueryName(
      [node](char* buffer, uint32_t* length) { return node->GetName(buffer, length); },
      [](ResultCode code, int32_t line) {
        throw CheckResultFailedException(detail::kStorageSource, line, types::wstring_t(), code);
      },
      detail::kLineGetNameSize, detail::kLineGetNameFetch);
}

uint32_t GetChildCount(IStorage* node) {
  uint32_t count = 0;
  const ResultCode code = node->GetChildCount(&count);
  if (Failed(code))
    detail::ThrowStorageError(node, code, detail::kLineGetChildCount, types::wstring_t());
  return count;
}

objptr_t<IStorage> OpenChild(IStorage* node, const char* name) {
  objptr_t<IStorage> child;
  const ResultCode code = node->OpenChild(name, child.put());
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineOpenChild, name);
  return child;
}

objptr_t<IStorage> GetChild(IStorage* node, uint32_t index) {
  objptr_t<IStorage> child;
  const ResultCode code = node->GetChild(index, child.put());
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineGetChild, index);
  return child;
}

bool OpenChildIfExists(IStorage* node, const char* name, objptr_t<IStorage>& child) {
  // Opened into a raw pointer first, so child keeps its earlier value when the name is absent or
  // the call throws.
  IStorage* opened = nullptr;
  const ResultCode code = node->OpenChild(name, &opened);
  if (detail::IsAbsentNode(code)) return false;
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineOpenChildIfExists, name);
  child = objptr_t<IStorage>::attach(opened);
  return true;
}

uint32_t GetValueCount(IStorage* node) {
  uint32_t count = 0;
  const ResultCode code = node->GetValueCount(&count);
  if (Failed(code))
    detail::ThrowStorageError(node, code, detail::kLineGetValueCount, types::wstring_t());
  return count;
}

types::string_t GetValueName(IStorage* node, uint32_t index) {
  return detail::QueryName(
      [node, index](char* buffer, uint32_t* length) {
        return node->GetValueName(index, buffer, length);
      },
      [node, index](ResultCode code, int32_t line) {
        detail::ThrowStorageError(node, code, line, index);
      },
      detail::kLineGetValueNameSize, detail::kLineGetValueNameFetch);
}

bool ReadValueIfExists(IStorage* node, types::string_t& text) {
  Variant reference;
  // The variant holds the address of text and owns nothing; the node delivers the value through
  // that pointer, so there is no result to copy out afterwards.
  Variant::AssignFromAddress(reference, &text, vt::Reference(vt::kString));
  const ResultCode code = node->ReadValue("", &reference, 0);
  if (detail::IsAbsentValue(code)) return false;
  if (Failed(code))
    detail::ThrowStorageError(node, code, detail::kLineReadValueIfExists, types::wstring_t());
  return true;
}

// Writes out only on success, and hands over the raw pointer without releasing it, so the caller
// must do that.
void OpenOrCreateChild(IStorage* node, const char* name, IStorage** out) {
  IStorage* child = nullptr;
  ResultCode code = node->OpenChild(name, &child);
  // Only absence leads to a create; any other open failure throws, so a node that exists but
  // cannot be opened is not created again.
  if (detail::IsAbsentNode(code)) {
    code = node->CreateChild(name, &child);
    if (Failed(code))
      detail::ThrowStorageError(node, code, detail::kLineOpenOrCreateChildCreate, name);
  } else if (Failed(code)) {
    detail::ThrowStorageError(node, code, detail::kLineOpenOrCreateChildOpen, name);
  }
  *out = child;
}

objptr_t<IStorage> CreateChild(IStorage* node, const char* name) {
  objptr_t<IStorage> child;
  const ResultCode code = node->CreateChild(name, child.put());
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineCreateChild, name);
  return child;
}

// Returns false when there was nothing to remove, so calling it twice is no error.
bool RemoveChildIfExists(IStorage* node, const char* name) {
  const ResultCode code = node->RemoveChild(name);
  if (detail::IsAbsentNode(code)) return false;
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineRemoveChildIfExists, name);
  return true;
}

Variant ReadVariantAt(IStorage* node, uint32_t index) {
  Variant value;
  const ResultCode code = node->ReadValueAt(index, &value, 0);
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineReadVariantAt, index);
  return value;
}

void WriteVariant(IStorage* node, const char* name, const Variant& value) {
  const ResultCode code = node->WriteValue(name, &value, 0);
  if (Failed(code)) detail::ThrowStorageError(node, code, detail::kLineWriteVariant, name);
}

}  // namespace oru::util::helpers
