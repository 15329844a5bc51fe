// The search's strategy for a run's choices (see ChoiceSearch.h).
#include "sim/run/ChoiceSearch.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace sim {
namespace {

// How often, per thousand, a thread of each profile sleeps late or is
// preempted: as the machine says, never, often, nearly always.
constexpr uint32_t kMachineOdds = UINT32_MAX;
constexpr uint32_t kChances[] = {kMachineOdds, 300, 700, 950};
// Change points of the schedule, among the first kChangeSpan choices of the
// next thread.
constexpr unsigned kMostChangePoints = 3;
constexpr uint64_t kChangeSpan = 2000;

class SearchChoices : public ChoiceSource {
 public:
  SearchChoices(uint64_t strategy, uint64_t draws)
      : strategy_(strategy), random_(draws ^ 0x5EA4C4ED5EA4C4EDULL) {
    SeededChoices points(strategy ^ 0xC4A96E9011E5ULL);
    const uint64_t count = points.draw(kMostChangePoints + 1);
    for (uint64_t i = 0; i < count; ++i) {
      changePoints_.push_back(points.draw(kChangeSpan));
    }
  }

  uint32_t choose(const ChoiceContext& context) override {
    switch (context.kind) {
      case ChoiceKind::kNextThread:
        return nextThread(context);
      case ChoiceKind::kPreempt:
        return chance(context, profile(context.thread).preemptPerMille, true);
      case ChoiceKind::kLateSleep:
        return chance(context, profile(context.thread).latePerMille,
                      profile(context.thread).longestLate);
      case ChoiceKind::kRandom:
        if (profile(context.thread).shortPauses) {
          return static_cast<uint32_t>(random_.draw(64));
        }
        break;
      case ChoiceKind::kMutexWaiter:
      case ChoiceKind::kStartDelay:
      case ChoiceKind::kSleepJitter:
        break;
    }
    return static_cast<uint32_t>(random_.draw(uint64_t{context.limit} + 1));
  }

 private:
  struct Profile {
    uint64_t priority = 0;
    uint32_t latePerMille = 0;
    uint32_t preemptPerMille = 0;
    bool shortPauses = false;
    bool longestLate = false;
  };

  Profile& profile(int thread) {
    auto found = profiles_.find(thread);
    if (found != profiles_.end()) {
      return found->second;
    }
    // Of the strategy and the thread alone, whatever was drawn before.
    SeededChoices traits(strategy_ * 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(thread));
    Profile p;
    // Above every priority that a change point gives.
    p.priority = kChangeSpan + traits.draw(1U << 20U);
    p.latePerMille = kChances[traits.draw(std::size(kChances))];
    p.preemptPerMille = kChances[traits.draw(std::size(kChances))];
    p.shortPauses = traits.draw(2) == 0;
    p.longestLate = traits.draw(4) == 0;
    return profiles_.emplace(thread, p).first->second;
  }

  uint32_t chance(const ChoiceContext& context, uint32_t perMille, bool longest = false) {
    if (perMille == kMachineOdds) {
      perMille = context.perMille;
    }
    if (random_.draw(1000) >= perMille) {
      return 0;
    }
    if (longest) {
      return context.limit;
    }
    return static_cast<uint32_t>(1 + random_.draw(context.limit));
  }

  uint32_t nextThread(const ChoiceContext& context) {
    if (std::find(changePoints_.begin(), changePoints_.end(), steps_) != changePoints_.end() &&
        context.ready != nullptr) {
      // The running thread falls below every other.
      profile(context.thread).priority = kChangeSpan - 1 - steps_ % kChangeSpan;
    }
    ++steps_;
    if (context.ready == nullptr) {
      return 0;
    }
    const std::vector<int>& ready = *context.ready;
    size_t best = 0;
    for (size_t k = 1; k < ready.size(); ++k) {
      if (profile(ready[k]).priority > profile(ready[best]).priority) {
        best = k;
      }
    }
    return static_cast<uint32_t>(best);
  }

  uint64_t strategy_;
  SeededChoices random_;
  std::map<int, Profile> profiles_;
  std::vector<uint64_t> changePoints_;
  uint64_t steps_ = 0;
};

}  // namespace

std::unique_ptr<ChoiceSource> makeSearchChoices(uint64_t strategy, uint64_t draws) {
  return std::make_unique<SearchChoices>(strategy, draws);
}

}  // namespace sim
