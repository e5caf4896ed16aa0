// The photon as transport hands it to the scorers: its state, and the flight
// it is about to make. Here, below transport, so that every scorer can take
// the same events whether it scores at the interactions or along the flights.
#pragma once

#include "cell_walk.h"

namespace tsl2 {

// The photon being tracked. (DirSinZ cos phi, DirSinZ sin phi, DirCosZ) is its
// direction, with DirSinZ never negative.
struct PhotonState {
  float PosX = 0;  // cm
  float PosY = 0;  // cm
  float PosZ = 0;  // cm
  float DirCosZ = 1;
  float DirSinZ = 0;
  float DirCosPhi = 1;
  float DirSinPhi = 0;
  float PhotonEnergy = 0;  // keV
  float PhotonWeight = 1;  // filtration weight, fixed for the history
  int DoseComponent = 1;   // 1 until the first scattering, then 2
};

// The flight of length (cm) from the photon's position along its direction.
inline Flight FlightOf(const PhotonState& photon, float length) {
  Flight flight;
  flight.start[0] = photon.PosX;
  flight.start[1] = photon.PosY;
  flight.start[2] = photon.PosZ;
  const double sinZ = photon.DirSinZ;
  flight.direction[0] = sinZ * photon.DirCosPhi;
  flight.direction[1] = sinZ * photon.DirSinPhi;
  flight.direction[2] = photon.DirCosZ;
  flight.length = length;
  return flight;
}

}  // namespace tsl2
