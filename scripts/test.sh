#!/usr/bin/env bash
# Installs the dependencies, builds the whole suite and runs every test.
# With CI set, the build uses AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

options=()
if [ -n "${CI:-}" ]; then
  build_dir=${BUILD_DIR:-build-asan}
  # The sanitizer build is clang's: it compiles the suite about twice as fast
  # as GCC, with precompiled headers that pay off, and links with lld.
  options=(-DQUORVANE_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
           -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
           -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
else
  build_dir=${BUILD_DIR:-build}
  options=(-DQUORVANE_SANITIZE=OFF)
fi

# QUORVANE_JOBS caps the parallelism on a shared machine.
jobs=${QUORVANE_JOBS:-$(nproc)}

./scripts/configure.sh "$build_dir" "${options[@]}"
cmake --build "$build_dir" --parallel "$jobs"

# The tests run in a private D-Bus session with its own unlocked Secret Service
# keyring, under a throw-away HOME: nothing touches the real user's keyring.
export QT_QPA_PLATFORM=offscreen
# A test decides on its first run: none is run again after a failure.
exec ./scripts/with-keyring.sh ctest --test-dir "$build_dir" --output-on-failure \
     --parallel "$jobs" --timeout 600
