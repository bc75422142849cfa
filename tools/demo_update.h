// demo_update.h - the demo host's update step: performed on the running core between its
// collection and its shutdown. Returns false on any failure, after printing it.

#pragma once

#include "tools/demo_core.h"

namespace demo {

bool RunUpdateDemo(CoreSession& session);

}  // namespace demo
