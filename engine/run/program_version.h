// The program's version and the revision it was built from, as the build
// defines them for this library; a build without them (a tool that compiles
// one file) still compiles.
#pragma once

#ifndef TSL2_VERSION
#define TSL2_VERSION "0"
#endif
#ifndef TSL2_GIT_REVISION
#define TSL2_GIT_REVISION "unknown"
#endif
