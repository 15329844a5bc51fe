// Runs in forked children: the parent's side that takes the record as it
// arrives, and the zygote that forks the runs of a pool (see ForkedRun.h).
#include "sim/posix/ForkedRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "sim/internal/Io.h"
#include "sim/internal/Records.h"
#include "sim/posix/Process.h"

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

[[noreturn]] void zygoteMain(const std::function<int()>& body, int commandFd, int statusFd,
                             int recordFd) {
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
    // pool hears of as status -1, not the end of the zygote.
    const pid_t child = fork();
    if (child == 0) {
      close(commandFd);
      close(statusFd);
      runInThisProcess(config, body, recordFd);
    }
    const int status = child < 0 ? -1 : waitForChild(child);
    if (!writeAll(statusFd,
                  std::string_view(reinterpret_cast<const char*>(&status), sizeof status))) {
      std::_Exit(0);
    }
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
  const Pipe command = makePipe();
  const Pipe status = makePipe();
  const Pipe record = makePipe();
  pid_ = forkChild([&] {
    close(command.write);
    close(status.read);
    close(record.read);
    zygoteMain(body, command.read, status.write, record.write);
  });
  close(command.read);
  close(status.write);
  close(record.write);
  commandFd_ = command.write;
  statusFd_ = status.read;
  recordFd_ = record.read;
  fcntl(recordFd_, F_SETFL, fcntl(recordFd_, F_GETFL) | O_NONBLOCK);
}

RunPool::~RunPool() {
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
  applyStatus(status, &end);
  return end;
}

RunResult runIsolated(const RunConfig& config, const std::function<int()>& body) {
  RunResult result;
  RunKeeper keep(&result);
  static_cast<RunEnd&>(result) = runIsolated(config, body, keep);
  return result;
}

RunEnd runIsolated(const RunConfig& config, const std::function<int()>& body, RunSink& sink) {
  const Pipe record = makePipe();
  const pid_t pid = forkChild([&] {
    close(record.read);
    runInThisProcess(config, body, record.write);
  });
  close(record.write);
  RunEnd end;
  NoteEnd noting(sink, &end);
  RecordDecoder decoder(noting);
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(record.read, chunk, sizeof chunk);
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
  close(record.read);
  applyStatus(waitForChild(pid), &end);
  return end;
}

}  // namespace sim
