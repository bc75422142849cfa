// no_factory_module.cpp - a module that may be loaded and unloaded but makes no objects: it
// exports oruCanUnloadModule alone, so that a load that needs "oruGetObjectFactory" fails.

#include "oru/module_exports.h"

ORU_MODULE_UNLOAD_EXPORT()
