"""Reads an RT Dose file with pydicom, a reader other than the one that
wrote it, and compares its dose with a NRRD volume's at the same patient
coordinates, cell by cell; checks that it is attached to the CT image given
(study, frame of reference, patient). Prints one line of figures; exits 1 on
any disagreement.

usage: rtdose_check.py RTDOSE NRRD CT_IMAGE UNITS SCALE
  UNITS: GY or RELATIVE; SCALE: the RT Dose's value over the volume's.
"""
import gzip
import sys

import numpy
import pydicom


def read_nrrd(path):
    data = open(path, "rb").read()
    end = data.index(b"\n\n")
    fields = {}
    for line in data[:end].decode("ascii").splitlines()[1:]:
        if line.startswith("#") or ":=" in line:
            continue
        key, value = line.split(": ", 1)
        fields[key] = value
    assert fields["type"] == "float" and fields["endian"] == "little", fields
    raw = data[end + 2:]
    if fields["encoding"] == "gzip":
        raw = gzip.decompress(raw)
    sizes = [int(v) for v in fields["sizes"].split()]
    values = numpy.frombuffer(raw, dtype="<f4").reshape(sizes[::-1])  # [k][j][i]
    directions = [numpy.array([float(v) for v in d.strip("()").split(",")])
                  for d in fields["space directions"].split()]
    origin = numpy.array([float(v) for v in fields["space origin"].strip("()").split(",")])
    return values, directions, origin


def main():
    rtdose_path, nrrd_path, ct_path, units, scale = sys.argv[1:6]
    scale = float(scale)
    dose = pydicom.dcmread(rtdose_path)
    ct = pydicom.dcmread(ct_path, stop_before_pixels=True)
    problems = []
    expected = {
        "SOPClassUID": "1.2.840.10008.5.1.4.1.1.481.2",
        "Modality": "RTDOSE",
        "DoseUnits": units,
        "StudyInstanceUID": ct.StudyInstanceUID,
        "FrameOfReferenceUID": ct.FrameOfReferenceUID,
        "PatientName": ct.PatientName,
        "PatientID": ct.PatientID,
        "PatientBirthDate": ct.PatientBirthDate,
    }
    for key, value in expected.items():
        if str(dose.get(key)) != str(value):
            problems.append(f"{key} {dose.get(key)!r}, not {value!r}")
    if dose.BitsAllocated != 32 or dose.PixelRepresentation != 0:
        problems.append("not 32-bit unsigned")

    pixels = dose.pixel_array.astype(numpy.float64) * float(dose.DoseGridScaling)
    if pixels.ndim == 2:
        pixels = pixels[numpy.newaxis]
    position = numpy.array([float(v) for v in dose.ImagePositionPatient])
    orientation = [float(v) for v in dose.ImageOrientationPatient]
    row, column = numpy.array(orientation[:3]), numpy.array(orientation[3:])
    normal = numpy.cross(row, column)
    row_spacing, column_spacing = (float(v) for v in dose.PixelSpacing)
    offsets = [float(v) for v in dose.GridFrameOffsetVector]

    values, directions, origin = read_nrrd(nrrd_path)
    largest = float(values.max()) * scale
    # Every cell's centre in the patient, then on the RT Dose's pixels.
    k, j, i = numpy.meshgrid(*(numpy.arange(n) for n in values.shape), indexing="ij")
    p = (origin + i[..., None] * directions[0] + j[..., None] * directions[1]
         + k[..., None] * directions[2] - position)
    c = p @ row / column_spacing
    r = p @ column / row_spacing
    along = p @ normal
    offsets = numpy.array(offsets)
    f = numpy.abs(along[..., None] - offsets).argmin(axis=-1)
    ci, ri = numpy.rint(c).astype(int), numpy.rint(r).astype(int)
    placed = ((numpy.abs(c - ci) <= 1e-3) & (numpy.abs(r - ri) <= 1e-3)
              & (numpy.abs(offsets[f] - along) <= 1e-3)
              & (ci >= 0) & (ci < pixels.shape[2]) & (ri >= 0) & (ri < pixels.shape[1]))
    misplaced = int((~placed).sum())
    worst = 0.0
    if placed.any():
        found = pixels[f[placed], ri[placed], ci[placed]]
        worst = float(numpy.abs(found - values[placed] * scale).max())
    if misplaced:
        problems.append(f"{misplaced} cells of the volume on no pixel of the RT Dose")
    if not largest > 0 or worst > 1e-6 * largest:
        problems.append(f"doses differ by {worst} (largest {largest})")
    print(f"cells {values.size} largest {largest:.6g} worst_difference {worst:.3g} "
          f"frames {pixels.shape[0]} rows {pixels.shape[1]} columns {pixels.shape[2]}")
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


main()
