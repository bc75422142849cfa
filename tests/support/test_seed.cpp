// test_seed.cpp - the seed from the environment, or a fresh one.

#include "tests/support/test_seed.h"

#include <cstdlib>
#include <random>
#include <string>

namespace oru_test {

unsigned TestSeed() {
  if (const char* given = std::getenv("ORU_TEST_SEED")) {
    return static_cast<unsigned>(std::stoul(given, nullptr, 0));
  }
  return std::random_device()();
}

}  // namespace oru_test
