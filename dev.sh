#!/usr/bin/env bash
# Set-up, build, run and test Tarnwell on Debian 12.
#   ./dev.sh run    install what is missing, build, start the program
#   ./dev.sh test   install what is missing, build and run every test with GCC, then
#                   build everything with clang (warnings as errors, address and
#                   undefined-behaviour sanitizers, the fuzz targets) and run every
#                   test in it; then run each fuzz target briefly
#   ./dev.sh bench  build and run the benchmarks
#   ./dev.sh fuzz [seconds]  build the fuzz targets and run each in turn (default 300 s)
set -euo pipefail
cd "$(dirname "$0")"

# clang comes with its sanitizer and libFuzzer run-times (libclang-rt) for the fuzz targets;
# lld links the tests several times faster than ld; ninja runs the build with less
# overhead than make.
PACKAGES=(build-essential cmake pkg-config qt6-base-dev qt6-serialport-dev qt6-charts-dev adwaita-icon-theme
          libqt6printsupport6 libgl-dev libxcb1-dev libssl-dev xvfb xauth clang libclang-rt-14-dev lld ninja-build
          ccache)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# Compiles go through ccache: a second build of the same sources, in this clone or in
# another clone elsewhere on the machine (paths are taken relative to the clone),
# takes its objects from the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
# New build folders use ninja (a folder made earlier keeps its generator).
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# build <folder> [cmake options]: configures and builds everything in <folder>.
build() {
  local dir="$1"
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

# The GCC build that runs, tests and benchmarks: optimised, with the debug information
# a backtrace needs (functions and lines, not the variables: it builds a third faster).
# Extra cmake options may follow (-DTW_BENCH=OFF|ON).
build_gcc() {
  build build "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "$@"
}

run_tests() {
  (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" --timeout 600)
}

# The libFuzzer targets (fuzz/CMakeLists.txt), each run for $1 seconds from its
# corpus, with its dictionary fuzz/<name>.dict when there is one. New inputs go to
# build-fuzz/corpus/<name> (fuzz/corpus is only read); a failing input is kept as
# build-fuzz/artifacts/<name>-crash-*. $2 is the build folder whose targets run
# (build-fuzz unless another build made them).
fuzz() {
  local seconds="$1" dir="${2:-build-fuzz}"
  if [ "$dir" = build-fuzz ]; then
    cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-Werror -DTW_FUZZ=ON \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build-fuzz --target fuzz_all -j"$(nproc)"
  fi
  mkdir -p build-fuzz/artifacts
  for target in "$dir"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    local name="${target##*/fuzz_}"
    mkdir -p "build-fuzz/corpus/$name"
    echo "Fuzzing $name for $seconds s"
    local log="build-fuzz/artifacts/$name.log"
    local dict=()
    [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
    if ! "$target" -max_total_time="$seconds" -timeout=20 -artifact_prefix="build-fuzz/artifacts/$name-" "${dict[@]}" \
         "build-fuzz/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
      tail -n 60 "$log" >&2
      echo "fuzz_$name failed (log: $log)" >&2
      return 1
    fi
    grep -E "^#[0-9]+[[:space:]]+DONE" "$log" || true
  done
}

case "${1:-}" in
  run)
    install_missing
    build_gcc
    shift
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
      echo "No display found: starting under a virtual X server (xvfb-run)."
      exec xvfb-run -a ./build/tarnwell "$@"
    fi
    exec ./build/tarnwell "$@"
    ;;
  test)
    install_missing
    # The benchmarks do not run here: the clang build below compiles them.
    build_gcc -DTW_BENCH=OFF
    run_tests build
    # Everything again with clang, its warnings as errors, under the address and
    # undefined-behaviour sanitizers (any report fails the test) and with the fuzz
    # targets, whose coverage the libraries carry: every test, then each target
    # briefly. Built at -O1 with line tables only, as the sanitizers advise: the
    # warnings do not depend on it, and it builds in half the time.
    BUILD_TYPE=RelWithDebInfo build build-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-Werror \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" -DTW_ASAN=ON -DTW_ASAN_ALL=ON -DTW_FUZZ=ON
    run_tests build-clang
    fuzz "${TW_FUZZ_SECONDS:-10}" build-clang
    ;;
  fuzz)
    install_missing
    fuzz "${2:-300}"
    ;;
  bench)
    install_missing
    build_gcc -DTW_BENCH=ON
    for b in build/bench/*/bench_*; do [ -x "$b" ] && "$b"; done
    ;;
  *)
    echo "usage: $0 run|test|bench|fuzz [program arguments | seconds]" >&2
    exit 2
    ;;
esac
