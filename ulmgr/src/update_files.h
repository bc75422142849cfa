// update_files.h - what the update entry points of the service manager make of the reports they
// get: the update category of an installed update or of a changed data storage, the updated
// file names of a set of categories, and the configuration records that those files gave.
//
// Pure functions over values; the results are new values on the default allocators. Any thread.

#pragma once

#include <cstdint>

#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "storage/idata_storage_events.h"
#include "ulm/update_category.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/config_parser/config.h"
#include "updater/update_info.h"

namespace ulm::detail {

using UpdateCategories = oru::types::vector_t<ulm::UpdateCategory>;

// The one category of an installed update: named after its component, with the files whose
// status is not 0, in order.
[[nodiscard]] ulm::UpdateCategory CategoryOfInstalledUpdate(const updater::UpdateInfo& update);

// Whether a data-storage change kind is a change (1, 2 and 3 are; the rest are not).
[[nodiscard]] constexpr bool IsChangeKind(uint32_t kind) noexcept {
  return kind >= 1 && kind <= 3;
}

// The one category of a data-storage change: no name, the entries that are changes, in order.
// No description gives a category without files.
[[nodiscard]] ulm::UpdateCategory CategoryOfStorageChange(const storage::DataStorageChange* change);

// The file names of a category joined with "," (for the traces).
[[nodiscard]] oru::types::wstring_t JoinFileNames(const ulm::UpdateCategory& category);

// The file names of every category, in category and file order.
[[nodiscard]] PathList UpdatedFileNames(const UpdateCategories& categories);

// Removes every record whose configuration file has one of the names (only the part after the
// last separator counts, without case); the others keep their order.
void DropRecordsOfFiles(ComponentRecords& records, const PathList& names);

}  // namespace ulm::detail
