#!/bin/sh
# Times each benchmark script under script-run against its peer program under a reference
# interpreter, as whole processes, and prints the median times and the median ratio.
#
# Usage: run_peers.sh [-n RUNS] [--peer INTERPRETER] [path/to/script-run]
#   -n RUNS       runs of each command (default 11; one warm-up pair is not counted)
#   --peer PATH   the interpreter that runs the .py peers (default: $SCRIPT_PEER, else
#                 /usr/bin/python3). Name it explicitly: the python3 first on PATH may be an
#                 unoptimised build (a version manager's shim, a debug build) that runs at half
#                 the speed of a distribution's build and flatters the ratios.
#
# The two commands run in turn (A B A B ...) and the ratio is taken pair by pair, so a drift
# of the machine's speed during the run moves both sides alike; the medians ignore one slow
# or one lucky run. Each process is timed from start to exit with a nanosecond clock.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
runs=11
peer=${SCRIPT_PEER:-/usr/bin/python3}
run=""
while [ $# -gt 0 ]; do
    case $1 in
    -n | --peer)
        [ $# -ge 2 ] || { echo "run_peers.sh: $1 needs a value" >&2; exit 2; }
        if [ "$1" = -n ]; then runs=$2; else peer=$2; fi
        shift 2 ;;
    --peer=*) peer=${1#--peer=}; shift ;;
    -h | --help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run_peers.sh: unknown option $1" >&2; exit 2 ;;
    *) run=$1; shift ;;
    esac
done
run=${run:-$here/../../build/bin/script-run}
case $runs in '' | *[!0-9]*) echo "run_peers.sh: -n needs a positive count" >&2; exit 2 ;; esac
[ "$runs" -ge 1 ] || { echo "run_peers.sh: -n needs a positive count" >&2; exit 2; }
[ -x "$run" ] || { echo "run_peers.sh: no script-run at $run (build it, or give its path)" >&2; exit 2; }
command -v "$peer" > /dev/null 2>&1 || {
    echo "run_peers.sh: no peer interpreter $peer (give one with --peer or SCRIPT_PEER)" >&2
    exit 2
}
case $(date +%N) in *[!0-9]*) echo "run_peers.sh: date lacks nanoseconds (%N)" >&2; exit 2 ;; esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# Runs a command with its output discarded; prints its wall time in nanoseconds.
timed() {
    s=$(date +%s%N)
    if ! "$@" > /dev/null 2> "$tmp/err"; then
        echo "run_peers.sh: failed: $*" >&2
        cat "$tmp/err" >&2
        exit 1
    fi
    e=$(date +%s%N)
    echo $((e - s))
}

median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "peer: $peer ($("$peer" --version 2>&1 | head -n 1)); $runs alternating runs each, medians"
printf '%-8s %10s %10s %8s %16s\n' bench script peer ratio 'ratio min-max'
for name in fib loop table strings method longkeys; do
    : > "$tmp/a"
    : > "$tmp/b"
    : > "$tmp/r"
    timed "$run" "$here/$name.scr" > /dev/null
    timed "$peer" "$here/$name.py" > /dev/null
    i=0
    while [ $i -lt "$runs" ]; do
        a=$(timed "$run" "$here/$name.scr")
        b=$(timed "$peer" "$here/$name.py")
        echo "$a" >> "$tmp/a"
        echo "$b" >> "$tmp/b"
        awk -v a="$a" -v b="$b" 'BEGIN { printf "%.6f\n", a / b }' >> "$tmp/r"
        i=$((i + 1))
    done
    awk -v n="$name" -v a="$(median "$tmp/a")" -v b="$(median "$tmp/b")" -v r="$(median "$tmp/r")" \
        -v lo="$(sort -g "$tmp/r" | head -n 1)" -v hi="$(sort -g "$tmp/r" | tail -n 1)" \
        'BEGIN { printf "%-8s %9.3fs %9.3fs %8.2f %7.2f-%-7.2f\n", n, a / 1e9, b / 1e9, r, lo, hi }'
done
