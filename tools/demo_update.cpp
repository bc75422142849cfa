// demo_update.cpp - the demo host's update step. The core answers no updates yet, so there is
// nothing to show.

#include "tools/demo_update.h"

#include <cstdio>

namespace demo {

bool RunUpdateDemo(CoreSession& /*session*/) {
  std::printf("update: not shown\n");
  return true;
}

}  // namespace demo
