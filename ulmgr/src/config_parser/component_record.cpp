// component_record.cpp - the trace text of a configuration record.

#include "ulmgr/src/config_parser/component_record.h"

namespace ulm::detail {

// Writes one record into the caller's stream without committing it, so a caller such as TraceFound
// can put its own prefix first and commit the whole text afterwards.
void DescribeComponent(oru::TraceStream& stream, const ComponentRecord& record) noexcept {
  stream << record.name << ": " << oru::trace::ServiceKey{record.service_key} << ", "
         << oru::trace::ClassId{record.clsid} << ", module '" << record.module << "'";
  // Zero is also what ParseComponent stores when the attribute is absent.
  if (record.settings_type_id != 0)
    stream << ", settings " << oru::trace::SerId{record.settings_type_id};
  if (record.settings_iface_id != 0)
    stream << ", settings " << oru::trace::InterfaceId{record.settings_iface_id};
  if (record.construct_iface_id != 0)
    stream << ", construct " << oru::trace::InterfaceId{record.construct_iface_id};
}

}  // namespace ulm::detail
