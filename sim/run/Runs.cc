// Runs in processes of their own, the parent's side: the settings sent, the
// record read as it arrives, and the one place a RunEnd is made (see
// Runs.h).
#include "sim/run/Runs.h"

#include <string_view>

#include "sim/host/Box.h"
#include "sim/run/RecordReader.h"
#include "sim/run/RunSettings.h"

namespace sim {
namespace {

// Passes the record on, noting its end; then makes the RunEnd from that and
// from how the run's process ended. The one place a RunEnd is made.
class RunEndBuilder : public RunSink {
 public:
  explicit RunEndBuilder(RunSink& next) : next_(next) {}
  void piece(int writer, uint64_t timeMs, std::string_view text) override {
    next_.piece(writer, timeMs, text);
  }
  void phase(int thread, uint64_t timeMs, PhaseKind kind, uint32_t argument) override {
    next_.phase(thread, timeMs, kind, argument);
  }
  void choices(const Choice* made, size_t count) override { next_.choices(made, count); }
  void fault(const HouseFault& fault) override {
    end_.fault = fault;
    next_.fault(fault);
  }
  void ownOutput(const OwnOutputNote& note, std::string_view text) override {
    end_.ownOutput.append(text);
    end_.ownOutputBy = note;
    next_.ownOutput(note, text);
  }
  void end(EndReason reason, int exitCode, uint64_t timeMs) override {
    end_.recorded = true;
    end_.endReason = reason;
    end_.exitCode = exitCode;
    end_.endTimeMs = timeMs;
    next_.end(reason, exitCode, timeMs);
  }
  bool stopped() const override { return next_.stopped(); }

  // The exit status counts where the record has no end of its own to give,
  // or where the program called exit(); a signal always does.
  RunEnd finish(const ProcessEnd& process) const {
    RunEnd end = end_;
    if (!process.started) {
      return end;
    }
    if (process.signal != 0) {
      end.signal = process.signal;
    } else if (process.exited && (!end.recorded || end.endReason == EndReason::kExitCalled ||
                                  end.endReason == EndReason::kHouseFault)) {
      end.exitCode = process.exitStatus;
    }
    return end;
  }

 private:
  RunSink& next_;
  RunEnd end_;
};

}  // namespace

RunServer runServer(const std::function<int()>& body) {
  return [body](std::string_view settings, int recordFd) {
    RunConfig config;
    if (decodeConfig(settings, &config)) {
      forbidProcessesInBox();
      runInThisProcess(config, body, recordFd);
    }
  };
}

RunEnd runIsolated(const RunConfig& config, const std::function<int()>& body, RunSink& sink) {
  RunEndBuilder builder(sink);
  RecordDecoder decoder(builder);
  const ProcessEnd process =
      runInOwnProcess(encodeConfig(config), runServer(body), [&](std::string_view bytes) {
        decoder.feed(bytes);
        return !sink.stopped();
      });
  return builder.finish(process);
}

RunResult runIsolated(const RunConfig& config, const std::function<int()>& body) {
  RunKeeper keeper;
  const RunEnd end = runIsolated(config, body, keeper);
  return keeper.take(end);
}

RunPool::RunPool(const std::function<int()>& body) : processes_(runServer(body)) {}

RunEnd RunPool::run(const RunConfig& config, RunSink& sink) {
  RunEndBuilder builder(sink);
  RecordDecoder decoder(builder);
  const ProcessEnd process = processes_.run(encodeConfig(config), [&](std::string_view bytes) {
    decoder.feed(bytes);
    return true;
  });
  return builder.finish(process);
}

RunResult RunPool::run(const RunConfig& config) {
  RunKeeper keeper;
  const RunEnd end = run(config, keeper);
  return keeper.take(end);
}

}  // namespace sim
