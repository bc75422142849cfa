// xml_helpers.h - short ways to open XML storages over test streams and read them back.

#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/istorage.h"
#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/variant.h"
#include "stand_ins/service_module/xml/xml_storage.h"
#include "tests/stand_ins/service_module/recording_stream.h"

namespace oru_test {

using Storage = oru::objptr_t<oru::IStorage>;

// Uses EXPECT because a function that returns a value cannot contain ASSERT. After a failed open
// the test goes on with the pointer as it is, so callers that depend on it check it themselves.
inline Storage Open(oru::IIO* stream, uint32_t mode = oru::kXmlDocumentReadWrite,
                    oru::ITracer* tracer = nullptr) {
  Storage storage;
  const oru::ResultCode opened =
      stand_in::service_module::OpenXmlStorage(stream, mode, tracer, storage.put());
  EXPECT_EQ(opened, oru::kResultNoError);
  return storage;
}

// Opens the first child of that name. Calling it twice gives two nodes over the same element,
// which several tests use to hold or change one element from two sides.
inline Storage Child(oru::IStorage* node, const char* name) {
  Storage child;
  EXPECT_EQ(node->OpenChild(name, child.put()), oru::kResultNoError) << name;
  return child;
}

// A name by the size-query protocol: the length first, then the text.
template <class Query>
std::string QueryName(Query query) {
  uint32_t length = 0;
  EXPECT_EQ(query(nullptr, &length), oru::kResultNoError);
  // Sized to the reported length with no room for a terminator, as length is also the capacity
  // passed to the second call. The filler shows up in a comparison if nothing was written.
  std::string name(length, '?');
  EXPECT_EQ(query(name.data(), &length), oru::kResultNoError);
  return name;
}

// Lists the children by index, so equal names appear once per element and in document order.
inline std::vector<std::string> ChildNames(oru::IStorage* node) {
  uint32_t count = 0;
  EXPECT_EQ(node->GetChildCount(&count), oru::kResultNoError);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    names.push_back(QueryName([&](char* b, uint32_t* l) { return node->GetChildName(i, b, l); }));
  }
  return names;
}

inline std::string NameOf(oru::IStorage* node) {
  return QueryName([&](char* b, uint32_t* l) { return node->GetName(b, l); });
}

// "name=text" for every value in stored order.
inline std::vector<std::string> Values(oru::IStorage* node) {
  uint32_t count = 0;
  EXPECT_EQ(node->GetValueCount(&count), oru::kResultNoError);
  std::vector<std::string> values;
  for (uint32_t i = 0; i < count; ++i) {
    const std::string name =
        QueryName([&](char* b, uint32_t* l) { return node->GetValueName(i, b, l); });
    oru::Variant value;
    // The empty variant asks for no particular type, so the value arrives as its stored text.
    EXPECT_EQ(node->ReadValueAt(i, &value, 0), oru::kResultNoError);
    const auto* text = value.Get<oru::types::string_t>();
    // An element's own text has the empty name, so it is listed as "=text of settings", after the
    // attributes.
    values.push_back(name + "=" + (text ? std::string(text->data(), text->size()) : "<not text>"));
  }
  return values;
}

// The value as narrow text; "<absent>" when the storage has none.
inline std::string Text(oru::IStorage* node, const char* name) {
  oru::Variant value(oru::types::string_t{});
  const oru::ResultCode read = node->ReadValue(name, &value, 0);
  // Absence is an answer that tests compare against, so it returns before the check that treats
  // other codes as failures.
  if (read == oru::kResultNotFound) return "<absent>";
  EXPECT_EQ(read, oru::kResultNoError);
  const auto* text = value.Get<oru::types::string_t>();
  return text ? std::string(text->data(), text->size()) : "<not text>";
}

// T decides the type code of the variant and with it the text form, so callers spell out types
// such as uint32_t{3}.
template <class T>
void Write(oru::IStorage* node, const char* name, const T& value) {
  const oru::Variant variant(value);
  EXPECT_EQ(node->WriteValue(name, &variant, 0), oru::kResultNoError) << name;
}

}  // namespace oru_test
