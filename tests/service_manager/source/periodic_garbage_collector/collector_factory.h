// collector_factory.h - the periodic garbage collector's static factory, as its class registry
// hands it out, for the tests of its folder.

#pragma once

#include <gtest/gtest.h>

#include "oru/generic_object_factory.h"
#include "oru/objptr.h"
#include "service_manager/source/periodic_garbage_collector/periodic_garbage_collector.h"

namespace oru_test {

inline oru::objptr_t<oru::IObjectFactory> CollectorFactory() {
  oru::objptr_t<oru::IObjectFactory> factory;
  EXPECT_EQ(oru::GetStaticFactory<tarvik::service_manager::PeriodicGarbageCollector>(factory.put()),
            0);
  return factory;
}

}  // namespace oru_test
