// Where Tessalin works when started from the menu: the per-user folder made
// and filled from the installed data the first time, used as it is later.
#include <QDir>
#include <QFile>
#include <QProcess>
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

// An installed share/tessalin: the physics data and a material's file
// (read-only, as a package installs them), the example job and two spectra.
void MakeInstalledData(const QString& share) {
  for (const QString& name : PhysicsDataFiles() + QStringList{"material_water.dat"}) {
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
    installed_ = {share_, {root_->filePath("bin/../share/tessalin"), share_}};
  }
  void cleanup() { root_.reset(); }

  void aFolderWithThePhysicsDataIsUsedAsItIs() {
    for (const QString& name : PhysicsDataFiles()) Write(started_ + "/" + name, "own");
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, installed_);
    QCOMPARE(choice.Folder, QDir(started_).absolutePath());
    QVERIFY(!choice.UserFolder);
    QVERIFY(choice.Copied.isEmpty());
    QVERIFY(!QFileInfo::exists(home_ + "/Tessalin"));
    QCOMPARE(WorkingFolderLine(choice), "作業フォルダ: " + QDir(started_).absolutePath());
    QCOMPARE(SetupStatus(choice, "/usr/bin/TSL2-calc"), 0);
  }

  void theFirstStartMakesAndFillsTheUserFolder() {
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, installed_);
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
    QCOMPARE(Read(folder + "/material_water.dat"), QByteArray("installed material_water.dat"));
    QCOMPARE(Read(folder + "/joken.dat"), QByteArray("example job"));
    // The spectra straight into the folder, where the setup's list shows them.
    QCOMPARE(Read(folder + "/W80kV_body.csv"), QByteArray("80 kV"));
    QCOMPARE(Read(folder + "/W120kV_body.csv"), QByteArray("120 kV"));
    QVERIFY(!QFileInfo::exists(folder + "/README.md"));
    QCOMPARE(choice.Copied.size(), 7);
    QVERIFY(QFileInfo::exists(folder + "/" + EXAMPLES_COPIED_MARK));
    QVERIFY(WorkingFolderAdvice(choice).isEmpty());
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
    Write(folder + "/" + EXAMPLES_COPIED_MARK, "");
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, installed_);
    QCOMPARE(choice.Folder, folder);
    QVERIFY(!choice.Created);
    QCOMPARE(Read(folder + "/Mus.dat"), QByteArray("the user's own"));
    QCOMPARE(Read(folder + "/joken.dat"), QByteArray("the user's job"));
    QCOMPARE(Read(folder + "/mine.tsl2"), QByteArray("a result"));
    // Only the data files runs cannot do without come back; the examples
    // the user took away after the first start stay away.
    QCOMPARE(choice.Copied, QStringList({"ICRUSoft.dat", "AirMUtr.dat", "material_water.dat"}));
    QVERIFY(!QFileInfo::exists(folder + "/W80kV_body.csv"));
    QVERIFY(WorkingFolderLine(choice).contains("ICRUSoft.dat、AirMUtr.dat"));

    // A second start finds nothing to do.
    const WorkingFolderChoice again = ChooseWorkingFolder(started_, home_, installed_);
    QVERIFY(again.Copied.isEmpty());
    QCOMPARE(WorkingFolderLine(again), "作業フォルダ: " + folder);
  }

  // A first start cut short (the machine went down, the disk was full) left
  // some files: the next start brings the rest, the examples included, and
  // leaves what is there as it is.
  void aFirstStartCutShortIsCompletedLater() {
    const QString folder = home_ + "/Tessalin";
    Write(folder + "/ICRUSoft.dat", "copied before the cut");
    Write(folder + "/joken.dat", "the user's job");
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, installed_);
    QVERIFY(!choice.Created);
    QVERIFY2(choice.Problem.isEmpty(), qPrintable(choice.Problem));
    QCOMPARE(choice.Copied, QStringList({"AirMUtr.dat", "Mus.dat", "material_water.dat",
                                         "W120kV_body.csv", "W80kV_body.csv"}));
    QCOMPARE(Read(folder + "/ICRUSoft.dat"), QByteArray("copied before the cut"));
    QCOMPARE(Read(folder + "/joken.dat"), QByteArray("the user's job"));
    QCOMPARE(Read(folder + "/W80kV_body.csv"), QByteArray("80 kV"));
    QVERIFY(choice.PhysicsReady());

    // Once all are in, a spectrum taken away stays away...
    QVERIFY(QFile::remove(folder + "/W80kV_body.csv"));
    QVERIFY(ChooseWorkingFolder(started_, home_, installed_).Copied.isEmpty());
    QVERIFY(!QFileInfo::exists(folder + "/W80kV_body.csv"));
    // ...until the mark that says they were copied goes.
    QVERIFY(QFile::remove(folder + "/" + EXAMPLES_COPIED_MARK));
    QCOMPARE(ChooseWorkingFolder(started_, home_, installed_).Copied,
             QStringList({"W80kV_body.csv"}));
  }

  // Whatever stands under a physics data file's name and is not a plain
  // file is not the data: never reported present, never replaced.
  void aPhysicsFileThatIsNotAFileIsNotPresent_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to another file") << "link";
    QTest::newRow("link that leads nowhere") << "dangling";
    QTest::newRow("folder") << "folder";
  }
  void aPhysicsFileThatIsNotAFileIsNotPresent() {
    QFETCH(QString, kind);
    const QString folder = home_ + "/Tessalin";
    QDir().mkpath(folder);
    const QString other = root_->filePath("passwd");
    Write(other, "root:x:0:0:root:/root:/bin/bash\n");
    const QString entry = folder + "/ICRUSoft.dat";
    if (kind == "link") QVERIFY(QFile::link(other, entry));
    if (kind == "dangling") QVERIFY(QFile::link(root_->filePath("gone"), entry));
    if (kind == "folder") QVERIFY(QDir().mkpath(entry));

    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, installed_);
    QVERIFY(!choice.PhysicsReady());
    QVERIFY(choice.MissingPhysics.isEmpty());
    QCOMPARE(choice.UnusablePhysics.size(), 1);
    QCOMPARE(choice.UnusablePhysics[0].Name, QString("ICRUSoft.dat"));
    QCOMPARE(SetupStatus(choice, "/usr/bin/TSL2-calc"), 1);
    const QString report = SetupReport(choice, "/usr/bin/TSL2-calc");
    QVERIFY2(!report.contains("physics data: present"), qPrintable(report));
    QVERIFY2(report.contains(kind == "folder" ? "ICRUSoft.dat is not a plain file"
                                              : "ICRUSoft.dat is a link to "),
             qPrintable(report));
    QVERIFY2(report.contains("to do: remove"), qPrintable(report));
    const QString advice = WorkingFolderAdvice(choice);
    QVERIFY2(advice.contains("ICRUSoft.dat") && advice.contains("削除"), qPrintable(advice));
    QVERIFY(WorkingFolderLine(choice).contains("ICRUSoft.dat"));
    // Left as it was: the user's, to remove.
    QCOMPARE(QFileInfo(entry).isSymLink(), kind != "folder");
    QCOMPARE(Read(other), QByteArray("root:x:0:0:root:/root:/bin/bash\n"));
    QVERIFY(!HoldsPhysicsData(folder));
  }

  // The same names in the folder Tessalin was started in make it the
  // working folder, and what is wrong with them is said there.
  void aStartFolderWithALinkIsUsedAndTheLinkNamed() {
    for (const QString& name : {"AirMUtr.dat", "Mus.dat"}) Write(started_ + "/" + name, "own");
    QVERIFY(QFile::link(share_ + "/ICRUSoft.dat", started_ + "/ICRUSoft.dat"));
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, installed_);
    QCOMPARE(choice.Folder, QDir(started_).absolutePath());
    QVERIFY(!choice.UserFolder);
    QCOMPARE(choice.UnusablePhysics.size(), 1);
    QVERIFY(!QFileInfo::exists(home_ + "/Tessalin"));
  }

  // A build tree or a damaged installation: the folder is made and stays
  // empty, and every text says so, where the data were looked for and what
  // to do.
  void withoutInstalledDataEveryTextSaysWhereItLookedAndWhatToDo() {
    const InstalledDataSearch nothing{QString(), {"/opt/x/share/tessalin", "/usr/share/tessalin"}};
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, nothing);
    const QString folder = home_ + "/Tessalin";
    QVERIFY(choice.Created);
    QCOMPARE(choice.MissingPhysics, PhysicsDataFiles());
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QCOMPARE(SetupStatus(choice, "/usr/bin/TSL2-calc"), 1);

    const QString line = WorkingFolderLine(choice);
    QVERIFY2(
        line.contains(folder) && line.contains("作成") && line.contains("物理データがありません"),
        qPrintable(line));
    const QString advice = WorkingFolderAdvice(choice);
    for (const QString& part : {folder, QString("作成しました"), QString("/opt/x/share/tessalin"),
                                QString("/usr/share/tessalin"), QString("apt install --reinstall"),
                                QString("ICRUSoft.dat")}) {
      QVERIFY2(advice.contains(part), qPrintable(part + " not in:\n" + advice));
    }
    const QString report = SetupReport(choice, "x");
    QVERIFY2(report.contains("installed data: not found (looked in /opt/x/share/tessalin, "
                             "/usr/share/tessalin)"),
             qPrintable(report));
    QVERIFY2(report.contains("to do: reinstall the package"), qPrintable(report));

    // A later start, still without data, no longer says it made the folder.
    const WorkingFolderChoice later = ChooseWorkingFolder(started_, home_, nothing);
    QVERIFY(!later.Created);
    QVERIFY(!WorkingFolderAdvice(later).contains("作成しました"));
    QVERIFY(WorkingFolderLine(later).contains("物理データがありません"));
  }

  // The program itself, as a user's shell starts it without a display: it
  // reports and quits, and needs no window system at all.
  void checkSetupNeedsNoDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(name);
    environment.insert("HOME", home_);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(started_);
    program.start(TESSALIN_EXECUTABLE, {"--check-setup"});
    QVERIFY(program.waitForFinished(60000));
    const QString report = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(report.startsWith("working folder: " + home_ + "/Tessalin (made now)\n"),
             qPrintable(report + program.readAllStandardError()));
    // The build's program finds no installed data, or this machine's.
    QVERIFY2(report.contains("\ninstalled data: "), qPrintable(report));
    QCOMPARE(
        program.exitCode(),
        report.contains("physics data: present") && !report.contains("engine: not found") ? 0 : 1);
  }

  void aFileInTheFoldersPlaceLeavesTheStartFolder() {
    Write(home_ + "/Tessalin", "a file, not a folder");
    const WorkingFolderChoice choice = ChooseWorkingFolder(started_, home_, installed_);
    QCOMPARE(choice.Folder, QDir(started_).absolutePath());
    QVERIFY(!choice.Problem.isEmpty());
    QCOMPARE(Read(home_ + "/Tessalin"), QByteArray("a file, not a folder"));
    QVERIFY(WorkingFolderLine(choice).contains("作成できません"));
    QCOMPARE(SetupStatus(choice, "/usr/bin/TSL2-calc"), 1);
  }

 private:
  std::unique_ptr<QTemporaryDir> root_;
  InstalledDataSearch installed_;
  QString share_;
  QString home_;
  QString started_;
};

QTEST_GUILESS_MAIN(WorkingFolderTest)
#include "working_folder_test.moc"
