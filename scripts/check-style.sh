#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails on a C++ file that clang-format (Debian's, with .clang-format) would change, and on a source
# file without its licence line. The generated artwork is left to its generator.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
mapfile -t cpp < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${cpp[@]}"; then
  echo "style: run clang-format -i on the files above"
  status=1
fi
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.inc' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' '*.sh' '.ci/run')
for f in "${sources[@]}"; do
  if ! head -n 2 "$f" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "style: $f lacks its SPDX-License-Identifier line"
    status=1
  fi
done
[ $status -eq 0 ] && echo "style: ${#cpp[@]} C++ files formatted, ${#sources[@]} source files licensed"
exit $status
