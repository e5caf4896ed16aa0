// The headless picture of a result:
//   Tessalin --render <result.tsl2> <out.png> [--plane N] [--uncertainty]
//            [--unit percent|mGy] [--air-kerma K | --ctdivol MGY --ctdi-phantom 16|32 [--pitch P]]
// draws the viewer's three axial maps, sagittal map, profile and legend for
// plane N (1..40, default 1) into one PNG with the viewer's own drawing code,
// without opening a window. With --uncertainty the axial maps and the legend
// show the relative error from the result's sidecar (NAME.err), with the
// median line above the legend. The legend, the profile's scale and the
// sagittal map's scale are in mGy with a kerma: --air-kerma K (mGy), the
// console's CTDIvol through a CTDI result of the same beam in the result's
// folder (--ctdivol MGY --ctdi-phantom 16|32 [--pitch P], as the export takes
// them), or else the one kept beside the result (NAME.airkerma); neither
// option writes it. --unit percent draws today's per cent whatever is kept;
// --unit mGy insists on a kerma. Under the maps one line gives the run's
// conditions: spectrum, SAD, beam, phantom, histories and, from the run
// record of this result when it is there, estimator, median error and date.
#pragma once

#include <QString>
#include <QStringList>

namespace tessalin {

// True when the command line asks for the picture ("--render" first).
bool IsRenderRequest(int argc, char* argv[]);

// Makes its own application object (off screen unless a platform is set),
// writes the picture and returns the exit status: 0, or 1 after a line on
// standard error ("Tessalin --render: " and the reason, as the export's) for
// bad arguments, an unreadable result, a missing or refused sidecar under
// --uncertainty, or an unwritable PNG.
int RunRender(int argc, char* argv[]);

// The work of RunRender within an existing application object; arguments
// start with "--render". Returns 0, or 1 with the reason in error.
int RenderPicture(const QStringList& arguments, QString& error);

}  // namespace tessalin
