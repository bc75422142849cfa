// test_seed.h - the seed of a randomised test.
//
// ORU_TEST_SEED, when set, replays a run; otherwise every run takes a fresh seed. A test prints
// its seed with its failures (SCOPED_TRACE), so that a failing run can be replayed exactly.
// Any thread.

#pragma once

namespace oru_test {

[[nodiscard]] unsigned TestSeed();

}  // namespace oru_test
