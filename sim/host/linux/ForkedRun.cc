// Runs in forked children: the parent's side that takes the record as it
// arrives, and the zygote that forks the runs of a pool (see ForkedRun.h).
#include "sim/host/linux/ForkedRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "sim/host/linux/Process.h"
#include "sim/kernel/Io.h"
#include "sim/run/Records.h"

namespace sim {
namespace {

// Hands what `fd` holds now to `decoder`; false at its end, true when it
// would block.
bool readAvailable(int fd, RecordDecoder& decoder) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      decoder.feed(std::string_view(chunk, static_cast<size_t>(n)));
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

[[noreturn]] void zygoteMain(const std::function<int()>& body, int commandFd, int statusFd,
                             int recordFd) {
  bool refusalSaid = false;
  for (;;) {
    uint64_t size = 0;
    if (!readExactly(commandFd, &size, sizeof size)) {
      std::_Exit(0);  // the pool has gone
    }
    std::string message(size, '\0');
    RunConfig config;
    if (!readExactly(commandFd, message.data(), size) || !decodeConfig(message, &config)) {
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
      runInThisProcess(config, body, recordFd);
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

void applyStatus(int status, RunEnd* end) {
  if (WIFSIGNALED(status)) {
    end->signal = WTERMSIG(status);
  } else if (WIFEXITED(status) && (!end->recorded || end->endReason == EndReason::kExitCalled)) {
    end->exitCode = WEXITSTATUS(status);
  }
}

}  // namespace

RunPool::RunPool(const std::function<int()>& body) {
  std::string failure;
  const std::optional<Pipe> command = makePipe(&failure);
  const std::optional<Pipe> status = command ? makePipe(&failure) : std::nullopt;
  const std::optional<Pipe> record = status ? makePipe(&failure) : std::nullopt;
  if (record) {
    pid_ = forkChild(
        [&] {
          close(command->write);
          close(status->read);
          close(record->read);
          zygoteMain(body, command->read, status->write, record->write);
        },
        &failure);
  }
  if (pid_ < 0) {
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
  commandFd_ = command->write;
  statusFd_ = status->read;
  recordFd_ = record->read;
  fcntl(recordFd_, F_SETFL, fcntl(recordFd_, F_GETFL) | O_NONBLOCK);
}

RunPool::~RunPool() {
  if (pid_ < 0) {
    return;
  }
  close(commandFd_);  // the zygote reads its end and leaves
  close(statusFd_);
  close(recordFd_);
  waitForChild(pid_);
}

RunResult RunPool::run(const RunConfig& config) {
  RunResult result;
  RunKeeper keep(&result);
  static_cast<RunEnd&>(result) = run(config, keep);
  return result;
}

RunEnd RunPool::run(const RunConfig& config, RunSink& sink) {
  if (pid_ < 0) {
    return {};
  }
  if (!writeAll(commandFd_, encodeConfig(config))) {
    (void)std::fputs("phus-sim: the zygote has gone\n", stderr);
    std::abort();
  }
  RunEnd end;
  NoteEnd noting(sink, &end);
  RecordDecoder decoder(noting);
  int status = 0;
  // The child's record arrives on one pipe and its end on the other. Once the
  // zygote reports the end, everything the child wrote is in the pipe.
  for (;;) {
    pollfd polls[2] = {{recordFd_, POLLIN, 0}, {statusFd_, POLLIN, 0}};
    if (!pollRetrying(polls, 2, -1)) {
      std::perror("phus-sim: poll");
      std::abort();
    }
    if ((polls[0].revents & POLLIN) != 0) {
      readAvailable(recordFd_, decoder);
    }
    if (polls[1].revents != 0) {
      if (!readExactly(statusFd_, &status, sizeof status)) {
        (void)std::fputs("phus-sim: the zygote has gone\n", stderr);
        std::abort();
      }
      readAvailable(recordFd_, decoder);
      break;
    }
  }
  if (status != kRunNotStarted) {
    applyStatus(status, &end);
  }
  return end;
}

RunResult runIsolated(const RunConfig& config, const std::function<int()>& body) {
  RunResult result;
  RunKeeper keep(&result);
  static_cast<RunEnd&>(result) = runIsolated(config, body, keep);
  return result;
}

RunEnd runIsolated(const RunConfig& config, const std::function<int()>& body, RunSink& sink) {
  std::string failure;
  const std::optional<Pipe> record = makePipe(&failure);
  const pid_t pid = !record ? -1
                            : forkChild(
                                  [&] {
                                    close(record->read);
                                    runInThisProcess(config, body, record->write);
                                  },
                                  &failure);
  if (pid < 0) {
    std::cerr << "phus-sim: cannot start the run: " + failure + "\n";
    closeEnds(record);
    return {};
  }
  close(record->write);
  RunEnd end;
  NoteEnd noting(sink, &end);
  RecordDecoder decoder(noting);
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(record->read, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    decoder.feed(std::string_view(chunk, static_cast<size_t>(n)));
    if (sink.stopped()) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(record->read);
  applyStatus(waitForChild(pid), &end);
  return end;
}

}  // namespace sim
