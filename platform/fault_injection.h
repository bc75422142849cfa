// fault_injection.h - makes chosen calls of the platform file layer fail, for tests.
//
// Tests run as root and cannot produce access-denied or disk-full through the file system, so
// the file layer asks this injector before each open, read, write, flush, rename, copy and
// delete. InjectFault(op, n, error) makes the n-th such call from now (1 = the next) fail with
// the Win32 error; with sticky, every later one too. ClearFaults() ends all injections.
// Thread safety: any thread; one mutex guards the plan. Calls that are not planned to fail
// cost one uncontended atomic load.

#pragma once

#include <cstdint>

namespace platform {

enum class FileOperation { kOpen, kRead, kWrite, kFlush, kRename, kCopy, kDelete, kCount };

void InjectFault(FileOperation op, uint64_t nth, uint32_t win32_error, bool sticky = false);
void ClearFaults();

// Called by the file layer: true (and the last error set) when this call is to fail.
bool ShouldFail(FileOperation op);

}  // namespace platform
