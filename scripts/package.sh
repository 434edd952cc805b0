#!/usr/bin/env bash
# Builds the program (scripts/setup.sh) and its Debian package into the build
# folder: BUILD_DIR/zorvanetovi_VERSION-1_ARCH.deb.
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
"$ROOT/scripts/setup.sh" "$BUILD_DIR"
cd "$BUILD_DIR"
cpack -G DEB
ls -1 "$BUILD_DIR"/zorvanetovi_*.deb
