#include "rt_dose.h"

#include <gdcmAttribute.h>
#include <gdcmDataElement.h>
#include <gdcmDataSet.h>
#include <gdcmFile.h>
#include <gdcmReader.h>
#include <gdcmTag.h>
#include <gdcmTransferSyntax.h>
#include <gdcmUIDGenerator.h>
#include <gdcmVR.h>
#include <gdcmWriter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "file_error.h"

namespace tsl2 {
namespace fs = std::filesystem;

namespace {

constexpr char RT_DOSE_STORAGE[] = "1.2.840.10008.5.1.4.1.1.481.2";

void Put(gdcm::DataSet& ds, std::uint16_t group, std::uint16_t element, gdcm::VR vr,
         std::string value) {
  // DICOM values have even lengths: UIDs padded with a zero byte, texts
  // with a blank.
  if (value.size() % 2 != 0) value += vr == gdcm::VR::UI ? '\0' : ' ';
  gdcm::DataElement e(gdcm::Tag(group, element));
  e.SetVR(vr);
  e.SetByteValue(value.data(), static_cast<std::uint32_t>(value.size()));
  ds.Replace(e);
}

void PutShort(gdcm::DataSet& ds, std::uint16_t group, std::uint16_t element, std::uint16_t value) {
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  gdcm::DataElement e(gdcm::Tag(group, element));
  e.SetVR(gdcm::VR::US);
  e.SetByteValue(bytes, 2);
  ds.Replace(e);
}

// A decimal string value: at most 16 characters, locale-free.
std::string Decimal(double value) {
  char text[32];
  for (int digits = 10; digits > 1; --digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::string(text).size() <= 16) break;
  }
  return text;
}

std::string Decimals(const std::vector<double>& values) {
  std::string text;
  for (double v : values) {
    if (!text.empty()) text += '\\';
    text += Decimal(v);
  }
  return text;
}

// The study and frame of reference an RT Dose must carry; FileError naming
// the image when it lacks either.
void CheckSource(const gdcm::DataSet& source, const fs::path& ctImage) {
  for (const gdcm::Tag& t : {gdcm::Tag(0x0020, 0x000D), gdcm::Tag(0x0020, 0x0052)}) {
    if (!source.FindDataElement(t) || source.GetDataElement(t).IsEmpty()) {
      throw FileError(FailedOperation::Input, ctImage.string(),
                      "an image without its Study Instance UID or Frame of Reference UID, "
                      "which the RT Dose must carry");
    }
  }
}

}  // namespace

void CheckRtDoseSource(const fs::path& ctImage) {
  gdcm::Reader ct;
  ct.SetFileName(ctImage.c_str());
  if (!ct.ReadUpToTag(gdcm::Tag(0x7FE0, 0x0010))) {
    throw FileError(FailedOperation::Input, ctImage.string(), "an unreadable DICOM file");
  }
  CheckSource(ct.GetFile().GetDataSet(), ctImage);
}

std::string RtDoseBytes(const RtDose& dose, const fs::path& ctImage) {
  const RtDoseGrid& g = dose.grid;
  gdcm::Reader ct;
  ct.SetFileName(ctImage.c_str());
  if (!ct.ReadUpToTag(gdcm::Tag(0x7FE0, 0x0010))) {
    throw FileError(FailedOperation::Input, ctImage.string(), "an unreadable DICOM file");
  }
  const gdcm::DataSet& source = ct.GetFile().GetDataSet();
  CheckSource(source, ctImage);

  gdcm::Writer writer;
  gdcm::File& file = writer.GetFile();
  gdcm::DataSet& ds = file.GetDataSet();
  // The patient, the study and the frame of reference as the CT has them;
  // a type 2 element the CT lacks is written empty.
  struct Copied {
    std::uint16_t group, element;
    gdcm::VR::VRType vr;
  };
  // The value representations are stated: a CT in implicit VR carries none.
  const Copied copied[] = {
      {0x0008, 0x0005, gdcm::VR::CS},  // Specific Character Set
      {0x0008, 0x0020, gdcm::VR::DA},  // Study Date
      {0x0008, 0x0030, gdcm::VR::TM},  // Study Time
      {0x0008, 0x0050, gdcm::VR::SH},  // Accession Number
      {0x0008, 0x0090, gdcm::VR::PN},  // Referring Physician's Name
      {0x0010, 0x0010, gdcm::VR::PN},  // Patient's Name
      {0x0010, 0x0020, gdcm::VR::LO},  // Patient ID
      {0x0010, 0x0030, gdcm::VR::DA},  // Patient's Birth Date
      {0x0010, 0x0040, gdcm::VR::CS},  // Patient's Sex
      {0x0020, 0x000D, gdcm::VR::UI},  // Study Instance UID
      {0x0020, 0x0010, gdcm::VR::SH},  // Study ID
      {0x0020, 0x0052, gdcm::VR::UI},  // Frame of Reference UID
      {0x0020, 0x1040, gdcm::VR::LO},  // Position Reference Indicator
  };
  for (const Copied& c : copied) {
    const gdcm::Tag t(c.group, c.element);
    const bool present = source.FindDataElement(t) && !source.GetDataElement(t).IsEmpty() &&
                         source.GetDataElement(t).GetByteValue() != nullptr;
    if (!present && t == gdcm::Tag(0x0008, 0x0005)) continue;  // type 1C: none, the default
    gdcm::DataElement e(t);
    e.SetVR(c.vr);
    if (present) {
      const gdcm::ByteValue* value = source.GetDataElement(t).GetByteValue();
      e.SetByteValue(value->GetPointer(), value->GetLength());
    } else {
      e.SetByteValue("", 0);
    }
    ds.Replace(e);
  }
  gdcm::UIDGenerator uid;
  const std::string instance = uid.Generate();
  Put(ds, 0x0008, 0x0016, gdcm::VR::UI, RT_DOSE_STORAGE);
  Put(ds, 0x0008, 0x0018, gdcm::VR::UI, instance);
  Put(ds, 0x0008, 0x0060, gdcm::VR::CS, "RTDOSE");
  Put(ds, 0x0008, 0x0070, gdcm::VR::LO, "Tessalin");
  Put(ds, 0x0008, 0x103E, gdcm::VR::LO, "CT scan dose, Monte Carlo");
  Put(ds, 0x0018, 0x0050, gdcm::VR::DS, Decimal(g.spacingMm[2]));
  Put(ds, 0x0020, 0x000E, gdcm::VR::UI, uid.Generate());
  Put(ds, 0x0020, 0x0011, gdcm::VR::IS, "1");
  Put(ds, 0x0020, 0x0013, gdcm::VR::IS, "1");
  Put(ds, 0x0020, 0x0032, gdcm::VR::DS,
      Decimals({g.firstCentreMm[0], g.firstCentreMm[1], g.firstCentreMm[2]}));
  Put(ds, 0x0020, 0x0037, gdcm::VR::DS, Decimals({1, 0, 0, 0, 1, 0}));
  PutShort(ds, 0x0028, 0x0002, 1);
  Put(ds, 0x0028, 0x0004, gdcm::VR::CS, "MONOCHROME2");
  Put(ds, 0x0028, 0x0008, gdcm::VR::IS, std::to_string(g.size[2]));
  {
    // Frame Increment Pointer: the frames are told apart by the Grid Frame
    // Offset Vector (3004,000C).
    const char at[4] = {0x04, 0x30, 0x0C, 0x00};
    gdcm::DataElement e(gdcm::Tag(0x0028, 0x0009));
    e.SetVR(gdcm::VR::AT);
    e.SetByteValue(at, 4);
    ds.Replace(e);
  }
  PutShort(ds, 0x0028, 0x0010, static_cast<std::uint16_t>(g.size[1]));
  PutShort(ds, 0x0028, 0x0011, static_cast<std::uint16_t>(g.size[0]));
  // Pixel Spacing: between rows, then between columns.
  Put(ds, 0x0028, 0x0030, gdcm::VR::DS, Decimals({g.spacingMm[1], g.spacingMm[0]}));
  PutShort(ds, 0x0028, 0x0100, 32);
  PutShort(ds, 0x0028, 0x0101, 32);
  PutShort(ds, 0x0028, 0x0102, 31);
  PutShort(ds, 0x0028, 0x0103, 0);
  Put(ds, 0x3004, 0x0002, gdcm::VR::CS, dose.gray ? "GY" : "RELATIVE");
  Put(ds, 0x3004, 0x0004, gdcm::VR::CS, "PHYSICAL");
  Put(ds, 0x3004, 0x0006, gdcm::VR::LO, dose.comment.substr(0, 64));
  Put(ds, 0x3004, 0x000A, gdcm::VR::CS, "PLAN");
  std::vector<double> offsets;
  for (int k = 0; k < g.size[2]; ++k) offsets.push_back(k * g.spacingMm[2]);
  Put(ds, 0x3004, 0x000C, gdcm::VR::DS, Decimals(offsets));
  Put(ds, 0x3004, 0x0014, gdcm::VR::CS, "IMAGE");

  // The scaling as the file states it, so that value x scaling is the dose
  // a reader finds; the largest dose near the top of 32 bits.
  const std::size_t count = static_cast<std::size_t>(g.size[0]) *
                            static_cast<std::size_t>(g.size[1]) *
                            static_cast<std::size_t>(g.size[2]);
  float largest = 0;
  for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, dose.dose[i]);
  const std::string scalingText = Decimal(largest > 0 ? largest / 4.0e9 : 1.0);
  const double scaling = std::stod(scalingText);
  Put(ds, 0x3004, 0x000E, gdcm::VR::DS, scalingText);
  std::string pixels(count * 4, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const double v = std::clamp(std::round(dose.dose[i] / scaling), 0.0,
                                static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
    const auto u = static_cast<std::uint32_t>(v);
    for (int b = 0; b < 4; ++b)
      pixels[4 * i + static_cast<std::size_t>(b)] = static_cast<char>((u >> (8 * b)) & 0xFF);
  }
  gdcm::DataElement data(gdcm::Tag(0x7FE0, 0x0010));
  data.SetVR(gdcm::VR::OW);
  data.SetByteValue(pixels.data(), static_cast<std::uint32_t>(pixels.size()));
  ds.Replace(data);

  // The meta group (its SOP class and instance) is made from the data set.
  gdcm::FileMetaInformation& meta = file.GetHeader();
  meta.SetDataSetTransferSyntax(gdcm::TransferSyntax::ExplicitVRLittleEndian);
  std::ostringstream bytes;
  writer.SetStream(bytes);
  if (!writer.Write()) throw std::runtime_error("the DICOM library could not write the RT Dose");
  return bytes.str();
}

}  // namespace tsl2
