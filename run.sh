#!/usr/bin/env bash
# run.sh - set up a fresh Debian machine, build, and run the demo host or the tests.
#
#   ./run.sh demo   install what is missing, build, run the demo host
#   ./run.sh test   install what is missing, build, run every test
#   ./run.sh asan   the tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./run.sh tsan   the concurrency tests, built with ThreadSanitizer
#   ./run.sh clang  the whole tree built with clang, which checks locks and result codes, then
#                   the unit tests
#   ./run.sh bench  every benchmark in its quick mode, and the settings crash test at length
#   ./run.sh fuzz   a short run of every libFuzzer target (needs clang; skipped without it)
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-demo}
jobs=$(nproc)

packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libboost-dev libsqlite3-dev libpugixml-dev libssl-dev zlib1g-dev)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
}

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_benches() {  # DIR
  local dir=$1
  for b in "$dir"/bench/*_bench; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" --benchmark_min_time=0.01
  done
}

install_missing
case "$mode" in
  demo)
    build build
    build/tools/demo_host build/module
    ;;
  test)
    build build
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
  asan)
    build build-asan -DORU_SANITIZE=ON -DORU_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    ;;
  tsan)
    build build-tsan -DORU_TSAN=ON -DORU_BENCH=OFF
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L concurrency
    ;;
  clang)
    build build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
    ctest --test-dir build-clang --output-on-failure -j "$jobs" -L unit
    ;;
  bench)
    build build
    run_benches build
    echo "== settings crash test, 2000 kills"
    ORU_SETTINGS_CRASH_ROUNDS=2000 build/tests/settings_manager_tests --gtest_filter='SettingsCrashSafety.*'
    ;;
  fuzz)
    if ! command -v clang++ >/dev/null || [ ! -d /usr/lib/llvm-14/lib/clang ]; then
      echo "clang is not installed: fuzzers skipped"
      exit 0
    fi
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DORU_FUZZ=ON -DORU_BENCH=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs" --target fuzzers
    for f in build-fuzz/fuzz/*_fuzz; do
      [ -x "$f" ] || continue
      name=$(basename "$f")
      echo "== $name"
      # The run starts from the seeds in the repository, copied so that it stays clean.
      corpus=$(mktemp -d)
      if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$corpus/"; fi
      # A fixed seed and run count keep the CI run repeatable.
      "$f" -seed=1 -runs=100000 -max_total_time=60 -max_len=1048576 -rss_limit_mb=2048 \
        -artifact_prefix=build-fuzz/ "$corpus"
      rm -rf "$corpus"
    done
    ;;
  *)
    echo "usage: $0 demo|test|asan|tsan|clang|bench|fuzz" >&2
    exit 2
    ;;
esac
