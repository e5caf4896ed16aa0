// TSL2-calc: the simulation engine. Without arguments the classic run;
// everything else comes from the files of the working folder.
#include <iostream>

#include "engine_run.h"
#include "mpi_session.h"
#include "platform.h"

int main(int argc, char** argv) {
  const tsl2::MpiSession mpi(argc, argv);
  tsl2::EnableFloatingPointTraps();
  tsl2::IgnoreOutputSignals();
  return tsl2::RunEngineCommand(argc, argv, mpi.ranks(), std::cin, std::cout, std::cerr);
}
