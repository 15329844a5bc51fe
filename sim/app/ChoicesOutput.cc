// --write-choices FILE: every choice of the run collected as it arrives and
// written out as the run's word, which --choices replays (see Outputs.h).
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "sim/app/ExitStatus.h"
#include "sim/app/OutputFile.h"
#include "sim/app/Outputs.h"
#include "sim/kernel/Choices.h"

namespace sim {
namespace {

// Every choice of the run, to write it out.
class ChoiceCollector : public RunSink {
 public:
  void piece(int /*writer*/, uint64_t /*timeMs*/, std::string_view /*text*/) override {}
  void choices(const Choice* made, size_t count) override {
    made_.insert(made_.end(), made, made + count);
  }
  void end(EndReason /*reason*/, int /*exitCode*/, uint64_t /*timeMs*/) override {}
  std::vector<Choice>& made() { return made_; }

 private:
  std::vector<Choice> made_;
};

class ChoicesOutput : public RunOutput {
 public:
  explicit ChoicesOutput(const std::string& name) : file_(name) {}

  OutputNeeds needs() const override { return {.choices = true}; }
  bool open() override { return file_.open(); }
  std::string abandon() override {
    file_.discard();
    return file_.name();
  }
  void watch(RunWatcher& watcher) override { watcher.passTo(&collected_); }
  int finish(const FinishedRun& run) override {
    const RunRequest& request = run.request;
    const bool freeRandom = request.choiceRun ? request.choiceRun->freeRandom : request.freeRandom;
    ChoiceRun written{run.seed, freeRandom, std::move(collected_.made())};
    // The last choice is its thread's last, and past that every choice is 0.
    while (!written.choices.empty() && written.choices.back().value == 0) {
      written.choices.pop_back();
    }
    if (written.choices.size() > kMostRunChoices) {
      file_.discard();
      std::cerr << "phus-sim: cannot write " << file_.name() << ": the run made "
                << written.choices.size() << " choices, more than a word holds (" << kMostRunChoices
                << ")\n";
      return kExitRunFailed;
    }
    return file_.write(encodeChoiceRun(written) + "\n");
  }

 private:
  OutputFile file_;
  ChoiceCollector collected_;
};

}  // namespace

std::unique_ptr<RunOutput> makeChoicesOutput(const std::string& file) {
  return std::make_unique<ChoicesOutput>(file);
}

}  // namespace sim
