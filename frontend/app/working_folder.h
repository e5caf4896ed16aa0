// Where Tessalin works. Started in a folder that holds the physics data files
// (the main job, or a user's own job folder), it works there. Started from
// the desktop menu, the current folder is the home folder or anything else:
// it then works in the per-user folder ~/Tessalin, which it makes on the
// first start and fills from the installed data (the physics data, the
// example job and the example spectra). Nothing already in that folder is
// replaced; a physics data file missing from it is copied again, since no
// run can start without it.
#pragma once

#include <QString>
#include <QStringList>

namespace tessalin {

// The name of the per-user folder under the home folder.
inline constexpr char USER_FOLDER_NAME[] = "Tessalin";

struct WorkingFolderChoice {
  QString Folder;              // where Tessalin works (absolute)
  bool UserFolder = false;     // the per-user folder, not the folder it was started in
  bool Created = false;        // the per-user folder was made by this start
  QStringList Copied;          // the files copied into it now, by name
  QString InstalledData;       // the installed data folder used; empty when none was found
  QStringList MissingPhysics;  // physics data files the folder still lacks
  // Why the per-user folder could not be made (Folder is then the folder it
  // was started in) or a file not copied; empty when all went well.
  QString Problem;
};

// The three physics data files every run reads.
QStringList PhysicsDataFiles();

// True when folder holds all three physics data files.
bool HoldsPhysicsData(const QString& folder);

// The installed data (share/tessalin beside the program's bin/, else the
// installation prefix the program was built for), or an empty text when
// neither holds the physics data. Never the build folder.
QString InstalledDataFolder();

// The folder to work in, made and filled as described above. currentFolder
// is the folder Tessalin was started in, homeFolder the user's home, and
// installedData what InstalledDataFolder gave.
WorkingFolderChoice ChooseWorkingFolder(const QString& currentFolder, const QString& homeFolder,
                                        const QString& installedData);

// The one line of the start window that says where Tessalin works, and what
// this start did to the folder (made it, copied files, lacks data).
QString WorkingFolderLine(const WorkingFolderChoice& choice);

}  // namespace tessalin
