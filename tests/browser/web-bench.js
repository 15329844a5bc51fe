// The browser's phus-sim, measured (make web-bench; not a test): the page's
// size, the time from opening it to the end of its first run of one hour, a
// warm run, and a sweep of 200 one-hour seeds on 4 workers beside the native
// sweep of the build in PHUS_BUILD_DIR (release) on the same machine.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { launch } = require("./support");

const root = path.resolve(__dirname, "../..");
const nativeSim = path.resolve(root, process.env.PHUS_BUILD_DIR || "build/release", "sim/phus-sim");
const webPage = path.resolve(root, process.env.PHUS_WEB_PAGE || "build/web/phus-sim.html");
const rounds = 3;
const sweepArgs = ["--seeds", "200", "--jobs", "4"];

const ms = (x) => Math.round(x) + " ms";
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(async () => {
  console.log("page                " + (fs.statSync(webPage).size / 1e6).toFixed(2) + " MB (" + webPage + ")");
  const browser = await launch();
  const firsts = [];
  const warms = [];
  const sweeps = [];
  for (let round = 0; round < rounds; ++round) {
    const page = await browser.newPage();
    const opened = Date.now();
    await page.goto("file://" + webPage);
    await page.waitForSelector("body[data-ready=true]", { timeout: 60000 });
    const ready = Date.now() - opened;
    const first = await page.evaluate(async () => {
      const t = performance.now();
      const r = await phusSim(["--seed", "1"]);
      if (r.status !== 0) throw new Error("status " + r.status + ": " + r.stderr);
      return performance.now() - t;
    });
    firsts.push(ready + first);
    warms.push(await page.evaluate(async () => {
      const t = performance.now();
      await phusSim(["--seed", "2"]);
      return performance.now() - t;
    }));
    for (const house of [[], ["--broken", "if"]]) {
      sweeps.push({ house: house.length ? "if" : "real", ms: await page.evaluate(async (args) => {
        const t = performance.now();
        const r = await phusSim(args);
        if (r.status > 1) throw new Error("status " + r.status + ": " + r.stderr);
        return performance.now() - t;
      }, [...sweepArgs, ...house]) });
    }
    console.log(`round ${round + 1}: ready ${ms(ready)}, first run ${ms(first)}`);
    await page.close();
  }
  await browser.close();
  console.log("open to first 1-h run " + ms(median(firsts)) + " (median of " + rounds + "; aim < 1000 ms)");
  console.log("a later 1-h run     " + ms(median(warms)));
  for (const house of ["real", "if"]) {
    const browserMs = median(sweeps.filter((s) => s.house === house).map((s) => s.ms));
    const nativeMs = [];
    for (let round = 0; round < rounds; ++round) {
      const t = process.hrtime.bigint();
      const run = spawnSync(nativeSim, [...sweepArgs, ...(house === "if" ? ["--broken", "if"] : [])]);
      if (run.status > 1) throw new Error("native sweep ended with " + run.status);
      nativeMs.push(Number(process.hrtime.bigint() - t) / 1e6);
    }
    console.log(`sweep 200 x 1 h, 4 jobs, ${house.padEnd(4)}  browser ${ms(browserMs)} (aim < 10000 ms), ` +
      `native ${ms(median(nativeMs))}, ratio ${(browserMs / median(nativeMs)).toFixed(1)}`);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
