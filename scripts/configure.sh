#!/usr/bin/env bash
# configure.sh <build-dir> [cmake options...]: Ninja build, ccache when present.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$1; shift
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
