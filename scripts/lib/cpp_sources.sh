# Sourced by scripts/format and scripts/lint: `cpp_sources` prints the
# project's own C++ files (sources and headers under src/, webshell/,
# sidecars/ and tools/), one a line, as git tracks them.
cpp_sources() {
  git ls-files -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' 'webshell/*.cpp' 'webshell/*.hpp' 'webshell/*.h' \
    'sidecars/*.cpp' 'sidecars/*.hpp' 'sidecars/*.h' 'tools/*.cpp' 'tools/*.hpp' 'tools/*.h'
}
