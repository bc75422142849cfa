// iservice_construct.h - ulm::IServiceConstruct, the call shape of a component's construct
// interface.
//
// A component's configuration names the interface id ("construct_iface_id") under which its
// instances take their first settings; whatever that id, the interface has this one operation:
// Construct receives the settings object (of the component's settings type) and answers a
// result code. The interface has no id of its own.
// Thread safety: called on the creating thread, under the service entry's write lock; the
// settings object belongs to the caller and lives only for the call.

#pragma once

#include "oru/iobject.h"

namespace ulm {

struct IServiceConstruct : oru::IObject {
  [[nodiscard]] virtual oru::ResultCode Construct(const void* settings) = 0;

 protected:
  ~IServiceConstruct() = default;
};

}  // namespace ulm
