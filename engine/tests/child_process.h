// Running a piece of a test, or the engine itself, in a child process under
// conditions a test cannot impose on itself: a file-size limit, a console
// whose reader has gone away.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tsl2::testing {

// How a child ended: its exit status, or the signal that killed it.
struct ChildEnd {
  int status = -1;  // exit status when exited
  int signal = 0;   // the killing signal, 0 when it exited
};

inline ChildEnd WaitChild(pid_t pid) {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
  }
  if (WIFSIGNALED(raw)) return {-1, WTERMSIG(raw)};
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0};
}

// Limits every file the process writes to limitBytes (RLIMIT_FSIZE). With
// ignoreSignal the write past the limit fails with EFBIG; otherwise SIGXFSZ
// keeps its default action, which kills a process that does not ignore it.
inline void LimitFileSize(rlim_t limitBytes, bool ignoreSignal) {
  const rlimit limit{limitBytes, limitBytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
}

// Runs body in a forked child, which exits with body's return value (98 for
// an exception); limits set there stay out of the test process. Only for
// bodies that need no threads of the parent.
inline ChildEnd RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 99;
    try {
      status = body();
    } catch (...) {
      status = 98;
    }
    ::_exit(status);
  }
  return WaitChild(pid);
}

// Runs body in a forked child under a file-size limit; see RunInChild.
inline ChildEnd RunWithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body) {
  return RunInChild([&] {
    LimitFileSize(limitBytes, true);
    return body();
  });
}

// Where a program's standard streams go in StartProgram.
struct ProgramStreams {
  std::filesystem::path input;   // a file read as standard input
  std::filesystem::path output;  // a file, "/dev/full", or empty for a closed pipe
  std::filesystem::path error;   // a file
  int inputDescriptor = -1;      // read instead of input when set
  bool append = false;           // output and error added to, not emptied
};

// Starts program in folder with args and returns its process id. setup runs
// in the child before the program starts (a limit, a signal disposition). A
// closed pipe on standard output is a pipe whose reading end is closed
// before the program starts, so its first write meets EPIPE.
inline pid_t StartProgram(const std::filesystem::path& program, const std::filesystem::path& folder,
                          const std::vector<std::string>& args, const ProgramStreams& streams,
                          const std::function<void()>& setup = nullptr) {
  int pipeEnds[2] = {-1, -1};
  if (streams.output.empty()) {
    if (::pipe(pipeEnds) != 0) return -1;
    ::close(pipeEnds[0]);  // before the fork: no process can ever read it
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(97);
    const int written = O_WRONLY | O_CREAT | (streams.append ? O_APPEND : O_TRUNC);
    const int in = streams.inputDescriptor >= 0 ? streams.inputDescriptor
                                                : ::open(streams.input.c_str(), O_RDONLY);
    const int err = ::open(streams.error.c_str(), written, 0644);
    const int out =
        streams.output.empty() ? pipeEnds[1] : ::open(streams.output.c_str(), written, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(96);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The program starts with SIGPIPE at its default, as from a shell.
    std::signal(SIGPIPE, SIG_DFL);
    if (setup) setup();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(95);
  }
  if (streams.output.empty()) ::close(pipeEnds[1]);
  return pid;
}

// Runs the engine program in folder without arguments and waits for its
// end; see StartProgram.
inline ChildEnd RunEngineProgram(const std::filesystem::path& program,
                                 const std::filesystem::path& folder, const ProgramStreams& streams,
                                 const std::function<void()>& setup = nullptr) {
  const pid_t pid = StartProgram(program, folder, {}, streams, setup);
  if (pid < 0) return {};
  return WaitChild(pid);
}

}  // namespace tsl2::testing
