// visibility.h - marks the few types that must be seen across module boundaries.
//
// Modules are built with hidden visibility. Exception classes that leave one module and are
// caught in another need one type identity in every module, so they are declared ORU_VISIBLE.

#pragma once

#define ORU_VISIBLE __attribute__((visibility("default")))
