// update_category.h - ulm::UpdateCategory, the files of one update category that an update
// changed, as the service manager's update entry points hand them to the updater.
//
// A file entry names a configuration or module file without its folder; its second text is
// carried through to the updater unchanged (the event handlers leave it empty).
// Plain values: copied member by member, the strings and the vector keep their allocators; one
// thread at a time.

#pragma once

#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace ulm {

struct UpdateFileEntry {
  oru::types::wstring_t file_name;
  oru::types::wstring_t second;
};

struct UpdateCategory {
  oru::types::wstring_t name;
  oru::types::vector_t<UpdateFileEntry> files;
};

}  // namespace ulm
