// Writes the predicted stand-in sidecar for RESULT.tsl2 of the job in the
// working folder (see predicted_sidecar.h). For the tests and for trying the
// check on results of an engine that does not write sidecars yet.
#include <exception>
#include <filesystem>
#include <iostream>

#include "predicted_sidecar.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: predicted_sidecar RESULT.tsl2\n";
    return 2;
  }
  try {
    tsl2::check::testing::WritePredictedSidecar(std::filesystem::current_path(), argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "predicted_sidecar: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
