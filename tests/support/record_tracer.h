// record_tracer.h - the capturing tracer under the name that older tests use.

#pragma once

#include "stand_ins/host/tracer.h"

namespace oru_test {

using RecordTracer = stand_in::host::Tracer;

}  // namespace oru_test
