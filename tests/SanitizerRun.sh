# The part both sanitizer trees' run.sh share: sourced with `here` (the tree's
# source folder), `programs` (its test binaries), `jobs_variable` (the name of
# the variable that caps its build jobs), optionally `default_jobs`, and the
# script's own arguments set.
#   run.sh <build folder> [gtest arguments...]    builds the tree, runs every binary
#   run.sh --build-only [--program <test binary>] <build folder>
#                                                  builds the tree, or one binary and what it links
#   run.sh --only <test binary> <build folder> [gtest arguments...]
# Sets `build` and leaves the gtest arguments in "$@".
targets=("${programs[@]}")
build_tree=1
if [ "${1:-}" = --build-only ]; then
  programs=()
  shift
  if [ "${1:-}" = --program ]; then
    targets=("${2:?test binary}")
    shift 2
  fi
elif [ "${1:-}" = --only ]; then
  programs=("${2:?test binary}")
  build_tree=0
  shift 2
fi
build="${1:?build folder}"
shift
if [ "$build_tree" = 1 ]; then
  # Half the cores by default: the other sanitizer tree and the other tests build
  # and run beside it. A tree may ask for more (default_jobs).
  jobs="${!jobs_variable:-${default_jobs:-$(( ($(nproc) + 1) / 2 ))}}"
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja >/dev/null
  fi
  cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
fi
