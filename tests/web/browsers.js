// What every browser test of the workbench page needs: Debian's Chromium
// and Firefox ESR started headless (puppeteer-core; Chromium over the
// DevTools protocol, Firefox over WebDriver BiDi, no driver program and no
// browser download), build-web/ served by tools/workbench, the page opened
// with its console errors and dialogs collected, and the pixels a picture
// really paints read back.
//
// Every process started here (the server, each browser) is stopped by its
// own process id.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const readline = require('readline');
const zlib = require('zlib');
const puppeteer = require('puppeteer-core');

const ProjectRoot = path.resolve(__dirname, '..', '..');

// The browsers every test runs in, in this order.
const BrowserNames = ['chromium', 'firefox'];

// Nothing but the page's server is reached: the flags turn off the
// browser's own services, and whatever of them is left (autofill, account
// and update checks were seen) finds no name: every host name but the
// server's address fails without a look-up.
const ChromiumArguments = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

// The same for Firefox, on top of what puppeteer's profile turns off
// (updates, safe browsing, telemetry, ...): its own services off, and
// every host name taken for 127.0.0.1 without a look-up, so that what is
// left of them knocks at this machine's door only (the remote settings
// were seen looking up their own server although puppeteer's profile
// names another).
const QuietFirefoxPreferences = {
  'network.dns.forceResolve': '127.0.0.1',
  'network.trr.mode': 5,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'network.dns.disablePrefetch': true,
  'network.prefetch-next': false,
  'network.predictor.enabled': false,
  'browser.urlbar.speculativeConnect.enabled': false,
  'browser.region.network.url': '',
  'browser.region.update.enabled': false,
  'browser.topsites.contile.enabled': false,
  'browser.newtabpage.activity-stream.feeds.section.topstories': false,
  'browser.newtabpage.activity-stream.feeds.snippets': false,
  'browser.newtabpage.activity-stream.telemetry': false,
  'extensions.systemAddon.update.enabled': false,
  'extensions.blocklist.enabled': false,
  'geo.provider.network.url': '',
  'media.gmp-gmpopenh264.enabled': false,
  'messaging-system.rsexperimentloader.enabled': false,
  'app.shield.optoutstudies.enabled': false,
  'app.normandy.enabled': false,
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.unified': false,
  'toolkit.telemetry.server': '',
  'identity.fxaccounts.enabled': false,
  'security.OCSP.enabled': 0,
  'security.remote_settings.crlite_filters.enabled': false,
  'security.remote_settings.intermediates.enabled': false,
  // puppeteer lets local files read each other; users' Firefox does not,
  // and the page must work opened from the disk as they open it.
  'security.fileuri.strict_origin_policy': true,
};

// Wide enough for the editor beside the pictures at the page's 2x view:
// a browser moves the pointer only onto what is in view.
const Viewport = { width: 1400, height: 1000 };

function launchOptions(name, profile) {
  if (name === 'chromium') {
    return {
      browser: 'chrome', executablePath: '/usr/bin/chromium', headless: true,
      userDataDir: profile, args: ChromiumArguments, defaultViewport: Viewport,
    };
  }
  return {
    browser: 'firefox', protocol: 'webDriverBiDi', executablePath: '/usr/bin/firefox-esr',
    headless: true, userDataDir: profile, extraPrefsFirefox: QuietFirefoxPreferences,
    defaultViewport: Viewport,
  };
}

// Console errors a browser reports of what the page does on purpose.
// Firefox reports every document DOMParser finds ill-formed (the markup
// check parses the label of every RELABEL: and REFORMAT: text), and asks
// every page served over http for /favicon.ico, which the page's policy
// (img-src blob:) refuses.
const ExpectedConsoleErrors = {
  chromium: [],
  firefox: [
    /^(Error: )?XML Parsing Error: /,
    /^(Error: )?Content-Security-Policy: .*\(img-src\) at http:\/\/127\.0\.0\.1:[0-9]+\/favicon\.ico /,
  ],
};

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

// --- The server ----------------------------------------------------------------

// tools/workbench on a free port, serving build-web/ (which it brings up
// to date first); its first line is the page's address. What it says on
// stderr (the build, every request) is shown only when it fails to start.
function startServer() {
  const server = childProcess.spawn(path.join(ProjectRoot, 'tools', 'workbench'), ['-p', '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let said = '';
  server.stderr.on('data', (data) => { said = (said + data).slice(-4000); });
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: server.stdout });
    lines.once('line', (url) => resolve({ process: server, url: url.trim() }));
    server.once('exit', (status) => reject(new Error('tools/workbench exited ' + status + ':\n' + said)));
  });
}

function stopServer(server) {
  if (server.process.exitCode === null && server.process.signalCode === null)
    process.kill(server.process.pid, 'SIGTERM');
}

// --- Browsers --------------------------------------------------------------------

// Starts one browser with a fresh profile in work/NAME-profile. Downloads
// go to work/NAME-downloads. Every page opened with openPage reports its
// console errors and dialogs into the session.
async function launchBrowser(name, work) {
  const profile = path.join(work, name + '-profile');
  const downloads = path.join(work, name + '-downloads');
  fs.mkdirSync(profile, { recursive: true });
  fs.mkdirSync(downloads, { recursive: true });
  const browser = await puppeteer.launch(launchOptions(name, profile));
  const session = { name, browser, pid: browser.process().pid, downloads, context: null,
    consoleErrors: [], dialogs: [] };
  try {
    session.context = await browser.createBrowserContext({
      downloadBehavior: { policy: 'allow', downloadPath: downloads },
    });
    session.version = await browser.version();
  } catch (error) {
    await closeBrowser(session);
    throw error;
  }
  return session;
}

function processRuns(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return false;
  }
}

// Closes the browser; should it not end within a few seconds, ends its
// process by id.
async function closeBrowser(session) {
  const child = session.browser.process();
  const running = () => child.exitCode === null && child.signalCode === null;
  await Promise.race([session.browser.close().catch(() => {}), sleep(10000)]);
  for (let i = 0; i < 50 && running(); ++i) await sleep(100);
  if (running() && processRuns(session.pid)) process.kill(session.pid, 'SIGKILL');
}

// A new tab at url, its console errors (but the expected ones), page
// errors and dialogs collected (dialogs dismissed). Waits until the page's
// window.keyboardWorkbench is there and, but for pictures: false (the skin
// page has none), until both pictures are drawn.
async function openPage(session, url, { pictures = true } = {}) {
  const page = await session.context.newPage();
  const note = (text) => {
    if (!ExpectedConsoleErrors[session.name].some((expected) => expected.test(text)))
      session.consoleErrors.push(text);
  };
  // Firefox reports its own errors (as above) as page errors.
  page.on('console', (message) => { if (message.type() === 'error') note(message.text()); });
  page.on('pageerror', (error) => note(String(error)));
  page.on('dialog', (dialog) => {
    session.dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  await page.goto(url);
  await page.waitForFunction(() => window.keyboardWorkbench !== undefined, { polling: 50 });
  if (pictures) await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
  return page;
}

// --- Downloads -------------------------------------------------------------------

// Names of finished downloads: a browser writes a download under a name
// of its own (.crdownload, .part) and renames it when done.
function finishedDownloads(session) {
  const names = fs.readdirSync(session.downloads);
  if (names.some((name) => /\.(crdownload|part)$/.test(name))) return [];
  return names;
}

// The bytes of the one download that comes (its file removed, so that the
// next one gets the same name); null when none comes within the time.
async function takeDownload(session, milliseconds = 10000) {
  const until = Date.now() + milliseconds;
  let seen = null;
  while (Date.now() < until) {
    const names = finishedDownloads(session);
    if (names.length > 0) {
      const file = path.join(session.downloads, names[0]);
      const size = fs.statSync(file).size;
      // Firefox puts an empty file under the final name while it writes.
      if (seen && seen.name === names[0] && seen.size === size) {
        const bytes = fs.readFileSync(file);
        fs.rmSync(file);
        return bytes;
      }
      seen = { name: names[0], size };
    }
    await sleep(50);
  }
  return null;
}

function downloadCount(session) {
  return fs.readdirSync(session.downloads).length;
}

// --- Input -------------------------------------------------------------------------

// Sets a file input to one file of that name and content.
async function chooseFile(page, selector, name, bytes, work) {
  const folder = fs.mkdtempSync(path.join(work, 'upload-'));
  const file = path.join(folder, name);
  fs.writeFileSync(file, bytes);
  const input = await page.$(selector);
  await input.uploadFile(file);
}

// The point (x, y) of an element, in CSS pixels from its top left corner,
// in the viewport's coordinates, with the element scrolled into view
// (Firefox moves the pointer nowhere outside the viewport).
async function pointIn(page, selector, x, y) {
  const element = await page.$(selector);
  await element.scrollIntoView();
  const box = await element.boundingBox();
  if (!box) throw new Error(selector + ' is not shown');
  return { x: box.x + x, y: box.y + y };
}

async function hoverAt(page, selector, x, y) {
  const point = await pointIn(page, selector, x, y);
  await page.mouse.move(point.x, point.y);
}

async function clickAt(page, selector, x, y) {
  const point = await pointIn(page, selector, x, y);
  await page.mouse.click(point.x, point.y);
}

// Replaces the text of an input or textarea as typing it would, with one
// input event.
async function fill(page, selector, text) {
  await page.$eval(selector, (field, value) => {
    field.focus();
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
}

const textOf = (page, selector) => page.$eval(selector, (node) => node.textContent);
const valueOf = (page, selector) => page.$eval(selector, (node) => node.value);

// --- Painted pixels ----------------------------------------------------------------

// What the page paints of one picture (the element #NAME-picture holds an
// <img> and the canvas of its enlarged view): whether the image decoded
// (img.decode()), its natural size, the canvas's size, and the pixels of
// both as RGBA rows: the image drawn onto a canvas of its own, and the
// view's canvas read back.
async function readPainted(page, picture) {
  const painted = await page.evaluate(async (id) => {
    const box = document.getElementById(id + '-picture');
    const image = box.querySelector('img');
    const view = box.querySelector('canvas');
    let decodeError = '';
    try {
      await image.decode();
    } catch (error) {
      decodeError = String(error);
    }
    const base64 = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 8192)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      return btoa(text);
    };
    const pixelsOf = (canvas) => (canvas.width === 0 || canvas.height === 0 ? ''
      : base64(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data));
    const own = document.createElement('canvas');
    own.width = image.naturalWidth;
    own.height = image.naturalHeight;
    if (decodeError === '' && own.width > 0 && own.height > 0) own.getContext('2d').drawImage(image, 0, 0);
    return {
      decodeError,
      width: image.naturalWidth,
      height: image.naturalHeight,
      imagePixels: pixelsOf(own),
      viewWidth: view.width,
      viewHeight: view.height,
      viewPixels: pixelsOf(view),
    };
  }, picture);
  painted.imagePixels = Buffer.from(painted.imagePixels, 'base64');
  painted.viewPixels = Buffer.from(painted.viewPixels, 'base64');
  return painted;
}

// --- What the screen shows ---------------------------------------------------------

// A PNG as the browsers' screenshots write it (8 bits a sample, RGB or
// RGBA, not interlaced) decoded to RGBA rows: {width, height, pixels}.
function decodePng(png) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const depth = png[24];
  const colourType = png[25];
  if (depth !== 8 || (colourType !== 2 && colourType !== 6) || png[28] !== 0)
    throw new Error('PNG of depth ' + depth + ', colour type ' + colourType + ', interlace ' + png[28]);
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const data = zlib.inflateSync(Buffer.concat(chunks));
  const channels = colourType === 6 ? 4 : 3;
  const stride = width * channels;
  const rows = Buffer.alloc(height * stride);
  // Each row: its filter byte, then the filtered samples (PNG, section 9).
  for (let y = 0; y < height; ++y) {
    const filter = data[y * (stride + 1)];
    for (let i = 0; i < stride; ++i) {
      const raw = data[y * (stride + 1) + 1 + i];
      const left = i >= channels ? rows[y * stride + i - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const upLeft = y > 0 && i >= channels ? rows[(y - 1) * stride + i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - upLeft);
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      rows[y * stride + i] = (raw + predicted) & 0xff;
    }
  }
  const pixels = Buffer.alloc(width * height * 4, 255);
  for (let p = 0; p < width * height; ++p) rows.copy(pixels, p * 4, p * channels, p * channels + 3);
  return { width, height, pixels };
}

// What the screen shows of an element (scrolled into view): its pixels as
// the browser composes them, filters and everything over it included.
async function screenPixels(page, selector) {
  const element = await page.$(selector);
  await element.scrollIntoView();
  return decodePng(Buffer.from(await element.screenshot({ type: 'png' })));
}

module.exports = {
  BrowserNames, ProjectRoot, sleep,
  startServer, stopServer, launchBrowser, closeBrowser, openPage,
  takeDownload, downloadCount,
  chooseFile, pointIn, hoverAt, clickAt, fill, textOf, valueOf,
  readPainted, decodePng, screenPixels,
};
