#!/bin/sh
# Times each benchmark script under script-run and its peer under python3 (best of 3),
# and prints both figures with their ratio. Usage: run_peers.sh [path/to/script-run]
set -e
here=$(cd "$(dirname "$0")" && pwd)
run=${1:-$here/../../build/bin/script-run}
best() {
  b=""
  for n in 1 2 3; do
    s=$(date +%s.%N)
    "$@" > /dev/null
    e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
printf '%-8s %10s %10s %8s\n' bench script python3 ratio
for name in fib loop table concat method; do
  a=$(best "$run" "$here/$name.scr")
  p=$(best python3 "$here/$name.py")
  printf '%-8s %9.3fs %9.3fs %8.2f\n' "$name" "$a" "$p" "$(echo "$a / $p" | bc -l)"
done
