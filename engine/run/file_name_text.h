// The result file's name as joken.dat carries it (code page 932 bytes, the
// Japanese Windows code page the front end writes) turned into the name the
// file system uses.
#pragma once

#include <filesystem>

#include "conditions.h"
#include "cp932_text.h"

namespace tsl2 {

// Where the result file goes: folder joined with ResultName() in UTF-8, the
// encoding of file names here and the one the viewer lists names in. The 30
// bytes of line 2 were counted in code page 932. Throws EngineError (Input,
// "joken.dat", line 2) for a blank name or one that is not code page 932.
std::filesystem::path ResultFilePath(const Conditions& conditions,
                                     const std::filesystem::path& folder);

}  // namespace tsl2
