// updater.cpp - the update run: its context, the queue of affected services, the delegates'
// verdicts and the rollback of what was not committed.

#include "ulmgr/src/updater.h"

#include "oru/exceptions.h"
#include "oru/result.h"
#include "platform/case_mapping.h"

namespace ulm::detail {

void Updater::DoUpdate(const UpdateRequest&) {
  ORU_THROW(oru::ResultCodeException(u"Not implemented", oru::kResultNotImplemented));
}

}  // namespace ulm::detail
