// The imports of HostCalls.h: each hands its call to the object that the
// page's process code (process.js) gives every instance as Module.phusHost.
// Those that wait for the page suspend the instance's wasm stack with
// asyncify and resume it with the answer.
mergeInto(LibraryManager.library, {
  phus_web_write: function (fd, bytes, size) {
    return Module.phusHost.write(fd, HEAPU8.subarray(bytes, bytes + size));
  },
  phus_web_read: function (fd, into, size) {
    return Module.phusHost.read(fd, HEAPU8.subarray(into, into + size));
  },
  phus_web_run_alone: function (settings, size, feed) {
    return Module.phusHost.runAlone(HEAPU8.slice(settings, settings + size), function (bytes) {
      var at = _malloc(bytes.length);
      HEAPU8.set(bytes, at);
      var go = _phus_web_take_record(feed, at, bytes.length);
      _free(at);
      return go !== 0;
    });
  },
  phus_web_hand_over__deps: ["$Asyncify"],
  phus_web_hand_over: function (house) {
    return Asyncify.handleAsync(function () {
      return Module.phusHost.handOver(UTF8ToString(house));
    });
  },
  phus_web_cpus: function () {
    return Module.phusHost.cpus();
  },
  phus_web_start_sweep: function (jobs) {
    Module.phusHost.startSweep(jobs);
  },
  phus_web_next_outcome__deps: ["$Asyncify"],
  phus_web_next_outcome: function () {
    return Asyncify.handleAsync(function () {
      return Module.phusHost.nextOutcome().then(function (frame) {
        Module.phusFrame = frame;
        return frame === null ? -1 : frame.length;
      });
    });
  },
  phus_web_take_outcome: function (into) {
    HEAPU8.set(Module.phusFrame, into);
    Module.phusFrame = null;
  },
  phus_web_sweep_ended_well: function () {
    return Module.phusHost.sweepEndedWell() ? 1 : 0;
  },
  phus_web_send_outcome: function (bytes, size, seed, violations, failedRun) {
    Module.phusHost.sendOutcome(HEAPU8.slice(bytes, bytes + size), seed, violations, failedRun !== 0);
  },
});
