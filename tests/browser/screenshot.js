// The picture of the page in docs/phus-sim.md: a broken house right after the jump to
// its violation. PHUS_BUILD_DIR=build/debug node tests/browser/screenshot.js SEED OUT.png
"use strict";

const { writePage, launch, open } = require("./support");

(async () => {
  const [seed, out] = process.argv.slice(2);
  const file = writePage("run", ["--broken", "if", "--seed", seed]);
  const browser = await launch();
  const { page } = await open(browser, file, { width: 1280, height: 760 });
  await page.click("#jump-violation");
  await page.screenshot({ path: out });
  await browser.close();
})().catch((e) => { console.error(e); process.exit(1); });
