// shadow_copy.h - ShadowCopyJob, the working record of one shadow copy, and the names that shadow
// copies carry in the shadow folder.
//
// A job is filled by its caller (database, search flag, source path, storage, base folder,
// digest text, short-name mode) and worked on by ModuleLoader::MakeShadowCopy, which adds the
// rest. Only its digest text and the copy's path outlive it.
// Names (a file-system format that later starts rely on): normally the file name, "." and the
// 32 digest digits; in short-name mode a file name of fewer than 18 characters gets "." and as
// many leading digits as make 19 characters, a longer one stays as it is.
// Thread safety: a job belongs to the thread that runs it.
// Ownership: the job holds its stream; it does not count the storage, whose owner keeps it.

#pragma once

#include "oru/iio.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "storage/idata_storage.h"
#include "ulmgr/src/md5.h"

namespace ulm::detail {

class Database;

struct ShadowCopyJob {
  explicit ShadowCopyJob(Database& owner) noexcept : database(owner) {}

  Database& database;  // its shadow folder, shadow-copy lock and tracer
  bool search_other_places = false;
  oru::types::wstring_t source_path;
  storage::IDataStorage* storage = nullptr;  // none: the file system
  const char16_t* base_folder = nullptr;     // or null
  DigestText digest_text = {};
  bool short_name = false;

  // Worked out by the copy.
  oru::objptr_t<oru::IIO> stream;  // the source opened in a storage
  oru::types::wstring_t copy_from;
  oru::types::wstring_t shadow_folder;
  oru::types::wstring_t file_name;
  oru::types::wstring_t location;
  bool restamp = false;  // the digest did not come from a copy with the source's times and size
};

// The name of a copy of the file with the digest, in the mode.
[[nodiscard]] oru::types::wstring_t ShadowCopyName(const oru::types::wstring_t& file_name,
                                                   const DigestText& digest, bool short_name);

// Whether the name is that of a copy of the file name: the file name itself (without regard to
// case), "." and one to 32 hexadecimal digits. Compared literally, so that wildcard characters
// in a file name never match another file's copies.
[[nodiscard]] bool IsCopyOf(const oru::types::wstring_t& name,
                            const oru::types::wstring_t& file_name) noexcept;

}  // namespace ulm::detail
