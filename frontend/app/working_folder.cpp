#include "working_folder.h"

#include <QCoreApplication>
#include <QDateTime>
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

// Anything under the name, a link that leads nowhere included.
bool EntryExists(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// Copies source to target unless anything is there under target's name.
// QFile::copy writes a temporary file and renames it, so a failed copy
// leaves no fragment that a later start would take for the file.
bool CopyIfAbsent(const QString& source, const QString& target, QStringList& copied,
                  QString& problem) {
  if (EntryExists(target)) return true;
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

// The phantom materials' files, which the engine's phantom jobs read from
// the job's folder before the installed ones.
QStringList MaterialFiles(const QDir& from) {
  return from.entryList({QStringLiteral("material_*.dat")}, QDir::Files, QDir::Name);
}

// Copies the example job and spectra that are not there; true when every
// one of them is now in the folder (copied now or before).
bool CopyExamples(const QDir& from, const QDir& to, QStringList& copied, QString& problem) {
  bool all = true;
  if (QFileInfo(from.filePath(EXAMPLE_JOB)).isFile()) {
    all =
        CopyIfAbsent(from.filePath(EXAMPLE_JOB), to.filePath(EXAMPLE_JOB), copied, problem) && all;
  }
  const QDir spectra(from.filePath(EXAMPLE_SPECTRA));
  for (const QString& name :
       spectra.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
    all = CopyIfAbsent(spectra.filePath(name), to.filePath(name), copied, problem) && all;
  }
  return all;
}

// Leaves the mark that the examples are in; a folder without it gets the
// missing ones at the next start. Its text says how to have them back.
void MarkExamplesCopied(const QDir& to) {
  QFile mark(to.filePath(EXAMPLES_COPIED_MARK));
  if (!mark.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
  mark.write(QStringLiteral("Tessalin copied its example job and spectra into this folder on %1.\n"
                            "Examples removed since stay away; remove this file to have the "
                            "missing ones copied again at the next start.\n")
                 .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
                 .toUtf8());
}

}  // namespace

QStringList PhysicsDataFiles() {
  return {QStringLiteral("ICRUSoft.dat"), QStringLiteral("AirMUtr.dat"), QStringLiteral("Mus.dat")};
}

bool HoldsPhysicsData(const QString& folder) {
  const QDir dir(folder);
  for (const QString& name : PhysicsDataFiles()) {
    const QFileInfo file(dir.filePath(name));
    if (file.isSymLink() || !file.isFile()) return false;
  }
  return true;
}

InstalledDataSearch FindInstalledData() {
  InstalledDataSearch search;
  QStringList places;
  if (QCoreApplication::instance()) {
    places << QDir(QCoreApplication::applicationDirPath()).filePath("../share/tessalin");
  }
  places << QString::fromUtf8(TESSALIN_INSTALL_DATADIR);
  for (const QString& place : places) {
    if (place.isEmpty()) continue;
    const QString cleaned = QDir::cleanPath(QDir(place).absolutePath());
    if (search.Places.contains(cleaned)) continue;
    search.Places << cleaned;
    if (search.Folder.isEmpty() && HoldsPhysicsData(cleaned)) {
      search.Folder = QDir(cleaned).canonicalPath();
    }
  }
  return search;
}

WorkingFolderChoice ChooseWorkingFolder(const QString& currentFolder, const QString& homeFolder,
                                        const InstalledDataSearch& installed) {
  WorkingFolderChoice choice;
  // A folder with the physics data's names in it is a job folder, whatever
  // stands under them: it is used, and what cannot be read is said below.
  bool jobFolder = true;
  for (const QString& name : PhysicsDataFiles()) {
    jobFolder = jobFolder && EntryExists(QDir(currentFolder).filePath(name));
  }
  if (jobFolder) {
    choice.Folder = QDir(currentFolder).absolutePath();
  } else {
    choice.UserFolder = true;
    choice.Folder = QDir(homeFolder).absoluteFilePath(USER_FOLDER_NAME);
    choice.InstalledData = installed.Folder;
    choice.SearchedPlaces = installed.Places;

    const QFileInfo existing(choice.Folder);
    if (!existing.isDir()) {
      if (EntryExists(choice.Folder) || !QDir().mkpath(choice.Folder)) {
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
  }

  if (choice.UserFolder && !installed.Folder.isEmpty()) {
    const QDir from(installed.Folder);
    const QDir to(choice.Folder);
    for (const QString& name : PhysicsDataFiles() + MaterialFiles(from)) {
      CopyIfAbsent(from.filePath(name), to.filePath(name), choice.Copied, choice.Problem);
    }
    if (!EntryExists(to.filePath(EXAMPLES_COPIED_MARK)) &&
        CopyExamples(from, to, choice.Copied, choice.Problem)) {
      MarkExamplesCopied(to);
    }
  }

  const QDir folder(choice.Folder);
  for (const QString& name : PhysicsDataFiles()) {
    const QFileInfo file(folder.filePath(name));
    if (file.isSymLink()) {
      choice.UnusablePhysics << UnusableFile{name, file.symLinkTarget()};
    } else if (!file.exists()) {
      choice.MissingPhysics << name;
    } else if (!file.isFile()) {
      choice.UnusablePhysics << UnusableFile{name, QString()};
    }
  }
  return choice;
}

QString WorkingFolderLine(const WorkingFolderChoice& choice) {
  const QString folder = QDir::toNativeSeparators(choice.Folder);
  if (!choice.Problem.isEmpty()) {
    return QStringLiteral("%1（作業フォルダ: %2）").arg(choice.Problem, folder);
  }
  if (!choice.MissingPhysics.isEmpty()) {
    return QStringLiteral("作業フォルダ %1 %2物理データがありません（%3）")
        .arg(folder, choice.Created ? QStringLiteral("を作成しましたが、") : QStringLiteral("に"),
             choice.MissingPhysics.join(QStringLiteral("、")));
  }
  if (!choice.UnusablePhysics.isEmpty()) {
    QStringList names;
    for (const UnusableFile& file : choice.UnusablePhysics) names << file.Name;
    return QStringLiteral("作業フォルダ %1 の %2 はファイルではありません（リンクなど）")
        .arg(folder, names.join(QStringLiteral("、")));
  }
  if (choice.Created) {
    return QStringLiteral("作業フォルダ %1 を作成し、物理データと例をコピーしました").arg(folder);
  }
  if (!choice.Copied.isEmpty()) {
    return QStringLiteral("作業フォルダ: %1（%2 をコピーしました）")
        .arg(folder, choice.Copied.join(QStringLiteral("、")));
  }
  return QStringLiteral("作業フォルダ: %1").arg(folder);
}

QString WorkingFolderAdvice(const WorkingFolderChoice& choice) {
  if (choice.PhysicsReady()) return {};
  const QString folder = QDir::toNativeSeparators(choice.Folder);
  QStringList lines;
  lines << (choice.Created ? QStringLiteral("作業フォルダ %1 を作成しました。").arg(folder)
                           : QStringLiteral("作業フォルダ: %1").arg(folder));
  if (!choice.Problem.isEmpty()) lines << choice.Problem;
  if (!choice.MissingPhysics.isEmpty()) {
    lines << QStringLiteral("計算に必要な物理データファイルがありません: %1")
                 .arg(choice.MissingPhysics.join(QStringLiteral("、")));
  }
  for (const UnusableFile& file : choice.UnusablePhysics) {
    lines << (file.LinkTarget.isEmpty()
                  ? QStringLiteral("%1 は物理データファイルではありません（ファイル以外のもの）。")
                        .arg(file.Name)
                  : QStringLiteral("%1 はリンクです（%2 へ）。物理データファイルではありません。")
                        .arg(file.Name, QDir::toNativeSeparators(file.LinkTarget)));
  }
  if (choice.UserFolder && choice.InstalledData.isEmpty()) {
    lines << QString();
    lines << QStringLiteral("インストールされたデータを探した場所（どこにもありません）:");
    for (const QString& place : choice.SearchedPlaces) {
      lines << QStringLiteral("　%1").arg(QDir::toNativeSeparators(place));
    }
  }
  lines << QString();
  if (!choice.UnusablePhysics.isEmpty()) {
    lines
        << (choice.UserFolder && !choice.InstalledData.isEmpty()
                ? QStringLiteral("それを削除して Tessalin を起動し直すと、%1 からコピーされます。")
                      .arg(QDir::toNativeSeparators(choice.InstalledData))
                : QStringLiteral(
                      "それを削除し、物理データファイルそのものを作業フォルダに置いてください。"));
  }
  if (!choice.MissingPhysics.isEmpty()) {
    if (choice.UserFolder && choice.InstalledData.isEmpty()) {
      lines << QStringLiteral(
          "Tessalin のパッケージを入れ直してください"
          "（sudo apt install --reinstall tessalin）。");
      lines << QStringLiteral(
                   "または、%1 を作業フォルダに置くか、これらのあるフォルダで "
                   "Tessalin を起動してください。")
                   .arg(choice.MissingPhysics.join(QStringLiteral("、")));
    } else {
      lines << QStringLiteral("%1 を作業フォルダに置いてください。")
                   .arg(choice.MissingPhysics.join(QStringLiteral("、")));
    }
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace tessalin
