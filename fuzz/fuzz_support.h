// What the fuzz targets share: the input as text, and the delivered physics
// data for targets that vary one file or none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "physics_tables.h"

namespace tsl2::fuzz {

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The delivered ICRUSoft.dat, AirMUtr.dat and Mus.dat, read once.
inline const PhysicsTables& DeliveredTables() {
  static const PhysicsTables tables = ReadPhysicsTables(TESSALIN_DATA_DIR);
  return tables;
}

}  // namespace tsl2::fuzz
