// How the page of a run does in Chromium as the run grows: for each length,
// what phus-sim takes to write it (time, peak memory), its size, how long it
// takes to open, how long a step of the cursor and a redraw of the whole run
// take, and what the tab holds (elements, memory). A benchmark, not a test:
// it prints figures and judges nothing.
//   PHUS_BUILD_DIR=build/release node tests/browser/bench.js [seed] [hours,...]
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { launch, outDir, phusSim } = require("./support");

const seed = process.argv[2] || "7";
const lengths = (process.argv[3] || "1,10,100,200").split(",").map(Number);

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms (${values.length})`;
}
const mib = (bytes) => (bytes / 1048576).toFixed(2) + " MiB";

// phus-sim under /usr/bin/time, for its peak resident memory.
function writePage(hours) {
  const file = path.join(outDir, `bench-seed-${seed}-${hours}h.html`);
  const t0 = process.hrtime.bigint();
  const run = spawnSync("/usr/bin/time", ["-f", "%M", phusSim, "--seed", seed, "--hours", String(hours), "--html", file],
    { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  if (run.status !== 0 && run.status !== 1) throw new Error(`phus-sim --hours ${hours} ended with ${run.status}: ${run.stderr}`);
  const peakKiB = Number(run.stderr.trim().split("\n").pop());
  return { file, seconds, peakKiB };
}

// The resident memory of the renderer that shows `page`, from /proc.
async function rendererMemory(browser, page) {
  const session = await browser.newBrowserCDPSession();
  const { processInfo } = await session.send("SystemInfo.getProcessInfo");
  await session.detach();
  const pageSession = await page.context().newCDPSession(page);
  await pageSession.send("Performance.enable");
  const { metrics } = await pageSession.send("Performance.getMetrics");
  await pageSession.detach();
  const heap = metrics.find((m) => m.name === "JSHeapUsedSize").value;
  let rss = 0;
  for (const p of processInfo.filter((p) => p.type === "renderer")) {
    try {
      const status = fs.readFileSync(`/proc/${p.id}/status`, "utf8");
      rss = Math.max(rss, Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024);
    } catch (e) { /* gone */ }
  }
  return { rss, heap };
}

async function measure(browser, hours) {
  const written = writePage(hours);
  const bytes = fs.statSync(written.file).size;
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const repetitions = hours >= 50 ? 3 : 7;

  // Open: from the start of navigation to the first frame drawn after the
  // page's script has run (performance.now() counts from navigation start).
  const opens = [];
  for (let i = 0; i < repetitions; i++) {
    await page.goto("file://" + written.file, { timeout: 600000 });
    await page.waitForSelector("body[data-ready=true]", { timeout: 600000 });
    opens.push(await page.evaluate(() => new Promise((resolve) =>
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now()))))));
  }
  const elements = await page.evaluate(() => document.getElementsByTagName("*").length);

  // A step: the key's handler (the page draws at the next frame), and the
  // time to that frame, with the whole run in view.
  const steps = await page.evaluate(async (n) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const work = [], toFrame = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
      document.querySelector("#log .ln.cur")?.getBoundingClientRect();
      work.push(performance.now() - t0);
      await frame();
      toFrame.push(performance.now() - t0);
    }
    return { work, toFrame };
  }, 100);

  // A redraw of the whole run (zoom out to it), the heaviest picture, to the
  // frame that shows it.
  const redraws = await page.evaluate(async (n) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const times = [];
    for (let i = 0; i < n; i++) {
      document.getElementById("zoom-in").click();
      await frame();
      const t0 = performance.now();
      document.getElementById("whole-run").click();
      await frame();
      document.getElementById("svg").getBoundingClientRect();
      times.push(performance.now() - t0);
    }
    return times;
  }, 10);
  const memory = await rendererMemory(browser, page);
  await context.close();

  console.log(`--hours ${hours}: phus-sim ${written.seconds.toFixed(1)} s, peak ${mib(written.peakKiB * 1024)}; page ${bytes} bytes (${mib(bytes)})`);
  console.log(`  open to first frame:        ${stats(opens)}`);
  console.log(`  step, whole run in view:    work ${stats(steps.work)}; to next frame ${stats(steps.toFrame)}`);
  console.log(`  redraw of the whole run:    ${stats(redraws)}`);
  console.log(`  the tab: ${elements} elements, renderer ${mib(memory.rss)} resident, JS heap ${mib(memory.heap)}`);
}

(async () => {
  const browser = await launch();
  for (const hours of lengths) await measure(browser, hours);
  await browser.close();
})().catch((e) => { console.error(e); process.exit(1); });
