# Shared by scripts/sanitize.sh and scripts/tsan.sh (sourced, not run).

# Configures BUILD with the sanitizer FLAGS, at -O1 with debug information, the given Python
# interpreter for the build's own Python steps, and ccache where there is one.
#   sanitizer_configure SOURCE BUILD FLAGS PYTHON
sanitizer_configure() {
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_FLAGS="$3" -DCMAKE_CXX_FLAGS="$3" \
          -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
          -DVESK_BUILD_BENCHMARKS=OFF -DPython3_EXECUTABLE="$4" "${launcher[@]}"
}

# Prints every report written into REPORTS under the heading NAME and exits: with STATUS, or
# with 1 when the tests passed but a report was written.
#   sanitizer_exit REPORTS NAME STATUS
sanitizer_exit() {
    local status=$3 found file
    found=$(find "$1" -type f -size +0 | sort)
    if [ -n "$found" ]; then
        echo "$2 reported:" >&2
        for file in $found; do
            echo "=== $file" >&2
            cat "$file" >&2
        done
        [ "$status" != 0 ] || status=1
    fi
    exit "$status"
}
