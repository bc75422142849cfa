// update_info.h - updater::UpdateInfo and updater::FileInfo, what the host's updater reports of
// an installed update (IUpdateEvents::OnUpdateInstalled): the updated component and its files.
//
// Both are described structures: their descriptors, type helpers and the vector helper of the
// file list are constant data built here, so the structure walker, the serializer and described
// copies handle them like any other structure, and the pointers through which their descriptors
// are found are set before any code of a module runs. The field records are a binary format
// shared with the updater's modules: names, type ids and flags are fixed; offsets and sizes come
// from this build's layout (offsetof and sizeof). Hosts find them by serid through their
// descriptor registry.
//
// Plain values: every string empty, every number and date-time 0 and the file list empty by
// default; copies keep the allocators of the strings and the vector. A file whose status is not
// 0 is one that the update changed; the service manager reads only the component name and the
// names of those files.
// Thread safety: a value belongs to one thread at a time; the descriptors may be read from any.

#pragma once

#include <cstdint>
#include <utility>

#include "oru/datetime_value.h"
#include "oru/ser_describe.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace updater {

inline constexpr uint32_t kFileInfoSerid = 0x224bc44f;
inline constexpr uint32_t kUpdateInfoSerid = 0x996cd465;

struct FileInfo {
  FileInfo() = default;
  FileInfo(oru::types::wstring_t file_name, oru::types::wstring_t file_path)
      : filename(std::move(file_name)), path(std::move(file_path)) {}

  oru::types::wstring_t filename;
  oru::types::wstring_t path;
  int32_t status = 0;
  oru::types::wstring_t apply_reaction;
  oru::datetime_t apply_period;
  int32_t file_type = 0;
  oru::types::wstring_t fix_name;
};
ORU_SER_DESCRIBE(FileInfo, kFileInfoSerid, "FileInfo", ORU_SER_FIELD(filename, "filename"),
                 ORU_SER_FIELD(path, "path"), ORU_SER_FIELD(status, "status"),
                 ORU_SER_FIELD(apply_reaction, "apply_reaction"),
                 ORU_SER_FIELD(apply_period, "apply_period"), ORU_SER_FIELD(file_type, "file_type"),
                 ORU_SER_FIELD(fix_name, "fix_name"));

struct UpdateInfo {
  oru::types::vector_t<FileInfo> files;
  oru::types::wstring_t component;
  oru::datetime_t release_date;
};
ORU_SER_DESCRIBE(UpdateInfo, kUpdateInfoSerid, "UpdateInfo", ORU_SER_FIELD(files, "files"),
                 ORU_SER_FIELD(component, "component"),
                 ORU_SER_FIELD(release_date, "release_date"));

}  // namespace updater
