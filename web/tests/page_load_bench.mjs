// Loading a 100-page document into the desktop page in headless Chromium: time from the drop
// to the first page drawn and to the last page drawn (median of several runs).
//   node page_load_bench.mjs   (PAGE_TEST_HOST names the built test host)
import { A4, dropFiles, launchBrowser, makePdf, openPage, startHost } from "./support.mjs";

const PAGES = 100;
const RUNS = 5;
const document = makePdf(Array.from({ length: PAGES }, () => ({ ...A4, lines: 45 })));

const server = await startHost([]);
const browser = await launchBrowser();
const first = [], last = [];
try {
  for (let run = 0; run < RUNS; run++) {
    const { page, context } = await openPage(browser, server, { host: false });
    await page.evaluate(() => {
      window.times = {};
      window.addEventListener("dorvek-first-page-drawn", () => { window.times.first ??= performance.now(); });
      window.addEventListener("dorvek-pages-drawn", () => { window.times.last = performance.now(); });
    });
    // The page has been open a moment, as it is when a user drops a file on it.
    await page.waitForFunction(() => window.pdfWorkerReady === true);
    await page.evaluate(() => { window.times.start = performance.now(); });
    await dropFiles(page, "#viewerContainer", [{ bytes: document, name: "yuz-sayfa.pdf" }]);
    await page.waitForFunction(() => window.times.last !== undefined, null, { timeout: 120000 });
    const times = await page.evaluate(() => window.times);
    first.push(times.first - times.start);
    last.push(times.last - times.start);
    await context.close();
  }
} finally {
  await browser.close();
  await server.stop();
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`pages=${PAGES} bytes=${document.length} runs=${RUNS} first_page_ms=${median(first).toFixed(0)} ` +
            `last_page_ms=${median(last).toFixed(0)} first_page_all=${first.map((t) => t.toFixed(0)).join(",")} ` +
            `last_page_all=${last.map((t) => t.toFixed(0)).join(",")} first_page_target_ms=1000`);
