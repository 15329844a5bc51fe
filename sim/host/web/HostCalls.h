// Internal to the browser host. What the simulator asks of the page's
// JavaScript, which runs each process of phus-sim as an instance of a house's
// module (library.js hands each call to process.js, which answers it). Every
// call is made by the instance's one thread; those marked async suspend the
// calling wasm stack (the build's asyncify) until the page answers, and may
// only be made outside a simulated run.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// One write of `size` bytes to this process's descriptor `fd` (1 and 2 are
// its standard output and error; 1 is also where a run sends its record).
// Returns the count taken, or -1 when the descriptor is not open.
int phus_web_write(int fd, const char* bytes, size_t size);

// Reads at most `size` bytes of this process's standard input (fd 0): the
// count, 0 at its end, -1 for another descriptor.
int phus_web_read(int fd, char* into, size_t size);

// Runs one simulated run in a new instance of this process's module, whose
// standard input holds `settings` and whose standard output (the record)
// comes back in pieces through phus_web_take_record(feed, ...) while it runs.
// Returns its exit status; a run whose instance crashed (a trap, an abort)
// comes back as kHostProcessFailed after a line on standard error.
int phus_web_run_alone(const char* settings, size_t size, void* feed);

// The exit status of `house`'s module run with this process's arguments and
// standard streams: the hand-over to a broken house. Async.
int phus_web_hand_over(const char* house);

// The processors the browser reports; at least 1.
unsigned phus_web_cpus();

// Starts `jobs` sweep workers, each a Web Worker that runs this process's
// module with its arguments behind "--serve-sweep W JOBS". Then each
// phus_web_next_outcome() hands over the next outcome any of them sent:
// its size (copy it with phus_web_take_outcome), or -1 when every worker has
// ended. Async. phus_web_sweep_ended_well() says whether each ended of itself
// with status 0 (not stopped from the page, not crashed).
void phus_web_start_sweep(unsigned jobs);
int phus_web_next_outcome();
void phus_web_take_outcome(char* into);
int phus_web_sweep_ended_well();

// In a sweep worker: one outcome, as the parent decodes it, with what the
// page's progress shows of it.
void phus_web_send_outcome(const char* bytes, size_t size, double seed, double violations,
                           int failedRun);

// Exported to the page: a piece of a run's record for the feed that
// phus_web_run_alone was given; returns 0 when the run is to end at once.
int phus_web_take_record(void* feed, const char* bytes, size_t size);
}
