# The configuration the Debian package is built from (cmake -C this file):
# the programs, their manual pages and the data, and nothing the package does
# not ship. CPack installs through the build's install step, which first
# builds every target of "all": in the test configuration those are every
# test, fuzz replay and benchmark, minutes of building that the package never
# holds.
set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")
# /usr is where the package puts everything, so it is also the place the
# programs fall back on for their data.
set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Installation prefix")
set(BUILD_TESTING OFF CACHE BOOL "Build the tests")
set(TESSALIN_BUILD_BENCH OFF CACHE BOOL "Build the benchmarks")
set(TESSALIN_BUILD_DATA_GENERATOR OFF CACHE BOOL "Build the physics data generator")
set(TESSALIN_FUZZ OFF CACHE BOOL "Build the libFuzzer targets")
set(TESSALIN_SANITIZE OFF CACHE BOOL "Build with the sanitizers")
