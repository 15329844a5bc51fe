// The page of phus-sim --html in a real Chromium, opened from file:// as a
// student opens it. Each test leaves a screenshot in build/<preset>/browser/.
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { sim, writePage, brokenSeed, launch, open, screenshot } = require("./support");

const COUNT_LINE = /^Bil koert (?:ind|ud) nu - der er nu (\d+) biler$/;

let browser;
let realPage, brokenPage, broken;
before(async () => {
  browser = await launch();
  realPage = writePage("seed-7", ["--seed", "7"]);
  broken = brokenSeed("if", 60);
  brokenPage = writePage("broken-if", ["--broken", "if", "--seed", String(broken.seed)]);
});
after(async () => { await browser?.close(); });

// The log as the page lists it: each row's number, time, writer and text.
function rows(page) {
  return page.$$eval("#log .ln", (all) => all.map((r) => ({
    no: Number(r.querySelector(".no").textContent),
    tm: r.querySelector(".tm").textContent,
    wr: r.querySelector(".wr").textContent,
    tx: r.querySelector(".tx").textContent,
  })));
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
      await page.click(`#log .ln[data-i="${row.no - 1}"] .tx`);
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
    await page.click('#log .ln[data-i="40"] .tx');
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
    await page.click(`#log .ln[data-i="${row.no - 1}"] .tx`);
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
          .find((s) => s.from <= t && t <= s.to && s.phase === "1"), atMs);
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
    await page.click(`#log .ln[data-i="${row.no - 1}"] .tx`);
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
    assert.match(await page.textContent("#violation-fault"), /`if` where it must loop with `while`/);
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
    const polled = await page.$$eval('#lanes .lane rect.span[data-phase="2"]', (all) =>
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

  it("can be used with the keyboard alone", async () => {
    const { page, errors } = await open(browser, brokenPage);
    // Tab from the start of the page reaches every control, the chart and the log.
    await page.evaluate(() => document.activeElement.blur());
    const reached = new Set();
    for (let i = 0; i < 12; i++) {
      await page.keyboard.press("Tab");
      reached.add(await page.evaluate(() => document.activeElement.id));
    }
    for (const id of ["zoom-in", "zoom-out", "pan-left", "pan-right", "whole-run", "jump-violation", "plot", "log"]) {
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
