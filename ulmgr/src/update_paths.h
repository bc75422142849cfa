// update_paths.h - the check that every file an update names stays where the update may touch:
// inside the update category's storage (or the bases folder) and, for modules, the shadow
// folder that their copies go to.
//
// An update names its files by their names alone. A name that climbs out with a ".." segment, an
// absolute path (a leading separator, a drive or a UNC root) or, where the files lie in the file
// system, an entry that is a symbolic link, could make the re-reading of the configuration or a
// module's shadow copy reach files outside; such a name is refused before anything is read: a
// level-300 trace names it and the reason, and the check throws
// tarvik::helpers::NamedObjectError with the name and 0x80010109 (a name) or 0x80000045 (a link).
// Stateless; any thread.

#pragma once

#include "oru/itracer.h"
#include "oru/result.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace ulm::detail {

// 0 for a plain name, 0x80010109 for one with a ".." segment or an absolute form. Names with
// inner separators pass: they match no configured file and so reach nothing.
[[nodiscard]] oru::ResultCode CheckUpdateFileName(const oru::types::wstring_t& name) noexcept;

// 0 unless the folder (a framework path; empty: none) holds an entry of the name that is a
// symbolic link (0x80000045). A missing entry passes: the update may remove the file.
[[nodiscard]] oru::ResultCode CheckUpdateFileEntry(const oru::types::wstring_t& folder,
                                                   const oru::types::wstring_t& name);

// Both checks over every name, in order; the first refused name is traced and thrown.
void CheckUpdateFiles(const oru::types::vector_t<oru::types::wstring_t>& names,
                      const oru::types::wstring_t& folder, oru::ITracer* tracer);

}  // namespace ulm::detail
