#!/usr/bin/env bash
# Runs the test suite of one build under each sanitizer: address, undefined, thread.
# Usage: tools/sanitize.sh [variant] [sanitizer...]   (default: sse, all three)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
variant="${1:-sse}"
shift || true
sanitizers=("$@")
[ ${#sanitizers[@]} -eq 0 ] && sanitizers=(address undefined thread)

"$root/tools/deps.sh"
for s in "${sanitizers[@]}"; do
  dir="$root/build/$s"
  # Without link-time optimisation: the instrumented programs stay as the compiler built
  # each file, and link much faster.
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE="$s" \
    -DORVANE_CHECKS=ON -DORVANE_LTO=OFF >/dev/null
  cmake --build "$dir" -j "${ORVANE_JOBS:-$(nproc)}" --target "orvane_tests_$variant" "orvane-$variant"
  echo "== $s"
  # The full self-test counts 1.4 billion nodes on one thread: it finds no races and takes
  # longer than its timeout under the thread sanitizer.
  skip='^$'
  [ "$s" = thread ] && skip='Protocol\.SelfTestPassesOnEveryBuild'
  (cd "$dir" && ctest -j "${ORVANE_JOBS:-$(nproc)}" --output-on-failure -R "^$variant\\." -E "$skip")
done
