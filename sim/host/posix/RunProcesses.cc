// Runs in forked children: the parent's side that takes the record as it
// arrives, and the zygote that forks the runs of a pool (see sim/host/Host.h).
//
// A child starts from its parent's state as it was at fork(): the program's
// process-wide state is fresh as long as the parent never ran the program
// itself.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "sim/host/Frame.h"
#include "sim/host/Host.h"
#include "sim/host/posix/Process.h"

namespace sim {
namespace {

// Hands what `fd` holds now to `take`; false at its end, true when it would
// block.
bool readAvailable(int fd, const RecordTaker& take) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      (void)take(std::string_view(chunk, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The status the zygote sends for a run whose process the system refused.
constexpr int kRunNotStarted = -1;

[[noreturn]] void zygoteMain(const RunServer& serve, int commandFd, int statusFd, int recordFd) {
  bool refusalSaid = false;
  std::string settings;
  for (;;) {
    const FrameRead read = readFrame(commandFd, &settings);
    if (read == FrameRead::kEnd) {
      std::_Exit(0);  // the pool has gone
    }
    if (read != FrameRead::kFrame) {
      std::_Exit(1);
    }
    // fork() itself, not forkChild(): a fork that fails here is one run the
    // pool hears of as not started, not the end of the zygote. The reason is
    // said once: the next runs would only repeat it.
    const pid_t zygote = getpid();
    const pid_t child = fork();
    if (child == 0) {
      endWithParent(zygote);
      close(commandFd);
      close(statusFd);
      serve(settings, recordFd);
      std::_Exit(1);  // the settings did not read
    }
    if (child < 0 && !refusalSaid) {
      const std::string line =
          std::string("phus-sim: cannot start a run: fork: ") + std::strerror(errno) + "\n";
      (void)writeAll(2, line);
      refusalSaid = true;
    }
    const int status = child < 0 ? kRunNotStarted : waitForChild(child);
    if (!writeAll(statusFd,
                  std::string_view(reinterpret_cast<const char*>(&status), sizeof status))) {
      std::_Exit(0);
    }
  }
}

void closeEnds(const std::optional<Pipe>& pipe) {
  if (pipe) {
    close(pipe->read);
    close(pipe->write);
  }
}

}  // namespace

struct RunProcesses::State {
  pid_t pid = -1;      // -1 when it could not be started
  int commandFd = -1;  // settings to the zygote
  int statusFd = -1;   // each child's wait status from the zygote
  int recordFd = -1;   // every child's record, one child after the other
};

RunProcesses::RunProcesses(const RunServer& serve) : state_(std::make_unique<State>()) {
  std::string failure;
  const std::optional<Pipe> command = makePipe(&failure);
  const std::optional<Pipe> status = command ? makePipe(&failure) : std::nullopt;
  const std::optional<Pipe> record = status ? makePipe(&failure) : std::nullopt;
  if (record) {
    state_->pid = forkChild(
        [&] {
          close(command->write);
          close(status->read);
          close(record->read);
          zygoteMain(serve, command->read, status->write, record->write);
        },
        &failure);
  }
  if (state_->pid < 0) {
    // One write, so that the lines of several workers do not mix.
    std::cerr << "phus-sim: cannot start the runs: " + failure + "\n";
    closeEnds(command);
    closeEnds(status);
    closeEnds(record);
    return;
  }
  close(command->read);
  close(status->write);
  close(record->write);
  state_->commandFd = command->write;
  state_->statusFd = status->read;
  state_->recordFd = record->read;
  fcntl(state_->recordFd, F_SETFL, fcntl(state_->recordFd, F_GETFL) | O_NONBLOCK);
}

RunProcesses::~RunProcesses() {
  if (state_->pid < 0) {
    return;
  }
  close(state_->commandFd);  // the zygote reads its end and leaves
  close(state_->statusFd);
  close(state_->recordFd);
  waitForChild(state_->pid);
}

namespace {

// A pool whose zygote has gone can start no run, and every run it was asked
// for would come back as not started, which a shrink or a sweep would take
// for a house that cannot run: end with why, as a run that could not be
// carried out.
[[noreturn]] void zygoteGone(pid_t zygote) {
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = waitpid(zygote, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  std::string how = "it ended";
  if (reaped == zygote && WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    how = std::string("it was killed by ") + (name != nullptr
                                                  ? std::string("SIG") + name
                                                  : "signal " + std::to_string(WTERMSIG(status)));
  } else if (reaped == zygote && WIFEXITED(status)) {
    how = "it ended with status " + std::to_string(WEXITSTATUS(status));
  }
  const std::string line =
      "phus-sim: the process that starts the runs (the zygote) has gone: " + how +
      "; no run can be carried out\n";
  (void)writeAll(2, line);
  (void)std::fflush(stdout);
  std::_Exit(kHostProcessFailed);
}

// Writes a run's settings to the zygote with SIGPIPE held back in this
// thread: a zygote that has gone must end phus-sim with the reason, not by
// the signal.
bool writeToZygote(int fd, std::string_view settings) {
  sigset_t pipeSignal;
  sigset_t before;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  (void)pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  const bool written = writeFrame(fd, settings);
  if (!written) {
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
    }
  }
  (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

}  // namespace

ProcessEnd RunProcesses::run(std::string_view settings, const RecordTaker& take) {
  const State& z = *state_;
  if (z.pid < 0) {
    return {};
  }
  if (!writeToZygote(z.commandFd, settings)) {
    zygoteGone(z.pid);
  }
  int status = 0;
  // The child's record arrives on one pipe and its end on the other. Once the
  // zygote reports the end, everything the child wrote is in the pipe.
  for (;;) {
    pollfd polls[2] = {{z.recordFd, POLLIN, 0}, {z.statusFd, POLLIN, 0}};
    if (!pollRetrying(polls, 2, -1)) {
      std::perror("phus-sim: poll");
      std::abort();
    }
    if ((polls[0].revents & POLLIN) != 0) {
      readAvailable(z.recordFd, take);
    }
    if (polls[1].revents != 0) {
      if (!readExactly(z.statusFd, &status, sizeof status)) {
        zygoteGone(z.pid);
      }
      readAvailable(z.recordFd, take);
      break;
    }
  }
  return status == kRunNotStarted ? ProcessEnd{} : processEndOf(status);
}

ProcessEnd runInOwnProcess(std::string_view settings, const RunServer& serve,
                           const RecordTaker& take) {
  std::string failure;
  const std::optional<Pipe> record = makePipe(&failure);
  const pid_t pid = !record ? -1
                            : forkChild(
                                  [&] {
                                    close(record->read);
                                    serve(settings, record->write);
                                    std::_Exit(1);  // the settings did not read
                                  },
                                  &failure);
  if (pid < 0) {
    std::cerr << "phus-sim: cannot start the run: " + failure + "\n";
    closeEnds(record);
    return {};
  }
  close(record->write);
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(record->read, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    if (!take(std::string_view(chunk, static_cast<size_t>(n)))) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(record->read);
  return processEndOf(waitForChild(pid));
}

void serveRunIfAsked(int /*argc*/, char** /*argv*/, const RunServer& /*serve*/) {
  // A run's process is forked here; none is started with a command line.
}

}  // namespace sim
