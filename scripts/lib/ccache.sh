# Sourced by the build scripts: sets `cmake_launcher` to the CMake arguments
# that compile through ccache, with its cache under the user's cache folder,
# so repeated builds on one machine (later CI runs included) reuse objects.
cmake_launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
  # Absolute paths differ between clones; hash them relative to the checkout.
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_NOHASHDIR=1
  cmake_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
