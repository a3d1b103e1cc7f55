# The part both sanitizer trees' run.sh share: sourced with `here` (the tree's
# source folder), `programs` (its test binaries), `jobs_variable` (the name of
# the variable that caps its build jobs) and the script's own arguments set.
#   run.sh <build folder> [gtest arguments...]    builds the tree, runs every binary
#   run.sh --build-only <build folder>             builds the tree
#   run.sh --only <test binary> <build folder> [gtest arguments...]
# Sets `build` and leaves the gtest arguments in "$@".
targets=("${programs[@]}")
build_tree=1
if [ "${1:-}" = --build-only ]; then
  programs=()
  shift
elif [ "${1:-}" = --only ]; then
  programs=("${2:?test binary}")
  build_tree=0
  shift 2
fi
build="${1:?build folder}"
shift
if [ "$build_tree" = 1 ]; then
  # Half the cores: the other sanitizer tree and the other tests build and run beside it.
  jobs="${!jobs_variable:-$(( ($(nproc) + 1) / 2 ))}"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja >/dev/null
  fi
  cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
fi
