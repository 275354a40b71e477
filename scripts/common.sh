# Shared steps of scripts/play and scripts/test. Source it; do not run it.
set -euo pipefail

BRONTAVAX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BRONTAVAX_BUILD="${BRONTAVAX_BUILD:-$BRONTAVAX_ROOT/build}"
BRONTAVAX_ASAN_BUILD="${BRONTAVAX_ASAN_BUILD:-$BRONTAVAX_ROOT/build-asan}"

# Installs the packages of scripts/packages.txt (and any given as arguments) that are missing.
# BRONTAVAX_NO_INSTALL=1 skips the step, for machines whose owner manages the packages.
brontavax_install_packages() {
    if [ "${BRONTAVAX_NO_INSTALL:-0}" = 1 ]; then
        return 0
    fi
    local wanted missing=()
    wanted=$(sed -e 's/#.*//' -e 's/[[:space:]].*//' "$BRONTAVAX_ROOT/scripts/packages.txt" | grep -v '^$')
    for pkg in $wanted "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What these scripts build is mostly built once, from a clean tree (CI): the test programs
# compile in batches of files, and the libraries carry line tables only (backtraces keep their
# files and lines; the full debug information of a developer's own tree costs a good part of
# the compile and the link).
brontavax_clean_build_options=(-DBRONTAVAX_UNITY=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")

# Configures (once) and builds the given targets, or everything.
brontavax_build() {
    if [ ! -f "$BRONTAVAX_BUILD/build.ninja" ]; then
        cmake -S "$BRONTAVAX_ROOT" -B "$BRONTAVAX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "${brontavax_clean_build_options[@]}"
    fi
    if [ $# -gt 0 ]; then
        cmake --build "$BRONTAVAX_BUILD" --target "$@"
    else
        cmake --build "$BRONTAVAX_BUILD"
    fi
}

# Registers the tests of the tree in $1 as GoogleTest shards, $2 per program (0: one ctest test
# per test, which ctest -R needs). A whole run pays far less process start-up in shards.
brontavax_test_shards() {
    if ! grep -qx "BRONTAVAX_TEST_SHARDS:STRING=$2" "$1/CMakeCache.txt"; then
        cmake -S "$BRONTAVAX_ROOT" -B "$1" -DBRONTAVAX_TEST_SHARDS="$2" >/dev/null
    fi
}

# Configures (once) and builds the AddressSanitizer + UndefinedBehaviorSanitizer configuration.
brontavax_build_sanitized() {
    if [ ! -f "$BRONTAVAX_ASAN_BUILD/build.ninja" ]; then
        cmake -S "$BRONTAVAX_ROOT" -B "$BRONTAVAX_ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DBRONTAVAX_SANITIZE=ON -DBRONTAVAX_BENCH=OFF "${brontavax_clean_build_options[@]}" \
            -DBRONTAVAX_TEST_SHARDS=4
    fi
    cmake --build "$BRONTAVAX_ASAN_BUILD"
}
