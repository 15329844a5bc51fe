#include "sim/Run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "sim/Io.h"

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

template <typename T>
bool take(const std::string& bytes, size_t& at, T* value) {
  if (bytes.size() - at < sizeof(T)) {
    return false;
  }
  std::memcpy(value, bytes.data() + at, sizeof(T));
  at += sizeof(T);
  return true;
}

void decode(const std::string& bytes, RunResult* result) {
  // A piece averages some forty bytes with its header; reserving saves the
  // vectors' regrowth on long runs.
  result->pieces.reserve(bytes.size() / 32);
  result->pieceTimesMs.reserve(bytes.size() / 32);
  size_t at = 0;
  while (at < bytes.size()) {
    const char tag = bytes[at++];
    if (tag == 'P') {
      int32_t writer = 0;
      uint64_t time = 0;
      uint32_t size = 0;
      if (!take(bytes, at, &writer) || !take(bytes, at, &time) || !take(bytes, at, &size) ||
          bytes.size() - at < size) {
        return;
      }
      result->pieces.push_back({writer, std::string(bytes, at, size)});
      result->pieceTimesMs.push_back(time);
      at += size;
    } else if (tag == 'T') {
      PhaseEvent event;
      int32_t thread = 0;
      uint8_t kind = 0;
      if (!take(bytes, at, &thread) || !take(bytes, at, &event.atMs) || !take(bytes, at, &kind) ||
          !take(bytes, at, &event.argument)) {
        return;
      }
      event.thread = thread;
      event.kind = static_cast<PhaseKind>(kind);
      event.piecesBefore = result->pieces.size();
      result->phases.push_back(event);
    } else if (tag == 'E') {
      uint8_t reason = 0;
      int32_t code = 0;
      uint64_t time = 0;
      if (!take(bytes, at, &reason) || !take(bytes, at, &code) || !take(bytes, at, &time)) {
        return;
      }
      result->recorded = true;
      result->endReason = static_cast<EndReason>(reason);
      result->exitCode = code;
      result->endTimeMs = time;
    } else {
      return;
    }
  }
}

// Appends what `fd` holds now; false at its end.
bool readAvailable(int fd, std::string& into) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Every field of a Machine, in the order the zygote's messages carry them;
// one list, so that the two ends cannot disagree.
static_assert(sizeof(Machine) == 8 * sizeof(uint32_t),
              "a new field of Machine belongs in fieldsOf");
std::array<uint32_t*, 8> fieldsOf(Machine& m) {
  return {&m.calendarPhaseMs, &m.timerTickMs,      &m.sleepJitterMs,   &m.lateSleepPerMille,
          &m.lateSleepMaxMs,  &m.threadStartMaxMs, &m.preemptPerMille, &m.preemptMaxMs};
}

std::string encodeConfig(const RunConfig& config) {
  std::string body;
  appendRaw<uint64_t>(body, config.seed);
  appendRaw<uint8_t>(body, config.epochFromSeed ? 1 : 0);
  appendRaw<int64_t>(body, config.epochSeconds);
  appendRaw<uint64_t>(body, config.timeLimitMs);
  appendRaw<uint8_t>(body, config.tracePhases ? 1 : 0);
  Machine machine = config.machine;
  for (const uint32_t* field : fieldsOf(machine)) {
    appendRaw<uint32_t>(body, *field);
  }
  appendRaw<uint64_t>(body, config.input.size());
  for (const ScriptedInput& answer : config.input) {
    appendRaw<uint64_t>(body, answer.atMs);
    appendRaw<uint64_t>(body, answer.text.size());
    body += answer.text;
  }
  std::string message;
  appendRaw<uint64_t>(message, body.size());
  return message + body;
}

bool decodeConfig(const std::string& body, RunConfig* config) {
  size_t at = 0;
  uint8_t fromSeed = 0;
  uint8_t trace = 0;
  uint64_t answers = 0;
  if (!take(body, at, &config->seed) || !take(body, at, &fromSeed) ||
      !take(body, at, &config->epochSeconds) || !take(body, at, &config->timeLimitMs) ||
      !take(body, at, &trace)) {
    return false;
  }
  config->tracePhases = trace != 0;
  for (uint32_t* field : fieldsOf(config->machine)) {
    if (!take(body, at, field)) {
      return false;
    }
  }
  if (!take(body, at, &answers)) {
    return false;
  }
  config->epochFromSeed = fromSeed != 0;
  config->input.clear();
  for (uint64_t i = 0; i < answers; ++i) {
    ScriptedInput answer;
    uint64_t size = 0;
    if (!take(body, at, &answer.atMs) || !take(body, at, &size) || body.size() - at < size) {
      return false;
    }
    answer.text = body.substr(at, size);
    at += size;
    config->input.push_back(std::move(answer));
  }
  return true;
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

void applyStatus(int status, RunResult* result) {
  if (WIFSIGNALED(status)) {
    result->signal = WTERMSIG(status);
  } else if (WIFEXITED(status) &&
             (!result->recorded || result->endReason == EndReason::kExitCalled)) {
    result->exitCode = WEXITSTATUS(status);
  }
}

}  // namespace

RunPool::RunPool(const std::function<int()>& body) {
  int command[2];
  int status[2];
  int record[2];
  if (pipe2(command, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0 ||
      pipe2(record, O_CLOEXEC) != 0) {
    std::perror("phus-sim: pipe");
    std::abort();
  }
  std::cout.flush();
  (void)std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    std::perror("phus-sim: fork");
    std::abort();
  }
  if (pid_ == 0) {
    close(command[1]);
    close(status[0]);
    close(record[0]);
    zygoteMain(body, command[0], status[1], record[1]);
  }
  close(command[0]);
  close(status[1]);
  close(record[1]);
  commandFd_ = command[1];
  statusFd_ = status[0];
  recordFd_ = record[0];
  fcntl(recordFd_, F_SETFL, fcntl(recordFd_, F_GETFL) | O_NONBLOCK);
}

RunPool::~RunPool() {
  close(commandFd_);  // the zygote reads its end and leaves
  close(statusFd_);
  close(recordFd_);
  waitForChild(pid_);
}

RunResult RunPool::run(const RunConfig& config) {
  if (!writeAll(commandFd_, encodeConfig(config))) {
    (void)std::fputs("phus-sim: the zygote has gone\n", stderr);
    std::abort();
  }
  bytes_.clear();
  int status = 0;
  // The child's record arrives on one pipe and its end on the other. Once the
  // zygote reports the end, everything the child wrote is in the pipe.
  for (;;) {
    pollfd polls[2] = {{recordFd_, POLLIN, 0}, {statusFd_, POLLIN, 0}};
    if (poll(polls, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::perror("phus-sim: poll");
      std::abort();
    }
    if ((polls[0].revents & POLLIN) != 0) {
      readAvailable(recordFd_, bytes_);
    }
    if (polls[1].revents != 0) {
      if (!readExactly(statusFd_, &status, sizeof status)) {
        (void)std::fputs("phus-sim: the zygote has gone\n", stderr);
        std::abort();
      }
      readAvailable(recordFd_, bytes_);
      break;
    }
  }
  RunResult result;
  decode(bytes_, &result);
  applyStatus(status, &result);
  return result;
}

std::string RunResult::log() const {
  std::string text;
  for (const logcheck::Piece& piece : pieces) {
    text += piece.text;
  }
  return text;
}

bool RunResult::ended() const {
  return recorded && signal == 0 &&
         (endReason == EndReason::kMainReturned || endReason == EndReason::kExitCalled);
}

std::string RunResult::endDescription() const {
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

MachineDraws machineForSeed(uint64_t seed) {
  // Apart from the scheduler's generator, which the run itself draws from.
  uint64_t z = seed * 0xD1B54A32D192ED03ULL + 0x8CB92BA72F3D8DD7ULL;
  z = (z ^ (z >> 32U)) * 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 29U;
  MachineDraws machine;
  machine.timerTickMs = (z & 1U) != 0 ? kProgramCoarseTickMs : 1;
  z >>= 1U;
  if ((z & 1U) != 0) {
    // The second begins 1 to kProgramThreadStartMaxMs ms into the run, while
    // the car threads start.
    machine.calendarPhaseMs =
        1000 - 1 - static_cast<uint32_t>((z >> 1U) % kProgramThreadStartMaxMs);
  } else {
    machine.calendarPhaseMs = static_cast<uint32_t>((z >> 1U) % 1000);
  }
  return machine;
}

RunConfig programConfig(uint64_t seed, double hours) {
  RunConfig config;
  config.seed = seed;
  const MachineDraws machine = machineForSeed(seed);
  config.machine.calendarPhaseMs = machine.calendarPhaseMs;
  config.machine.timerTickMs = machine.timerTickMs;
  config.machine.sleepJitterMs = kProgramJitterMs;
  config.machine.lateSleepPerMille = kProgramLateSleepPerMille;
  config.machine.lateSleepMaxMs = kProgramLateSleepMaxMs;
  config.machine.threadStartMaxMs = kProgramThreadStartMaxMs;
  config.machine.preemptPerMille = kProgramPreemptPerMille;
  config.machine.preemptMaxMs = kProgramPreemptMaxMs;
  const auto stopAt = static_cast<uint64_t>(std::llround(hours * 3600.0 * 1000.0));
  config.input = {{0, "s\n"}, {stopAt, "x\n"}, {stopAt, "q\n"}};
  config.timeLimitMs = stopAt + 3600ULL * 1000ULL;
  return config;
}

RunResult runIsolated(const RunConfig& config, const std::function<int()>& body) {
  std::cout.flush();
  (void)std::fflush(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("phus-sim: pipe");
    std::abort();
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("phus-sim: fork");
    std::abort();
  }
  if (pid == 0) {
    close(fds[0]);
    runChild(config, body, fds[1]);
  }
  close(fds[1]);
  std::string bytes;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fds[0]);
  const int status = waitForChild(pid);
  RunResult result;
  decode(bytes, &result);
  applyStatus(status, &result);
  return result;
}

}  // namespace sim
