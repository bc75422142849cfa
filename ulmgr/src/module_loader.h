// module_loader.h - ModuleLoader, the loading of module entries through the module manager and
// the shadow copies that modules of update categories are loaded from.
//
// A module entry's library is loaded by the database's module manager from the entry's path, or,
// with shadow copies, from a copy in the shadow folder named after the file and the MD5 digest
// of its content: "<file name>.<32 hex digits>" (a short form for InstantiateAsFilesystemObject).
// The entry asks for its copy once and caches its path and digest. A copy that exists under the
// right name is used again, also by later starts; after a new copy the older copies of that file
// name are deleted, except those still loaded. A module in a data storage is written out of the
// storage; the storage may supply the digest itself. Everything is written through the
// database's tracer ("ulm_db\t") and every failure is an exception whose source is
// "module_loader", with the lines that the system documents.
//
// Thread safety: any thread. LoadModule runs under the entry's usage lock, GetShadowPath under
// its shadow lock, and the copy and clean-up steps of MakeShadowCopy under the database's
// shadow-copy lock (taken in that order); hashing runs before the shadow-copy lock is taken.
// An impersonation that a copy reverts (access denied) is restored before MakeShadowCopy
// returns or throws, on the same thread.

#pragma once

#include <cstdint>

#include "oru/iallocator.h"
#include "oru/iio.h"
#include "oru/result.h"
#include "oru/types/basic_string.h"
#include "storage/idata_storage.h"
#include "ulmgr/src/md5.h"
#include "ulmgr/src/module_entry.h"

namespace ulm::detail {

class Database;
struct ShadowCopyJob;

class ModuleLoader {
 public:
  // Module loading.
  // LoadModule with the request's entry kept referenced for the call; throws on failure.
  static void LoadModuleEntry(const ModuleLoadRequest& request);
  // Loads the entry's library from its resolved path and, with resolve-factory, finds its
  // "oruGetObjectFactory"; the entry then holds both. Takes the entry's usage lock. A library
  // that fails to load because its shadow copy has gone (deleted since it was cached, or by
  // another copy of that file name before the load) is resolved and loaded again, once.
  static void LoadModule(ModuleLoadRequest request);
  // The shadow copy's path when shadow copies are asked for and possible (a shadow folder is
  // set and the switch is on; otherwise the request's flag is cleared), else the configured
  // path; every "/" made "\".
  [[nodiscard]] static oru::types::wstring_t ResolveModulePath(ModuleLoadRequest& request);
  // The entry's cached copy, or a new job's copy, cached on success; under the shadow lock.
  [[nodiscard]] static oru::types::wstring_t GetShadowPath(const ModuleLoadRequest& request);
  // The entry's configured path with every "/" made "\".
  [[nodiscard]] static oru::types::wstring_t GetPlainModulePath(const ModuleLoadRequest& request);

  // Shadow copies.
  // Finds or makes the copy of the job's file and fills the job's digest text; the copy's path.
  [[nodiscard]] static oru::types::wstring_t MakeShadowCopy(ShadowCopyJob& job);
  // A copy in short-name mode, without a known digest, of a file below the base folder (empty:
  // none) or in the storage (null: the file system).
  [[nodiscard]] static oru::types::wstring_t MakeShadowCopyForPath(
      Database& database, const char16_t* path, const oru::types::wstring_t& base_folder,
      storage::IDataStorage* storage, bool search_other_places);
  // Fills the job's digest text (and stream, copy-from path and restamp flag) from the place
  // given: the storage (null: the file system).
  static void GetModuleHash(ShadowCopyJob& job, storage::IDataStorage* storage);
  // A copy in the shadow folder with the file's times and size and a name of the file name, "."
  // and 32 characters; its last 32 characters are its digest.
  [[nodiscard]] static bool FindExistingShadowCopy(const oru::types::wstring_t& file_name,
                                                   const oru::types::wstring_t& shadow_folder,
                                                   const oru::types::wstring_t& location,
                                                   DigestText& digest);
  // The MD5 of a file or a stream (from its beginning), read in chunks of up to 2 MiB from the
  // allocator (null: the process heap), 16 KiB when memory is short.
  [[nodiscard]] static DigestText ComputeFileMd5(const oru::types::wstring_t& path,
                                                 oru::IAllocator* allocator);
  [[nodiscard]] static DigestText ComputeStreamMd5(oru::IIO* stream, oru::IAllocator* allocator);
  // Writes the stream (from its beginning) to a file beside the target that is then renamed
  // over it, so the target never holds part of a copy; 0 or the failure's code.
  [[nodiscard]] static oru::ResultCode WriteStreamToFile(const oru::types::wstring_t& target,
                                                         oru::IIO* stream);
  // Gives the target the source's file times; false when that fails (callers ignore it).
  static bool CopyFileTimes(const oru::types::wstring_t& target,
                            const oru::types::wstring_t& source);
  [[nodiscard]] static DigestText DigestToHex(const Digest& digest);
};

}  // namespace ulm::detail
