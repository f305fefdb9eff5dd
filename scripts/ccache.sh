# Sourced by the build scripts: compile through ccache when it is installed. Paths are hashed
# relative to the checkout, so a fresh clone in another folder reuses what an earlier one built.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
