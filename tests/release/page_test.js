// The release's one-file workbench page, opened from the disk as a user
// opens it, in Debian's headless Chromium and Firefox ESR (the harness of
// tests/web/browsers.js):
//
//   node tests/release/page_test.js PAGE VERSION
//
// In each browser the page draws both pictures and its findings, shows the
// release's version, reports no console error, and asks for nothing but
// itself: every request the browser makes for it is the page's own file
// address, or data: and blob: addresses, which never leave the page.
// Exit status 0 passed, 1 failed, 77 skipped (a browser is not installed).
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const url = require('url');
const harness = require('../web/browsers.js');

const Skipped = 77;

async function checkIn(name, pageUrl, version, work) {
  const session = await harness.launchBrowser(name, work);
  const problems = [];
  try {
    const page = await session.context.newPage();
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push('console error: ' + message.text());
    });
    page.on('pageerror', (error) => problems.push('page error: ' + String(error)));
    await page.goto(pageUrl);
    await page.waitForFunction(() => window.keyboardWorkbench !== undefined, { polling: 50, timeout: 30000 });
    await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
    const shown = await page.evaluate(() => ({
      version: (document.querySelector('.version') || {}).textContent,
      visible: window.keyboardWorkbench.svg('visible').length,
      map: window.keyboardWorkbench.svg('map').length,
      findings: window.keyboardWorkbench.findings().length,
    }));
    if (shown.version !== 'palmkeys ' + version) problems.push('version line: ' + shown.version);
    if (shown.visible === 0 || shown.map === 0) problems.push('the pictures were not drawn');
    if (shown.findings !== 0) problems.push(shown.findings + ' findings in the sample');
    for (const address of requests) {
      if (address !== pageUrl && !address.startsWith('data:') && !address.startsWith('blob:'))
        problems.push('request leaving the page: ' + address);
    }
    console.log(`${name} ${session.version}: ${requests.length} requests, ` +
                `pictures of ${shown.visible} and ${shown.map} bytes`);
  } finally {
    await harness.closeBrowser(session);
  }
  return problems;
}

async function main() {
  const [pageFile, version] = process.argv.slice(2);
  if (!pageFile || !version) {
    console.error('usage: node tests/release/page_test.js PAGE VERSION');
    return 2;
  }
  const missing = ['/usr/bin/chromium', '/usr/bin/firefox-esr'].filter((file) => !fs.existsSync(file));
  if (missing.length > 0) {
    console.log('SKIPPED the one-file page in the browsers: ' + missing.join(', ') + ' not installed');
    return Skipped;
  }
  const pageUrl = url.pathToFileURL(path.resolve(pageFile)).href;
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'palmkeys-page-test-'));
  let failed = false;
  try {
    for (const name of harness.BrowserNames) {
      let problems;
      try {
        problems = await checkIn(name, pageUrl, version, work);
      } catch (error) {
        problems = [String(error && error.stack || error)];
      }
      for (const problem of problems) console.log(`     ${name}: ${problem}`);
      console.log(`${problems.length === 0 ? 'ok  ' : 'FAIL'} the one-file page in ${name}: drawn from the disk, ` +
                  'version shown, nothing requested beyond itself');
      failed = failed || problems.length > 0;
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  return failed ? 1 : 0;
}

main().then((status) => process.exit(status), (error) => {
  console.error(error);
  process.exit(1);
});
