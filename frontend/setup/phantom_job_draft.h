// The phantom setup window's inputs turned into the text of a phantom job
// (NAME.json) and checked before anything is written: every box read with
// the one number reader, the text read back by the engine's own job reader,
// then the grid, the beam and the memory checked as the engine checks them
// before a run. Each refusal names the box it comes from, in the window's
// words.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "phantom_job.h"
#include "setup_checks.h"
#include "volume_grid.h"

namespace tessalin {

// One row of the inserts' table, as typed; an empty density is the
// material's own.
struct InsertTexts {
  QString X;         // cm
  QString Z;         // cm
  QString Diameter;  // cm
  QString Length;    // cm
  QString Material;  // a catalogue name (soft_tissue, water, ...)
  QString Density;   // g/cm^3, or empty
};

// The window's inputs, as typed.
struct PhantomSetupTexts {
  QString Spectrum;  // the spectrum file as the job names it
  QString Sad;       // cm
  QString BeamRotation;
  QString BeamAxial;
  tsl2::PhantomShape Shape = tsl2::PhantomShape::Cylinder;
  QString A;                         // racetrack, cm
  QString B;                         // racetrack, cm
  QString Diameter;                  // cylinder, cm; ctdi: "16" or "32"
  QString Length;                    // racetrack and cylinder, cm
  QString Material;                  // racetrack and cylinder
  QString Density;                   // cylinder, g/cm^3, or empty
  std::vector<InsertTexts> Inserts;  // cylinder
  QString Cell[3];                   // mm, x y z
  QString Histories;
  QString ResultName;
};

// Where a refusal lies: the box (its object name) or, for an insert, the
// table's row and column (-1: the whole row), and the reason.
struct PhantomInputProblem {
  InputProblem Problem;  // Control: the box; Field: its name; Reason
  int Row = -1;          // the inserts' table
  int Column = -1;
};

// The inserts' table's columns.
enum InsertColumn {
  INSERT_X,
  INSERT_Z,
  INSERT_DIAMETER,
  INSERT_LENGTH,
  INSERT_MATERIAL,
  INSERT_DENSITY,
  INSERT_COLUMNS
};

// The object names of the window's boxes, which the problems name.
inline const char* const SAD_BOX = "SadBox";
inline const char* const BEAM_ROTATION_BOX = "BeamRotationBox";
inline const char* const BEAM_AXIAL_BOX = "BeamAxialBox";
inline const char* const A_BOX = "PhantomABox";
inline const char* const B_BOX = "PhantomBBox";
inline const char* const DIAMETER_BOX = "DiameterBox";
inline const char* const LENGTH_BOX = "LengthBox";
inline const char* const MATERIAL_BOX = "MaterialBox";
inline const char* const DENSITY_BOX = "DensityBox";
inline const char* const INSERT_TABLE = "InsertTable";
inline const char* const CELL_BOXES[3] = {"CellXBox", "CellYBox", "CellZBox"};
inline const char* const HISTORIES_BOX = "HistoriesBox";
inline const char* const RESULT_BOX = "ResultBox";
inline const char* const SPECTRUM_LIST = "File1";

// A job that passed: its text, as it will be written, and the job the
// engine's reader made of it.
struct PhantomJobDraft {
  std::string Text;
  tsl2::PhantomJob Job;
};

// The job text of texts: JSON, numbers with a decimal point whatever the
// locale. Throws nothing; a text that is no number is written as it is
// typed only after CheckPhantomInputs passed, so call that first.
std::string PhantomJobText(const PhantomSetupTexts& texts);

// The first problem of the boxes (numbers, ranges the window states), else
// of the job as the engine reads it. nullopt and *draft filled when none.
std::optional<PhantomInputProblem> CheckPhantomInputs(const PhantomSetupTexts& texts,
                                                      PhantomJobDraft* draft);

// The engine's pre-run checks of a read job (the grid, the beam meeting the
// phantom, the memory on threads threads against limitBytes, 0: unknown),
// worded for the window. nullopt when the engine would run it.
std::optional<PhantomInputProblem> CheckPhantomRun(const tsl2::PhantomJob& job, int threads,
                                                   std::uint64_t limitBytes,
                                                   const std::string& limitSource);

// The grid a job's phantom gets and the bytes its run needs on threads
// threads; nullopt when the grid cannot be made (too many cells).
struct GridEstimate {
  tsl2::VolumeGrid Grid;
  std::uint64_t Bytes = 0;
};
std::optional<GridEstimate> EstimateGrid(const tsl2::PhantomJob& job, int threads);

// A refusal of the engine's reader or checks (its key and English reason)
// in the window's words: the box and its name, the reason in Japanese.
PhantomInputProblem WordRefusal(const std::string& key, const std::string& reason);

// The phantom as far as the boxes can be read, for the picture: the shape's
// sizes when they are positive numbers, the inserts whose numbers can be
// read (a refused job too: an overlap is best seen). nullopt when the
// shape's own sizes cannot be read.
std::optional<tsl2::PhantomSpec> SketchPhantom(const PhantomSetupTexts& texts);

// The Japanese name of a material of the catalogue, with its job name.
QString MaterialCaption(const QString& name);

}  // namespace tessalin
