// The Web Worker that runs one phus-sim process for the page, or one worker
// of a sweep for such a process. Its messages:
//   from the page  {kind: "run", args, modules}; {kind: "stop"}
//   to the page    {out: fd, bytes}; {progress: {seed, violations, failedRun}};
//                  {exit: status, files} or {crash: text}
//   sweep worker   {kind: "sweep-worker", house, args, modules} in;
//                  {outcome: frame, seed, violations, failedRun} and
//                  {exit: status} or {crash: text} out
// `modules` maps each house to its compiled WebAssembly.Module.
"use strict";

function takeModules(modules) {
  for (const name of Object.keys(modules)) {
    phusHouses[name] = { factory: self["phusModule_" + name], module: modules[name] };
  }
}

// The sweep's Web Workers, one per job, each running the seeds w, w+jobs, ...
// of the sweep with the same arguments. Stopped from the page, they end at
// once and the sweep comes to what they had sent.
class Sweep {
  constructor(house, args, jobs, modules, progress) {
    this.queue = [];
    this.waiting = null;
    this.running = jobs;
    this.allWell = true;
    this.workers = [];
    // Each worker is told the jobs the sweep runs, not the --jobs asked for:
    // it comes to the same count, and says nothing of a lowered --jobs,
    // which the sweep itself has said once.
    const workerArgs = [];
    for (let i = 0; i < args.length; ++i) {
      if (args[i] === "--jobs" && i + 1 < args.length) {
        workerArgs.push("--jobs", String(jobs));
        ++i;
      } else if (args[i].startsWith("--jobs=")) {
        workerArgs.push("--jobs=" + jobs);
      } else {
        workerArgs.push(args[i]);
      }
    }
    for (let w = 0; w < jobs; ++w) {
      const worker = new Worker(self.phusWorkerUrl);
      worker.onmessage = (e) => {
        const m = e.data;
        if (m.out) {
          self.postMessage(m);
        } else if (m.outcome) {
          progress(m);
          this.push(m.outcome);
        } else {
          if (m.crash) self.postMessage({ out: 2, bytes: new TextEncoder().encode(m.crash + "\n") });
          this.ended(worker, m.exit === 0);
        }
      };
      worker.onerror = (e) => {
        e.preventDefault();
        this.ended(worker, false);
      };
      worker.postMessage({ kind: "sweep-worker", house, args: ["--serve-sweep", String(w), String(jobs), ...workerArgs], modules });
      this.workers.push(worker);
    }
  }
  push(frame) {
    if (this.waiting) {
      const resolve = this.waiting;
      this.waiting = null;
      resolve(frame);
    } else {
      this.queue.push(frame);
    }
  }
  ended(worker, well) {
    const at = this.workers.indexOf(worker);
    if (at < 0) return;
    this.workers.splice(at, 1);
    worker.terminate();
    this.allWell = this.allWell && well;
    if (--this.running === 0 && this.waiting) this.push(null);
  }
  stop() {
    for (const worker of [...this.workers]) this.ended(worker, false);
  }
  next() {
    if (this.queue.length > 0) return Promise.resolve(this.queue.shift());
    if (this.running === 0) return Promise.resolve(null);
    return new Promise((resolve) => (this.waiting = resolve));
  }
  endedWell() {
    return this.allWell;
  }
}

let sweeps = [];

self.onmessage = (e) => {
  const m = e.data;
  if (m.kind === "stop") {
    for (const sweep of sweeps) sweep.stop();
    return;
  }
  takeModules(m.modules);
  // A sweep's own workers run the same code, made from the same text.
  if (m.source && !self.phusWorkerUrl) {
    self.phusWorkerUrl = URL.createObjectURL(new Blob([m.source], { type: "text/javascript" }));
  }
  const post = (message) => self.postMessage(message);
  const io = {
    stdin: null,
    out: (fd, bytes) => post({ out: fd, bytes }),
    sweep: (house, args, jobs) => {
      const sweep = new Sweep(house, args, jobs, m.modules, (o) =>
        post({ progress: { seed: o.seed, violations: o.violations, failedRun: o.failedRun } }));
      sweeps.push(sweep);
      return sweep;
    },
    send: (frame, seed, violations, failedRun) => post({ outcome: frame, seed, violations, failedRun }),
  };
  const house = m.kind === "sweep-worker" ? m.house : "real";
  const process = new PhusProcess(house, m.args, io);
  Promise.resolve()
    .then(() => process.start())
    .then((status) => post({ exit: status, files: process.allFiles() }),
      (error) => post({ crash: "phus-sim: the page's phus-sim crashed: " + error }));
};
