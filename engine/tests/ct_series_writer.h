// Small CT series written with the DICOM library, for the tests: a few
// images of a few pixels each, with the tags a scanner writes, and a hook to
// spoil any one of them.
#pragma once

#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmFragment.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmTag.h>
#include <gdcmTransferSyntax.h>
#include <gdcmVR.h>
#include <gdcmWriter.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tsl2::testing {

// The identifiers every synthetic image carries, so that a test can look
// for them in what the programs write.
inline constexpr const char* PATIENT_NAME = "Nakamura^Hanako";
inline constexpr const char* PATIENT_ID = "PID-73915824";
inline constexpr const char* PATIENT_BIRTH_DATE = "19480917";

struct CtImageSpec {
  std::string modality = "CT";
  std::string studyUid = "2.25.1001";
  std::string seriesUid = "2.25.2002";
  std::string frameUid = "2.25.3003";
  std::string sopUid = "2.25.4004";
  int columns = 4;
  int rows = 3;
  std::array<double, 2> pixelSpacing{1.5, 1.25};  // between rows, between columns
  std::array<double, 6> orientation{1, 0, 0, 0, 1, 0};
  std::array<double, 3> position{0, 0, 0};
  double sliceThickness = 2.0;
  std::optional<double> tilt;
  double intercept = -1024;
  double slope = 1;
  int instance = 1;
  std::vector<std::int16_t> stored;  // rows x columns, row after row
  // Pixel data as one fragment of these bytes under an MPEG-2 transfer
  // syntax, a compression the library does not decode.
  std::optional<std::string> videoFragment;
};

inline void PutText(gdcm::DataSet& ds, std::uint16_t group, std::uint16_t element, gdcm::VR vr,
                    std::string value) {
  if (value.size() % 2 != 0) value += vr == gdcm::VR::UI ? '\0' : ' ';
  gdcm::DataElement de(gdcm::Tag(group, element));
  de.SetVR(vr);
  de.SetByteValue(value.data(), static_cast<std::uint32_t>(value.size()));
  ds.Replace(de);
}

inline void PutShort(gdcm::DataSet& ds, std::uint16_t group, std::uint16_t element,
                     std::uint16_t value) {
  gdcm::DataElement de(gdcm::Tag(group, element));
  de.SetVR(gdcm::VR::US);
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  de.SetByteValue(bytes, 2);
  ds.Replace(de);
}

inline std::string Decimals(std::initializer_list<double> values) {
  std::string text;
  for (double v : values) {
    char part[32];
    std::snprintf(part, sizeof part, "%.6g", v);
    if (!text.empty()) text += '\\';
    text += part;
  }
  return text;
}

inline void WriteCtImage(const std::filesystem::path& path, const CtImageSpec& s) {
  gdcm::Writer writer;
  gdcm::File& file = writer.GetFile();
  gdcm::DataSet& ds = file.GetDataSet();
  PutText(ds, 0x0008, 0x0016, gdcm::VR::UI, "1.2.840.10008.5.1.4.1.1.2");
  PutText(ds, 0x0008, 0x0018, gdcm::VR::UI, s.sopUid);
  PutText(ds, 0x0008, 0x0060, gdcm::VR::CS, s.modality);
  PutText(ds, 0x0010, 0x0010, gdcm::VR::PN, PATIENT_NAME);
  PutText(ds, 0x0010, 0x0020, gdcm::VR::LO, PATIENT_ID);
  PutText(ds, 0x0010, 0x0030, gdcm::VR::DA, PATIENT_BIRTH_DATE);
  PutText(ds, 0x0018, 0x0050, gdcm::VR::DS, Decimals({s.sliceThickness}));
  if (s.tilt) PutText(ds, 0x0018, 0x1120, gdcm::VR::DS, Decimals({*s.tilt}));
  PutText(ds, 0x0020, 0x000D, gdcm::VR::UI, s.studyUid);
  PutText(ds, 0x0020, 0x000E, gdcm::VR::UI, s.seriesUid);
  PutText(ds, 0x0020, 0x0013, gdcm::VR::IS, std::to_string(s.instance));
  PutText(ds, 0x0020, 0x0032, gdcm::VR::DS,
          Decimals({s.position[0], s.position[1], s.position[2]}));
  const auto& o = s.orientation;
  PutText(ds, 0x0020, 0x0037, gdcm::VR::DS, Decimals({o[0], o[1], o[2], o[3], o[4], o[5]}));
  PutText(ds, 0x0020, 0x0052, gdcm::VR::UI, s.frameUid);
  PutShort(ds, 0x0028, 0x0002, 1);
  PutText(ds, 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
  PutShort(ds, 0x0028, 0x0010, static_cast<std::uint16_t>(s.rows));
  PutShort(ds, 0x0028, 0x0011, static_cast<std::uint16_t>(s.columns));
  PutText(ds, 0x0028, 0x0030, gdcm::VR::DS, Decimals({s.pixelSpacing[0], s.pixelSpacing[1]}));
  PutShort(ds, 0x0028, 0x0100, 16);
  PutShort(ds, 0x0028, 0x0101, 16);
  PutShort(ds, 0x0028, 0x0102, 15);
  PutShort(ds, 0x0028, 0x0103, 1);
  PutText(ds, 0x0028, 0x1052, gdcm::VR::DS, Decimals({s.intercept}));
  PutText(ds, 0x0028, 0x1053, gdcm::VR::DS, Decimals({s.slope}));
  std::vector<char> bytes(s.stored.size() * 2);
  for (std::size_t k = 0; k < s.stored.size(); ++k) {
    const auto v = static_cast<std::uint16_t>(s.stored[k]);
    bytes[2 * k] = static_cast<char>(v & 0xFF);
    bytes[2 * k + 1] = static_cast<char>(v >> 8);
  }
  gdcm::DataElement pixels(gdcm::Tag(0x7FE0, 0x0010));
  if (s.videoFragment) {
    gdcm::SmartPointer<gdcm::SequenceOfFragments> fragments = new gdcm::SequenceOfFragments;
    gdcm::Fragment fragment;
    fragment.SetByteValue(s.videoFragment->data(),
                          static_cast<std::uint32_t>(s.videoFragment->size()));
    fragments->AddFragment(fragment);
    pixels.SetValue(*fragments);
    pixels.SetVLToUndefined();  // before the VR: the library allows it on an unset one only
    pixels.SetVR(gdcm::VR::OB);
    ds.Replace(pixels);
    file.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::MPEG2MainProfile);
  } else {
    pixels.SetVR(gdcm::VR::OW);
    pixels.SetByteValue(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ds.Replace(pixels);
    file.GetHeader().SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  }
  writer.SetFileName(path.c_str());
  if (!writer.Write()) throw std::runtime_error("cannot write " + path.string());
}

// An axial series of slices along +z from firstZ, spacing apart, whose
// stored values come from storedAt(x, y, z) at each pixel's centre (LPS,
// mm); edit(k, spec) may spoil slice k before it is written. Files named so
// that their order is the reverse of the slices'.
struct CtSeriesSpec {
  CtImageSpec image;
  int slices = 3;
  double firstZ = -10;
  double spacing = 2.0;
  std::function<double(double, double, double)> huAt = [](double, double, double) { return 0.0; };
  std::function<void(int, CtImageSpec&)> edit;
  std::string prefix = "img";
};

inline void WriteCtSeries(const std::filesystem::path& folder, const CtSeriesSpec& spec) {
  std::filesystem::create_directories(folder);
  for (int k = 0; k < spec.slices; ++k) {
    CtImageSpec s = spec.image;
    s.position[2] = spec.firstZ + k * spec.spacing;
    s.instance = (k * 7) % spec.slices + 1;
    s.sopUid = spec.image.sopUid + "." + std::to_string(k + 1);
    if (spec.edit) spec.edit(k, s);
    s.stored.assign(static_cast<std::size_t>(s.rows * s.columns), 0);
    for (int r = 0; r < s.rows; ++r) {
      for (int c = 0; c < s.columns; ++c) {
        // Image Orientation: a row runs along its first vector, a column
        // along its second.
        double p[3];
        for (int a = 0; a < 3; ++a) {
          p[a] = s.position[static_cast<std::size_t>(a)] +
                 s.orientation[static_cast<std::size_t>(a)] * s.pixelSpacing[1] * c +
                 s.orientation[static_cast<std::size_t>(3 + a)] * s.pixelSpacing[0] * r;
        }
        const double hu = spec.huAt(p[0], p[1], p[2]);
        s.stored[static_cast<std::size_t>(r * s.columns + c)] =
            static_cast<std::int16_t>(std::lround((hu - s.intercept) / s.slope));
      }
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d.dcm", spec.prefix.c_str(), spec.slices - k);
    WriteCtImage(folder / name, s);
  }
}

}  // namespace tsl2::testing
