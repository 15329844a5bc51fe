// How the page of one virtual hour does in Chromium: its size, how long it
// takes to open, and how long a step of the cursor and a redraw of the axis
// take. A benchmark, not a test: it prints figures and judges nothing.
//   PHUS_BUILD_DIR=build/release node tests/browser/bench.js [seed] [repetitions]
"use strict";

const fs = require("node:fs");
const { writePage, launch } = require("./support");

const seed = process.argv[2] || "7";
const repetitions = Number(process.argv[3] || 15);

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms (${values.length})`;
}

(async () => {
  const file = writePage("bench-seed-" + seed, ["--seed", seed, "--hours", "1"]);
  const bytes = fs.statSync(file).size;
  const browser = await launch();
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });

  // Open: from the start of navigation to the first frame drawn after the
  // page's script has run (performance.now() counts from navigation start).
  const opens = [];
  for (let i = 0; i < repetitions; i++) {
    await page.goto("file://" + file);
    await page.waitForSelector("body[data-ready=true]");
    opens.push(await page.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now()))))));
  }
  const lines = await page.$$eval("#log .ln", (rows) => rows.length);

  // A step: the key's handler with the layout it causes, and the time to the
  // next frame. Once over the whole run, once zoomed in to some 0.2 s, where
  // lines lie further apart than that as a rule, so that most steps move the
  // axis and redraw the picture.
  const steps = (zoomed) => page.evaluate(async ({ zoomed, n }) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    if (zoomed) for (let i = 0; i < 14; i++) document.getElementById("zoom-in").click();
    const work = [], toFrame = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
      document.querySelector("#log .ln.cur").getBoundingClientRect();
      work.push(performance.now() - t0);
      await frame();
      toFrame.push(performance.now() - t0);
    }
    return { work, toFrame };
  }, { zoomed, n: 300 });
  await page.goto("file://" + file);
  await page.waitForSelector("body[data-ready=true]");
  const wide = await steps(false);
  const deep = await steps(true);

  // A redraw of the whole run (zoom out to it), the heaviest picture.
  const redraws = await page.evaluate(async (n) => {
    const times = [];
    for (let i = 0; i < n; i++) {
      document.getElementById("zoom-in").click();
      const t0 = performance.now();
      document.getElementById("whole-run").click();
      document.getElementById("svg").getBoundingClientRect();
      times.push(performance.now() - t0);
    }
    return times;
  }, 30);
  await browser.close();

  console.log(`page of seed ${seed}, 1 h: ${bytes} bytes (${(bytes / 1048576).toFixed(2)} MiB), ${lines} log lines`);
  console.log(`open to first frame:           ${stats(opens)}`);
  console.log(`step, whole run in view:       work ${stats(wide.work)}; to next frame ${stats(wide.toFrame)}`);
  console.log(`step, zoomed in to 0.2 s:      work ${stats(deep.work)}; to next frame ${stats(deep.toFrame)}`);
  console.log(`redraw of the whole run:       ${stats(redraws)}`);
})().catch((e) => { console.error(e); process.exit(1); });
