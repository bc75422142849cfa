// recording_walker.cpp - the text log and the value map of the recording test walker.

#include "tests/helpers/common/recording_walker.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "oru/ser_descriptor.h"

namespace oru_test {
namespace {

using oru::ResultCode;
using oru::Variant;
namespace vt = oru::vt;

// Writes two lowercase digits per byte, so 0x0a and 0xff give "0aff", and a size of zero gives an
// empty string.
std::string Hex(const uint8_t* first, std::size_t size) {
  std::string text;
  // Two digits and the terminator that snprintf adds.
  char digits[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", first[i]);
    text += digits;
  }
  return text;
}

// The cast to unsigned shows a negative code as its bit pattern. The text always has ten
// characters, so zero reads "0x00000000".
std::string Code(ResultCode code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<uint32_t>(code));
  return text;
}

// Works on UTF-16 units, so a character outside ASCII becomes "?", and one stored as a surrogate
// pair becomes two of them.
std::string Narrow(const oru::types::wstring_t& text) {
  std::string narrow;
  for (char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// Copies the bytes out instead of dereferencing a typed pointer, so the data needs no particular
// alignment but must hold at least sizeof(T) bytes.
template <class T>
std::string Number(const char* kind, const void* value) {
  T number;
  std::memcpy(&number, value, sizeof number);
  if constexpr (std::is_floating_point_v<T>) {
    // std::to_string prints six decimals, so 1.5 is logged as "double:1.500000".
    return std::string(kind) + ":" + std::to_string(number);
  } else {
    // The unary plus promotes the 8-bit and 16-bit types to int, so an int8_t of -5 is logged as
    // "i8:-5".
    return std::string(kind) + ":" + std::to_string(+number);
  }
}

// Visits the elements of a vector field, each with a record of its own named "name[i]": the
// vector's record with the vector flags cleared and offset 0.
template <class Visit>
ResultCode ForEachElement(void* vector, uint32_t count, const char* name,
                          const oru::SerFieldInfo& field, Visit visit) {
  const oru::SerVectorHelper* helper = oru::GetVectorHelper(field);
  for (uint32_t i = 0; i < count; ++i) {
    void* element = nullptr;
    ResultCode r = helper->GetElement(vector, i, &element);
    // The first failure ends the loop, and the elements after it are not visited.
    if (oru::Failed(r)) return r;
    // The record below keeps only a pointer to this text, so the string has to live until visit
    // returns.
    const std::string element_name = std::string(name ? name : "?") + "[" + std::to_string(i) + "]";
    // A working record for this element alone; the field passed in is const and shared by all
    // elements.
    services::WorkingField record(field);
    // With the vector flags still set, the element would be taken for a whole vector again.
    record.ClearFlags(oru::ser_flags::kAnyVector);
    // GetElement already gave the element's own address, so the field's offset within its object
    // must not be added to it.
    record.field().offset = 0;
    record.field().name = element_name.c_str();
    r = visit(element, record.get());
    if (oru::Failed(r)) return r;
  }
  return oru::kResultNoError;
}

}  // namespace

// Builds the text that the log shows for a value: "ref:" for a reference, then the kind and the
// content. A reference to an int32_t of 7 gives "ref:i32:7".
std::string DescribeVariant(const Variant& value) {
  const void* data = value.Data();
  std::string text = value.IsReference() ? "ref:" : "";
  // Catches a null reference before the cases below read through data. Empty and marker are let
  // through because their cases never touch it; this relies on every type that has data being
  // numbered above kMarker.
  if (value.IsReference() && !data && value.BaseType() > vt::kMarker) return text + "null";
  switch (value.BaseType()) {
    case vt::kEmpty:
      return text + "empty";
    case vt::kMarker:
      return text + "marker";
    case vt::kBool:
      return text + Number<uint8_t>("bool", data);
    case vt::kInt8:
      return text + Number<int8_t>("i8", data);
    case vt::kInt16:
      return text + Number<int16_t>("i16", data);
    case vt::kInt32:
      return text + Number<int32_t>("i32", data);
    case vt::kInt64:
      return text + Number<int64_t>("i64", data);
    case vt::kUInt8:
      return text + Number<uint8_t>("u8", data);
    case vt::kUInt16:
      return text + Number<uint16_t>("u16", data);
    case vt::kUInt32:
      return text + Number<uint32_t>("u32", data);
    case vt::kUInt64:
      return text + Number<uint64_t>("u64", data);
    case vt::kDouble:
      return text + Number<double>("double", data);
    case vt::kDateTime:
      return text + Number<uint64_t>("time", data);
    case vt::kObject:
      // The data is the address of an object pointer, so that pointer is checked for null as well.
      return text + (*static_cast<oru::IObject* const*>(data) ? "object" : "object:null");
    case vt::kString:
      return text + "str:'" + static_cast<const oru::types::string_t*>(data)->c_str() + "'";
    case vt::kWideString:
      return text + "wstr:'" + Narrow(*static_cast<const oru::types::wstring_t*>(data)) + "'";
    case vt::kByteRange: {
      const auto* range = static_cast<const oru::byte_range_t*>(data);
      // The range is half open: end points past the last byte, and equal pointers give no digits.
      return text +
             "range:" + Hex(range->first, static_cast<std::size_t>(range->end - range->first));
    }
    case vt::kHolder: {
      const auto* holder = static_cast<const oru::anydescrptr_holder_t<>*>(data);
      if (holder->empty()) return text + "holder:empty";
      return text + "holder:" + (holder->descriptor() ? holder->descriptor()->name : "?");
    }
    case vt::kByteVector: {
      const auto* bytes = static_cast<const oru::byte_vector_t*>(data);
      return text + "bytes:" + Hex(bytes->data(), bytes->size());
    }
    default:
      // Logs the full type code rather than the base type, so that a reference mark stays visible
      // in an unknown type.
      return text + "code:" + std::to_string(value.Type());
  }
}

// Picks the log lines that begin with start, in the order they were written. An empty start
// returns the whole log.
std::vector<std::string> RecordingWalker::Lines(const std::string& start) const {
  std::vector<std::string> lines;
  for (const auto& line : log) {
    if (line.compare(0, start.size(), start) == 0) lines.push_back(line);
  }
  return lines;
}

// The cast is unchecked, so every context that reaches the walker must be a RecordingContext. With
// the prefix "a.b." and the name "c" the path is "a.b.c", and a null name gives "?".
std::string RecordingWalker::Path(services::SerializationContext& context, const char* name) {
  return static_cast<RecordingContext&>(context).prefix + (name ? name : "?");
}

// Derives the context for a nested object. It points back to its parent, so it must not outlive
// it, and the caller still has to set the descriptor.
RecordingContext RecordingWalker::Child(services::SerializationContext& context,
                                        const char* name) const {
  RecordingContext child;
  child.parent = &context;
  child.no_unique_id = context.no_unique_id;
  child.strict = context.strict;
  // The closing dot lets Path simply append the name of a nested field.
  child.prefix = Path(context, name) + ".";
  return child;
}

// Uses the sorted order of the map: keys that start with the prefix stand together, so the first
// key not below it decides. For "a" the search starts at "a."; a key "a.x" matches, whereas "ab"
// fails the comparison.
bool RecordingWalker::HasChildValues(const std::string& path) const {
  const std::string prefix = path + ".";
  const auto at = values.lower_bound(prefix);
  return at != values.end() && at->first.compare(0, prefix.size(), prefix) == 0;
}

ResultCode RecordingWalker::SerializeValue(services::SerializationContext& context,
                                           const char* name, uint32_t type_id, const Variant& value,
                                           const oru::SerFieldInfo* field) {
  const std::string path = Path(context, name);
  char id[16];
  std::snprintf(id, sizeof id, "0x%x", type_id);
  // Logged before the check for a planned failure, so a value that fails still appears in the log
  // but is not stored.
  log.push_back("value " + path + " id=" + id +
                (field ? " size=" + std::to_string(field->size) : std::string()) + " " +
                DescribeVariant(value));
  if (const auto failing = fail.find(path); failing != fail.end()) return failing->second;
  values[path] = value;
  return oru::kResultNoError;
}

ResultCode RecordingWalker::DeserializeValue(services::SerializationContext& context,
                                             const char* name, uint32_t, Variant& value,
                                             const oru::SerFieldInfo*) {
  const std::string path = Path(context, name);
  // A planned failure ends the read before anything is logged or the target is touched.
  if (const auto failing = fail.find(path); failing != fail.end()) return failing->second;
  const auto found = values.find(path);
  if (found == values.end()) {
    log.push_back("read " + path + " absent");
    return absent_code;
  }
  // Describes the target before it is overwritten, so the line shows the old content on the left
  // and the stored value on the right.
  log.push_back("read " + path + " " + DescribeVariant(value) + " <- " +
                DescribeVariant(found->second));
  if (value.Type() == vt::Reference(vt::kByteRange)) {
    // A fixed byte array: the bytes are copied into the range, which must fit them exactly.
    auto* range = static_cast<oru::byte_range_t*>(value.Data());
    const auto* bytes = found->second.Get<oru::byte_range_t>();
    // The stored value may be of another type, in which case there is no range to compare. That
    // gets the same answer as a wrong length.
    if (!bytes || bytes->end - bytes->first != range->end - range->first) {
      return oru::kResultInvalidSize;
    }
    // Only the bytes are copied; the range itself keeps pointing at the caller's array.
    std::memcpy(range->first, bytes->first, static_cast<std::size_t>(range->end - range->first));
    return oru::kResultNoError;
  }
  try {
    Variant::Cast(found->second, value);
  } catch (const std::bad_cast&) {
    // Failures are reported to the caller as codes, so the exception of a refused conversion is
    // translated here.
    return oru::kResultInvalidType;
  }
  return oru::kResultNoError;
}

ResultCode RecordingWalker::SerializeObject(services::SerializationContext& context,
                                            const char* name, uint32_t, const void* object,
                                            const oru::SerObjDescriptor* descriptor,
                                            uint32_t kind) {
  const std::string path = Path(context, name);
  log.push_back("object " + path + " kind=" + std::to_string(kind) + " " +
                (object ? descriptor->name : "null"));
  if (!object) {
    // The marker at the object's own path is what later tells a null object from one that was
    // never written.
    values[path] = oru::MakeEmptyVariant(vt::kMarker);
    return oru::kResultNoError;
  }
  RecordingContext child = Child(context, name);
  child.descriptor = descriptor;
  // The fields are walked with the child context, so their values are stored below this path, as
  // "a.x" for the field x of the object a.
  return Serialize(child, object, descriptor);
}

ResultCode RecordingWalker::DeserializeObject(services::SerializationContext& context,
                                              const char* name, uint32_t, void*& object,
                                              const oru::SerObjDescriptor*& descriptor,
                                              const oru::SerFieldInfo*, uint32_t kind) {
  const std::string path = Path(context, name);
  log.push_back("read object " + path + " kind=" + std::to_string(kind) +
                (object ? " into existing" : " into nothing"));
  // An object leaves no entry of its own, only those of its fields, so its presence is judged by
  // the keys below its path.
  if (!HasChildValues(path)) {
    // Only the marker was stored, so the read succeeds and the caller's object pointer stays as it
    // was.
    if (values.count(path)) return oru::kResultNoError;  // written as a null object
    return absent_code;
  }
  RecordingContext child = Child(context, name);
  child.descriptor = descriptor;
  return Deserialize(child, object, descriptor);
}

ResultCode RecordingWalker::SerializeVector(services::SerializationContext& context,
                                            const char* name, uint32_t, const void* vector,
                                            const oru::SerFieldInfo* field) {
  const oru::SerVectorHelper* helper = oru::GetVectorHelper(*field);
  uint32_t count = 0;
  const ResultCode r = helper->GetSize(vector, &count);
  if (oru::Failed(r)) return r;
  const std::string path = Path(context, name);
  log.push_back("vector " + path + " count=" + std::to_string(count));
  // DeserializeVector reads this entry back as a uint32_t, so the type has to stay the same. A
  // vector "list" with two plain values is stored as "list.count", "list[0]" and "list[1]".
  values[path + ".count"] = Variant(count);
  // The helper's element access takes a non-const pointer because reading shares it, so the const
  // is cast away here.
  return ForEachElement(const_cast<void*>(vector), count, name, *field,
                        [&](void* element, const oru::SerFieldInfo* record) {
                          return SerializeField(context, element, record);
                        });
}

ResultCode RecordingWalker::DeserializeVector(services::SerializationContext& context,
                                              const char* name, uint32_t, void*& vector,
                                              const oru::SerFieldInfo* field) {
  const std::string path = Path(context, name);
  const auto found = values.find(path + ".count");
  if (found == values.end()) {
    log.push_back("read vector " + path + " absent");
    return absent_code;
  }
  // Dereferenced without a check, which relies on SerializeVector having stored the count as a
  // uint32_t.
  const uint32_t count = *found->second.Get<uint32_t>();
  log.push_back("read vector " + path + " count=" + std::to_string(count));
  const oru::SerVectorHelper* helper = oru::GetVectorHelper(*field);
  // Resized before the loop, because the elements are fetched by index and must exist by then.
  const ResultCode r = helper->Resize(vector, count);
  if (oru::Failed(r)) return r;
  return ForEachElement(vector, count, name, *field,
                        [&](void* element, const oru::SerFieldInfo* record) {
                          return DeserializeField(context, element, record);
                        });
}

ResultCode RecordingWalker::SerializeCustomField(services::SerializationContext& context,
                                                 const void*, const oru::SerFieldInfo* field) {
  const std::string path = Path(context, field->name);
  // Only the value 1 is handled here. Other fields are logged as declined and answered with
  // kResultNotImplemented.
  if (field->custom == 1) {
    log.push_back("custom " + path);
    return oru::kResultNoError;
  }
  log.push_back("custom " + path + " declined");
  return oru::kResultNotImplemented;
}

ResultCode RecordingWalker::DeserializeCustomField(services::SerializationContext& context,
                                                   void*& address, const oru::SerFieldInfo* field) {
  const std::string path = Path(context, field->name);
  if (field->custom == 1) {
    log.push_back("read custom " + path);
    return oru::kResultNoError;
  }
  // The address is a reference, so the caller sees the replacement even though the field is
  // declined just after.
  if (field->custom == 3 && redirect) address = redirect;
  log.push_back("read custom " + path + " declined");
  return oru::kResultNotImplemented;
}

// The result passes through unchanged, so ending an object neither hides nor adds a failure.
ResultCode RecordingWalker::EndSerializeFields(services::SerializationContext& context,
                                               ResultCode result) {
  log.push_back("end " + static_cast<RecordingContext&>(context).prefix + " " + Code(result));
  return result;
}

ResultCode RecordingWalker::EndDeserializeFields(services::SerializationContext& context,
                                                 ResultCode result) {
  log.push_back("end read " + static_cast<RecordingContext&>(context).prefix + " " + Code(result));
  return result;
}

// The error is logged and answered with kResultNoError, so the code that the field produced
// survives only in the log.
ResultCode RecordingWalker::OnFieldError(services::SerializationContext& context,
                                         const oru::SerObjDescriptor*,
                                         const oru::SerFieldInfo* field, ResultCode result) {
  log.push_back("error " + Path(context, field->name) + " " + Code(result));
  return oru::kResultNoError;
}

ResultCode RecordingWalker::CreateObject(services::SerializationContext& context,
                                         const oru::SerObjDescriptor* descriptor, void*& object) {
  // Logged before the base class does the actual creation, so a failed attempt leaves a line too.
  log.push_back(std::string("create ") + (descriptor ? descriptor->name : "?"));
  return SerializerBase::CreateObject(context, descriptor, object);
}

}  // namespace oru_test
