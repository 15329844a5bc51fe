// An output file of the tools (a page, a drawing, a run's word, a report)
// written so that a failure never leaves a cut file behind and the name can
// never be turned against the person who writes it.
//
// Contract:
// - A name that holds a regular file, or nothing yet, is written to a new file
//   beside it, made with O_CREAT | O_EXCL | O_NOFOLLOW under a name nobody else
//   has (NAME.<process>-<count>.partial), and renamed over NAME only by a
//   commit() that has written and flushed everything. A failure, or an object
//   destroyed without commit(), removes that file: the old file stays, or
//   there is none. A name planted at the temporary place by anybody is never
//   opened or followed.
// - A name that holds something else that can be written (a device such as
//   /dev/null or /dev/full, a FIFO, a terminal) is written in place and never
//   replaced or removed.
// - A symbolic link is followed when it belongs to this user or to root (as
//   the system's own protection of links in shared folders has it), and the
//   rules above apply to what it leads to; the link itself is never replaced.
//   Another user's link, or one that leads nowhere, is refused.
// - Every failure is said once, as "cannot write NAME: REASON" (REASON the
//   system's text for the step that failed), through failure(); the caller
//   decides where it goes.
//
// One object per file, used from one thread. Not copyable.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace files {

class OutputFile {
 public:
  // `name` is UTF-8 on every system, and used as such.
  explicit OutputFile(std::string name);
  ~OutputFile();  // discards what commit() did not take
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the file to write, as above. False, with failure() set, when it
  // cannot be.
  bool open();
  // Where the contents go, between open() and commit(). A failed write sets
  // the stream's badbit; commit() reports it.
  std::ostream& stream();
  // Flushes and closes the file and gives it its name. False, with failure()
  // set and the temporary file removed, when anything failed on the way.
  bool commit();
  // Closes and removes what was written, leaving the name as it was.
  void discard();

  const std::string& name() const { return name_; }
  // "cannot write NAME: REASON" after a failed open() or commit().
  const std::string& failure() const { return failure_; }

  struct Impl;

 private:
  std::string name_;
  std::string failure_;
  std::unique_ptr<Impl> impl_;
};

// Makes a write past the file size limit fail with EFBIG instead of ending the
// process by SIGXFSZ, so that the output that met the limit can say so. For a
// tool's main() before it writes anything; a no-op where the system has no
// such signal.
void ignoreFileSizeSignal();

}  // namespace files
