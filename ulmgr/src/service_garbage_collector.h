// service_garbage_collector.h - ServiceGarbageCollector, the collection of the service
// instances that nobody but the service database holds.
//
// Run makes one pass over the database (the service manager's FreeUnusedServices); FinalPass is
// the aggressive last pass of the database's finalization, with the leak report. A pass frees
// one instance per scan and repeats until a scan frees nothing.
// Thread safety: passes may run side by side on any threads; a pass takes an entry's critical
// section (try only), its write lock and its link's lock, in that order, and the garbage lock
// and the list locks alone.

#pragma once

#include "ulmgr/src/database.h"

namespace ulm::detail {

class ServiceGarbageCollector {
 public:
  static void Run(Database& database, bool aggressive);
  static void FinalPass(Database& database);
};

}  // namespace ulm::detail
