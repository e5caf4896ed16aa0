#include "working_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessalin {

namespace {

// The folder the program was built to be installed under, for a program
// started through a link from elsewhere.
#ifndef TESSALIN_INSTALL_DATADIR
#define TESSALIN_INSTALL_DATADIR ""
#endif

// The example job beside the physics data, and the example spectra in a
// folder of their own; the spectra go straight into the working folder,
// where the setup window's file list shows them.
constexpr char EXAMPLE_JOB[] = "joken.dat";
constexpr char EXAMPLE_SPECTRA[] = "spectra";

// Copies source to target unless target exists. QFile::copy writes a
// temporary file and renames it, so a failed copy leaves no fragment that
// a later start would take for the file.
bool CopyIfAbsent(const QString& source, const QString& target, QStringList& copied,
                  QString& problem) {
  if (QFileInfo::exists(target)) return true;
  QFile file(source);
  if (!file.copy(target)) {
    if (problem.isEmpty()) {
      problem = QStringLiteral("%1 をコピーできません: %2")
                    .arg(QFileInfo(source).fileName(), file.errorString());
    }
    return false;
  }
  // The copy keeps the installed file's read-only mode; the user's copy is
  // the user's to change.
  QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
  copied << QFileInfo(target).fileName();
  return true;
}

}  // namespace

QStringList PhysicsDataFiles() {
  return {QStringLiteral("ICRUSoft.dat"), QStringLiteral("AirMUtr.dat"), QStringLiteral("Mus.dat")};
}

bool HoldsPhysicsData(const QString& folder) {
  const QDir dir(folder);
  for (const QString& name : PhysicsDataFiles()) {
    if (!QFileInfo(dir.filePath(name)).isFile()) return false;
  }
  return true;
}

QString InstalledDataFolder() {
  QStringList places;
  if (QCoreApplication::instance()) {
    places << QDir(QCoreApplication::applicationDirPath()).filePath("../share/tessalin");
  }
  places << QString::fromUtf8(TESSALIN_INSTALL_DATADIR);
  for (const QString& place : places) {
    if (!place.isEmpty() && HoldsPhysicsData(place)) return QDir(place).canonicalPath();
  }
  return {};
}

WorkingFolderChoice ChooseWorkingFolder(const QString& currentFolder, const QString& homeFolder,
                                        const QString& installedData) {
  WorkingFolderChoice choice;
  if (HoldsPhysicsData(currentFolder)) {
    choice.Folder = QDir(currentFolder).absolutePath();
    return choice;
  }
  choice.UserFolder = true;
  choice.Folder = QDir(homeFolder).absoluteFilePath(USER_FOLDER_NAME);
  choice.InstalledData = installedData;

  const QFileInfo existing(choice.Folder);
  if (!existing.isDir()) {
    if (existing.exists() || !QDir().mkpath(choice.Folder)) {
      // Without a folder of its own it works where it was started: the
      // windows still open, and the line says why no run can start.
      choice.Problem =
          QStringLiteral("%1 を作成できません").arg(QDir::toNativeSeparators(choice.Folder));
      choice.Folder = QDir(currentFolder).absolutePath();
      choice.UserFolder = false;
    } else {
      choice.Created = true;
    }
  }

  if (choice.Problem.isEmpty() && !installedData.isEmpty()) {
    const QDir from(installedData);
    const QDir to(choice.Folder);
    for (const QString& name : PhysicsDataFiles()) {
      CopyIfAbsent(from.filePath(name), to.filePath(name), choice.Copied, choice.Problem);
    }
    // The examples only into a folder made now: in a folder the user has
    // worked in, what is not there was taken away on purpose.
    if (choice.Created) {
      if (QFileInfo(from.filePath(EXAMPLE_JOB)).isFile()) {
        CopyIfAbsent(from.filePath(EXAMPLE_JOB), to.filePath(EXAMPLE_JOB), choice.Copied,
                     choice.Problem);
      }
      const QDir spectra(from.filePath(EXAMPLE_SPECTRA));
      for (const QString& name :
           spectra.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
        CopyIfAbsent(spectra.filePath(name), to.filePath(name), choice.Copied, choice.Problem);
      }
    }
  }
  for (const QString& name : PhysicsDataFiles()) {
    if (!QFileInfo(QDir(choice.Folder).filePath(name)).isFile()) choice.MissingPhysics << name;
  }
  return choice;
}

QString WorkingFolderLine(const WorkingFolderChoice& choice) {
  const QString folder = QDir::toNativeSeparators(choice.Folder);
  if (!choice.Problem.isEmpty()) {
    return QStringLiteral("%1（作業フォルダ: %2）").arg(choice.Problem, folder);
  }
  if (!choice.MissingPhysics.isEmpty()) {
    return QStringLiteral("作業フォルダ %1 に物理データがありません（%2）")
        .arg(folder, choice.MissingPhysics.join(QStringLiteral(", ")));
  }
  if (choice.Created) {
    return QStringLiteral("作業フォルダ %1 を作成し、物理データと例をコピーしました").arg(folder);
  }
  if (!choice.Copied.isEmpty()) {
    return QStringLiteral("作業フォルダ: %1（%2 をコピーしました）")
        .arg(folder, choice.Copied.join(QStringLiteral(", ")));
  }
  return QStringLiteral("作業フォルダ: %1").arg(folder);
}

}  // namespace tessalin
