// phus-sim in the browser: the page that `make web` builds, opened from
// file:// in a real Chromium, against the native phus-sim of the same tree.
// PHUS_BUILD_DIR names the native build, PHUS_WEB_PAGE the page and
// PHUS_WEB_CRASH_PAGE a page whose house traps the first time it is full
// (tests/browser/web.sh builds both).
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync } = require("node:child_process");
const { launch, outDir } = require("./support");

const root = path.resolve(__dirname, "../..");
const nativeDir = path.resolve(root, process.env.PHUS_BUILD_DIR || "build/debug", "sim");
const webPage = path.resolve(root, process.env.PHUS_WEB_PAGE || "build/web/phus-sim.html");
const crashPage = path.resolve(root, process.env.PHUS_WEB_CRASH_PAGE || "build/web-crash/phus-sim.html");

// The native phus-sim as a person runs it from PATH, so that its replay lines
// name "phus-sim" as the page's do; in a directory of its own for the files
// it writes. Everything as bytes read one byte to a character.
function native(args) {
  const cwd = fs.mkdtempSync(path.join(os.tmpdir(), "phus-web-"));
  const run = spawnSync(path.join(nativeDir, "phus-sim"), args, {
    cwd, maxBuffer: 256 * 1024 * 1024, env: { ...process.env, PATH: nativeDir + ":" + process.env.PATH },
  });
  if (run.error) throw run.error;
  const files = {};
  for (const name of fs.readdirSync(cwd)) files[name] = fs.readFileSync(path.join(cwd, name)).toString("latin1");
  fs.rmSync(cwd, { recursive: true });
  return { status: run.status, stdout: run.stdout.toString("latin1"), stderr: run.stderr.toString("latin1"), files };
}

// phusSim(args) in `page`, its files as strings of one character per byte.
function inBrowser(page, args) {
  return page.evaluate(async (args) => {
    const r = await phusSim(args);
    const files = {};
    for (const [name, bytes] of Object.entries(r.files)) {
      let text = "";
      for (let at = 0; at < bytes.length; at += 8192) text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
      files[name] = text;
    }
    return { status: r.status, stdout: r.stdout, stderr: r.stderr, files };
  }, args);
}

// A sweep's summary says how long it took; nothing else may differ.
const wallTimeAside = (text) => text.replace(/^(phus-sim: .* jobs?, )\d+(\.\d+)? s$/m, "$1T s");

async function openPage(browser, file) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("requestfailed", (r) => errors.push("request failed: " + r.url()));
  await page.goto("file://" + file);
  await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
  return { page, errors };
}

// What the form shows once phus-sim has ended.
async function ended(page) {
  await page.waitForSelector("body[data-status]", { timeout: 120000 });
  return Number(await page.getAttribute("body", "data-status"));
}

let browser, shared;
before(async () => {
  browser = await launch();
  shared = await openPage(browser, webPage);
});
after(async () => {
  assert.deepEqual(shared.errors, []);
  await browser?.close();
});

describe("phusSim() against the native phus-sim", () => {
  // Logs, one run's summary, the picture, the page's data and a play, for
  // the real house and each broken one, short and long runs.
  const runs = [
    ["--seed", "1", "--log"],
    ["--seed", "7", "--log", "--threads"],
    ["--seed", "15", "--broken", "if", "--log"],
    ["--seed", "3", "--broken", "unlocked", "--log", "--threads"],
    ["--seed", "12", "--hours", "0.25"],
    ["--seed", "26", "--hours", "2.5", "--broken", "if"],
    ["--seed", "9", "--broken", "unlocked", "--svg", "run.svg"],
    ["--seed", "15", "--broken", "if", "--html", "run.html"],
    ["--seed", "3", "--play", "--speed", "100000", "--hours", "0.05"],
  ];
  it("gives the same status, bytes on both streams and files for each seed and house", async () => {
    for (const args of runs) {
      const expected = native(args);
      const got = await inBrowser(shared.page, args);
      const name = args.join(" ");
      assert.equal(got.status, expected.status, name);
      assert.ok(got.stdout === expected.stdout, name + ": standard output differs");
      assert.equal(got.stderr, expected.stderr, name);
      assert.deepEqual(Object.keys(got.files), Object.keys(expected.files), name);
      for (const file of Object.keys(expected.files)) {
        assert.ok(got.files[file] === expected.files[file], name + ": " + file + " differs");
      }
    }
  });

  it("sums up a sweep of each house as the command line does, wall time aside", async () => {
    const sweeps = [
      ["--seeds", "24", "--jobs", "3"],
      ["--seeds", "40", "--jobs", "4", "--broken", "if"],
      ["--seeds", "30", "--first", "100", "--hours", "0.5", "--jobs", "2", "--broken", "unlocked"],
    ];
    for (const args of sweeps) {
      const expected = native(args);
      const got = await inBrowser(shared.page, args);
      const name = args.join(" ");
      assert.equal(got.status, expected.status, name);
      assert.equal(wallTimeAside(got.stdout), wallTimeAside(expected.stdout), name);
      assert.equal(got.stderr, expected.stderr, name);
    }
  });

  it("refuses bad command lines with the command line's statuses and words", async () => {
    const bad = [
      [], ["--bogus"], ["--seed"], ["--seed", "x"], ["--seed", "1", "--seeds", "3"],
      ["--broken", "nosuch", "--seed", "1"], ["--seeds", "3", "--jobs", "0"], ["--threads", "--seed", "1"],
      ["--seed", "1", "--hours", "-1"], ["--help"], ["--version"],
    ];
    for (const args of bad) {
      const expected = native(args);
      const got = await inBrowser(shared.page, args);
      assert.deepEqual(got, expected, JSON.stringify(args));
    }
  });

  it("says once, not once a worker, that a --jobs beyond the bound was lowered", async () => {
    const got = await inBrowser(shared.page, ["--seeds", "6", "--jobs", "1000"]);
    assert.equal(got.status, 0, got.stderr);
    assert.equal([...got.stderr.matchAll(/--jobs 1000 is more than/g)].length, 1, got.stderr);
    assert.match(got.stdout, /^phus-sim: 6 runs of 1 h, seeds 1\.\.6, house: real, 6 jobs/);
  });

  it("shrinks a run with any --jobs, on one job where no thread can be made", async () => {
    // The run to shrink: seed 15's, shrunk once already by the command line,
    // so that the browser's shrink of it takes seconds.
    const [, word, hours] = /replay: \S+ --choices (c[0-9]+-\S+) --hours (\S+)/.exec(native(["--broken", "if", "--seed", "15", "--shrink"]).stdout);
    const args = ["--broken", "if", "--choices", word, "--hours", hours, "--shrink", "--jobs", "4"];
    const expected = native(args);
    const got = await inBrowser(shared.page, args);
    const aside = (text) => text.replace(/, \d+(\.\d+)? s on \d+ jobs?$/m, ", T s on J jobs");
    assert.equal(got.status, expected.status, got.stderr);
    assert.equal(aside(got.stdout), aside(expected.stdout));
    assert.match(got.stdout, / on 1 job$/m);
  });

  it("says that a house of one's own needs a compiler, which the browser lacks", async () => {
    const got = await inBrowser(shared.page, ["--seed", "1", "--house", "PHus.cc"]);
    // Not available here: the command line cannot be run, as on Windows.
    assert.equal(got.status, 2);
    assert.equal(got.stdout, "");
    assert.match(got.stderr, /^phus-sim: --house needs a C\+\+ compiler/);
  });
});

describe("the page's form", () => {
  it("runs the seed chosen and steps through its run on the page that --html writes", async () => {
    const { page, errors } = await openPage(browser, webPage);
    const expected = native(["--seed", "15", "--broken", "if"]);
    const first = Number(/first at line (\d+)/.exec(expected.stdout)[1]);
    await page.selectOption("#house", "if");
    await page.fill("#seed", "15");
    await page.click("#run");
    assert.equal(await ended(page), 1);
    assert.equal(await page.textContent("#stdout"), expected.stdout);
    const frame = page.frameLocator("#run-page");
    await frame.locator("body[data-ready=true]").waitFor({ timeout: 30000 });
    await frame.locator("#jump-violation").click();
    const line = async () => Number(await frame.locator("#state-line").textContent());
    assert.equal(await line(), first);
    assert.equal(await frame.locator("#state-count").textContent(), "11");
    await frame.locator("#step-on").click();
    assert.equal(await line(), first + 1);
    await frame.locator("#step-back").click();
    await frame.locator("#step-back").click();
    assert.equal(await line(), first - 1);
    await page.screenshot({ path: path.join(outDir, "web-run.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("offers each broken house on a seed whose run breaks it", async () => {
    const { page, errors } = await openPage(browser, webPage);
    const houses = await page.$$eval("#house option", (options) => options.map((o) => o.value).filter((v) => v !== "real"));
    assert.ok(houses.length >= 2, "the broken houses: " + houses);
    for (const house of houses) {
      await page.selectOption("#house", house);
      const seed = await page.inputValue("#seed");
      assert.equal(native(["--seed", seed, "--broken", house]).status, 1, `seed ${seed} of --broken ${house} breaks it`);
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows a sweep's progress, stops it with what was checked, and opens a violating seed from its link", async () => {
    const { page, errors } = await openPage(browser, webPage);
    await page.selectOption("#house", "if");
    await page.fill("#seed", "1");
    await page.fill("#seeds", "100000");
    await page.click("#sweep");
    // The links come as the seeds are checked: seed 15 is among the first.
    await page.waitForSelector("#links a[data-seed]", { timeout: 60000 });
    const shown = () => page.$eval("#progress-text", (n) => Number(/^(\d+)\//.exec(n.textContent)[1]));
    assert.ok((await shown()) > 0);
    await page.click("#stop");
    assert.equal(await ended(page), 4);
    assert.equal(await page.textContent("#status"), "Stopped, as asked: what was checked until then is below.");
    const out = await page.textContent("#stdout");
    const checked = Number(/a worker ended early; (\d+) of 100000 runs were checked/.exec(out)[1]);
    assert.ok(checked >= (await shown()) && checked < 100000, `${checked} checked`);
    assert.match(out, new RegExp(`^phus-sim: ${checked} runs of 1 h, seeds 1\\.\\.${checked}, house: if`));
    // Every violating seed of the summary has its link.
    const seeds = await page.$$eval("#links a[data-seed]", (all) => all.map((a) => Number(a.dataset.seed)));
    const summed = [...out.matchAll(/^ {2}seed (\d+): /gm)].map((m) => Number(m[1]));
    assert.ok(summed.length > 0);
    for (const seed of summed) assert.ok(seeds.includes(seed), `seed ${seed} has a link`);
    await page.screenshot({ path: path.join(outDir, "web-sweep-stopped.png") });
    await page.click(`#links a[data-seed="${seeds[0]}"]`);
    assert.equal(await ended(page), 1);
    assert.equal(await page.inputValue("#seed"), String(seeds[0]));
    const frame = page.frameLocator("#run-page");
    await frame.locator("body[data-ready=true]").waitFor({ timeout: 30000 });
    assert.equal(await frame.locator("#violation").isVisible(), true);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("ends a long single run at once when stopped, and runs the next", async () => {
    const { page, errors } = await openPage(browser, webPage);
    await page.fill("#hours", "5000");
    await page.click("#run");
    await page.waitForFunction(() => !document.getElementById("stop").disabled);
    await page.click("#stop");
    assert.equal(await ended(page), 130);
    assert.match(await page.textContent("#stderr"), /^phus-sim: stopped$/m);
    await page.fill("#hours", "0.1");
    await page.click("#run");
    assert.equal(await ended(page), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("a house that crashes", () => {
  it("ends its runs as failed runs, and the page goes on", async (t) => {
    if (!fs.existsSync(crashPage)) {
      t.skip("no " + crashPage + " (tests/browser/web.sh builds it)");
      return;
    }
    const { page, errors } = await openPage(browser, crashPage);
    // Too short to fill the house: a clean run.
    const short = await inBrowser(page, ["--seed", "1", "--hours", "0.01", "--log"]);
    assert.equal(short.status, 0, short.stderr);
    // An hour fills it: the run's instance traps.
    const one = await inBrowser(page, ["--seed", "1"]);
    assert.equal(one.status, 4);
    assert.match(one.stderr, /^phus-sim: the run's instance crashed: RuntimeError/m);
    const sweep = await inBrowser(page, ["--seeds", "6", "--jobs", "2"]);
    assert.equal(sweep.status, 4);
    assert.match(sweep.stdout, /^phus-sim: 6 runs of 1 h, seeds 1\.\.6/);
    // The form after the crashes: a sweep lists the failed runs, and a run
    // that does not fill the house still ends clean.
    await page.fill("#seeds", "4");
    await page.click("#sweep");
    assert.equal(await ended(page), 4);
    assert.equal(await page.$$eval("#links a", (all) => all.filter((a) => /failed run/.test(a.textContent)).length), 4);
    await page.fill("#hours", "0.01");
    await page.click("#run");
    await page.waitForFunction(() => document.body.dataset.status === "0");
    assert.deepEqual(errors, []);
    await page.close();
  });
});
