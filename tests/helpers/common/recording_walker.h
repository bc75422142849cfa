// recording_walker.h - a structure walker for tests that writes every call down as text.
//
// Writing, it keeps each value under its path (prefix + name, nested objects adding "name.",
// vector elements named "name[i]") in `values` and logs one line per call; reading, it takes
// the values from the same map, so a structure written once can be read back. An absent value
// answers `absent_code`; a path listed in `fail` answers that code in both directions. Custom
// fields: custom word 1 is handled by the walker itself, 2 is declined, 3 is declined after
// moving a read to `redirect`. One thread at a time, like any walker.

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "helpers/common/serializer_base.h"
#include "oru/result.h"
#include "oru/variant.h"

namespace oru_test {

// A Variant as short text: "u32:5", "wstr:'abc'", "bytes:0102", "ref:i32:7", "holder:Point" ...
std::string DescribeVariant(const oru::Variant& value);

struct RecordingContext : services::SerializationContext {
  std::string prefix;  // path of the enclosing object, with its trailing "."
};

class RecordingWalker : public services::SerializerBase {
 public:
  using SerializerBase::SerializerBase;
  ~RecordingWalker() = default;

  std::vector<std::string> log;
  std::map<std::string, oru::Variant> values;
  std::map<std::string, oru::ResultCode> fail;
  oru::ResultCode absent_code = oru::kResultNotFound;
  void* redirect = nullptr;

  // The log lines that start with the given text.
  std::vector<std::string> Lines(const std::string& start) const;

  oru::ResultCode SerializeValue(services::SerializationContext& context, const char* name,
                                 uint32_t type_id, const oru::Variant& value,
                                 const oru::SerFieldInfo* field) override;
  oru::ResultCode DeserializeValue(services::SerializationContext& context, const char* name,
                                   uint32_t type_id, oru::Variant& value,
                                   const oru::SerFieldInfo* field) override;
  oru::ResultCode SerializeObject(services::SerializationContext& context, const char* name,
                                  uint32_t type_id, const void* object,
                                  const oru::SerObjDescriptor* descriptor, uint32_t kind) override;
  oru::ResultCode DeserializeObject(services::SerializationContext& context, const char* name,
                                    uint32_t type_id, void*& object,
                                    const oru::SerObjDescriptor*& descriptor,
                                    const oru::SerFieldInfo* field, uint32_t kind) override;
  oru::ResultCode SerializeVector(services::SerializationContext& context, const char* name,
                                  uint32_t type_id, const void* vector,
                                  const oru::SerFieldInfo* field) override;
  oru::ResultCode DeserializeVector(services::SerializationContext& context, const char* name,
                                    uint32_t type_id, void*& vector,
                                    const oru::SerFieldInfo* field) override;
  oru::ResultCode SerializeCustomField(services::SerializationContext& context, const void* address,
                                       const oru::SerFieldInfo* field) override;
  oru::ResultCode DeserializeCustomField(services::SerializationContext& context, void*& address,
                                         const oru::SerFieldInfo* field) override;
  oru::ResultCode EndSerializeFields(services::SerializationContext& context,
                                     oru::ResultCode result) override;
  oru::ResultCode EndDeserializeFields(services::SerializationContext& context,
                                       oru::ResultCode result) override;
  oru::ResultCode OnFieldError(services::SerializationContext& context,
                               const oru::SerObjDescriptor* descriptor,
                               const oru::SerFieldInfo* field, oru::ResultCode result) override;
  oru::ResultCode CreateObject(services::SerializationContext& context,
                               const oru::SerObjDescriptor* descriptor, void*& object) override;

 private:
  static std::string Path(services::SerializationContext& context, const char* name);
  RecordingContext Child(services::SerializationContext& context, const char* name) const;
  bool HasChildValues(const std::string& path) const;
};

}  // namespace oru_test
