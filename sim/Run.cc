// A simulated run in a child process: the child's side (console, scheduler,
// exit hook), the parent's side that takes its record as it arrives, and the
// zygote that forks the runs of a pool.
#include "sim/Run.h"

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

#include "sim/internal/Process.h"
#include "sim/internal/Records.h"

namespace sim {
namespace {

// The child's recorder; the exit hook finds it here.
Recorder* childRecorder = nullptr;

void recordExit() {
  Scheduler* sched = Scheduler::active();
  if (childRecorder == nullptr) {
    return;
  }
  std::cout.flush();
  if (sched != nullptr) {
    sched->noteExit();
  }
  childRecorder->end(EndReason::kExitCalled, -1, sched != nullptr ? sched->nowMs() : 0);
}

[[noreturn]] void runChild(const RunConfig& config, const std::function<int()>& body, int fd) {
  // Owned by the child until it ends: exit() and the stream's own teardown
  // may still write to the console after the run.
  childRecorder = new Recorder(fd);                    // NOLINT(cppcoreguidelines-owning-memory)
  auto* out = new RecordingStreamBuf(*childRecorder);  // NOLINT(cppcoreguidelines-owning-memory)
  auto* in = new ScriptedStreamBuf(config.input);      // NOLINT(cppcoreguidelines-owning-memory)
  std::cout.rdbuf(out);
  std::cin.rdbuf(in);
  std::cin.clear();
  std::cout.clear();
  (void)std::atexit(recordExit);
  if (config.tracePhases) {
    tracePhases(childRecorder);
  }

  SchedulerOptions options;
  options.seed = config.seed;
  options.epochSeconds = config.epochFromSeed ? epochForSeed(config.seed) : config.epochSeconds;
  options.timeLimitMs = config.timeLimitMs;
  options.machine = config.machine;
  int exitCode = -1;
  EndReason reason = EndReason::kMainReturned;
  uint64_t endTime = 0;
  {
    Scheduler sched(options);
    reason = sched.run(body, &exitCode);
    endTime = sched.nowMs();
    std::cout.flush();
  }
  childRecorder->end(reason, exitCode, endTime);
  // The record is complete; the parent's exit handlers and destructors have
  // no business in this copy of the process.
  std::_Exit(0);
}

// Passes the record on and notes its end, for the RunEnd the caller gets.
class NoteEnd : public RunSink {
 public:
  NoteEnd(RunSink& next, RunEnd* end) : next_(next), end_(*end) {}
  void piece(int writer, uint64_t timeMs, std::string_view text) override {
    next_.piece(writer, timeMs, text);
  }
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override {
    next_.phase(thread, timeMs, kind, argument);
  }
  void end(EndReason reason, int exitCode, uint64_t timeMs) override {
    end_.recorded = true;
    end_.endReason = reason;
    end_.exitCode = exitCode;
    end_.endTimeMs = timeMs;
    next_.end(reason, exitCode, timeMs);
  }

 private:
  RunSink& next_;
  RunEnd& end_;
};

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
      runChild(config, body, recordFd);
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
    runChild(config, body, record.write);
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

void RunKeeper::piece(int writer, uint64_t timeMs, std::string_view text) {
  result_.pieces.push_back({writer, std::string(text)});
  result_.pieceTimesMs.push_back(timeMs);
}

void RunKeeper::phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) {
  result_.phases.push_back({thread, timeMs, kind, argument, result_.pieces.size()});
}

void RunKeeper::end(EndReason reason, int exitCode, uint64_t timeMs) {
  result_.recorded = true;
  result_.endReason = reason;
  result_.exitCode = exitCode;
  result_.endTimeMs = timeMs;
}

std::string RunResult::log() const {
  std::string text;
  for (const logcheck::Piece& piece : pieces) {
    text += piece.text;
  }
  return text;
}

bool RunEnd::ended() const {
  return recorded && signal == 0 &&
         (endReason == EndReason::kMainReturned || endReason == EndReason::kExitCalled);
}

std::string RunEnd::endDescription() const {
  if (signal != 0) {
    return std::string("killed by signal ") + std::to_string(signal) + " (" + strsignal(signal) +
           ")";
  }
  if (!recorded) {
    return "ended without a record, status " + std::to_string(exitCode);
  }
  std::string text = endReasonName(endReason);
  if (endReason == EndReason::kMainReturned || endReason == EndReason::kExitCalled) {
    text += ", status " + std::to_string(exitCode);
  }
  return text;
}

int64_t epochForSeed(uint64_t seed) {
  uint64_t z = seed * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  z = (z ^ (z >> 31U)) * 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 29U;
  // Somewhere in 2023..2026: plausible dates, far from any 32-bit edge.
  return 1672531200 + static_cast<int64_t>(z % (4ULL * 365 * 24 * 3600));
}

}  // namespace sim
