// The skin made in the page, run by workbench_test.js in each browser: the
// page's skin of the sample held to make-skin's (the map bitmaps byte for
// byte, the visible bitmaps mostly, the packing and compressing byte for
// byte given the same bitmaps and time), restored and compressed again by
// the command-line recsqueeze, made from the button and tried at once; and
// a compressed bomb in "Try a skin" refused without harm to the editor.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const harness = require('./browsers');

const BinaryFolder = path.join(harness.ProjectRoot, 'build', 'bin');
const Palmdb = path.join(BinaryFolder, 'palmdb');
const Recsqueeze = path.join(BinaryFolder, 'recsqueeze');

// Seconds from 1904 (Palm OS dates) to 1970.
const PalmEpochOffset = 2082844800;
const EnvelopeMagic = Buffer.from([0x6e, 0xa8, 0xc2, 0x63, 0x21, 0x7b, 0xab, 0x04]);
// Of the visible bitmaps' indices, at least this share equal to make-skin's
// (labels are anti-aliased differently from rsvg-convert).
const LeastEqualVisibleShare = 0.85;

// How far from a key's outline and from its label's ink (as make-skin
// draws it) a pixel of the key's fill lies to be held equal.
const FillMargin = 2;

// The pixels of the keys' fills, away from their outlines and labels, at
// which the page's visible bitmap differs from make-skin's: [{x, y}, ...].
// The map bitmap says which key a pixel is of; a key's fill is its most
// common index in make-skin's bitmap, its label's ink what is not the fill.
function keyFillDifferences(ours, theirs, map) {
  const width = theirs.readUInt16LE(0);
  const height = theirs.readUInt16LE(2);
  const rowBytes = theirs.readUInt16LE(4);
  const index = (bitmap, x, y) => bitmap[24 + y * rowBytes + x];
  const key = (x, y) => index(map, x, y);
  const inside = (x, y) => {
    for (let dy = -FillMargin; dy <= FillMargin; ++dy)
      for (let dx = -FillMargin; dx <= FillMargin; ++dx) {
        const nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= width || ny >= height || key(nx, ny) !== key(x, y)) return false;
      }
    return true;
  };
  const keys = new Map();  // key code: {counts, inner pixels, ink box}
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      if (key(x, y) === 0 || !inside(x, y)) continue;
      if (!keys.has(key(x, y))) keys.set(key(x, y), { counts: new Map(), pixels: [] });
      const entry = keys.get(key(x, y));
      const value = index(theirs, x, y);
      entry.counts.set(value, (entry.counts.get(value) || 0) + 1);
      entry.pixels.push([x, y]);
    }
  const differences = [];
  for (const entry of keys.values()) {
    const fill = [...entry.counts.entries()].sort((a, b) => b[1] - a[1])[0][0];
    const ink = entry.pixels.filter(([x, y]) => index(theirs, x, y) !== fill);
    const box = ink.length === 0 ? null : {
      left: Math.min(...ink.map((p) => p[0])) - FillMargin, right: Math.max(...ink.map((p) => p[0])) + FillMargin,
      top: Math.min(...ink.map((p) => p[1])) - FillMargin, bottom: Math.max(...ink.map((p) => p[1])) + FillMargin,
    };
    for (const [x, y] of entry.pixels) {
      if (box && x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) continue;
      if (index(ours, x, y) !== index(theirs, x, y)) differences.push({ x, y });
    }
  }
  return differences;
}

function run(program, args, env) {
  const done = childProcess.spawnSync(program, args, { env: Object.assign({}, process.env, env || {}) });
  if (done.status !== 0) throw new Error(path.basename(program) + ' ' + args.join(' ') + ' exited ' + done.status + ': ' + done.stderr);
}

// A resource database's resources by id (type and body), as stored.
function resources(bytes) {
  const count = bytes.readUInt16BE(76);
  const entries = [];
  for (let i = 0; i < count; ++i) {
    const at = 78 + 10 * i;
    entries.push({ type: bytes.toString('latin1', at, at + 4), id: bytes.readUInt16BE(at + 4), offset: bytes.readUInt32BE(at + 6) });
  }
  const byId = new Map();
  entries.forEach((entry, i) => {
    const end = i + 1 < count ? entries[i + 1].offset : bytes.length;
    byId.set(entry.id, { type: entry.type, body: bytes.subarray(entry.offset, end) });
  });
  return byId;
}

// The database restored by the command-line recsqueeze -u.
function restored(bytes, work, name) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  run(Recsqueeze, ['-u', '-n', file]);
  return fs.readFileSync(file);
}

// A database of one "Tbmp" resource per body, as palmdb pack lays it out.
function resourceDatabase(bodies) {
  const header = Buffer.alloc(78 + 10 * bodies.length + 2);
  header.write('bomb', 0, 'latin1');
  header.writeUInt16BE(1, 32);
  header.write('ski_Kvth', 60, 'latin1');
  header.writeUInt16BE(bodies.length, 76);
  let offset = header.length;
  bodies.forEach((body, i) => {
    const at = 78 + 10 * i;
    header.write('Tbmp', at, 'latin1');
    header.writeUInt16BE(1000 + i, at + 4);
    header.writeUInt32BE(offset, at + 6);
    offset += body.length;
  });
  return Buffer.concat([header, ...bodies]);
}

// An envelope claiming originalSize whose stream holds the bytes given.
function envelope(originalSize, bytes) {
  const stream = zlib.deflateSync(bytes, { level: 9 });
  const head = Buffer.alloc(16);
  EnvelopeMagic.copy(head, 0);
  head.writeUInt32BE(originalSize, 8);
  head.writeUInt32BE(stream.length, 12);
  return Buffer.concat([head, stream]);
}

async function makeInPage(page, wanted) {
  const made = await page.evaluate(async (w) => {
    document.getElementById('load-sample').click();
    const bench = window.keyboardWorkbench;
    bench.setOptions({ turned: false, upperCase: false, stroke: false, noFill: false, font: '' });
    await bench.whenDrawn();
    const skin = await bench.makeSkin(w);
    return { bytes: Array.from(skin.bytes), fileName: skin.fileName, name: skin.name, milliseconds: skin.milliseconds };
  }, wanted);
  made.bytes = Buffer.from(made.bytes);
  return made;
}

// skinFolder holds make-skin's skin of the sample (sample.prc, its bitmaps).
async function checkSkinMaking(page, { check, expect, work, skinFolder, browser, nestedUseLayout }) {
  const makeSkinBytes = fs.readFileSync(path.join(skinFolder, 'sample.prc'));
  // make-skin's dates, so that the page's are the same.
  const time = makeSkinBytes.readUInt32BE(36) - PalmEpochOffset;
  let made = null;
  await check('the page makes the sample\'s skin, named by PALM-NAME: and FILENAME:', async () => {
    made = await makeInPage(page, { time });
    expect(made.fileName === 'sample.prc' && made.name === 'Sample Keyboard', JSON.stringify(made).slice(0, 200));
    console.log('[' + browser + '] both orientations made in ' + made.milliseconds.toFixed(0) + ' ms');
  });
  if (!made) return;
  const pageRestored = resources(restored(made.bytes, work, browser + '-page-u.prc'));
  await check('the page\'s map bitmaps are make-skin\'s byte for byte, its visible ones mostly, every key\'s fill away from its label exactly', async () => {
    const theirs = resources(restored(makeSkinBytes, work, browser + '-make-skin-u.prc'));
    expect([...pageRestored.keys()].join() === '1000,1001,1002,1003', [...pageRestored.keys()].join());
    for (const id of [1001, 1003])
      expect(pageRestored.get(id).body.equals(theirs.get(id).body), 'map bitmap ' + id + ' differs');
    for (const id of [1000, 1002]) {
      const ours = pageRestored.get(id).body;
      const expected = theirs.get(id).body;
      expect(ours.length === expected.length && ours.subarray(0, 24).equals(expected.subarray(0, 24)),
        'visible bitmap ' + id + ': header or size differs');
      let equal = 0;
      for (let i = 24; i < ours.length; ++i) if (ours[i] === expected[i]) ++equal;
      const share = equal / (ours.length - 24);
      console.log('[' + browser + '] visible bitmap ' + id + ': ' + (100 * share).toFixed(1) + ' % of indices equal to make-skin\'s');
      expect(share >= LeastEqualVisibleShare, (100 * share).toFixed(1) + ' % equal');
      const differences = keyFillDifferences(ours, expected, theirs.get(id + 1).body);
      expect(differences.length === 0, 'visible bitmap ' + id + ': key fills differ away from their labels at ' +
        JSON.stringify(differences.slice(0, 5)) + (differences.length > 5 ? ' and ' + (differences.length - 5) + ' more' : ''));
    }
  });
  await check('the page packs and compresses as palmdb pack and recsqueeze -n do', async () => {
    const args = [];
    for (const id of [1000, 1001, 1002, 1003]) {
      const file = path.join(work, browser + '-bitmap-' + id);
      fs.writeFileSync(file, pageRestored.get(id).body);
      args.push(id + ':' + file);
    }
    const database = path.join(work, browser + '-packed.prc');
    run(Palmdb, ['pack', '-n', made.name, database, ...args], { SOURCE_DATE_EPOCH: String(time) });
    run(Recsqueeze, ['-n', database]);
    expect(fs.readFileSync(database).equals(made.bytes), 'the programs made other bytes of the page\'s bitmaps');
  });
  await check('the page\'s skin restored by recsqueeze -u and compressed by -n is its bytes again', async () => {
    const file = path.join(work, browser + '-round-trip.prc');
    fs.writeFileSync(file, made.bytes);
    run(Recsqueeze, ['-u', '-n', file]);
    run(Recsqueeze, ['-n', file]);
    expect(fs.readFileSync(file).equals(made.bytes), 'other bytes after the round trip');
  });
  await check('Make skin offers the download and opens the skin in Try a skin', async () => {
    await page.select('#make-orientations', 'landscape');
    await page.click('#make-skin');
    await page.waitForFunction(() => !document.getElementById('skin-download').hidden ||
      /No skin/.test(document.getElementById('make-messages').textContent), { polling: 50, timeout: 20000 });
    const shown = await page.evaluate(() => ({
      download: document.getElementById('skin-download').download,
      link: document.getElementById('skin-download').textContent,
      message: document.getElementById('make-messages').textContent,
      tried: document.getElementById('skin-name').textContent,
      landscape: !document.getElementById('skin-landscape').disabled,
      portrait: !document.getElementById('skin-portrait').disabled,
    }));
    await page.select('#make-orientations', 'both');
    expect(shown.download === 'sample.prc' && shown.tried === 'sample.prc' && shown.landscape && !shown.portrait,
      JSON.stringify(shown));
  });
  const refusedLayouts = [
    // One byte more than the database header's name holds.
    { name: 'a name of 32 characters', text: 'PALM-NAME:\n12345678901234567890123456789012\n',
      said: /^No skin was made: the database name .*longer than 31 characters/ },
    // Label markup asking for billions of elements: refused before any browser draws it.
    { name: 'markup too costly to draw', text: nestedUseLayout(),
      said: /^No skin was made: The visible picture is not current: its label markup would draw more than/ },
  ];
  for (const refused of refusedLayouts) {
    await check('a layout make-skin would refuse or no browser could draw makes no skin, and the page says why: ' +
      refused.name, async () => {
      const said = await page.evaluate(async (text) => {
        const bench = window.keyboardWorkbench;
        bench.setLayout(text);
        await bench.whenDrawn();
        const rejected = await bench.makeSkin({ time: 0 }).then(() => 'made', (error) => error.message);
        document.getElementById('make-skin').click();
        const messages = document.getElementById('make-messages');
        for (let i = 0; i < 200 && !/No skin/.test(messages.textContent); ++i) await new Promise((r) => setTimeout(r, 50));
        document.getElementById('load-sample').click();
        await bench.whenDrawn();
        return { rejected, message: messages.textContent };
      }, refused.text);
      expect(said.rejected !== 'made' && refused.said.test(said.message), JSON.stringify(said).slice(0, 400));
    });
  }
}

// The page in one file (build-web/workbench.html), opened from the disk
// as a user opens it, makes the same skin as the page served.
async function checkOneFilePageMakes(session, url, { check, expect }) {
  await check('the one-file page opened from the disk makes the same skin as the page served', async () => {
    const served = await harness.openPage(session, url);
    const fromServer = await makeInPage(served, { time: 0 });
    await served.close();
    const page = await harness.openPage(session, 'file://' + path.join(harness.ProjectRoot, 'build-web', 'workbench.html'));
    const scripts = await page.evaluate(() => Array.from(document.scripts).filter((script) => script.src).length);
    const fromDisk = await makeInPage(page, { time: 0 });
    await page.close();
    expect(scripts === 0, scripts + ' scripts loaded from files');
    expect(fromDisk.bytes.equals(fromServer.bytes), 'other bytes');
  });
}

async function checkBombRefused(page, { check, expect, keysvgVisible }) {
  const cases = [
    // One record whose stream would inflate to 256 MB, claiming 60,000 bytes.
    { name: 'inflating past its size', bytes: resourceDatabase([envelope(60000, Buffer.alloc(256 << 20))]),
      message: /holds no keyboard and map bitmaps/, listing: /damaged envelope/ },
    // Two whole envelopes of 48 MB each (all zeros: streams of 48 KB):
    // more together than the page restores, refused before either is.
    { name: 'restoring to more than the page holds', bytes: resourceDatabase([0, 1].map(() => envelope(48 << 20, Buffer.alloc(48 << 20)))),
      message: /more than the page restores/, listing: /^$/ },
  ];
  for (const c of cases) {
    await check('a bomb skin in Try a skin gives a message, the editor works on: ' + c.name, async () => {
      const loaded = await page.evaluate((bytes) => window.keyboardWorkbench.loadSkin(bytes, 'bomb.prc'), Array.from(c.bytes));
      const message = await harness.textOf(page, '#skin-messages');
      expect(c.message.test(message) && c.listing.test(loaded.listing || ''), message + ' / ' + JSON.stringify(loaded).slice(0, 300));
      const visible = await page.evaluate(async () => {
        document.getElementById('load-sample').click();
        await window.keyboardWorkbench.whenDrawn();
        const skin = await window.keyboardWorkbench.makeSkin({ orientations: ['portrait'], time: 0 });
        return { svg: window.keyboardWorkbench.svg('visible'), size: skin.bytes.length };
      });
      expect(visible.svg === keysvgVisible() && visible.size > 1000, 'the editor no longer draws or makes skins');
    });
  }
}

module.exports = { checkSkinMaking, checkBombRefused, checkOneFilePageMakes };
