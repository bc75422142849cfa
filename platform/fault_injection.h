// fault_injection.h - makes chosen calls of the platform file layer fail, for tests.
//
// Tests run as root and cannot produce access-denied or disk-full through the file system, so
// the file layer asks this injector before each open, read, write, flush, rename, copy and
// delete. InjectFault(op, n, error) makes the n-th such call from now (1 = the next) fail with
// the Win32 error; with sticky, every later one too. ClearFaults() ends all injections.
// CountCalls(true) starts counting, per operation, the calls that ask the injector (from 0), so
// that a test can tell that a file was not read at all; CountCalls(false) stops.
// Thread safety: any thread; one mutex guards the plan, the counts are atomic. Calls that are
// not planned to fail cost two uncontended atomic loads while nothing is counted.

#pragma once

#include <cstdint>

namespace platform {

enum class FileOperation { kOpen, kRead, kWrite, kFlush, kRename, kCopy, kDelete, kCount };

void InjectFault(FileOperation op, uint64_t nth, uint32_t win32_error, bool sticky = false);
void ClearFaults();

// Starts counting from 0 (on) or stops (off); the counts stay readable after a stop.
void CountCalls(bool on);
[[nodiscard]] uint64_t CallCount(FileOperation op);

// Called by the file layer: true (and the last error set) when this call is to fail.
bool ShouldFail(FileOperation op);

}  // namespace platform
