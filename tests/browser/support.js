// What the page tests and the benchmark share: phus-sim to write pages, and
// the system's Chromium driven by playwright-core.
"use strict";

const { execFileSync, spawnSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");

const root = path.resolve(__dirname, "../..");
const buildDir = path.resolve(root, process.env.PHUS_BUILD_DIR || "build/debug");
const phusSim = path.join(buildDir, "sim/phus-sim");
const outDir = path.join(buildDir, "browser");
fs.mkdirSync(outDir, { recursive: true });

// Chromium from PHUS_CHROMIUM, else the first on PATH.
function chromiumPath() {
  if (process.env.PHUS_CHROMIUM) return process.env.PHUS_CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    const found = spawnSync("sh", ["-c", 'command -v "$1"', "sh", name], { encoding: "utf8" });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  throw new Error("no chromium on PATH (set PHUS_CHROMIUM)");
}

// Runs phus-sim; its exit status 1 (a violation found) is an answer, not a failure.
function sim(args, cwd) {
  const run = spawnSync(phusSim, args, { maxBuffer: 256 * 1024 * 1024, cwd });
  if (run.error) throw run.error;
  if (run.status !== 0 && run.status !== 1) {
    throw new Error("phus-sim " + args.join(" ") + " ended with " + run.status + ": " + run.stderr);
  }
  return { status: run.status, stdout: run.stdout, stderr: run.stderr.toString() };
}

// Writes the page of one run into the output folder and returns its path.
function writePage(name, args) {
  sim([...args, "--html", name + ".html"], outDir);
  return path.join(outDir, name + ".html");
}

// The first seed with a violation among the first `seeds` of a broken house,
// and the line the sweep reports for it.
function brokenSeed(house, seeds) {
  const out = sim(["--broken", house, "--seeds", String(seeds)]).stdout.toString();
  const found = /seed (\d+): \d+ violations?, first at line (\d+)/.exec(out);
  if (!found) throw new Error("no violation in " + seeds + " seeds of --broken " + house + ":\n" + out);
  return { seed: Number(found[1]), line: Number(found[2]) };
}

async function launch() {
  const { chromium } = require("playwright-core");
  return chromium.launch({
    executablePath: chromiumPath(),
    // The machine's network is closed: keep the browser from calling home.
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

// A page open on `file`, with every console error and uncaught exception kept.
async function open(browser, file, viewport = { width: 1400, height: 900 }, hasTouch = false) {
  const page = await browser.newPage({ viewport, hasTouch });
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("requestfailed", (r) => errors.push("request failed: " + r.url()));
  // The page draws its picture at the next animation frame: each action
  // returns once that frame is drawn, as a person sees it.
  const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const afterFrame = (target, names) => {
    for (const name of names) {
      const act = target[name].bind(target);
      target[name] = async (...args) => { const result = await act(...args); await frame(); return result; };
    }
  };
  afterFrame(page, ["click", "tap", "goto"]);
  afterFrame(page.keyboard, ["press"]);
  afterFrame(page.mouse, ["click", "up", "wheel", "move"]);
  await page.goto("file://" + file);
  await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
  return { page, errors, frame };
}

async function screenshot(page, name) {
  await page.screenshot({ path: path.join(outDir, name + ".png") });
}

module.exports = { execFileSync, phusSim, sim, writePage, brokenSeed, launch, open, screenshot, outDir };
