// A file an output writes, through files/OutputFile.h (beside its name, and
// renamed only when whole): opened before the run, so that a name that cannot
// be written is said at once, and committed with its failure said.
#pragma once

#include <ostream>
#include <string>

#include "files/OutputFile.h"

namespace sim {

class OutputFile {
 public:
  explicit OutputFile(std::string name) : file_(std::move(name)) {}

  // False after "phus-sim: cannot write NAME: REASON" on standard error.
  bool open();
  std::ostream& stream() { return file_.stream(); }
  // Gives the file its name: kExitClean, or kExitOutputFailed after the same
  // line, with nothing of it left.
  int commit();
  // Writes `text` and commits.
  int write(const std::string& text);
  // Leaves the name as it was.
  void discard() { file_.discard(); }

  const std::string& name() const { return file_.name(); }

 private:
  files::OutputFile file_;
};

}  // namespace sim
