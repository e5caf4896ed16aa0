// The export of a phantom result on the command line, the racetrack's
// options where they mean the same:
//   Tessalin --export NAME.run.json OUT.nrrd [--component primary|scattered|total]
//            [--uncertainty] [--unit percent|mGy] [--air-kerma K]
//   Tessalin --export NAME.run.json OUT.csv [--view axial|coronal|sagittal|profile]
//            [--at X,Y,Z] [--unit percent|mGy] [--air-kerma K]
// A volume is the whole grid; a table the slice (or the profile along X)
// through the point --at (mm), by default through the largest dose.
#pragma once

#include <string>
#include <vector>

namespace tessalin {

// As ExportCommand, for arguments whose result is a run record.
int PhantomExportCommand(const std::vector<std::string>& arguments, std::string& output,
                         std::string& error);

// The files of the result beside a run record that no output may replace:
// the record and every file it names.
std::vector<std::string> PhantomResultFiles(const std::string& recordFile);

}  // namespace tessalin
