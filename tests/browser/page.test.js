// The page of phus-sim --html in a real Chromium, opened from file:// as a
// student opens it. Each test leaves a screenshot in build/<preset>/browser/.
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { sim, writePage, brokenSeed, launch, open, screenshot } = require("./support");

const COUNT_LINE = /^Bil koert (?:ind|ud) nu - der er nu (\d+) biler$/;

let browser;
let realPage, brokenPage, broken, manyPage, unlockedPage, unlocked;
before(async () => {
  browser = await launch();
  realPage = writePage("seed-7", ["--seed", "7"]);
  broken = brokenSeed("if", 60);
  brokenPage = writePage("broken-if", ["--broken", "if", "--seed", String(broken.seed)]);
  // A run with many violations on lines close together.
  manyPage = writePage("broken-if-15", ["--broken", "if", "--seed", "15"]);
  unlocked = brokenSeed("unlocked", 20);
  unlockedPage = writePage("broken-unlocked", ["--broken", "unlocked", "--seed", String(unlocked.seed)]);
});
after(async () => { await browser?.close(); });

// The log as the page holds it: each line's number, time, writer and text.
// Only the lines in view are laid out; clickRow() brings one into view first.
function rows(page) {
  return page.evaluate(() => Array.from({ length: window.phusLog.count }, (_, i) => window.phusLog.line(i)));
}
async function showRow(page, i) {
  await page.$eval("#log", (log, i) => { log.scrollTop = Math.max(0, i * 17 - log.clientHeight / 2); }, i);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return `#log .ln[data-i="${i}"]`;
}
async function clickRow(page, i, how = "click") {
  const row = await showRow(page, i);
  await page[how](row + " .no");
}
const stateLine = async (page) => Number(await page.textContent("#state-line"));
// A line has an empty box, which Playwright's isVisible() calls hidden.
const shown = (page, sel) => page.$eval(sel, (n) => n.style.display !== "none");
const x1 = (page, sel) => page.$eval(sel, (n) => n.getBoundingClientRect().left + n.getBoundingClientRect().width / 2);

describe("a seeded run's page", () => {
  it("loads from file:// without an error and lists the log as phus writes it", async () => {
    const { page, errors } = await open(browser, realPage);
    const listed = await rows(page);
    // The bytes of --log, read one byte to a character: the o-slash 0xF8 is the letter.
    const log = sim(["--seed", "7", "--log"]).stdout.toString("latin1").split("\n");
    if (log[log.length - 1] === "") log.pop();
    assert.equal(listed.length, log.length);
    assert.deepEqual(listed.map((r) => r.tx), log);
    assert.ok(listed.some((r) => r.tx === "P-hus fuld indkørsel venter"), "the waiting line shows ø");
    assert.match(await page.textContent("#summary"), /lines checked {2}\d+/);
    assert.equal(await page.isVisible("#violation"), false);
    await screenshot(page, "loaded");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows at the cursor the count of the log line clicked", async () => {
    const { page, errors } = await open(browser, realPage);
    const listed = await rows(page);
    const countLines = listed.filter((r) => COUNT_LINE.test(r.tx));
    assert.ok(countLines.length > 100);
    // Lines across the whole run, the first and last among them.
    const picks = [0, 1, 2, 97, 501, 1203, countLines.length - 1].filter((i) => i < countLines.length);
    for (const i of picks) {
      const row = countLines[i];
      await clickRow(page, row.no - 1);
      assert.equal(await stateLine(page), row.no);
      assert.equal(await page.textContent("#state-count"), COUNT_LINE.exec(row.tx)[1], `line ${row.no}: ${row.tx}`);
      assert.equal(await page.textContent("#state-time"), row.tm);
    }
    await screenshot(page, "count-at-cursor");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("steps to the next and previous line with the arrow keys", async () => {
    const { page, errors } = await open(browser, realPage);
    const listed = await rows(page);
    await clickRow(page, 40);
    await page.keyboard.press("ArrowRight");
    assert.equal(await stateLine(page), 42);
    assert.equal(await page.textContent("#state-text"), listed[41].tx);
    assert.equal(await page.getAttribute('#log .ln[data-i="41"]', "aria-selected"), "true");
    await page.keyboard.press("ArrowDown");
    assert.equal(await stateLine(page), 43);
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await stateLine(page), 41);
    // At either end a step stays on the line.
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await stateLine(page), 1);
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowRight");
    assert.equal(await stateLine(page), listed.length);
    // The cursor walked off the axis: the axis follows it.
    await page.click("#zoom-in");
    await page.keyboard.press("Home");
    assert.equal(await shown(page, "#cursor-chart"), true);
    await screenshot(page, "arrow-keys");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("puts the cursor on the last line written before the moment clicked in the chart", async () => {
    const { page, errors } = await open(browser, realPage);
    // Zoom in so that lines lie pixels apart.
    for (let i = 0; i < 7; i++) await page.click("#zoom-in");
    const box = await page.$eval("#occupancy", (n) => { const b = n.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; });
    const clickX = box.x + box.w * 0.37;
    await page.mouse.click(clickX, box.y + box.h / 2);
    const line = await stateLine(page);
    assert.ok(line > 1);
    const cursorX = await x1(page, "#cursor-chart");
    assert.ok(cursorX <= clickX + 0.5, `cursor at ${cursorX}, click at ${clickX}`);
    // The first later moment of a line lies after the click.
    let nextX = cursorX;
    for (let i = 0; i < 200 && Math.abs(nextX - cursorX) < 0.01; i++) {
      await page.keyboard.press("ArrowRight");
      nextX = await x1(page, "#cursor-chart");
    }
    assert.ok(nextX > clickX - 0.5, `next line at ${nextX}, click at ${clickX}`);
    // And the log shows the line the click chose.
    await page.mouse.click(clickX, box.y + box.h / 2);
    const visible = await page.$eval("#log", (log) => {
      const cur = log.querySelector(".ln.cur").getBoundingClientRect();
      const view = log.getBoundingClientRect();
      return cur.top >= view.top && cur.bottom <= view.bottom;
    });
    assert.ok(visible, "the chosen line is scrolled into the log's view");
    assert.equal(await stateLine(page), line);
    await screenshot(page, "chart-click");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("keeps the lanes, the chart and the time axis aligned while zooming and panning", async () => {
    const { page, errors } = await open(browser, realPage);
    const listed = await rows(page);
    const row = listed.filter((r) => COUNT_LINE.test(r.tx) && r.wr.indexOf("+") < 0)[300];
    await clickRow(page, row.no - 1);
    const atMs = await page.$eval(`#log .ln[data-i="${row.no - 1}"] .tm`, (n) => {
      const [clock, ms] = n.textContent.split(".");
      const parts = clock.split(":").map(Number);
      return parts.reduce((a, p) => a * 60 + p, 0) * 1000 + Number(ms);
    });
    // Wheel and drag start at the cursor, so that it stays in view throughout.
    const plot = await page.$eval("#occupancy", (n) => { const b = n.getBoundingClientRect(); return { y: b.top + b.height / 2 }; });
    plot.x = await x1(page, "#cursor-chart");
    const ranges = new Set();
    const moves = [
      async () => { await page.mouse.move(plot.x, plot.y); for (let i = 0; i < 6; i++) await page.mouse.wheel(0, -400); },
      async () => page.click("#zoom-in"),
      async () => { await page.mouse.move(plot.x, plot.y); await page.mouse.down(); await page.mouse.move(plot.x + 120, plot.y, { steps: 4 }); await page.mouse.up(); },
      async () => { for (let i = 0; i < 4; i++) await page.click("#zoom-in"); },
      async () => page.keyboard.press("Shift+ArrowLeft"),
      // A touchpad's pinch arrives as a wheel with Control held.
      async () => { await page.mouse.move(await x1(page, "#cursor-chart"), plot.y); await page.keyboard.down("Control"); await page.mouse.wheel(0, 60); await page.keyboard.up("Control"); },
    ];
    for (const move of moves) {
      await move();
      ranges.add(await page.textContent("#view-range"));
      // The cursor stays on its line (a drag is no click).
      assert.equal(await stateLine(page), row.no);
      assert.equal(await shown(page, "#cursor-chart"), true, "the cursor is in view");
      const chartX = await x1(page, "#cursor-chart");
      assert.ok(Math.abs(chartX - (await x1(page, "#cursor-lanes"))) < 0.5, "cursor in chart and lanes");
      // The writer's lane has the count line's moment inside the mutex's ownership.
      const span = await page.$$eval(`#lanes .lane[data-thread="${row.wr}"] rect.span`, (all, t) =>
        all.map((r) => ({ from: Number(r.dataset.from), to: Number(r.dataset.to), phase: r.dataset.phase, b: r.getBoundingClientRect() }))
          .find((s) => s.from <= t && t <= s.to && s.phase === "owns"), atMs);
      assert.ok(span, `a span of ${row.wr} owning the mutex at ${atMs} ms`);
      assert.ok(span.b.left - 1 <= chartX && chartX <= span.b.right + 1, `span ${span.b.left}..${span.b.right}, cursor ${chartX}`);
      // The axis's labels put the moment at the same place.
      const ticks = await page.$$eval("#axis text:not(.axis-title)", (all) => all.map((t) => {
        const b = t.getBoundingClientRect();
        const [clock, ms] = t.textContent.split(".");
        const ms0 = clock.split(":").map(Number).reduce((a, p) => a * 60 + p, 0) * 1000 + Number(ms || 0);
        return { x: b.left + b.width / 2, ms: ms0 };
      }));
      assert.ok(ticks.length >= 2, "at least two labels on the axis");
      const [a, b] = [ticks[0], ticks[ticks.length - 1]];
      const axisX = a.x + ((atMs - a.ms) / (b.ms - a.ms)) * (b.x - a.x);
      assert.ok(Math.abs(axisX - chartX) < 2, `axis puts it at ${axisX}, cursor at ${chartX}`);
    }
    assert.equal(ranges.size, moves.length, "every move changed the view");
    await screenshot(page, "zoomed");
    await page.click("#whole-run");
    assert.match(await page.textContent("#view-range"), /showing 0:00\.000/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("zooms with two fingers on a touch screen around the moment between them", async () => {
    const { page, errors } = await open(browser, realPage, undefined, true);
    const listed = await rows(page);
    const row = listed.filter((r) => COUNT_LINE.test(r.tx))[800];
    await clickRow(page, row.no - 1);
    await page.click("#zoom-in");
    const width = async () => {
      const [, amount, unit] = /\(([\d.:]+) (ms|s|min)\)$/.exec(await page.textContent("#view-range"));
      return unit === "ms" ? Number(amount) : unit === "s" ? Number(amount) * 1000 : amount.split(":").reduce((a, p) => a * 60 + Number(p), 0) * 1000;
    };
    const before = await width();
    const x = await x1(page, "#cursor-chart");
    const y = await page.$eval("#occupancy", (n) => n.getBoundingClientRect().top + 60);
    const cdp = await page.context().newCDPSession(page);
    const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", {
      type, touchPoints: points.map((px, id) => ({ x: px, y, id })) });
    await touch("touchStart", [x - 40, x + 40]);
    for (const spread of [70, 100, 120]) await touch("touchMove", [x - spread, x + spread]);
    await touch("touchEnd", []);
    const after = await width();
    assert.ok(Math.abs(after / before - 1 / 3) < 0.05, `the view went from ${before} to ${after} ms`);
    assert.ok(Math.abs((await x1(page, "#cursor-chart")) - x) < 1.5, "the moment between the fingers stays put");
    assert.equal(await stateLine(page), row.no, "a pinch is no click");
    await screenshot(page, "pinch");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("a broken house's page", () => {
  it("marks the checker's first violation and jumps to its line with one key", async () => {
    const { page, errors } = await open(browser, brokenPage);
    assert.equal(await page.isVisible("#violation"), true);
    const text = await page.textContent("#violation-text");
    assert.match(text, new RegExp("^Line " + broken.line + ","));
    assert.match(text, /count 11 above the house's 10 places/);
    assert.match(await page.textContent("#violation-fault"), /re-tests with if where it must loop with while/);
    assert.deepEqual(await page.$$eval("#violation-fault code", (all) => all.map((c) => c.textContent)), ["if", "while"]);
    await showRow(page, broken.line - 1);
    assert.equal(await page.getAttribute(`#log .ln[data-i="${broken.line - 1}"]`, "class"), "ln bad");
    assert.match(await page.textContent(`#log .ln[data-i="${broken.line - 1}"] .why`), /count 11 above/);
    assert.equal(await page.$$eval("#svg .violation-mark.first", (m) => m.length), 1);
    await screenshot(page, "broken-before-jump");

    // The jump is the focused control: Enter alone lands on the violating line.
    await page.keyboard.press("Enter");
    assert.equal(await stateLine(page), broken.line);
    assert.equal(await page.textContent("#state-count"), "11");
    assert.match(await page.textContent("#state-why"), /count 11 above the house's 10 places/);
    const row = await page.$eval("#log", (log) => {
      const cur = log.querySelector(".ln.cur");
      const a = cur.getBoundingClientRect(), v = log.getBoundingClientRect();
      return { i: Number(cur.dataset.i), shown: a.top >= v.top && a.bottom <= v.bottom, bad: cur.classList.contains("bad") };
    });
    assert.deepEqual(row, { i: broken.line - 1, shown: true, bad: true });
    // The view holds the interleaving: a drive-in that polled and then got in.
    const polled = await page.$$eval('#lanes .lane rect.span[data-phase="polling"]', (all) =>
      all.map((r) => r.closest(".lane").dataset.thread));
    assert.ok(polled.some((name) => name.startsWith("ind")), "a drive-in's polling is in view: " + polled);
    const mark = await x1(page, "#svg .violation-mark.first");
    assert.ok(Math.abs(mark - (await x1(page, "#cursor-chart"))) < 0.5);
    await screenshot(page, "broken-after-jump");
    // Stepping back from it shows the count line of the car that got in first.
    let back = broken.line;
    let count = "11";
    while (count === "11" && back > 1) { await page.keyboard.press("ArrowLeft"); back--; count = await page.textContent("#state-count"); }
    assert.equal(count, "10");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows a long line whole when the log is scrolled sideways, and a click keeps the chart's view", async () => {
    const { page, errors } = await open(browser, brokenPage, { width: 1100, height: 900 });
    await page.keyboard.press("Enter");
    // The violating line with the checker's words beside it is wider than
    // the log at this width; scrolled to its right end, all of it shows.
    const edges = () => page.$eval("#log", (log) => ({
      why: log.querySelector(".ln.cur .why").getBoundingClientRect().right,
      log: log.getBoundingClientRect().right,
    }));
    const before = await edges();
    assert.ok(before.why > before.log, "the line is wider than the log here: " + JSON.stringify(before));
    await page.$eval("#log", (log) => { log.scrollLeft = log.scrollWidth; });
    const after = await edges();
    assert.ok(after.why <= after.log + 0.5, "the line's end is in view: " + JSON.stringify(after));

    // Zoomed in on the violation, a click at the left edge of the chart
    // (a car polling, no line written there) moves the cursor, not the view.
    await page.keyboard.press("+");
    await page.keyboard.press("+");
    const range = await page.textContent("#view-range");
    const plot = await page.$eval("#occupancy", (n) => {
      const r = n.getBoundingClientRect();
      return { x: r.left + 4, y: r.top + r.height / 2 };
    });
    const line = await stateLine(page);
    await page.mouse.click(plot.x, plot.y);
    assert.equal(await page.textContent("#view-range"), range);
    assert.ok((await stateLine(page)) < line, "the cursor went back to a line before the moment clicked");
    await screenshot(page, "scrolled-and-clicked");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("tells each violation's story as links that land on the lines the checker names", async () => {
    const cases = [
      { file: brokenPage, args: ["--broken", "if", "--seed", String(broken.seed)] },
      { file: unlockedPage, args: ["--broken", "unlocked", "--seed", String(unlocked.seed)] },
    ];
    for (const c of cases) {
      // phus-sim's text output: each violation, its story indented below it.
      const out = sim(c.args).stdout.toString();
      const told = [];
      for (const m of out.matchAll(/^  line (\d+) \(byte \d+\)[^\n]*\n((?: {6}line \d+: [^\n]*\n)*)/gm)) {
        told.push({ line: Number(m[1]), steps: [...m[2].matchAll(/line (\d+): ([^\n]*)/g)].map((s) => ({ line: Number(s[1]), what: s[2] })) });
      }
      assert.ok(told.length > 0 && told[0].steps.length >= 2, "the checker tells a story: " + out);
      const { page, errors } = await open(browser, c.file);
      for (const violation of told.slice(0, 3)) {
        const p = page;
        await p.evaluate((n) => { location.hash = "#line=" + n; }, violation.line);
        await p.waitForFunction((n) => document.getElementById("state-line").textContent === String(n), violation.line);
        const listed = await p.$$eval("#violation-steps li", (all) => all.map((li) => ({
          line: Number(li.dataset.line), text: li.textContent })));
        assert.deepEqual(listed.map((l) => l.line), violation.steps.map((s) => s.line), `the story of line ${violation.line}`);
        listed.forEach((l, k) => assert.ok(l.text.endsWith(": " + violation.steps[k].what), l.text));
        for (const step of violation.steps) {
          await p.click(`#violation-steps a[data-line="${step.line}"]`);
          assert.equal(await stateLine(p), step.line);
          assert.equal(await p.$eval("#log .ln.cur", (r) => Number(r.dataset.i) + 1), step.line, "the log's cursor");
          assert.equal(await p.$eval("#violation-steps li.here", (li) => Number(li.dataset.line)), step.line);
        }
      }
      await screenshot(page, "story-" + c.args[1]);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  it("marks the thread that changed the count without the mutex, and says the house's own count beside the rules'", async () => {
    const { page, errors } = await open(browser, unlockedPage);
    // The key names the mark.
    assert.match(await page.textContent("#key .key-unguarded"), /changes the count without the mutex/);
    await page.keyboard.press("v");
    assert.equal(await stateLine(page), unlocked.line);
    // Some thread at the cursor is inside a count change it makes without
    // owning the mutex: named in the list, marked in its lane at the cursor.
    const marked = await page.$$eval("#state-threads li.unguarded", (all) => all.map((li) => ({ name: li.dataset.thread, text: li.textContent })));
    assert.ok(marked.length >= 1, "a thread is marked at the violation");
    for (const m of marked) {
      assert.match(m.text, /count without the mutex|changing the count/);
      assert.notEqual(await page.textContent("#state-owner"), m.name, "it does not own the mutex");
    }
    await page.click("#axis-steps");
    const cursorX = await x1(page, "#cursor-lanes");
    for (const m of marked) {
      const spans = await page.$$eval(`#lanes .lane[data-thread="${m.name}"] rect.span.unguarded`, (all) =>
        all.map((r) => { const b = r.getBoundingClientRect(); return [b.left, b.right]; }));
      assert.ok(spans.some(([l, r]) => l - 1 <= cursorX && cursorX <= r + 1), `${m.name}'s lane is marked at the cursor (${cursorX}): ${JSON.stringify(spans)}`);
    }
    // Where a line of the house states a count the rules do not expect, the
    // box gives both.
    const listed = await rows(page);
    const stated = /Critical section biler= (\d+)|der er nu (\d+) biler$/;
    let compared = 0;
    for (let i = Math.max(0, unlocked.line - 40); i < unlocked.line + 5 && i < listed.length; i++) {
      const m = stated.exec(listed[i].tx);
      if (!m || listed[i].wr.includes("+")) continue;
      await clickRow(page, i);
      const says = Number(m[1] ?? m[2]);
      const count = Number(await page.textContent("#state-count"));
      const note = await page.$eval("#state-house-count", (n) => (n.hidden ? "" : n.textContent));
      if (says === count) assert.equal(note, "", `line ${i + 1}: no note where they agree`);
      else { assert.match(note, new RegExp("says " + says + "; the rules expect " + count)); compared++; }
    }
    assert.ok(compared >= 1, "the violation's neighbourhood has a line where the house and the rules differ");
    await screenshot(page, "unlocked-at-violation");
    // The real house never does it: neither key nor lanes nor box mark it.
    const real = await open(browser, realPage);
    assert.equal(await real.page.$$eval("#key .key-unguarded, #lanes rect.span.unguarded", (n) => n.length), 0);
    await real.page.close();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows in the chart the count the box shows, around count lines that another thread split", async () => {
    // Seed 3 of the unlocked house splits count lines often; the real house
    // at seed 7 does too, at its start.
    for (const file of [writePage("broken-unlocked-3", ["--broken", "unlocked", "--seed", "3"]), realPage]) {
    const { page, errors } = await open(browser, file);
    const listed = await rows(page);
    const split = listed.filter((r) => r.wr.includes("+") && /der er nu/.test(r.tx)).slice(0, 6);
    assert.ok(split.length >= 1, "a count line split by another thread's line in " + file);
    // The count the chart's line stands at, at the cursor, read back through
    // the chart's own labels.
    const chartCount = () => page.evaluate(() => {
      const x = Number(document.getElementById("cursor-chart").getAttribute("x1"));
      const d = document.getElementById("occupancy").getAttribute("d").trim().split(/\s+/);
      let cx = 0, cy = 0, at = null;
      for (let k = 0; k < d.length; k += 2) {
        const [op, v] = [d[k], Number(d[k + 1])];
        if (op === "M") { cx = v; cy = Number(d[k + 2]); k++; }
        else if (op === "H") { if (cx <= x && x < v) at = cy; cx = v; }
        else if (op === "V") cy = v;
      }
      const labels = [...document.querySelectorAll("#chart > text:not(.axis-title)")];
      const label = labels.find((t) => Math.abs(Number(t.getAttribute("y")) - 4 - at) < 0.5);
      return label ? Number(label.textContent) : "no label at y " + at;
    });
    for (const row of split) {
      await page.evaluate((n) => { location.hash = "#line=" + n + "&axis=steps"; }, row.no);
      await page.waitForFunction((n) => document.getElementById("state-line").textContent === String(n), row.no);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      for (let k = -3; k <= 3; k++) {
        if (k === -3) for (let j = 0; j < 3; j++) await page.keyboard.press("ArrowLeft");
        else await page.keyboard.press("ArrowRight");
        const line = await stateLine(page);
        assert.equal(await chartCount(), Number(await page.textContent("#state-count")), `line ${line}, near the split line ${row.no}`);
      }
    }
    assert.deepEqual(errors, []);
    await page.close();
    }
  });

  it("can be used with the keyboard alone", async () => {
    const { page, errors } = await open(browser, brokenPage);
    // Tab from the start of the page reaches every control, the chart and the log.
    await page.evaluate(() => document.activeElement.blur());
    const reached = new Set();
    const ids = ["zoom-in", "zoom-out", "pan-left", "pan-right", "whole-run", "jump-violation",
      "next-violation", "play", "speed", "goto-line", "copy-link", "step-on", "plot", "log"];
    for (let i = 0; i < 40 && !ids.every((id) => reached.has(id)); i++) {
      await page.keyboard.press("Tab");
      reached.add(await page.evaluate(() => document.activeElement.id));
    }
    for (const id of ids) {
      assert.ok(reached.has(id), id + " is reached with Tab: " + [...reached]);
    }
    await page.focus("#log");
    await page.keyboard.press("v");
    assert.equal(await stateLine(page), broken.line);
    await page.keyboard.press("0");
    assert.match(await page.textContent("#view-range"), /showing 0:00\.000/);
    await screenshot(page, "keyboard");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

// The violating lines as phus-sim's text output lists them, in the log's order.
function violatingLines(args) {
  const out = sim(args).stdout.toString();
  const lines = [...out.matchAll(/^\s+line (\d+) \(byte/gm)].map((m) => Number(m[1]));
  return [...new Set(lines)].sort((a, b) => a - b);
}
const viewWidthMs = async (page) => page.$eval("#view-range", (n) => n.textContent);

describe("a shrunk run's page", () => {
  // A shrunk run of the unlocked house, as `--broken unlocked --shrink` wrote it out.
  const run = ["--choices", "c2-AQUCCAMVExUCBAMVIwAKIxUTAAITFQIBAxUzAAo", "--hours", "0.01", "--broken", "unlocked"];

  it("opens at its violation with its story at the address the shrink gives, its choices marked on the lanes in the words --why prints", async () => {
    const file = writePage("shrunk-unlocked", [...run, "--why"]);
    const told = sim([...run, "--why"]).stdout.toString().split("\n");
    const head = told.findIndex((l) => /^\d+ choices? not the plainest up to line 10:$/.test(l));
    assert.ok(head >= 0, told.join("\n"));
    const words = told.slice(head + 1).filter((l) => l.startsWith("  ")).map((l) => l.trim());
    assert.ok(words.length >= 1, "the fault needs some choice that is not the plainest");

    const { page, errors } = await open(browser, file + "#line=10");
    assert.equal(await stateLine(page), 10);
    assert.equal(await page.isVisible("#violation-story"), true);
    assert.match(await page.textContent("#violation-steps"), /line 10/);
    // Marks closer than two pixels share one title, a line each.
    const titles = await page.$$eval("#lanes .choice-mark title", (all) => all.map((t) => t.textContent));
    assert.deepEqual(titles.join("\n").split("\n").sort(), [...words].sort());
    assert.match(await page.textContent("#key .key-choice"), /not the plainest/);
    await screenshot(page, "shrunk-at-violation");
    // Without --why the page marks no choice.
    const plain = await open(browser, writePage("shrunk-unlocked-plain", run) + "#line=10");
    assert.equal(await plain.page.$$eval("#lanes .choice-mark, #key .key-choice", (n) => n.length), 0);
    await plain.page.close();
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("moving through a run", () => {
  it("reaches every violation in turn with the next and previous controls and keys", async () => {
    const { page, errors } = await open(browser, manyPage);
    const expected = violatingLines(["--broken", "if", "--seed", "15"]);
    assert.ok(expected.length > 10, "seed 15 has many violations: " + expected);
    const forward = [];
    for (let i = 0; i < expected.length; i++) {
      await page.keyboard.press("n");
      forward.push(await stateLine(page));
      assert.notEqual(await page.textContent("#state-why"), "", "the box names the rule at line " + forward[i]);
    }
    assert.deepEqual(forward, expected);
    assert.match(await page.textContent("#violation-pos"), new RegExp(`${expected.length} of ${expected.length}`));
    // Past the last one, next stays and is off.
    assert.equal(await page.isDisabled("#next-violation"), true);
    await page.keyboard.press("n");
    assert.equal(await stateLine(page), expected[expected.length - 1]);
    // Back with the button, then with the key, from a line between two violations.
    const back = [];
    for (let i = 0; i < 3; i++) { await page.click("#prev-violation"); back.push(await stateLine(page)); }
    assert.deepEqual(back, expected.slice(-4, -1).reverse());
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("p");
    assert.equal(await stateLine(page), back[2]);
    await page.keyboard.press("Home");
    assert.equal(await page.isDisabled("#prev-violation"), true);
    await page.keyboard.press("p");
    assert.equal(await stateLine(page), 1);
    await screenshot(page, "violation-steps");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("shows every violation of a line that breaks more than one rule, in the log and in the box", async () => {
    // The first seed whose summary names one line twice.
    let found = null;
    for (let seed = 1; seed <= 60 && !found; seed++) {
      const out = sim(["--broken", "unlocked", "--seed", String(seed)]).stdout.toString();
      const told = [...out.matchAll(/^  line (\d+) \(byte \d+\)(?:, \w+)?: (.*)$/gm)].map((m) => ({ line: Number(m[1]), what: m[2] }));
      const twice = told.find((t, k) => told.findIndex((u) => u.line === t.line) !== k);
      if (twice) found = { seed, line: twice.line, whats: told.filter((t) => t.line === twice.line).map((t) => t.what) };
    }
    assert.ok(found, "a run of the unlocked house with two violations on one line");
    const { page, errors } = await open(browser, writePage("two-on-a-line", ["--broken", "unlocked", "--seed", String(found.seed)]));
    const row = await showRow(page, found.line - 1);
    const inRow = await page.$$eval(row + " .why", (all) => all.map((w) => w.textContent));
    assert.equal(inRow.length, found.whats.length, inRow.join(" | "));
    found.whats.forEach((what, k) => assert.ok(inRow[k].endsWith(": " + what), inRow[k] + " for " + what));
    await page.evaluate((n) => { location.hash = "#line=" + n; }, found.line);
    await page.waitForFunction((n) => document.getElementById("state-line").textContent === String(n), found.line);
    const inBox = (await page.textContent("#state-why")).split("\n");
    assert.deepEqual(inBox, found.whats.map((what) => "\u26A0 The checker: " + what));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("says how many violations there are when the checker kept only the first in detail, and reaches each of those", async () => {
    const args = ["--broken", "if", "--seed", "23", "--search"];
    const out = sim(args).stdout.toString();
    const total = Number(/^violations +(\d+)/m.exec(out)[1]);
    const kept = violatingLines(args);
    assert.ok(total > 100, "this run has more violations than the checker keeps: " + total);
    const { page, errors } = await open(browser, writePage("broken-if-23-search", args));
    assert.match(await page.textContent("#violation-more"), new RegExp(total + " violations in all; the checker kept the first 100 in detail"));
    await page.keyboard.press("End");
    await page.keyboard.press("p");
    assert.equal(await stateLine(page), kept[kept.length - 1], "the last violating line kept");
    assert.match(await page.textContent("#violation-pos"), new RegExp("violating line " + kept.length + " of " + kept.length + " \\(the checker kept the first 100 of " + total + " in detail\\)"));
    assert.equal(await page.isDisabled("#next-violation"), true);
    await page.keyboard.press("p");
    assert.equal(await stateLine(page), kept[kept.length - 2]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("says at the top that a clean run was checked, and jumps to its first full house and first wait", async () => {
    const { page, errors } = await open(browser, realPage);
    const checked = /lines checked {2}(\d+)/.exec(await page.textContent("#summary"))[1];
    assert.equal(await page.textContent("#clean-text"), `Checked: ${checked} lines, no violation.`);
    const clean = await page.$eval("#clean", (n) => n.getBoundingClientRect().bottom);
    assert.ok(clean < 900, "above the fold");
    const listed = await rows(page);
    const cases = [
      { button: "#first-full", is: (tx) => tx === "P-hus fuld", count: "10" },
      { button: "#first-wait", is: (tx) => / venter$/.test(tx) },
    ];
    for (const c of cases) {
      await page.click(c.button);
      const expected = listed.find((r) => c.is(r.tx)).no;
      assert.equal(await stateLine(page), expected, c.button);
      if (c.count) assert.equal(await page.textContent("#state-count"), c.count);
      assert.equal(await shown(page, "#cursor-chart"), true);
    }
    assert.deepEqual(errors, []);
    await page.close();
    const broken = await open(browser, brokenPage);
    assert.equal(await broken.page.isVisible("#clean"), false, "a broken run claims no clean check");
    await broken.page.close();
  });

  it("keeps the cursor and the view in the address, and a copied link opens there", async () => {
    const { page, errors } = await open(browser, realPage);
    await clickRow(page, 700);
    await page.keyboard.press("+");
    await page.keyboard.press("+");
    await page.waitForFunction(() => /line=701&/.test(location.hash));
    await page.click("#copy-link");
    const link = await page.inputValue("#link");
    assert.match(link, /^file:\/\/.*seed-7\.html#line=701&view=\d+-\d+$/);
    const range = await viewWidthMs(page);
    const other = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await other.goto(link);
    await other.waitForSelector("body[data-ready=true]");
    assert.equal(await stateLine(other), 701);
    assert.equal(await viewWidthMs(other), range, "the view as it was");
    await other.close();
    // Addresses typed by hand: the line alone, one past the end, a broken view.
    const listed = (await rows(page)).length;
    const typed = [
      { hash: "#line=42", line: 42 },
      { hash: "#line=99999999", line: listed },
      { hash: "#line=3&view=oops", line: 3 },
      { hash: "#line=0", line: 1 },
    ];
    for (const t of typed) {
      await page.evaluate((h) => { location.hash = h; }, t.hash);
      await page.waitForFunction((n) => document.getElementById("state-line").textContent === String(n), t.line);
    }
    const fresh = await browser.newPage();
    await fresh.goto("file://" + realPage + "#line=1234");
    await fresh.waitForSelector("body[data-ready=true]");
    assert.equal(await stateLine(fresh), 1234);
    assert.equal(await shown(fresh, "#cursor-chart"), true);
    await fresh.close();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("lays the axis out by steps, where each line of one instant moves the cursor", async () => {
    const { page, errors } = await open(browser, brokenPage);
    const listed = await rows(page);
    // The longest run of lines written at one instant.
    let best = 0, len = 1, at = 0;
    for (let i = 1; i < listed.length; i++) {
      len = listed[i].tm === listed[i - 1].tm ? len + 1 : 1;
      if (len > best) { best = len; at = i - len + 1; }
    }
    assert.ok(best >= 4, "some lines share an instant");
    await clickRow(page, at);
    for (let i = 0; i < 8; i++) await page.click("#zoom-in");
    const walk = async () => {
      await clickRow(page, at);
      const xs = [await x1(page, "#cursor-chart")];
      for (let i = 1; i < best; i++) { await page.keyboard.press("ArrowRight"); xs.push(await x1(page, "#cursor-chart")); }
      return xs;
    };
    const byTime = await walk();
    assert.ok(byTime.every((x) => Math.abs(x - byTime[0]) < 0.5), "on the time axis they stand on one moment");
    await page.keyboard.press("s");
    assert.equal(await page.getAttribute("#axis-steps", "aria-pressed"), "true");
    assert.match(await page.textContent("#view-range"), /steps .* lines \d+ \u2013 \d+/);
    const bySteps = await walk();
    for (let i = 1; i < bySteps.length; i++) assert.ok(bySteps[i] - bySteps[i - 1] > 2, `step ${i} moves the cursor: ${bySteps}`);
    // The axis's labels are line numbers and agree with the cursor's place.
    const labels = await page.$$eval("#axis text", (all) => all.map((t) => t.textContent));
    assert.ok(labels.length >= 2 && labels.every((l) => /^line \d+$/.test(l)), labels.join(", "));
    // The address keeps the axis.
    await page.waitForFunction(() => /&axis=steps/.test(location.hash));
    await screenshot(page, "axis-by-steps");
    await page.click("#axis-steps");
    assert.match(await page.textContent("#view-range"), /virtual time/);
    assert.equal(await stateLine(page), at + best, "the cursor stays on its line");
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("plays the log forward and stops at each violation in turn, and at the end", async () => {
    const { page, errors } = await open(browser, manyPage);
    const expected = violatingLines(["--broken", "if", "--seed", "15"]);
    const stopped = () => page.waitForFunction(() => document.getElementById("play").getAttribute("aria-pressed") === "false");
    // At 500 lines a second the 40 lines to the violation may be played
    // before the test looks again, so each change of the button's state is
    // recorded as it comes (by the value it changed from): Play must have
    // shown itself pressed on the way.
    await page.evaluate(() => {
      window.playChangedFrom = [];
      new MutationObserver((changes) => { for (const c of changes) window.playChangedFrom.push(c.oldValue); })
        .observe(document.getElementById("play"), { attributeFilter: ["aria-pressed"], attributeOldValue: true });
    });
    await page.selectOption("#speed", "500");
    await clickRow(page, expected[0] - 40);
    await page.click("#play");
    await stopped();
    assert.deepEqual(await page.evaluate(() => window.playChangedFrom), ["false", "true"], "Play pressed, then released at the violation");
    assert.equal(await stateLine(page), expected[0]);
    // Played on from a violation, it stops at the next one; Space plays too.
    await page.focus("#log");
    await page.keyboard.press(" ");
    await stopped();
    assert.equal(await stateLine(page), expected[1]);
    // Stopped by hand, it stays where it was.
    await page.selectOption("#speed", "2");
    await page.click("#play");
    await page.click("#play");
    const held = await stateLine(page);
    assert.ok(held <= expected[2], "not past the next violation");
    // Playing, 2 lines a second would be a step every 500 ms. A timer of the
    // page's own set now fires after any step a stopped play still had due,
    // however late a loaded machine runs them, so the cursor is looked at
    // after that step would have moved it.
    await page.evaluate(() => new Promise((done) => setTimeout(done, 1200)));
    assert.equal(await stateLine(page), held, "a stopped play stays where it was");
    // After the last violation it plays to the last line.
    await page.selectOption("#speed", "500");
    await page.keyboard.press("End");
    const last = await stateLine(page);
    await clickRow(page, last - 30);
    await page.click("#play");
    await stopped();
    assert.equal(await stateLine(page), last);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("lists every thread at the cursor, and the flags agree with the count whenever no thread owns the mutex", async () => {
    const { page, errors } = await open(browser, realPage);
    const listed = await rows(page);
    const closing = listed.filter((r) => /^Slut paa bil koerer (ind|ud)$/.test(r.tx));
    const threads = (await page.$$eval("#lanes .lane", (all) => all.map((l) => l.dataset.thread))).sort();
    let free = 0;
    for (const row of closing.filter((r, i) => i % 40 === 0)) {
      await clickRow(page, row.no - 1);
      const box = await page.$$eval("#state-threads li", (all) => all.map((li) => ({ name: li.dataset.thread, doing: li.textContent })));
      assert.deepEqual(box.map((t) => t.name).sort(), threads, "every thread once at line " + row.no);
      // The lists beside it say the same as the threads' own lines.
      const roles = [["#state-owner", "owns the mutex"], ["#state-waiters", "waits for the mutex"], ["#state-pollers", "polls"], ["#state-pausers", "pauses"]];
      for (const [sel, doing] of roles) {
        const named = box.filter((t) => t.doing.includes(doing)).map((t) => t.name).sort();
        const text = await page.textContent(sel);
        assert.deepEqual(text === "nobody" ? [] : text.split(", ").map((n) => n.split(" ")[0]).sort(), named, `${sel} at line ${row.no}`);
      }
      if ((await page.textContent("#state-owner")) !== "nobody") continue;
      free++;
      const count = Number(await page.textContent("#state-count"));
      const [, fuld, tomt] = /fuld = (\d), tomt = (\d)/.exec(await page.textContent("#state-flags"));
      assert.equal(fuld, count === 10 ? "1" : "0", `fuld at line ${row.no} with ${count} cars`);
      assert.equal(tomt, count === 0 ? "1" : "0", `tomt at line ${row.no} with ${count} cars`);
    }
    assert.ok(free > 20, "lines with the mutex free: " + free);
    await page.keyboard.press("Home");
    assert.equal(await page.textContent("#state-flags"), "fuld = 0, tomt = 1", "the house starts empty");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

// The contrast of two colours "rgb(r, g, b)" by the sRGB formula.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe("the page in a classroom", () => {
  // A projector's screen, and the same zoomed to 150 % (the CSS pixels a
  // page then has); a phone.
  const screens = [
    { name: "1024x768", viewport: { width: 1024, height: 768 }, deviceScaleFactor: 1 },
    { name: "1366x768-zoomed-150", viewport: { width: 911, height: 512 }, deviceScaleFactor: 1.5 },
    { name: "1024x768-zoomed-150", viewport: { width: 683, height: 512 }, deviceScaleFactor: 1.5 },
  ];
  async function openOn(screen, file, hash = "") {
    const context = await browser.newContext({ viewport: screen.viewport, deviceScaleFactor: screen.deviceScaleFactor });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    await page.goto("file://" + file + hash);
    await page.waitForSelector("body[data-ready=true]", { timeout: 30000 });
    const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return { page, errors, frame, close: () => context.close() };
  }
  // Where each part the class looks at stands, and where the count of the
  // cursor's line ends: inside the log's visible width, not scrolled away.
  const partsOnScreen = (page) => page.evaluate(() => {
    const box = (sel) => {
      const b = document.querySelector(sel).getBoundingClientRect();
      // A log row is as wide as its text: its start is what must show.
      const right = sel.startsWith("#log") ? Math.min(b.right, b.left + 40) : b.right;
      return { sel, top: b.top, bottom: b.bottom, left: b.left, right, height: b.height };
    };
    const parts = ["#violation-head", "#violation-steps", "#occupancy", "#lanes", "#state-count", "#log .ln.cur"].map(box);
    const tx = document.querySelector("#log .ln.cur .tx");
    const text = tx.firstChild.textContent;
    const found = /der er nu (\d+)/.exec(text);
    const range = document.createRange();
    range.setStart(tx.firstChild, found.index);
    range.setEnd(tx.firstChild, found.index + found[0].length);
    const r = range.getBoundingClientRect();
    const log = document.getElementById("log").getBoundingClientRect();
    parts.push({ sel: "the count of the cursor's line", top: r.top, bottom: r.bottom, left: r.left,
      right: Math.min(r.right, log.right), height: r.height, cut: r.right > log.right - 1 });
    return { parts, wide: document.documentElement.scrollWidth };
  });

  it("keeps the story, the chart, the box and the violating line with its count on one screen of a projector", async () => {
    for (const screen of screens) {
      const { page, errors, frame, close } = await openOn(screen, brokenPage);
      await page.keyboard.press("Enter");
      await frame();
      assert.equal(await stateLine(page), broken.line);
      const { width, height } = screen.viewport;
      const seen = await partsOnScreen(page);
      for (const b of seen.parts) {
        assert.ok(b.height > 0 && b.top >= 0 && b.bottom <= height && b.left >= 0 && b.right <= width && !b.cut,
          `${b.sel} on screen at ${screen.name}: ${JSON.stringify(b)}`);
      }
      assert.ok(seen.wide <= width, `no sideways scrolling at ${screen.name}: ${seen.wide}`);
      assert.equal(await shown(page, "#violation-head"), true);
      await page.screenshot({ path: require("node:path").join(require("./support").outDir, `projector-${screen.name}.png`) });
      assert.deepEqual(errors, []);
      await close();
    }
  });

  it("opens a link to a line with the toolbar and the story in view, on every projector size", async () => {
    for (const screen of screens) {
      const { page, errors, close } = await openOn(screen, brokenPage, "#line=" + broken.line);
      assert.equal(await stateLine(page), broken.line);
      const seen = await page.evaluate(() => ({
        scrolled: window.scrollY,
        toolbar: document.querySelector(".toolbar").getBoundingClientRect().top,
      }));
      assert.equal(seen.scrolled, 0, "opened at the top at " + screen.name);
      assert.ok(seen.toolbar >= 0, "the toolbar in view at " + screen.name);
      const parts = await partsOnScreen(page);
      for (const b of parts.parts)
        assert.ok(b.top >= 0 && b.bottom <= screen.viewport.height && !b.cut, `${b.sel} on screen at ${screen.name}: ${JSON.stringify(b)}`);
      assert.deepEqual(errors, []);
      await close();
    }
  });

  it("wraps a long word of the command instead of widening the page", async () => {
    const file = writePage("w".repeat(200), ["--seed", "3"]);
    for (const screen of [screens[0], { name: "phone", viewport: { width: 390, height: 844 }, deviceScaleFactor: 2 }]) {
      const { page, errors, close } = await openOn(screen, file);
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(wide <= screen.viewport.width, `the page ${wide} px wide at ${screen.name}`);
      assert.match(await page.getAttribute("#command", "title"), /w{200}\.html/);
      assert.deepEqual(errors, []);
      await close();
    }
  });

  it("tells a screen reader the violation once on opening and when it is reached, and each step in a short sentence", async () => {
    const { page, errors } = await open(browser, brokenPage, { width: 1024, height: 768 });
    await page.waitForFunction(() => document.getElementById("said").textContent !== "", null, { timeout: 10000 });
    const opening = await page.locator("#said").ariaSnapshot();
    assert.match(opening, new RegExp(`status: .*The checker found \\d+ violations?; the first at line ${broken.line}: `));
    assert.equal(await page.getAttribute("#state", "aria-live"), null, "the box is not read out whole at each step");
    await page.keyboard.press("ArrowRight");
    const step = await page.textContent("#said");
    assert.match(step, /^Line 2, \d+ cars?, written by [a-z0-9+]+\.$/);
    assert.ok(step.split(" ").length <= 10, "a short sentence: " + step);
    await page.keyboard.press("v");
    assert.match(await page.textContent("#said"), new RegExp(`^Line ${broken.line}, \\d+ cars, written by .*\\. Violation: .+\\.$`));
    // The log says which of its rows is the cursor's.
    const active = await page.$eval("#log", (log) => ({ id: log.getAttribute("aria-activedescendant"),
      cur: log.querySelector(".ln.cur").id }));
    assert.equal(active.id, active.cur);
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.$eval("#log", (log) => document.getElementById(log.getAttribute("aria-activedescendant")).dataset.i), String(broken.line));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("plays with Space as the page opens, and goes to a line typed in its field", async () => {
    const { page, errors } = await open(browser, brokenPage, { width: 1024, height: 768 });
    assert.equal(await page.evaluate(() => document.activeElement.id), "jump-violation");
    await page.keyboard.press(" ");
    assert.equal(await page.getAttribute("#play", "aria-pressed"), "true");
    await page.keyboard.press(" ");
    assert.equal(await page.getAttribute("#play", "aria-pressed"), "false");
    for (const [typed, line] of [["4", 4], ["120", 120], ["99999999", (await rows(page)).length]]) {
      await page.keyboard.press("g");
      await page.keyboard.type(typed);
      await page.keyboard.press("Enter");
      assert.equal(await stateLine(page), line, "typed " + typed);
      assert.equal(await page.evaluate(() => document.activeElement.id), "goto-line");
    }
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("says on a broken house's clean run that the house is broken and how to find a run that shows it", async () => {
    let seed = 0;
    for (let s = 1; s <= 30 && !seed; s++) if (sim(["--broken", "if", "--seed", String(s)]).status === 0) seed = s;
    assert.ok(seed > 0, "a clean run of --broken if among seeds 1-30");
    const file = writePage("broken-if-clean", ["--broken", "if", "--seed", String(seed)]);
    const { page, errors } = await open(browser, file);
    assert.equal(await page.isVisible("#clean-broken"), true);
    assert.match(await page.textContent("#clean-broken"), /broken on purpose.*phus-sim --broken if --seeds 100.*--shrink/s);
    assert.equal(await page.isVisible("#clean-broken"), true);
    assert.deepEqual(errors, []);
    await page.close();
    const clean = await open(browser, realPage);
    assert.equal(await clean.page.isVisible("#clean-broken"), false, "the real house is not called broken");
    await clean.page.close();
  });

  it("follows a dark colour scheme", async () => {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 }, colorScheme: "dark" });
    await page.goto("file://" + brokenPage);
    await page.waitForSelector("body[data-ready=true]");
    await page.keyboard.press("Enter");
    const seen = await page.evaluate(() => ({
      page: getComputedStyle(document.body).backgroundColor,
      ink: getComputedStyle(document.body).color,
      lane: getComputedStyle(document.querySelector("#svg .lane > rect")).fill,
    }));
    assert.ok(contrast(seen.page, "rgb(0, 0, 0)") < 2, "a dark page: " + JSON.stringify(seen));
    assert.ok(contrast(seen.ink, seen.page) >= 7, "light text on it: " + JSON.stringify(seen));
    assert.ok(contrast(seen.lane, "rgb(0, 0, 0)") < 2, "dark lanes: " + JSON.stringify(seen));
    await screenshot(page, "dark");
    await page.close();
  });

  it("keeps the cursor and the violation marked under forced colours, light and dark", async () => {
    for (const colorScheme of ["light", "dark"]) {
    const { page, errors } = await open(browser, brokenPage);
    await page.emulateMedia({ forcedColors: "active", colorScheme });
    await page.keyboard.press("Enter");
    const seen = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.style.cssText = "background: Canvas; color: CanvasText";
      document.body.appendChild(probe);
      const canvas = getComputedStyle(probe).backgroundColor, text = getComputedStyle(probe).color;
      probe.remove();
      const stroke = (sel) => getComputedStyle(document.querySelector(sel)).stroke;
      const bad = getComputedStyle(document.querySelector("#log .ln.bad:not(.cur)"));
      const cur = getComputedStyle(document.querySelector("#log .ln.cur"));
      return { canvas, text, cursor: stroke("#cursor-chart"), mark: stroke(".violation-mark.first"),
        badEdge: parseFloat(bad.borderLeftWidth), curBack: cur.backgroundColor };
    });
    assert.equal(seen.cursor, seen.text, "the cursor in the text colour");
    assert.ok(contrast(seen.mark, seen.canvas) >= 3, "the violation's mark against the background: " + JSON.stringify(seen));
    assert.ok(seen.badEdge >= 3, "a violating line keeps its edge");
    assert.notEqual(seen.curBack, seen.canvas, "the cursor's line stands out in the log");
    await screenshot(page, "forced-colours-" + colorScheme);
    assert.deepEqual(errors, []);
    await page.close();
    }
  });

  it("has enough contrast in the marks and the alarm button", async () => {
    const { page, errors } = await open(browser, brokenPage);
    await page.click("#whole-run");
    const pairs = await page.evaluate(() => {
      const style = (sel) => getComputedStyle(document.querySelector(sel));
      const pausing = document.querySelector('#lanes rect.span[data-phase="pausing"]');
      const lane = pausing.closest(".lane").querySelector("rect");
      return [
        { what: "the jump button's text", a: style("#jump-violation").color, b: style("#jump-violation").backgroundColor, least: 4.5 },
        { what: "pausing against its lane", a: getComputedStyle(pausing).fill, b: getComputedStyle(lane).fill, least: 3 },
        { what: "house empty against the page", a: style("#svg rect.empty").fill, b: "rgb(255, 255, 255)", least: 3 },
        { what: "house full against the page", a: style("#svg rect.full").fill, b: "rgb(255, 255, 255)", least: 3 },
      ];
    });
    for (const p of pairs) assert.ok(contrast(p.a, p.b) >= p.least, `${p.what}: ${p.a} on ${p.b} is ${contrast(p.a, p.b).toFixed(2)}:1`);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("has no violations that axe-core finds, clean or broken, wide or on a projector, by time or by steps", async () => {
    const axe = require.resolve("axe-core/axe.min.js");
    const cases = [
      { file: realPage, viewport: { width: 1400, height: 900 }, keys: [] },
      { file: unlockedPage, viewport: { width: 1400, height: 900 }, keys: ["v"] },
      { file: brokenPage, viewport: { width: 1024, height: 768 }, keys: ["v", "s"] },
      { file: brokenPage, viewport: { width: 1024, height: 768 }, keys: ["v"], colorScheme: "dark" },
      { file: brokenPage, viewport: { width: 683, height: 512 }, keys: ["v"] },
    ];
    for (const c of cases) {
      const { page, errors } = await open(browser, c.file, c.viewport);
      if (c.colorScheme) await page.emulateMedia({ colorScheme: c.colorScheme });
      for (const key of c.keys) await page.keyboard.press(key);
      await page.addScriptTag({ path: axe });
      const found = await page.evaluate(async () => (await window.axe.run()).violations.map((v) =>
        v.id + ": " + v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join(", ")));
      assert.deepEqual(found, [], `${c.file} at ${c.viewport.width}x${c.viewport.height} after ${c.keys}`);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  it("steps with on-screen controls on a touch screen", async () => {
    const { page, errors } = await open(browser, realPage, { width: 800, height: 1000 }, true);
    await clickRow(page, 99, "tap");
    assert.equal(await stateLine(page), 100);
    await page.tap("#step-on");
    await page.tap("#step-on");
    assert.equal(await stateLine(page), 102);
    await page.tap("#step-back");
    assert.equal(await stateLine(page), 101);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("says what it needs when JavaScript is off", async () => {
    const context = await browser.newContext({ javaScriptEnabled: false });
    const page = await context.newPage();
    await page.goto("file://" + realPage);
    assert.match(await page.innerText("body"), /JavaScript/);
    assert.equal(await page.isVisible("noscript p, .noscript"), true);
    const checked = /lines checked {2}(\d+)/.exec(sim(["--seed", "7"]).stdout.toString())[1];
    assert.match(await page.innerText("body"), new RegExp(`Checked: ${checked} lines, no violation\\.`));
    assert.match(await page.innerText(".plain pre"), /lines checked/);
    assert.equal(await page.isVisible(".toolbar"), false, "no controls that do nothing");
    // A broken run: the verdict, each violation kept in detail and its story.
    await page.goto("file://" + brokenPage);
    const text = await page.innerText(".plain");
    assert.match(text, new RegExp(`The checker found \\d+ violations? in \\d+ lines`));
    assert.match(text, new RegExp(`Line ${broken.line}(, written by \\S+)?: `));
    assert.match(text, /Broken on purpose: /);
    assert.ok((await page.$$(".plain-violations > li > ol > li")).length > 0, "a story's steps");
    await context.close();
  });
});

describe("a long run", () => {
  // 200 hours, the most --html takes: past some hundred hours the log's
  // scroll bar stands for its lines in proportion.
  it("opens a page of 200 hours with about the elements of one hour's, and steps and scrolls to its end", async () => {
    const hours = writePage("seed-7-200h", ["--seed", "7", "--hours", "200"]);
    const log = sim(["--seed", "7", "--hours", "200", "--log"]).stdout.toString("latin1").split("\n");
    if (log[log.length - 1] === "") log.pop();
    const count = async (file) => {
      const { page, errors } = await open(browser, file);
      const n = await page.evaluate(() => document.getElementsByTagName("*").length);
      return { page, errors, n };
    };
    const hour = await count(realPage);
    await hour.page.close();
    const { page, errors, n } = await count(hours);
    // Bounded by the screen, not by the run: the log lays out the rows in
    // view, and a lane at most a mark per pixel column (4 lanes of some 700).
    assert.ok(n < 5000, `${n} elements for 200 hours, ${hour.n} for one`);
    assert.equal(await page.evaluate(() => window.phusLog.count), log.length);
    await page.keyboard.press("End");
    assert.equal(await stateLine(page), log.length);
    assert.equal(await page.textContent("#state-text"), log[log.length - 1]);
    await page.keyboard.press("PageUp");
    assert.equal(await stateLine(page), log.length - 20);
    // The log shows the cursor's line, and the lines around it are the log's.
    const shownRows = await page.$$eval("#log .ln", (all) => {
      const view = document.getElementById("log").getBoundingClientRect();
      return all.filter((r) => { const b = r.getBoundingClientRect(); return b.bottom > view.top && b.top < view.bottom; })
        .map((r) => ({ i: Number(r.dataset.i), tx: r.querySelector(".tx").textContent, cur: r.classList.contains("cur") }));
    });
    assert.ok(shownRows.some((r) => r.cur && r.i === log.length - 21), "the cursor's line is in the log's view");
    for (const r of shownRows) assert.equal(r.tx, log[r.i], `line ${r.i + 1}`);
    // Halfway down the scroll bar lie the lines of the run's middle.
    await page.$eval("#log", (l) => { l.scrollTop = (l.scrollHeight - l.clientHeight) / 2; });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const middle = await page.$$eval("#log .ln", (all) => all.map((r) => Number(r.dataset.i)));
    const mid = middle[Math.floor(middle.length / 2)];
    assert.ok(Math.abs(mid - log.length / 2) < log.length * 0.01, `line ${mid} of ${log.length} in the middle`);
    await page.click("#whole-run");
    await screenshot(page, "two-hundred-hours");
    assert.deepEqual(errors, []);
    await page.close();
  });
});
