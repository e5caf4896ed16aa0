// The export on the command line, with no window and no display:
//   Tessalin --export RESULT.tsl2 OUT.(nrrd|csv) [--plane N]
//            [--component primary|scattered|total] [--view axial|sagittal|profile]
//            [--unit percent|mGy] [--air-kerma K] [--uncertainty]
//            [--ctdivol MGY --ctdi-phantom 16|32 [--pitch P]]
// One file per command. OUT.nrrd: one component's dose over the whole
// phantom (default total), or with --uncertainty its relative error in per
// cent. OUT.csv: the view (default axial, plane N, default 1) with the three
// doses, and their relative errors when the result's uncertainty file is
// there (--uncertainty insists on it). --unit mGy takes the air kerma from
// --air-kerma K (mGy), from --ctdivol (the console's CTDIvol, through a CTDI
// result of the same beam and phantom in the result's folder; refused with
// the reason when there is none) or from the file kept beside the result.
#pragma once

#include <string>
#include <vector>

namespace tessalin {

// True when the command line asks for an export ("--export" first).
bool IsExportRequest(int argc, char* argv[]);

// Runs the export: the file written on standard output and status 0, or one
// line on standard error and status 1, with nothing written. The line reads
// "Tessalin --export: " and the reason in Japanese, as the windows and the
// picture's command line say it, the technical detail last after "詳細：".
int RunExport(int argc, char* argv[]);

// The work of RunExport; arguments start with "--export". Returns the
// status, with the file written in output or the reason in error; warning
// holds a note that does not stop the export (an uncertainty file that is
// there but not used), or stays empty.
int ExportCommand(const std::vector<std::string>& arguments, std::string& output,
                  std::string& error, std::string& warning);

}  // namespace tessalin
