# Sourced by the build scripts: the compiler cache and the linker, when the machine has them.
# Usage: source scripts/build_env.sh; then pass "${kestal_cmake_tools[@]}" to cmake.
#
# The cache lives outside the clone and rewrites the clone's own paths as relative ones, so a
# second clean clone on the same machine compiles almost nothing.
kestal_cmake_tools=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kestal-ccache}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
  # Debug information names the compile folder; without this a second clone would miss.
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  kestal_cmake_tools+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if command -v mold >/dev/null 2>&1; then
  kestal_cmake_tools+=(-DKESTAL_LINKER=mold)
elif command -v ld.lld >/dev/null 2>&1; then
  kestal_cmake_tools+=(-DKESTAL_LINKER=lld)
fi

# Prints how long a phase took: kestal_phase <name> <start seconds>.
kestal_phase() {
  echo "== $1: $(( $(date +%s) - $2 )) s"
}
