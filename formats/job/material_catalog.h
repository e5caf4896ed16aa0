// The materials a phantom job may name: the name a job file uses, the data
// file that holds its interaction data (in the format of ICRUSoft.dat, whose
// second line is the density the coefficients are for) and that density.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tsl2 {

struct MaterialEntry {
  std::string_view Name;      // as in a job file
  std::string_view FileName;  // its interaction data, beside the physics data files
  double NominalDensity = 0;  // g/cm^3, the density of the file's coefficients
  std::string_view Label;     // for people: a map legend, a volume's label names
};

// The order is the label numbering of a material volume (soft_tissue is 1;
// 0 stays for "outside every phantom").
inline constexpr std::array<MaterialEntry, 7> MATERIALS{{
    {"soft_tissue", "ICRUSoft.dat", 1.00, "ICRU soft tissue"},
    {"water", "material_water.dat", 1.00, "water"},
    {"pmma", "material_pmma.dat", 1.19, "PMMA"},
    {"air", "material_air.dat", 0.001205, "dry air"},
    {"cortical_bone", "material_cortical_bone.dat", 1.92, "ICRU 44 cortical bone"},
    {"lung", "material_lung.dat", 1.05, "ICRU 44 lung"},
    {"adipose", "material_adipose.dat", 0.95, "ICRU 44 adipose tissue"},
}};

// The label (1-based position in MATERIALS) of a material name, if known.
constexpr std::optional<int> MaterialLabel(std::string_view name) {
  for (std::size_t i = 0; i < MATERIALS.size(); ++i) {
    if (MATERIALS[i].Name == name) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

}  // namespace tsl2
