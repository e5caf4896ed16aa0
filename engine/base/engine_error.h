// Run-time failures of the engine. The core library throws; main() turns the
// exception into the report on standard error and exit status 1. The engine's
// own failures and those of the file readers it calls are the one type, so a
// single handler words them all.
#pragma once

#include "file_error.h"

namespace tsl2 {

using EngineError = FileError;

}  // namespace tsl2
