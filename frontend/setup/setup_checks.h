// The checks the start button makes before it writes joken.dat, each problem
// worded for the user with the field it lies in; the result name the setup
// proposes for a spectrum file; and the engine's command line.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "spectrum_file.h"

namespace tessalin {

// The fields both setup windows have, in the words of their labels: a
// message names a field as the window shows it.
inline const QString FIELD_SOURCE_AXIS_DISTANCE = QStringLiteral("焦点 - 回転中心間距離");
inline const QString FIELD_BEAM_WIDTH_ROTATION = QStringLiteral("線束の大きさ（回転方向）");
inline const QString FIELD_BEAM_WIDTH_AXIAL = QStringLiteral("線束の大きさ（体軸方向）");
inline const QString FIELD_PHANTOM_A = QStringLiteral("ファントムの a");
inline const QString FIELD_PHANTOM_B = QStringLiteral("ファントムの b");

// The texts of the setup window's inputs, as typed.
struct StartTexts {
  QString SourceAxisDistance;  // Text2, cm
  QString BeamWidthRotation;   // Text3, cm
  QString BeamWidthAxial;      // Text4, cm
  QString PhantomA;            // Text1, cm
  QString PhantomB;            // Text8, cm
  QString HistoryCount;        // Text5
  QString ResultName;          // Text7, without ".tsl2"
};

// Which input keeps the run from starting and why, in the window's own words
// (Japanese).
struct InputProblem {
  QString Control;  // the control's name, e.g. "Text5"
  QString Field;    // what the user calls it, e.g. "ヒストリー数"
  QString Reason;
};

// The message box text for a refused start: the input-error line, then the
// field and the reason on a line beneath it.
QString InputErrorMessage(const InputProblem& problem);

// The first problem of the inputs, in this order: beam size along the body
// axis at least 1 cm, in the rotation direction at least 10 cm; the distance
// a number; a from 0 to 20 cm and b above 0 up to 20 cm; at least one
// history, a whole number; every number wholly a number as ReadDecimalInput
// and ReadWholeInput take it; a result name that is not empty and can name a file. nullopt when
// all pass. The job as a whole is checked by CheckJob.
std::optional<InputProblem> CheckStartInputs(const StartTexts& texts);

// The engine's own check of the job it would be given (focal spot outside
// the phantom, histories per energy bin within its count), run on the bytes
// of joken.dat before they are written. nullopt when the engine would take
// the job.
std::optional<InputProblem> CheckJob(const std::string& conditionsText);

// The result name proposed for a spectrum file: its name without ".csv",
// cut at a character boundary to what the engine's 30-byte name field leaves
// for it (MAX_RESULT_NAME_BYTES in code page 932).
QString ProposeResultName(const QString& spectrumFileName);

// The engine's arguments: "--threads N" for more than one core (one core is
// the classic single-sequence run, without arguments), with "--seed S" when
// the seed is not the engine's default 0 (the seed chooses the parallel
// mode's streams; the classic run has none), then the words of
// extraArguments (TESSALIN_ENGINE_ARGS) split on blanks.
QStringList EngineArguments(int cores, const QString& extraArguments, std::uint64_t seed = 0);

// The whole command the terminal runs: the words of launcher
// (TESSALIN_ENGINE_LAUNCHER, e.g. "mpirun -np 4") split on blanks, the
// engine's path, then EngineArguments. Without a launcher the engine itself
// is the first word.
QStringList EngineCommandLine(const QString& launcher, const QString& engine, int cores,
                              const QString& extraArguments, std::uint64_t seed = 0);

// The physics data files the engine reads from the working folder.
inline const QStringList PHYSICS_DATA_FILES = {
    QStringLiteral("ICRUSoft.dat"), QStringLiteral("AirMUtr.dat"), QStringLiteral("Mus.dat")};

// The physics data files missing from folder (or not readable files there).
QStringList MissingPhysicsData(const QString& folder);

// Whether a result of this name (without ".tsl2") lies in folder: its
// result file or its uncertainty sidecar.
bool ResultExists(const QString& folder, const QString& name);

// A name close to name whose result and sidecar are both free in folder:
// name_2, name_3 and so on, the name cut at a character boundary when the
// suffix would pass the engine's name field. Empty when none up to _999 is.
QString FreeResultName(const QString& folder, const QString& name);

// The seed typed into the setup window: a whole number from 0 to
// 9223372036854775807 (the run record's range), or nullopt with the reason
// (Japanese).
std::optional<std::uint64_t> ReadSeed(const QString& text, QString* reason);

}  // namespace tessalin
