// phus-sim's processes in the browser. A process is an instance of one
// house's module (its own memory, so its own process-wide state) running the
// program once with a command line; what the program asks of its host
// (HostCalls.h) is answered here: its standard streams, a run in an instance
// of its own, the hand-over to a broken house, and a sweep's Web Workers.
// Runs in a worker: instances are made synchronously, which a page's main
// thread may refuse.
"use strict";

// The statuses of the command line (sim/app/Cli.h) that the host gives
// itself.
const kExitRunFailed = 4;

// Thrown into a run's instance whose reader wants no more of its record.
class RunStopped extends Error {}

// The memories of finished instances, kept for the next ones. A browser
// reserves much address space for each wasm memory and frees it only when
// the memory is collected, which a sweep's hundreds of instances a second
// outrun; a memory used again costs only its zeroing (a new instance's
// memory must read zero wherever its data does not lie).
const freeMemories = [];

function reusedMemory() {
  const memory = freeMemories.pop();
  if (memory) new Uint8Array(memory.buffer).fill(0);
  return memory;
}

// The memory that an instance is given among its imports (whose names the
// optimiser shortens).
function memoryAmong(imports) {
  for (const space of Object.values(imports)) {
    for (const value of Object.values(space)) {
      if (value instanceof WebAssembly.Memory) return value;
    }
  }
  return null;
}

// Every house's module of this page: name -> { factory, module } (the
// factory made by emscripten, the compiled WebAssembly.Module).
const phusHouses = {};

function bytesOf(chunks) {
  let size = 0;
  for (const c of chunks) size += c.length;
  const all = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
}

// A sink of bytes that keeps single bytes (the C streams' device writes one
// at a time) in a buffer and hands them on in pieces.
class ByteStream {
  constructor(emit) {
    this.emit = emit;
    this.pending = new Uint8Array(4096);
    this.used = 0;
  }
  byte(b) {
    this.pending[this.used++] = b;
    if (this.used === this.pending.length) this.flush();
  }
  bytes(chunk) {
    this.flush();
    this.emit(chunk.slice());
  }
  flush() {
    if (this.used === 0) return;
    const chunk = this.pending.slice(0, this.used);
    this.used = 0;
    this.emit(chunk);
  }
}

// One process: `house`'s module run with `args`. `io.stdin` holds its standard
// input; io.out(fd, bytes) takes its standard output (1) and error (2);
// io.sweep, where given, starts the Web Workers of a sweep; io.send, in a
// sweep worker, posts one outcome.
class PhusProcess {
  constructor(house, args, io) {
    this.house = house;
    this.args = args;
    this.io = io;
    this.stdinAt = 0;
    this.streams = { 1: new ByteStream((b) => io.out(1, b)), 2: new ByteStream((b) => io.out(2, b)) };
    this.files = {};
  }

  // Its exit status, or a promise of it. A crash of the instance (a trap, an
  // abort) is thrown to the caller.
  start() {
    const houseModule = phusHouses[this.house];
    if (!houseModule) throw new Error("no module for the house '" + this.house + "' on this page");
    const self = this;
    const instance = {
      phusHost: this.host(),
      noInitialRun: true,
      wasmMemory: reusedMemory(),
      print: (text) => self.say(text),
      printErr: (text) => self.say(text),
      instantiateWasm(imports, receive) {
        self.memory = memoryAmong(imports);
        const made = new WebAssembly.Instance(houseModule.module, imports);
        receive(made, houseModule.module);
        return made.exports;
      },
    };
    // The factory's promise only repeats what the call below reports.
    houseModule.factory(instance).catch(() => {});
    this.instance = instance;
    const finish = (status) => {
      this.flush();
      this.files = instance.phusFiles();
      this.release();
      return status;
    };
    const failed = (e) => {
      this.flush();
      this.release();
      throw e;
    };
    let status;
    try {
      status = instance.phusMain(this.args);
    } catch (e) {
      failed(e);
    }
    return status instanceof Promise ? status.then(finish, failed) : finish(status);
  }

  // The instance is done with: its memory goes to the next one.
  release() {
    if (this.memory) freeMemories.push(this.memory);
    this.memory = null;
    this.instance = null;
  }

  flush() {
    this.streams[1].flush();
    this.streams[2].flush();
  }

  // A line of the runtime's own (emscripten's messages on an abort).
  say(text) {
    this.flush();
    this.io.out(2, new TextEncoder().encode(text + "\n"));
  }

  host() {
    const self = this;
    return {
      writeByte(fd, b) {
        self.streams[fd].byte(b);
      },
      write(fd, bytes) {
        if (fd !== 1 && fd !== 2) return -1;
        self.streams[fd].bytes(bytes);
        return bytes.length;
      },
      read(fd, into) {
        if (fd !== 0) return -1;
        const stdin = self.io.stdin || new Uint8Array(0);
        const n = Math.min(into.length, stdin.length - self.stdinAt);
        into.set(stdin.subarray(self.stdinAt, self.stdinAt + n));
        self.stdinAt += n;
        return n;
      },
      runAlone(settings, feed) {
        return self.runAlone(settings, feed);
      },
      handOver(house) {
        return self.handOver(house);
      },
      // A browser tells the machine's processors, not those this page may
      // use (Firefox gives every one, whatever the tab is allowed), and each
      // worker holds a house's instance: at most 8, a bound that a laptop's
      // browser carries.
      cpus() {
        const told = (typeof navigator !== "undefined" && navigator.hardwareConcurrency) || 1;
        return Math.max(1, Math.min(8, told));
      },
      startSweep(jobs) {
        self.sweep = self.io.sweep(self.house, self.args, jobs);
      },
      nextOutcome() {
        return self.sweep.next();
      },
      sweepEndedWell() {
        return self.sweep.endedWell();
      },
      sendOutcome(frame, seed, violations, failedRun) {
        self.io.send(frame, seed, violations, failedRun);
      },
    };
  }

  // One run in an instance of its own, fed to its reader as it writes it. Its
  // standard error is ours.
  runAlone(settings, feed) {
    this.flush();
    const child = new PhusProcess(this.house, ["--serve-run"], {
      stdin: settings,
      out: (fd, bytes) => {
        if (fd !== 1) {
          this.io.out(fd, bytes);
        } else if (!feed(bytes)) {
          throw new RunStopped();
        }
      },
    });
    try {
      return child.start();
    } catch (e) {
      if (e instanceof RunStopped) return kExitRunFailed;
      this.io.out(2, new TextEncoder().encode("phus-sim: the run's instance crashed: " + e + "\n"));
      return kExitRunFailed;
    }
  }

  // The broken house's module with our arguments and streams; its files are
  // ours.
  async handOver(house) {
    this.flush();
    const child = new PhusProcess(house, this.args, this.io);
    try {
      const status = await child.start();
      this.handedOver = child;
      return status;
    } catch (e) {
      this.io.out(2, new TextEncoder().encode("phus-sim: the house '" + house + "' crashed: " + e + "\n"));
      return kExitRunFailed;
    }
  }

  // What the program wrote into files, the hand-over's included.
  allFiles() {
    return Object.assign({}, this.files, this.handedOver ? this.handedOver.allFiles() : {});
  }
}
