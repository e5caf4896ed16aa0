#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <algorithm>
#include <clocale>

namespace tessalin {

bool IsUserVolume(const QString& root, const QByteArray& type) {
  // Kernel and memory file systems, and the images packages are mounted
  // from, hold no user files worth browsing.
  static const QList<QByteArray> pseudo = {
      "proc",       "sysfs",       "devpts",     "devtmpfs",  "cgroup",
      "cgroup2",    "securityfs",  "debugfs",    "tracefs",   "mqueue",
      "pstore",     "bpf",         "configfs",   "fusectl",   "hugetlbfs",
      "autofs",     "binfmt_misc", "nsfs",       "tmpfs",     "ramfs",
      "efivarfs",   "squashfs",    "rpc_pipefs", "selinuxfs", "fuse.gvfsd-fuse",
      "fuse.portal"};
  if (pseudo.contains(type)) return false;
  // The system's own trees: a mount point there is the system's, not a
  // drive of the user's (removable media under /run/media excepted).
  if (root.startsWith(QLatin1String("/run/media/"))) return true;
  static const QStringList system = {"/proc",    "/sys",      "/dev",    "/run", "/boot",
                                     "/efi",     "/snap",     "/usr",    "/etc", "/lib",
                                     "/var/lib", "/var/snap", "/var/run"};
  for (const QString& tree : system)
    if (root == tree || root.startsWith(tree + QLatin1Char('/'))) return false;
  return true;
}

QStringList MountedVolumes() {
  QStringList others;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString root = volume.rootPath();
    // Containers mount single files (/etc/hosts) too: only folders are drives.
    if (root == QLatin1String("/") || !QFileInfo(root).isDir()) continue;
    if (!IsUserVolume(root, volume.fileSystemType())) continue;
    if (!others.contains(root)) others << root;
  }
  std::sort(others.begin(), others.end());
  others.prepend(QStringLiteral("/"));
  return others;
}

QString VolumeOf(const QString& path, const QStringList& volumes) {
  const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  QString best;
  for (const QString& volume : volumes) {
    const bool holds = volume == QLatin1String("/") || clean == volume ||
                       clean.startsWith(volume + QLatin1Char('/'));
    if (holds && volume.size() > best.size()) best = volume;
  }
  return best.isEmpty() && !volumes.isEmpty() ? volumes.first() : best;
}

QString FindEngine(const QString& workingFolder) {
  const QStringList places = {workingFolder, QCoreApplication::applicationDirPath()};
  for (const QString& folder : places) {
    const QFileInfo candidate(QDir(folder).filePath(ENGINE_PROGRAM));
    if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
  }
  return QStandardPaths::findExecutable(ENGINE_PROGRAM);
}

QStringList EngineSearchPlaces(const QString& workingFolder) {
  return {QDir::toNativeSeparators(workingFolder),
          QDir::toNativeSeparators(QCoreApplication::applicationDirPath()), QStringLiteral("PATH")};
}

QString TerminalScript() {
  // The terminal closes when its program ends. After a failure the user must
  // still be able to read the program's report, so the window then waits
  // for Enter. Ctrl+C reaches the shell as well as the program: the trap
  // keeps the shell alive through it (the program, exec'd with the signal's
  // default action, still stops and says so). A program ended by a signal
  // cannot write its status file's last state: the shell writes it, so that
  // the waiting window learns at once, not when the terminal closes. The
  // program is passed as $0 and its arguments as $1..., never spliced into
  // the script.
  return QStringLiteral(
      "trap : INT; sf=; prev=; for a in \"$@\"; do "
      "if [ \"$prev\" = --status-file ]; then sf=$a; fi; prev=$a; done; "
      "\"$0\" \"$@\"; status=$?; if [ $status -ne 0 ]; then "
      "if [ $status -gt 128 ]; then "
      "if [ -n \"$sf\" ]; then printf 'state = failed\\ndone = 0\\ntotal = 0\\n"
      "elapsed = 0.0\\nstatus = %s\\nmessage = TSL2-calc was stopped by signal %s\\n' "
      "$status $((status - 128)) > \"$sf.new\" && mv \"$sf.new\" \"$sf\"; fi; "
      "printf '\\n  TSL2-calc was stopped (exit status %s).\\n' $status; "
      "else printf '\\n  TSL2-calc ended with exit status %s.\\n' $status; fi; "
      "printf '  ---  Push Enter key to close  ---\\n'; read answer; fi; "
      "exit $status");
}

bool StartInTerminal(QProcess& process, const QString& program, const QStringList& programArguments,
                     const QString& workingFolder, const QString& title, QString* error) {
  QString terminal = qEnvironmentVariable("TESSALIN_TERMINAL");
  QStringList arguments = {QStringLiteral("-T"), title};
  if (terminal.isEmpty())
    terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
  if (terminal.isEmpty()) terminal = QStandardPaths::findExecutable(QStringLiteral("xterm"));
  if (terminal.isEmpty()) {
    if (error) *error = QStringLiteral("no terminal emulator found");
    return false;
  }
  // xterm (also behind the x-terminal-emulator alternative, often through
  // the lxterm or uxterm wrappers, which pass options on) draws Japanese
  // only with a scalable font.
  if (QFileInfo(QFileInfo(terminal).canonicalFilePath())
          .fileName()
          .contains(QLatin1String("xterm")) &&
      qEnvironmentVariable("TESSALIN_TERMINAL").isEmpty()) {
    arguments << QStringLiteral("-fa") << QStringLiteral("Monospace") << QStringLiteral("-fs")
              << QStringLiteral("11") << QStringLiteral("-geometry") << QStringLiteral("80x24+0+0");
  }
  arguments << QStringLiteral("-e") << QStringLiteral("/bin/sh") << QStringLiteral("-c")
            << TerminalScript() << program << programArguments;
  process.setProgram(terminal);
  process.setArguments(arguments);
  process.setWorkingDirectory(workingFolder);
  // The terminal's own output is not ours to read: a pipe nobody empties
  // could stall it.
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  if (!process.waitForStarted(10000)) {
    if (error) *error = QStringLiteral("cannot start %1: %2").arg(terminal, process.errorString());
    return false;
  }
  return true;
}

void KeepNumbersInCLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace tessalin
