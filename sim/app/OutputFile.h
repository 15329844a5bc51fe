// A file an output writes: opened before the run, so that a name that cannot
// be written is said at once, and closed with its failure said.
#pragma once

#include <fstream>
#include <string>

namespace sim {

// "phus-sim: cannot write NAME: REASON" on standard error, with the system's
// reason for the last failed call (read before anything can change it).
void sayCannotWrite(const std::string& name);

// Closes `file`: kExitClean, or kExitOutputFailed after that line.
int closeOutput(const std::string& name, std::ofstream& file);

class OutputFile {
 public:
  explicit OutputFile(std::string name) : name_(std::move(name)) {}

  // False after "phus-sim: cannot write NAME: REASON" on standard error. The
  // name is UTF-8 on every system, and opened as such: a Windows file name
  // outside the ANSI code page must not turn into another one.
  bool open();
  // Writes `text` and closes the file: kExitClean, or kExitOutputFailed after
  // the same line.
  int write(const std::string& text);

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::ofstream file_;
};

}  // namespace sim
