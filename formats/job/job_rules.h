// Rules a job must keep before the engine asks for Enter, the first checks
// of FindConditionsProblem: a result name that stays inside the working
// folder and spares the input files, and a geometry and history count the
// transport can run. Reasons are English, with the file's control bytes
// escaped.
#pragma once

#include <optional>
#include <string>

#include "conditions.h"

namespace tsl2 {

// Result name rules: no folder separator, no "..", no NUL or control byte,
// not the name of one of the engine's input files.
std::optional<ConditionsProblem> FindResultNameProblem(const std::string& resultName);

// Geometry and history rules: SourceAxisDistance, BeamWidthRotation,
// BeamWidthAxial and HistoryCount positive; PhantomA and PhantomB not
// negative; the five lengths small enough for their F5.1 fields of the
// result file's header, which would otherwise hold asterisks the viewer
// cannot read.
std::optional<ConditionsProblem> FindGeometryProblem(const Conditions& conditions);

// Both, name first.
std::optional<ConditionsProblem> FindJobRuleProblem(const Conditions& conditions);

}  // namespace tsl2
