// iupdateable_categories_provider.h - updater::IUpdateableCategoriesProvider, the host's list of
// update categories and where the data storage of each lies.
//
// GetCategories gives the names of the update categories in the host's order (the vector is
// replaced); GetStoragePath gives the path of one category's data storage, which the host's
// storage factory opens. The fourth slot is not used by this system. Both answer a result code
// and leave the output alone on failure.
// Thread safety: the host's own; the service manager calls it from its start-up and update
// threads.

#pragma once

#include "oru/iobject.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"

namespace updater {

struct IUpdateableCategoriesProvider : oru::IObject {
  static constexpr oru::iid_t kIid = 0x40aa486a;

  [[nodiscard]] virtual oru::ResultCode GetCategories(
      oru::types::vector_t<oru::types::wstring_t>* out) = 0;
  [[nodiscard]] virtual oru::ResultCode UnusedSlot4() = 0;
  [[nodiscard]] virtual oru::ResultCode GetStoragePath(const oru::types::wstring_t& category,
                                                       oru::types::wstring_t* out) = 0;

 protected:
  ~IUpdateableCategoriesProvider() = default;
};

}  // namespace updater
