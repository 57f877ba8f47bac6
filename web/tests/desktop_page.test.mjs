// The desktop page in headless Chromium, its host bridge object forwarding to a real service
// object (page_test_host) with a SoftHSM2 token made here.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
  A4, boxOf, drawnAfter, dropFiles, launchBrowser, makePdf, makeToken, openPage, signatureRects, SOFTHSM_MODULE,
  startHost, tempDir,
} from "./support.mjs";

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const toastText = (page) => page.locator("#toastMsg").textContent();
const toastIsError = (page) => page.evaluate(() => document.getElementById("toastIcon").className.includes("bi-exclamation"));
const optionTexts = (page) => page.$$eval("#certSelect option", (options) => options.map((o) => o.textContent));

describe("certificate list", () => {
  test("two card certificates, the demo entry alone, and an empty list", async () => {
    const dir = tempDir();
    const token = makeToken(dir.path);
    const cardHost = await startHost(["--module", SOFTHSM_MODULE], token.env);
    const demoHost = await startHost([]);
    try {
      const card = await openPage(browser, cardHost);
      await card.page.waitForFunction(() => document.querySelectorAll("#certSelect option").length === 2);
      // The token may answer its objects in either order.
      assert.deepEqual((await optionTexts(card.page)).sort(), token.names.map((name) => name + " (SoftHSM project)").sort());
      await card.page.click("button[title='Sertifikaları Yenile']");
      await card.page.waitForFunction(() => document.getElementById("toastMsg").textContent.startsWith("✅"));
      assert.equal(await toastText(card.page), "✅ 2 adet e-imza sertifikası başarıyla tespit edildi.");

      const demo = await openPage(browser, demoHost);
      await demo.page.waitForFunction(() => document.getElementById("certSelect").value !== "");
      assert.deepEqual(await optionTexts(demo.page), ["Örnek İmzacı (Test E-İmza Sertifikası) (Dorvek Test CA)"]);
      await demo.page.click("button[title='Sertifikaları Yenile']");
      await demo.page.waitForFunction(() => document.getElementById("toastMsg").textContent.startsWith("⚠️"));
      assert.equal(await toastText(demo.page), "⚠️ Akıllı kart takılı değil. Test sertifikası yüklendi.");
      assert.equal(await toastIsError(demo.page), false);

      const empty = await openPage(browser, demoHost,
        { override: "window.dorvekHost.list_certificates = () => Promise.resolve({certificates: []});" });
      await empty.page.waitForFunction(() => document.getElementById("certSelect").options[0].textContent.startsWith("⚠️"));
      assert.deepEqual(await optionTexts(empty.page), ["⚠️ Akıllı Kart Takılı Değil (Lütfen USB Takıp Yenileyin)"]);
      await empty.page.click("button[title='Sertifikaları Yenile']");
      await empty.page.waitForFunction(() => document.getElementById("toastMsg").textContent.startsWith("⚠️ Akıllı kart takılı değil veya"));
      assert.equal(await toastIsError(empty.page), true);
      for (const opened of [card, demo, empty]) {
        assert.deepEqual(opened.errors, []);
        await opened.context.close();
      }
    } finally {
      await cardHost.stop();
      await demoHost.stop();
      dir.remove();
    }
  });
});

describe("preview and stamp editor without the host bridge object", () => {
  let server, opened, page;
  before(async () => {
    server = await startHost([]);
    opened = await openPage(browser, server, { host: false });
    page = opened.page;
    await drawnAfter(page, 3, () => dropFiles(page, "#viewerContainer", [
      { bytes: makePdf([A4, A4, A4]), name: "uc-sayfa.PDF", type: "" },
      { bytes: Buffer.from("ikinci"), name: "ikinci.txt", type: "text/plain" },
    ]));
  });
  after(async () => {
    await opened.context.close();
    await server.stop();
  });

  test("a dropped three-page document shows three cards, only page 1's stamp on, at the default box", async () => {
    assert.equal(await page.locator("#viewerTitle").textContent(), "uc-sayfa.PDF");
    assert.equal(await page.locator("#pageCountBadge").textContent(), "3 Sayfa");
    assert.equal(await page.locator("#certSelect option").first().textContent(), "Kartlar taranıyor...");
    const checked = await page.$$eval("input[id^=pageStampToggle_]", (boxes) => boxes.map((b) => b.checked));
    assert.deepEqual(checked, [true, false, false]);
    const shown = await page.$$eval(".stamp-overlay", (boxes) => boxes.map((b) => getComputedStyle(b).display));
    assert.deepEqual(shown, ["flex", "none", "none"]);
    const box = await boxOf(page, 1);
    assert.equal(box.W, 595);
    assert.equal(box.H, 842);
    // Layout positions come in 1/64 px steps.
    assert.ok(Math.abs(box.width - 208.25) < 0.02 && Math.abs(box.height - 75.78) < 0.02, JSON.stringify(box));
    assert.ok(Math.abs(box.left - 357) < 0.02 && Math.abs(box.top - 673.6) < 0.02, JSON.stringify(box));
    assert.equal(await page.$eval("#stampOverlay_1 .stamp-title-text", (t) => t.style.fontSize), "14px");
    assert.deepEqual(opened.errors, []);
  });

  test("moves and resizes stay inside the page and above the minimum size", async () => {
    const drag = async (selector, dx, dy) => {
      const start = await page.locator(selector).boundingBox();
      const x = start.x + start.width / 2, y = start.y + start.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx, y + dy, { steps: 4 });
      await page.mouse.up();
    };
    await drag("#stampOverlay_1", 300, -800);
    let box = await boxOf(page, 1);
    assert.equal(box.left + box.width, box.W);
    assert.equal(box.top, 0);

    await drag("#resizeHandle_1", -600, -150);
    box = await boxOf(page, 1);
    assert.deepEqual([box.width, box.height], [25, 10]);
    await drag("#stampOverlay_1", -700, 300);
    await drag("#resizeHandle_1", 700, 560);
    box = await boxOf(page, 1);
    assert.equal(box.left, 0);
    assert.equal(box.width, box.W);
    assert.equal(box.top + box.height, box.H);

    // A click on a page whose stamp is off changes nothing; turned on, its box is the default.
    const before = await page.evaluate(() => JSON.stringify(stampStatePerPage[2]));
    await page.click("#canvasWrapper_2", { position: { x: 10, y: 10 } });
    assert.equal(await page.evaluate(() => JSON.stringify(stampStatePerPage[2])), before);
    await page.check("#pageStampToggle_2");
    await page.click("#canvasWrapper_2", { position: { x: 2, y: 2 } });
    box = await boxOf(page, 2);
    assert.deepEqual([box.left, box.top], [0, 0]);
  });

  test("zoom steps, their limits and unchanged percentages", async () => {
    const states = () => page.evaluate(() => JSON.stringify(Object.values(stampStatePerPage).map(
      (s) => [s.enabled, s.xPercent, s.yPercent, s.wPercent, s.hPercent])));
    const before = await states();
    const indicator = () => page.locator("#headerZoomIndicator").textContent();
    const seen = [];
    const press = async (title) => {
      await drawnAfter(page, 3, () => page.click(`button[title='${title}']`));
      seen.push(await indicator());
    };
    for (let i = 0; i < 12; i++) await press("Yakınlaştır (Cmd+)");
    assert.deepEqual(seen, ["%120", "%140", "%160", "%180", "%200", "%220", "%240", "%260", "%280", "%300", "%300",
                            "%300"]);
    seen.length = 0;
    await press("Sıfırla %100");
    for (let i = 0; i < 4; i++) await press("Uzaklaştır (Cmd-)");
    for (let i = 0; i < 3; i++) await press("Yakınlaştır (Cmd+)");
    assert.deepEqual(seen, ["%100", "%80", "%60", "%50", "%50", "%70", "%90", "%110"]);
    assert.equal(await states(), before);
    assert.equal((await boxOf(page, 1)).W, Math.floor(595 * 1.1));
    assert.equal(await page.locator(".pdf-page-card").count(), 3);
  });

  test("overlapping drawings end with one card per page", async () => {
    await page.evaluate(() => { zoomPdf(0.2); zoomPdf(-0.2); resetZoom(); });
    await page.waitForTimeout(1500);
    const ids = await page.$$eval(".pdf-page-card", (cards) => cards.map((c) => c.id));
    assert.deepEqual(ids, ["pageCard_1", "pageCard_2", "pageCard_3"]);
  });

  test("a dropped image is refused and signing needs a certificate", async () => {
    await dropFiles(page, "#dropFileZone", [{ bytes: Buffer.from("GIF89a"), name: "resim.gif", type: "image/gif" }]);
    assert.equal(await toastText(page), "Lütfen sadece PDF uzantılı belge sürükleyin.");
    await page.fill("#pinInput", "123456789");
    assert.equal(await page.inputValue("#pinInput"), "12345678");
    await page.click("#btnSignSubmit");
    assert.equal(await toastText(page), "Lütfen listeden geçerli bir Akıllı Kart E-İmza sertifikası seçin.");
  });
});

test("pages are drawn at the screen's pixel density and laid out at the viewport's size", async () => {
  const server = await startHost([]);
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, deviceScaleFactor: 2 });
  try {
    const page = await context.newPage();
    await page.addInitScript({
      content: "window.drawnRuns = 0; window.addEventListener('dorvek-pages-drawn', () => { window.drawnRuns += 1; });",
    });
    await page.goto(server.base + "/desktop_ui.html");
    await drawnAfter(page, 1, () => dropFiles(page, "#viewerContainer", [{ bytes: makePdf([A4]), name: "a.pdf" }]));
    const size = await page.$eval("#pdfCanvas_1", (c) => [c.width, c.height, c.clientWidth, c.clientHeight]);
    assert.deepEqual(size, [1190, 1684, 595, 842]);
    assert.equal((await boxOf(page, 1)).W, 595);
  } finally {
    await context.close();
    await server.stop();
  }
});

describe("signing through the host", () => {
  let dir, token, server, opened, page;
  const pages = [A4, { media: [0, 0, 595, 842], rotate: 90 }, { media: [0, 0, 600, 800], crop: [100, 50, 500, 700] }];
  before(async () => {
    dir = tempDir();
    token = makeToken(dir.path);
    server = await startHost(["--module", SOFTHSM_MODULE], token.env);
    opened = await openPage(browser, server);
    page = opened.page;
    await page.waitForFunction(() => document.querySelectorAll("#certSelect option").length === 2);
    await drawnAfter(page, 3, () => dropFiles(page, "#dropFileZone", [{ bytes: makePdf(pages), name: "üç sayfa.pdf" }]));
  });
  after(async () => {
    await opened.context.close();
    await server.stop();
    dir.remove();
  });

  test("Control-S in the PIN field does nothing; two quick presses outside start one request", async () => {
    await page.fill("#pinInput", " 1234 ");
    await page.focus("#pinInput");
    await page.keyboard.press("Control+s");
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.signCalls.length), 0);

    await page.selectOption("#certSelect", { index: 1 });
    await page.check("#pageStampToggle_2");
    await page.check("#pageStampToggle_3");
    await page.click("#canvasWrapper_2", { position: { x: 200, y: 150 } });
    await page.click("#canvasWrapper_3", { position: { x: 30, y: 500 } });
    await page.locator("#viewerTitle").click();
    await page.keyboard.press("Control+s");
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => window.signAnswers.length === 1, null, { timeout: 60000 });
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.signCalls.length), 1);
    assert.equal(await toastText(page), "✅ PDF Belgesi E-İmza ile başarıyla imzalandı ve bilgisayarınıza kaydedildi.");
    assert.equal(await page.locator("#btnSignSubmit").textContent(), " İmzala ve Kaydet");
  });

  test("the signing map carries the document, the PIN, the chosen entry and one record per stamped page", async () => {
    const [request] = await page.evaluate(() => window.signCalls[0]);
    const entry = JSON.parse(await page.inputValue("#certSelect"));
    assert.deepEqual(Object.keys(request),
      ["pdf_b64", "pin", "slot_id", "lib_path", "file_name", "stamps", "signer_name", "cert_id_hex"]);
    assert.equal(request.pdf_b64, makePdf(pages).toString("base64"));
    assert.equal(request.pin, "1234");
    assert.equal(request.slot_id, entry.slot_id);
    assert.equal(request.lib_path, SOFTHSM_MODULE);
    assert.equal(request.file_name, "üç sayfa.pdf");
    assert.equal(request.signer_name, entry.label);
    assert.equal(request.cert_id_hex, entry.cert_id_hex);
    assert.ok(["01", "02"].includes(entry.cert_id_hex));
    assert.deepEqual(request.stamps.map((s) => s.page), [1, 2, 3]);
    const states = await page.evaluate(() => stampStatePerPage);
    for (const stamp of request.stamps) {
      assert.deepEqual(Object.keys(stamp), ["page", "x_percent", "y_percent", "w_percent", "h_percent", "xPercent",
                                            "yPercent", "wPercent", "hPercent", "pdf_rect"]);
      const state = states[stamp.page];
      assert.deepEqual([stamp.x_percent, stamp.y_percent, stamp.w_percent, stamp.h_percent],
                       [state.xPercent, state.yPercent, state.wPercent, state.hPercent]);
      assert.deepEqual([stamp.xPercent, stamp.yPercent, stamp.wPercent, stamp.hPercent],
                       [state.xPercent, state.yPercent, state.wPercent, state.hPercent]);
    }
  });

  test("the signed stamps sit where the boxes were, on a rotated page and a cropped one too", async () => {
    const answer = await page.evaluate(() => window.signAnswers[0]);
    const [request] = await page.evaluate(() => window.signCalls[0]);
    const signed = join(dir.path, "signed.pdf");
    writeFileSync(signed, Buffer.from(answer.signed_b64, "base64"));
    const report = execFileSync("pdfsig", [signed]).toString();
    assert.equal(report.split("Signature is Valid.").length - 1, 3, report);
    // Signed by the chosen entry's certificate (the second option), not the token's first.
    const chosen = JSON.parse(await page.inputValue("#certSelect")).label;
    assert.equal(report.split("Common Name: " + chosen).length - 1, 3, report);

    // Where each box stood on the drawn page (layout pixels at zoom 1, from the top-left)
    // and where that is in the page's user space, worked out here without PDF.js.
    const expected = request.stamps.map((stamp) => {
      const spec = pages[stamp.page - 1];
      const crop = spec.crop ?? spec.media;
      const rotated = spec.rotate === 90;
      const W = Math.floor(rotated ? crop[3] - crop[1] : crop[2] - crop[0]);
      const H = Math.floor(rotated ? crop[2] - crop[0] : crop[3] - crop[1]);
      const left = stamp.x_percent / 100 * W, top = stamp.y_percent / 100 * H;
      const width = stamp.w_percent / 100 * W, height = stamp.h_percent / 100 * H;
      if (rotated) return [crop[0] + top, crop[1] + left, crop[0] + top + height, crop[1] + left + width];
      return [crop[0] + left, crop[3] - top - height, crop[0] + left + width, crop[3] - top];
    });
    const rects = signatureRects(signed);
    assert.deepEqual(rects.map((r) => r.page), [1, 2, 3]);
    rects.forEach((found, index) => {
      found.rect.forEach((value, i) => assert.ok(Math.abs(value - expected[index][i]) < 0.75,
        `page ${found.page}: ${JSON.stringify(found.rect)} vs ${JSON.stringify(expected[index])}`));
    });
  });

  test("a wrong PIN shows the service's failure and sets the button back", async () => {
    await page.fill("#pinInput", "9999");
    await page.click("#btnSignSubmit");
    await page.waitForFunction(() => window.signAnswers.length === 2, null, { timeout: 60000 });
    assert.match(await toastText(page), /^❌ İmzalama Hatası: /);
    assert.equal(await toastIsError(page), true);
    assert.equal(await page.locator("#btnSignSubmit").isDisabled(), false);
    assert.deepEqual(opened.errors, []);
  });
});
