// The reading end of a run's record (sim/kernel/RecordWriter.h writes it and
// has its format).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sim/run/Run.h"

namespace sim {

// Takes the record in whatever chunks the pipe gives and hands each complete
// entry to `sink` as soon as it is whole, keeping only an unfinished entry.
// An entry it cannot read (an unknown tag) ends the decoding: the rest is
// ignored, as a record cut short by a dying child is.
class RecordDecoder {
 public:
  explicit RecordDecoder(RunSink& sink) : sink_(sink) {}
  void feed(std::string_view bytes);

 private:
  // Decodes entries from `bytes`; returns how many bytes they took.
  size_t decode(std::string_view bytes);
  RunSink& sink_;
  std::vector<Choice> choiceScratch_;
  std::string pending_;
  bool broken_ = false;
};

}  // namespace sim
