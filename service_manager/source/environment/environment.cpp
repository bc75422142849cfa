// environment.cpp - the variable list, its special variables, and the expansion of texts.

#include "service_manager/source/environment/environment.h"

#include "helpers/common/exception.h"
#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "platform/environment_strings.h"
#include "platform/system_folders.h"
#include "platform/win32_error.h"

namespace tarvik::environment {

namespace {

// Where the expansion reports its failures from; the traces name this place.
constexpr char kSource[] = "source\\environment";
constexpr int32_t kExactSizeLine = 50;
constexpr int32_t kBadParityLine = 132;

// The buffers of the system calls, in characters.
constexpr uint32_t kFolderBuffer = 260;
// Size of the first try, held on the stack; a longer result costs a second call into a heap string
// of the exact size.
constexpr uint32_t kExpansionBuffer = 1024;

constexpr char kSpecialVariables[] = "tarvik::environment::Environment::ProcessSpecialVariables";

// Names compare as the classic locale folds them: A to Z alone.
char16_t FoldCase(char16_t c) noexcept {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

void Append(oru::types::wstring_t& text, std::u16string_view part) {
  text.append(part.data(), part.size());
}

// The range reported is what was left to expand, not the whole text: for "%sysdir%/a%b" with
// sysdir listed, the first reference is already removed and the error names "/a%b".
[[noreturn]] void ThrowBadParity(std::u16string_view range,
                                 const oru::types::wstring_t::allocator_type& allocator) {
  helpers::NamedObjectError error(u"delimiter bad parity",
                                  oru::types::wstring_t(range.data(), range.size(), allocator),
                                  oru::kResultInvalidArgument);
  error.SetLocation(kSource, kBadParityLine);
  throw error;
}

// The platform's expansion of the process environment into out: 0, or 1 when a "%" is left or
// the platform could not expand (out then untouched).
oru::ResultCode ExpandWithSystem(const oru::types::wstring_t& text, oru::types::wstring_t& out) {
  char16_t buffer[kExpansionBuffer];
  const uint32_t needed =
      platform::ExpandEnvironmentStrings(text.c_str(), buffer, kExpansionBuffer);
  if (needed == 0) return oru::kResultFalse;
  if (needed <= kExpansionBuffer) {
    // The count includes the terminator: a result of 5 characters gives needed 6, and 5 are
    // copied.
    out.assign(buffer, needed - 1);
  } else {
    oru::types::wstring_t exact(out.get_allocator());
    exact.resize(needed - 1);  // with its terminator: exactly `needed` characters
    // The process environment can change between the two calls; with any other size the string
    // might be cut or carry leftover characters, so the call fails before out is touched.
    if (platform::ExpandEnvironmentStrings(text.c_str(), exact.data(), needed) != needed) {
      throw oru::CheckFailedException(kSource, kExactSizeLine, oru::types::wstring_t());
    }
    out.swap(exact);
  }
  // By now out holds the text in either case, so 1 is not a failure here; a "%" that came from the
  // value of a variable counts too.
  return out.view().find(u'%') == std::u16string_view::npos ? oru::kResultNoError
                                                            : oru::kResultFalse;
}

}  // namespace

Environment::Environment(oru::IServiceLocator* locator)
    : ObjectRootEx(locator), variables_(EnvironmentVariables::allocator_type(GetAllocator())) {}

oru::ResultCode Environment::Init(const EnvironmentVariables& variables) {
  try {
    // Copied first, so that a throw here leaves the old list in place; the swap makes a second
    // Init replace the list, not extend it.
    EnvironmentVariables copy(variables);
    variables_.swap(copy);
    // Comes after the swap, to append to the new list; a sysdir given by the host stands earlier
    // and hides the one added here.
    ProcessSpecialVariables();
    return oru::kResultNoError;
  } catch (...) {
    return oru::ManageObjectException(this);
  }
}

void Environment::ProcessSpecialVariables() {
  const oru::types::wstring_t::allocator_type allocator(variables_.get_allocator());
  const auto add = [&](const char16_t* name, const char16_t* folder, uint32_t length) {
    variables_.push_back(EnvironmentVariable{oru::types::wstring_t(name, allocator),
                                             oru::types::wstring_t(folder, length, allocator)});
  };
  char16_t folder[kFolderBuffer];

  uint32_t length = platform::GetSystemDirectory(folder, kFolderBuffer);
  // As with the Win32 call, 0 means failure and a length above the buffer size means that the path
  // did not fit; folder is not read in either case.
  if (length == 0 || length > kFolderBuffer) {
    // Read before tracing, since calls made by the tracer could change the thread's last error.
    const uint32_t error = platform::GetLastError();
    oru::Trace(GetTracer(), oru::kTraceWarning, kSpecialVariables,
               " can't expand 'sysdir' and 'systemdir' by call GetSystemDirectory(). system "
               "error: ",
               error);
  } else {
    add(u"sysdir", folder, length);
    add(u"systemdir", folder, length);
  }

  length = platform::GetSystemWow64Directory(folder, kFolderBuffer);
  if (length == 0 || length > kFolderBuffer) {
    const uint32_t error = platform::GetLastError();
    oru::Trace(GetTracer(), oru::kTraceWarning, kSpecialVariables,
               " can't expand 'sysdirWOW64'. system error: ", error);
  } else {
    add(u"sysdirwow64", folder, length);
  }
}

oru::ResultCode Environment::ExpandEnvironmentVars(const char16_t* text,
                                                   oru::types::wstring_t* out) {
  try {
    if (!text || !out) {
      ORU_THROW(helpers::Exception(u"No text or no result given", oru::kResultInvalidArgument));
    }
    oru::Trace(GetTracer(), oru::kTraceProgress, "ExpandEnvironmentVars: '", text, "'");
    oru::types::wstring_t result(out->get_allocator());
    if (ExpandVariables(text, result, 0) == 0) {
      out->swap(result);
      return oru::kResultNoError;
    }
    return ExpandWithSystem(result, *out);
  } catch (...) {
    return oru::ManageObjectException(this);
  }
}

// With root = "/srv" and dir = "%root%/bin" listed, "%dir%:%home%" appends "/srv" and "/bin"
// through two nested calls, then ":%home%" unchanged, and returns 1 for home. Unlisted names
// inside values are added to the count as well.
uint32_t Environment::ExpandVariables(std::u16string_view range, oru::types::wstring_t& result,
                                      uint32_t depth) const {
  uint32_t unlisted = 0;
  // The rest after each reference is taken in this loop, so long texts do not deepen the stack.
  while (!range.empty()) {
    const std::size_t open = range.find(u'%');
    if (open == std::u16string_view::npos) {
      Append(result, range);
      break;
    }
    // For "%%" the name is empty; unless the list has a variable with an empty name, both signs
    // are kept and counted as one unlisted name.
    const std::size_t close = range.find(u'%', open + 1);
    if (close == std::u16string_view::npos) ThrowBadParity(range, result.get_allocator());
    const EnvironmentVariable* variable = FindVariable(range.substr(open + 1, close - open - 1));
    if (variable) {
      Append(result, range.substr(0, open));
      // Values that refer to each other would otherwise recurse without end.
      if (depth == kMaxNesting) {
        // The text itself has depth 0, so references at depths 0 to 31 are followed: a chain of 32
        // values still expands and the 33rd fails.
        ORU_THROW(helpers::NamedObjectError(u"variables nested too deep", variable->name,
                                            oru::kResultInvalidArgument));
      }
      // The view points into variables_, so the list must not change while an expansion runs.
      unlisted += ExpandVariables(variable->value.view(), result, depth + 1);
    } else {
      Append(result, range.substr(0, close + 1));  // kept as %name% for the system
      ++unlisted;
    }
    range.remove_prefix(close + 1);
  }
  return unlisted;
}

const EnvironmentVariable* Environment::FindVariable(std::u16string_view name) const noexcept {
  for (const EnvironmentVariable& variable : variables_) {
    if (SameName(variable.name.view(), name)) return &variable;
  }
  return nullptr;
}

}  // namespace tarvik::environment
