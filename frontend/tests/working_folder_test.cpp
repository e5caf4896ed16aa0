// Where Tessalin works when started from the menu: the per-user folder made
// and filled from the installed data the first time, used as it is later.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "program_options.h"
#include "working_folder.h"

using namespace tessalin;

namespace {

void Write(const QString& file, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile out(file);
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write(bytes);
}

QByteArray Read(const QString& file) {
  QFile in(file);
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
}

// An installed share/tessalin: the physics data (read-only, as a package
// installs them), the example job and two spectra.
void MakeInstalledData(const QString& share) {
  for (const QString& name : PhysicsDataFiles()) {
    Write(share + "/" + name, "installed " + name.toUtf8());
    QFile::setPermissions(share + "/" + name, QFile::ReadOwner | QFile::ReadGroup);
  }
  Write(share + "/joken.dat", "example job");
  Write(share + "/spectra/W80kV_body.csv", "80 kV");
  Write(share + "/spectra/W120kV_body.csv", "120 kV");
  Write(share + "/spectra/README.md", "not a spectrum");
}

}  // namespace

class WorkingFolderTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    root_ = std::make_unique<QTemporaryDir>();
    QVERIFY(root_->isValid());
    share_ = root_->filePath("usr/share/tessalin");
    home_ = root_->filePath("home");
    started_ = root_->filePath("started");
    QDir().mkpath(home_);
    QDir().mkpath(started_);
    MakeInstalledData(share_);
  }
  void cleanup() { root_.reset(); }

  void aFolderWithThePhysicsDataIsUsedAsItIs() {
    for (const QString& name : PhysicsDataFiles()) Write(started_ + "/" + name, "own");
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, share_);
    QCOMPARE(choice.Folder, QDir(started_).absolutePath());
    QVERIFY(!choice.UserFolder);
    QVERIFY(choice.Copied.isEmpty());
    QVERIFY(!QFileInfo::exists(home_ + "/Tessalin"));
    QCOMPARE(WorkingFolderLine(choice), "作業フォルダ: " + QDir(started_).absolutePath());
    QCOMPARE(SetupStatus(choice, "/usr/bin/TSL2-calc"), 0);
  }

  void theFirstStartMakesAndFillsTheUserFolder() {
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, share_);
    const QString folder = home_ + "/Tessalin";
    QCOMPARE(choice.Folder, folder);
    QVERIFY(choice.UserFolder);
    QVERIFY(choice.Created);
    QVERIFY2(choice.Problem.isEmpty(), qPrintable(choice.Problem));
    QVERIFY(choice.MissingPhysics.isEmpty());
    for (const QString& name : PhysicsDataFiles()) {
      QCOMPARE(Read(folder + "/" + name), "installed " + name.toUtf8());
      // The user's copy can be changed, whatever the installed file's mode.
      QVERIFY(QFileInfo(folder + "/" + name).isWritable());
    }
    QCOMPARE(Read(folder + "/joken.dat"), QByteArray("example job"));
    // The spectra straight into the folder, where the setup's list shows them.
    QCOMPARE(Read(folder + "/W80kV_body.csv"), QByteArray("80 kV"));
    QCOMPARE(Read(folder + "/W120kV_body.csv"), QByteArray("120 kV"));
    QVERIFY(!QFileInfo::exists(folder + "/README.md"));
    QCOMPARE(choice.Copied.size(), 6);
    const QString line = WorkingFolderLine(choice);
    QVERIFY2(line.contains(folder) && line.contains("作成"), qPrintable(line));
    QCOMPARE(SetupStatus(choice, "/usr/bin/TSL2-calc"), 0);
    QCOMPARE(SetupStatus(choice, QString()), 1);
    QVERIFY(SetupReport(choice, QString()).contains("engine: not found"));
  }

  void anExistingUserFolderKeepsEverythingOfTheUsers() {
    const QString folder = home_ + "/Tessalin";
    Write(folder + "/Mus.dat", "the user's own");
    Write(folder + "/joken.dat", "the user's job");
    Write(folder + "/mine.tsl2", "a result");
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, share_);
    QCOMPARE(choice.Folder, folder);
    QVERIFY(!choice.Created);
    QCOMPARE(Read(folder + "/Mus.dat"), QByteArray("the user's own"));
    QCOMPARE(Read(folder + "/joken.dat"), QByteArray("the user's job"));
    QCOMPARE(Read(folder + "/mine.tsl2"), QByteArray("a result"));
    // Only the physics data a run cannot do without come back; the examples
    // the user took away stay away.
    QCOMPARE(choice.Copied, QStringList({"ICRUSoft.dat", "AirMUtr.dat"}));
    QVERIFY(!QFileInfo::exists(folder + "/W80kV_body.csv"));
    QVERIFY(WorkingFolderLine(choice).contains("ICRUSoft.dat, AirMUtr.dat"));

    // A second start finds nothing to do.
    const WorkingFolderChoice again = ChooseWorkingFolder(started_, home_, share_);
    QVERIFY(again.Copied.isEmpty());
    QCOMPARE(WorkingFolderLine(again), "作業フォルダ: " + folder);
  }

  void withoutInstalledDataTheLineSaysWhatIsMissing() {
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, QString());
    QVERIFY(choice.Created);
    QCOMPARE(choice.MissingPhysics, PhysicsDataFiles());
    QVERIFY(WorkingFolderLine(choice).contains("物理データがありません"));
    QVERIFY(SetupReport(choice, "x").contains("installed data: not found"));
    QCOMPARE(SetupStatus(choice, "/usr/bin/TSL2-calc"), 1);
  }

  void aFileInTheFoldersPlaceLeavesTheStartFolder() {
    Write(home_ + "/Tessalin", "a file, not a folder");
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, share_);
    QCOMPARE(choice.Folder, QDir(started_).absolutePath());
    QVERIFY(!choice.Problem.isEmpty());
    QCOMPARE(Read(home_ + "/Tessalin"), QByteArray("a file, not a folder"));
    QVERIFY(WorkingFolderLine(choice).contains("作成できません"));
    QCOMPARE(SetupStatus(choice, "/usr/bin/TSL2-calc"), 1);
  }

 private:
  std::unique_ptr<QTemporaryDir> root_;
  QString share_;
  QString home_;
  QString started_;
};

QTEST_GUILESS_MAIN(WorkingFolderTest)
#include "working_folder_test.moc"
