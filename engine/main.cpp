// TSL2-calc: the simulation engine. Without arguments the classic run;
// everything else comes from the files of the working folder.
#include <iostream>

#include "engine_run.h"
#include "mpi_session.h"
#include "platform.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  const tsl2::MpiSession mpi(argc, argv);
  tsl2::EnableFloatingPointTraps();
  tsl2::IgnoreOutputSignals();
  // Stopped by SIGINT or SIGTERM: no temporary file or lock left behind.
  tsl2::InstallStopHandler("TSL2-calc");
  return tsl2::RunEngineCommand(argc, argv, mpi.ranks(), std::cin, std::cout, std::cerr);
}
