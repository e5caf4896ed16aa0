// Where Tessalin works. Started in a folder that holds the physics data files
// (the main job, or a user's own job folder), it works there. Started from
// the desktop menu, the current folder is the home folder or anything else:
// it then works in the per-user folder ~/Tessalin, which it makes on the
// first start and fills from the installed data (the physics data, the
// phantom materials' files, the example job and the example spectra).
// Nothing already in that folder is replaced. A physics data or material
// file missing from it is copied again at every start, since runs need them;
// the examples are copied until one start has copied them all (a start cut
// short leaves the rest for the next), and after that an example the user
// took away stays away.
#pragma once

#include <QString>
#include <QStringList>

namespace tessalin {

// The name of the per-user folder under the home folder.
inline constexpr char USER_FOLDER_NAME[] = "Tessalin";

// Left in the per-user folder once every example has been copied into it.
inline constexpr char EXAMPLES_COPIED_MARK[] = ".tessalin-examples-copied";

// Where the installed data were looked for, and the first place that holds
// the physics data.
struct InstalledDataSearch {
  QString Folder;      // canonical; empty when no place holds the physics data
  QStringList Places;  // every place looked in, in order, cleaned
};

// A physics data file under its name that a run cannot use: a link (to
// whatever it leads to) or something other than a plain file.
struct UnusableFile {
  QString Name;
  QString LinkTarget;  // where the link leads; empty for what is not a link
};

struct WorkingFolderChoice {
  QString Folder;                       // where Tessalin works (absolute)
  bool UserFolder = false;              // the per-user folder, not the folder it was started in
  bool Created = false;                 // the per-user folder was made by this start
  QStringList Copied;                   // the files copied into it now, by name
  QString InstalledData;                // the installed data folder used; empty when none was found
  QStringList SearchedPlaces;           // where the installed data were looked for
  QStringList MissingPhysics;           // physics data files the folder lacks
  QList<UnusableFile> UnusablePhysics;  // physics data files there that are not plain files
  // Why the per-user folder could not be made (Folder is then the folder it
  // was started in) or a file not copied; empty when all went well.
  QString Problem;

  // True when a run can find its physics data in Folder.
  bool PhysicsReady() const { return MissingPhysics.isEmpty() && UnusablePhysics.isEmpty(); }
};

// The three physics data files every run reads.
QStringList PhysicsDataFiles();

// True when folder holds all three physics data files as plain files (not
// links): what the engine reads there is then what Tessalin copied or the
// user put there.
bool HoldsPhysicsData(const QString& folder);

// Looks for the installed data: share/tessalin beside the program's bin/,
// then the installation prefix the program was built for. Never the build
// folder.
InstalledDataSearch FindInstalledData();

// The folder to work in, made and filled as described above. currentFolder
// is the folder Tessalin was started in, homeFolder the user's home, and
// installed what FindInstalledData gave.
WorkingFolderChoice ChooseWorkingFolder(const QString& currentFolder, const QString& homeFolder,
                                        const InstalledDataSearch& installed);

// The one line of the start window that says where Tessalin works, and what
// this start did to the folder (made it, copied files, lacks data).
QString WorkingFolderLine(const WorkingFolderChoice& choice);

// When no run can start in the working folder for want of its physics data:
// what is wrong, where the installed data were looked for and what to do, in
// a few lines for a message box. Empty when the physics data are there.
QString WorkingFolderAdvice(const WorkingFolderChoice& choice);

}  // namespace tessalin
