// shadow_digest.cpp - the ways to the digest that names a shadow copy: an existing copy with the
// file's times and size, a digest the job brings, the storage's own digests, and hashing.

#include <algorithm>
#include <string>
#include <type_traits>

#include "helpers/common/exception.h"
#include "oru/result.h"
#include "platform/case_mapping.h"
#include "platform/file.h"
#include "platform/find_file.h"
#include "storage/idigest_provider.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/module_loader.h"
#include "ulmgr/src/module_loader_errors.h"
#include "ulmgr/src/shadow_copy.h"

namespace ulm::detail {

namespace {

namespace errors = module_loader_errors;
using oru::types::wstring_t;

// A digest that the storage offers for the opened stream, or else for the path.
template <class Provider, class Source>
bool DigestFromStorage(storage::IDataStorage* storage, const Source& source, DigestText& text) {
  oru::objptr_t<Provider> provider;
  if (oru::Failed(storage->QueryInterface(Provider::kIid, provider.put_void())) || !provider) {
    return false;
  }
  Digest digest = {};
  oru::ResultCode code;
  if constexpr (std::is_same_v<Provider, storage::IStreamDigestProvider>) {
    code = provider->DigestStream(source, digest);
  } else {
    code = provider->DigestPath(source, digest);
  }
  if (oru::Failed(code)) return false;
  text = ModuleLoader::DigestToHex(digest);
  return true;
}

// The search pattern of the copies of a file name: the shadow folder, the name and "*".
wstring_t CopiesPattern(const wstring_t& shadow_folder, const wstring_t& file_name) {
  wstring_t pattern(shadow_folder);
  pattern.append(file_name);
  pattern.append(u"*");
  return pattern;
}

// A copy of this file name with the module file's times and size, named "<file name>.<32>".
bool MatchesModuleFile(const platform::FindData& found, const wstring_t& file_name,
                       const platform::FileAttributeData& module) {
  constexpr uint32_t kNotAFile =
      platform::kFileAttributeDirectory | platform::kFileAttributeReparsePoint;
  if (found.dwFileAttributes & kNotAFile) return false;
  if (found.ftCreationTime.Value() != module.ftCreationTime.Value() ||
      found.ftLastWriteTime.Value() != module.ftLastWriteTime.Value() ||
      found.nFileSizeLow != module.nFileSizeLow || found.nFileSizeHigh != module.nFileSizeHigh) {
    return false;
  }
  const std::size_t length = std::char_traits<char16_t>::length(found.cFileName);
  const std::size_t prefix = file_name.size();
  return length == prefix + 1 + kDigestTextLength && found.cFileName[prefix] == u'.' &&
         platform::CompareNoCase(found.cFileName, prefix, file_name.data(), prefix) == 0;
}

}  // namespace

void ModuleLoader::GetModuleHash(ShadowCopyJob& job, storage::IDataStorage* storage) {
  job.restamp = false;
  // A stream of a place that failed is never what gets copied.
  job.stream.reset();
  if (!storage) {
    if (!job.short_name && IsEmpty(job.digest_text)) {
      job.restamp =
          !FindExistingShadowCopy(job.file_name, job.shadow_folder, job.location, job.digest_text);
    }
    if (IsEmpty(job.digest_text)) {
      job.digest_text = ComputeFileMd5(job.location, job.database.Allocator());
    }
    job.copy_from = job.location;
    return;
  }
  oru::objptr_t<oru::IIO> stream;
  oru::ResultCode opened = storage->OpenFile(job.source_path, 0, stream.put());
  if (oru::Succeeded(opened) && !stream) opened = oru::kResultUnexpected;
  if (oru::Failed(opened)) {
    oru::detail::ThrowAt(
        tarvik::helpers::NamedObjectError(u"Can't open storage", job.source_path, opened),
        errors::kSource, errors::kCantOpenStorage);
  }
  // The storage's own digest wins over one the job brings, and that one over hashing.
  if (!DigestFromStorage<storage::IStreamDigestProvider>(storage, stream.get(), job.digest_text) &&
      IsEmpty(job.digest_text)) {
    (void)DigestFromStorage<storage::IPathDigestProvider>(storage, job.source_path,
                                                          job.digest_text);
  }
  if (IsEmpty(job.digest_text)) {
    job.digest_text = ComputeStreamMd5(stream.get(), job.database.Allocator());
  }
  job.stream = std::move(stream);
}

bool ModuleLoader::FindExistingShadowCopy(const wstring_t& file_name,
                                          const wstring_t& shadow_folder, const wstring_t& location,
                                          DigestText& digest) {
  platform::FileAttributeData module;
  if (!platform::GetFileAttributesExW(location.c_str(), &module)) return false;
  platform::FindData found;
  const platform::FindHandle search =
      platform::FindFirstFileW(CopiesPattern(shadow_folder, file_name).c_str(), &found);
  if (search == platform::kInvalidFindHandle) return false;
  bool matched = false;
  do {
    matched = MatchesModuleFile(found, file_name, module);
  } while (!matched && platform::FindNextFileW(search, &found));
  platform::FindClose(search);
  if (!matched) return false;
  const std::size_t length = file_name.size() + 1 + kDigestTextLength;
  std::copy(found.cFileName + length - kDigestTextLength, found.cFileName + length, digest.begin());
  digest[kDigestTextLength] = u'\0';
  return true;
}

}  // namespace ulm::detail
