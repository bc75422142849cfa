// version1.cpp - the records of a configuration document's "component" elements.
//
// Attributes of a component, read in this order: "service_key", "clsid", "settings_type_id",
// "settings_iface_id", "construct_iface_id" (unsigned numbers, 0 when absent), "name", "module",
// "category", "md5" (text, "" when absent), "timeout" (signed, 0), "autostart", "kind" and
// "tracer_prefix" (narrow text). Then:
//   - "clsid" must not be 0; a "service_key" of 0 becomes the class id;
//   - an empty name becomes "Service_0x" and the key in eight lower-case hexadecimal digits;
//   - "md5" is empty or exactly 32 hexadecimal digits, kept in lower case: it becomes part of a
//     shadow copy's file name, so nothing else may pass;
//   - autostart is true for the text "true" or a text that reads as the integer 1 (as atoi);
//   - prototype is true only for the text "prototype" exactly;
//   - the module must be relative; ".dll" is appended when its file name has no "." or ends
//     with one; it is then joined to the document's folder and normalised. A data storage's file
//     may not name a module outside that storage.
// Children: "interface" (attribute "iid", not 0, and "name") and "depends" (attribute
// "service_key", not 0), in document order; other children are ignored.

#include "ulmgr/src/config_parser/version1.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "helpers/common/path.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/string_formatter.h"
#include "oru/trace_record.h"
#include "oru/trace_stream.h"
#include "oru/util/storage.h"
#include "ulmgr/src/config_parser/storage.h"

namespace ulm::detail::config_parser {

namespace {

using oru::types::string_t;
using oru::types::wstring_t;
namespace Path = tarvik::helpers::Path;

constexpr char kSource[] = "config_parser/version1";
constexpr int32_t kLineClassId = 58;
constexpr int32_t kLineDigest = 76;
constexpr int32_t kLineAbsoluteModule = 80;
constexpr int32_t kLineInterfaceId = 110;
constexpr int32_t kLineDependency = 120;

constexpr uint32_t kDigestLength = 32;

// Element names compare as _stricmp does: ASCII letters without case, every other byte as it is.
bool IsElement(const string_t& name, std::string_view wanted) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return name.size() == wanted.size() &&
         std::equal(name.begin(), name.end(), wanted.begin(),
                    [&](char a, char b) { return lower(a) == lower(b); });
}

// A value that the component may not have: 0x80000040, naming the attribute and where its
// element stands.
[[noreturn]] void ThrowBadValue(oru::IStorage* node, const char16_t* attribute, int32_t line) {
  throw oru::CheckResultFailedException(
      kSource, line, oru::util::helpers::DescribeNodeFailure(node, attribute).text,
      oru::kResultUnexpected);
}

// atoi as the platform's C runtime reads it: leading blanks, a sign, digits up to the first
// other character; a value out of range saturates.
int32_t ReadInteger(const string_t& text) {
  const char* at = text.c_str();
  while (*at == ' ' || (*at >= '\t' && *at <= '\r')) ++at;
  const bool negative = *at == '-';
  if (*at == '-' || *at == '+') ++at;
  int64_t value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    value = value * 10 + (*at - '0');
    if (value > int64_t{INT_MAX} + 1) break;
  }
  if (negative) return value > int64_t{INT_MAX} ? INT_MIN : static_cast<int32_t>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int32_t>(value);
}

bool IsAutostart(const string_t& text) {
  return text == "true" || ReadInteger(text) == 1;
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

void CheckDigest(oru::IStorage* node, wstring_t& md5) {
  if (md5.empty()) return;
  if (md5.size() != kDigestLength || !std::all_of(md5.begin(), md5.end(), IsHexDigit))
    ThrowBadValue(node, u"md5", kLineDigest);
  for (char16_t& c : md5) {
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  }
}

wstring_t DefaultName(oru::service_key_t key) {
  wstring_t name(u"Service_");
  oru::StringFormatter<char16_t>(name).WriteHex32(key);
  return name;
}

// ".." as the first segment of a normalised relative path: it climbs out of its root.
bool LeavesRoot(const wstring_t& path) {
  return path.size() >= 2 && path[0] == u'.' && path[1] == u'.' &&
         (path.size() == 2 || path[2] == u'\\');
}

wstring_t ResolveModule(oru::IStorage* node, const Document& document, wstring_t module) {
  if (Path::IsAbsolute(module)) {
    // Module paths in configuration files are relative to the folder of the file.
    throw oru::CheckFailedException(kSource, kLineAbsoluteModule,
                                    oru::util::helpers::DescribeNodeFailure(node, u"module").text);
  }
  const char16_t* const end = module.data() + module.size();
  const char16_t* const file_name = Path::FindFileName(module.data(), end);
  if (std::find(file_name, end, u'.') == end || end[-1] == u'.') AddDefaultModuleExtension(module);
  wstring_t path(document.folder);
  if (!path.empty()) Path::AppendSeparator(path);
  path.append(module);
  Path::Normalize(path);
  if (document.in_data_storage && LeavesRoot(path)) {
    ORU_THROW(oru::CheckFailedException(
        oru::util::helpers::DescribeNodeFailure(node, u"module outside its storage").text));
  }
  return path;
}

void ReadChildren(oru::IStorage* node, ComponentRecord& record) {
  const uint32_t count = GetChildCount(node);
  for (uint32_t i = 0; i < count; ++i) {
    const string_t name = GetChildName(node, i);
    if (IsElement(name, "interface")) {
      const oru::objptr_t<oru::IStorage> child = GetChild(node, i);
      tarvik::config::InterfaceInfo info;
      info.iid = ReadIdAttribute(child.get(), "iid", 0);
      if (info.iid == 0) ThrowBadValue(child.get(), u"iid", kLineInterfaceId);
      info.name = ReadStringAttribute(child.get(), "name", wstring_t());
      record.interfaces.push_back(std::move(info));
    } else if (IsElement(name, "depends")) {
      const oru::objptr_t<oru::IStorage> child = GetChild(node, i);
      const uint32_t key = ReadIdAttribute(child.get(), "service_key", 0);
      if (key == 0) ThrowBadValue(child.get(), u"service_key", kLineDependency);
      record.dependencies.push_back(key);
    }
  }
}

void TraceFound(oru::ITracer* tracer, const ComponentRecord& record) {
  const oru::TraceRecord trace(tracer, oru::kTraceDetail);
  if (!trace) return;
  oru::TraceStream stream(trace);
  stream << "Found component: ";
  DescribeComponent(stream, record);
  stream.Commit();
}

}  // namespace

void AddDefaultModuleExtension(wstring_t& module) {
  module.append(u".dll");
}

void ParseComponents(oru::IStorage* root, const Document& document, bool dependencies, bool& found,
                     ComponentRecords& out) {
  const uint32_t count = GetChildCount(root);
  for (uint32_t i = 0; i < count; ++i) {
    const string_t name = GetChildName(root, i);
    if (IsElement(name, "component")) {
      found = true;
      const oru::objptr_t<oru::IStorage> child = GetChild(root, i);
      ParseComponent(child.get(), document, dependencies, out);
    } else if (IsElement(name, "enable_dependencies")) {
      dependencies = true;
    } else if (IsElement(name, "disable_dependencies")) {
      dependencies = false;
    }
  }
}

void ParseComponent(oru::IStorage* node, const Document& document, bool dependencies,
                    ComponentRecords& out) {
  ComponentRecord record;
  record.dependencies_enabled = dependencies;
  record.config_file = document.config_file;

  const wstring_t no_text;
  record.service_key = ReadIdAttribute(node, "service_key", 0);
  record.clsid = ReadIdAttribute(node, "clsid", 0);
  record.settings_type_id = ReadIdAttribute(node, "settings_type_id", 0);
  record.settings_iface_id = ReadIdAttribute(node, "settings_iface_id", 0);
  record.construct_iface_id = ReadIdAttribute(node, "construct_iface_id", 0);
  record.name = ReadStringAttribute(node, "name", no_text);
  wstring_t module = ReadStringAttribute(node, "module", no_text);
  record.category = ReadStringAttribute(node, "category", no_text);
  record.md5 = ReadStringAttribute(node, "md5", no_text);
  record.timeout = ReadTimeoutAttribute(node, 0);
  const string_t autostart = ReadNarrowAttribute(node, "autostart", string_t());
  record.prototype = ReadNarrowAttribute(node, "kind", string_t()) == "prototype";
  record.tracer_prefix = ReadNarrowAttribute(node, "tracer_prefix", string_t());

  if (record.clsid == 0) ThrowBadValue(node, u"clsid", kLineClassId);
  if (record.service_key == 0) record.service_key = record.clsid;
  if (record.name.empty()) record.name = DefaultName(record.service_key);
  CheckDigest(node, record.md5);
  record.autostart = IsAutostart(autostart);
  record.module = ResolveModule(node, document, std::move(module));
  ReadChildren(node, record);

  TraceFound(document.tracer, record);
  out.push_back(std::move(record));
}

}  // namespace ulm::detail::config_parser
