// What the front end needs from the operating system, in one place: the
// "drives" of the drive list, and starting the engine in a window of its own.
#pragma once

#include <QString>
#include <QStringList>

class QProcess;

namespace tessalin {

inline const QString ENGINE_PROGRAM = QStringLiteral("TSL2-calc");

// The mounted volumes standing for drives: their mount points, the root
// first, then the others in name order, each one IsUserVolume takes.
QStringList MountedVolumes();

// Whether a mount point (other than the root) is a drive for the user:
// not a kernel, memory or package-image file system, and not in a tree of
// the system's own (/proc, /sys, /dev, /run but for /run/media, /boot,
// /snap, /usr, /etc, /var/lib and the like). Everything stays reachable
// from the root drive.
bool IsUserVolume(const QString& root, const QByteArray& type);

// The volume (from volumes) that holds path: the longest mount point that is
// a prefix of it; the first volume when none is.
QString VolumeOf(const QString& path, const QStringList& volumes);

// The engine's program file: in the working folder first, then beside this
// program's executable, then on the PATH. Empty when it is nowhere.
QString FindEngine(const QString& workingFolder);

// Starts program with arguments in a terminal window of its own, as process
// (not detached, so that its end is seen), with workingFolder as its current
// folder, titled title; does not wait for it to end. The terminal is
// TESSALIN_TERMINAL when set (a program taking the same arguments as
// x-terminal-emulator: -T title -e program), else x-terminal-emulator, else
// xterm. xterm opens at the top left of the screen, so that it covers no
// window placed at the bottom right (RunWindowPlace). Returns false, with the reason in *error,
// when nothing could be started.
bool StartInTerminal(QProcess& process, const QString& program, const QStringList& arguments,
                     const QString& workingFolder, const QString& title, QString* error);

// The script the terminal's shell runs, with the program as $0 and its
// arguments as $1...: it runs the program and, when it fails or is stopped
// (Ctrl+C included, which the shell itself outlives), says so and waits for
// Enter so that the program's last lines can be read; it ends with the
// program's status.
QString TerminalScript();

// The places FindEngine looks in, in its order, for messages: the working
// folder, this program's folder, and "PATH".
QStringList EngineSearchPlaces(const QString& workingFolder);

// Qt's application object sets the C library's locale from the environment,
// so that under a decimal-comma locale strtod would read "60.5" as 60 and
// printf would write "60,5" into the exchanged files. Every number the
// program reads or writes is meant in the files' own notation, so the
// numeric category is put back to "C" for the whole process; the texts
// (LC_CTYPE and the rest) keep the user's locale.
void KeepNumbersInCLocale();

}  // namespace tessalin
