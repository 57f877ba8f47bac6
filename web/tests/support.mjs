// Shared pieces of the desktop page's browser tests: the test host, a SoftHSM2 token made
// here, small PDF documents, Chromium, and dropping a file on the page.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const SOFTHSM_MODULE = "/usr/lib/softhsm/libsofthsm2.so";

export function tempDir() {
  const path = mkdtempSync(join(tmpdir(), "dorvek-page-"));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

/// Starts the test host; answers its port and a stop function.
export async function startHost(args = [], env = {}) {
  const binary = process.env.PAGE_TEST_HOST;
  if (!binary) throw new Error("PAGE_TEST_HOST is not set");
  const child = spawn(binary, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
  const port = await new Promise((resolve, reject) => {
    let seen = "";
    const timer = setTimeout(() => reject(new Error("test host did not start: " + seen)), 15000);
    child.stdout.on("data", (chunk) => {
      seen += chunk.toString();
      const match = /^port (\d+)$/m.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    child.on("exit", (code) => reject(new Error("test host ended with " + code + ": " + seen)));
  });
  child.stdout.resume();
  child.stderr.resume();
  return {
    port,
    base: "http://127.0.0.1:" + port,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.once("exit", resolve);
      child.kill("SIGTERM");
    }),
  };
}

/// A SoftHSM2 token with two RSA keys and their self-signed certificates (ids 01 and 02).
export function makeToken(dir) {
  const conf = join(dir, "softhsm2.conf");
  execFileSync("mkdir", ["-p", join(dir, "tokens")]);
  writeFileSync(conf, `directories.tokendir = ${join(dir, "tokens")}\nobjectstore.backend = file\nlog.level = ERROR\n`);
  const env = { ...process.env, SOFTHSM2_CONF: conf };
  const run = (command, args) => execFileSync(command, args, { env, stdio: "pipe" });
  run("softhsm2-util", ["--init-token", "--free", "--label", "Sayfa Testi", "--so-pin", "5678", "--pin", "1234"]);
  const names = ["Ayşe Yılmaz", "Çağrı Öztürk"];
  names.forEach((name, index) => {
    const id = "0" + (index + 1);
    const key = join(dir, `key${id}.pem`);
    const cert = join(dir, `cert${id}.pem`);
    const der = join(dir, `cert${id}.der`);
    run("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "30",
                    "-subj", `/C=TR/O=Sayfa Testi/CN=${name}`, "-utf8"]);
    run("openssl", ["x509", "-in", cert, "-outform", "DER", "-out", der]);
    run("pkcs11-tool", ["--module", SOFTHSM_MODULE, "--token-label", "Sayfa Testi", "--login", "--pin", "1234",
                        "--write-object", key, "--type", "privkey", "--id", id]);
    run("pkcs11-tool", ["--module", SOFTHSM_MODULE, "--token-label", "Sayfa Testi", "--login", "--pin", "1234",
                        "--write-object", der, "--type", "cert", "--id", id, "--label", name]);
  });
  return { env: { SOFTHSM2_CONF: conf }, names };
}

/// A PDF of the given pages, each {media: [x0, y0, x1, y1], crop?, rotate?, lines?}, with a
/// line of text on each (and `lines` more) so the preview has something to draw.
export function makePdf(pages) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const tree = add(null);
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const kids = pages.map((page, index) => {
    let text = `BT /F1 24 Tf ${page.media[0] + 50} ${page.media[1] + 50} Td (Sayfa ${index + 1}) Tj ET`;
    // Optional body text, for documents that give the preview some work.
    for (let line = 0; line < (page.lines ?? 0); line++) {
      text += `\nBT /F1 11 Tf 50 ${780 - line * 16} Td (Satir ${line + 1}: Lorem ipsum dolor sit amet, consectetur ` +
              "adipiscing elit, sed do eiusmod tempor incididunt.) Tj ET";
    }
    const content = add(`<< /Length ${text.length} >>\nstream\n${text}\nendstream`);
    let dict = `<< /Type /Page /Parent ${tree} 0 R /MediaBox [${page.media.join(" ")}]`;
    if (page.crop) dict += ` /CropBox [${page.crop.join(" ")}]`;
    if (page.rotate) dict += ` /Rotate ${page.rotate}`;
    dict += ` /Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`;
    return add(dict);
  });
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => k + " 0 R").join(" ")}] /Count ${kids.length} >>`;
  let out = "%PDF-1.7\n";
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(out.length);
    out += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += String(offset).padStart(10, "0") + " 00000 n \n";
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

export const A4 = { media: [0, 0, 595, 842] };

export async function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--no-proxy-server"],
  });
}

/// A page of the test host; with `host`, the page gets the host bridge object, and its
/// sign_pdf calls and answers are kept in window.signCalls and window.signAnswers.
export async function openPage(browser, server, { host = true, override = "" } = {}) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, deviceScaleFactor: 1 });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.addInitScript({
    content: "window.drawnRuns = 0; window.addEventListener('dorvek-pages-drawn', () => { window.drawnRuns += 1; });",
  });
  if (host) {
    const bridge = await (await fetch(server.base + "/host_bridge.js")).text();
    await page.addInitScript({
      content: bridge + `
        window.signCalls = []; window.signAnswers = [];
        const sign = window.dorvekHost.sign_pdf;
        window.dorvekHost.sign_pdf = (...args) => {
          window.signCalls.push(args);
          return sign(...args).then((answer) => { window.signAnswers.push(answer); return answer; });
        };
        ${override}`,
    });
  }
  await page.goto(server.base + "/desktop_ui.html");
  return { page, context, errors };
}

/// Drops one file (or several) on an element of the page, as a user's drag would.
export async function dropFiles(page, selector, files) {
  const transfer = await page.evaluateHandle((list) => {
    const data = new DataTransfer();
    for (const file of list) {
      const bytes = Uint8Array.from(atob(file.b64), (c) => c.charCodeAt(0));
      data.items.add(new File([bytes], file.name, { type: file.type }));
    }
    return data;
  }, files.map((f) => ({ b64: Buffer.from(f.bytes).toString("base64"), name: f.name, type: f.type ?? "application/pdf" })));
  await page.dispatchEvent(selector, "drop", { dataTransfer: transfer });
}

/// Runs `action` and waits until the full drawing it starts has ended with `count` cards.
export async function drawnAfter(page, count, action) {
  const before = await page.evaluate(() => window.drawnRuns);
  await action();
  await page.waitForFunction(({ n, runs }) => window.drawnRuns > runs &&
    document.querySelectorAll(".pdf-page-card").length === n, { n: count, runs: before });
}

/// The box of page p relative to its wrapper, in layout pixels.
export async function boxOf(page, p) {
  return page.evaluate((n) => {
    const wrapper = document.getElementById("canvasWrapper_" + n).getBoundingClientRect();
    const box = document.getElementById("stampOverlay_" + n).getBoundingClientRect();
    return { left: box.left - wrapper.left, top: box.top - wrapper.top, width: box.width, height: box.height,
             W: wrapper.width, H: wrapper.height };
  }, p);
}

/// The signature fields of a signed PDF: [{page (from 1), rect}] in page order.
export function signatureRects(pdfPath) {
  const json = JSON.parse(execFileSync("qpdf", ["--json=2", "--json-key=qpdf", "--json-key=pages", pdfPath]));
  const pages = json.pages.map((p) => p.object);
  const found = [];
  for (const [key, entry] of Object.entries(json.qpdf[1])) {
    const value = entry.value;
    if (value && value["/FT"] === "/Sig" && value["/Rect"] && value["/P"]) {
      found.push({ page: pages.indexOf(value["/P"]) + 1, rect: value["/Rect"], key });
    }
  }
  return found.sort((a, b) => a.page - b.page);
}
