// module_version.cpp - the version resource's fixed file information as text.

#include "service_manager/source/module_version.h"

#include <memory>
#include <new>

#include "oru/string_formatter.h"
#include "platform/version.h"

namespace tarvik::service_manager::module_manager {

// Turns the fixed file information of a module file into a short text to print after its path.
// FormatModuleVersion reads the version resource and passes its two version words to
// FormatFileVersion, which does the formatting and may throw; the reader turns that, like a
// missing resource, into an empty text.
oru::types::string_t FormatFileVersion(uint32_t most_significant, uint32_t least_significant) {
  const uint32_t parts[] = {most_significant >> 16, most_significant & 0xFFFF,
                            least_significant >> 16, least_significant & 0xFFFF};
  oru::types::string_t text(" (version ");
  oru::StringFormatter<char> formatter(text);
  for (uint32_t i = 0; i < 4; ++i) {
    if (i != 0) text += '.';
    formatter.WriteUnsigned(parts[i], 10);
  }
  text += ')';
  return text;
}

oru::types::string_t FormatModuleVersion(const oru::types::wstring_t& path) noexcept {
  try {
    uint32_t handle = 0;
    const uint32_t size = platform::GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return {};
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
    if (!block || !platform::GetFileVersionInfoW(path.c_str(), handle, size, block.get())) {
      return {};
    }
    void* value = nullptr;
    uint32_t length = 0;
    // The length must match exactly before the cast below, since a block of another size could not
    // be read as FixedFileInfo.
    if (!platform::VerQueryValueW(block.get(), u"\\", &value, &length) || value == nullptr ||
        length != sizeof(platform::FixedFileInfo)) {
      return {};
    }
    const auto* info = static_cast<const platform::FixedFileInfo*>(value);
    return FormatFileVersion(info->file_version_ms, info->file_version_ls);
  } catch (...) {
    return {};
  }
}

}  // namespace tarvik::service_manager::module_manager
