// Browser tests of the layout workbench page (web/): every case runs in
// Debian's headless Chromium and in Debian's Firefox ESR (browsers.js
// starts them and serves build-web/, which must be built). Compares the
// pictures with what the command-line keysvg (build/bin/keysvg) prints for
// the same layout, and checks what the page really paints.
//
//   node tests/web/workbench_test.js
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const harness = require('./browsers');
const skinTest = require('./skin_test');
const keyPanelTest = require('./key_panel_test');

const { ProjectRoot } = harness;
const BinaryFolder = path.join(ProjectRoot, 'build', 'bin');
const Keysvg = path.join(BinaryFolder, 'keysvg');
const Keylayout = path.join(BinaryFolder, 'keylayout');
const SampleLayout = path.join(ProjectRoot, 'examples', 'layout.txt');
// The layouts in examples/ that teach: the template and four languages.
const ExampleLayouts = ['template', 'german', 'french', 'spanish', 'nordic']
  .map((name) => path.join(ProjectRoot, 'examples', name + '.txt'));

// Counts per browser ('' for the cases that need none), in the order run.
const results = new Map();
let currentBrowser = '';

async function check(name, body) {
  if (!results.has(currentBrowser)) results.set(currentBrowser, { passed: 0, failed: 0, seconds: 0 });
  const counts = results.get(currentBrowser);
  const shown = (currentBrowser ? '[' + currentBrowser + '] ' : '') + name;
  try {
    await body();
    counts.passed += 1;
    console.log('PASS ' + shown);
  } catch (error) {
    counts.failed += 1;
    console.log('FAIL ' + shown + ': ' + (error && error.message ? error.message : error));
  }
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// The first place where two texts differ, for the failure message.
function firstDifference(actual, expected) {
  let i = 0;
  while (i < actual.length && i < expected.length && actual[i] === expected[i]) ++i;
  return 'lengths ' + actual.length + ' and ' + expected.length + ', first difference at ' + i +
    ': ' + JSON.stringify(actual.slice(i, i + 40)) + ' instead of ' +
    JSON.stringify(expected.slice(i, i + 40));
}

// --- The command-line keysvg ----------------------------------------------

function keysvgArguments(picture, options, layoutPath) {
  const argv = options.turned ? ['r'] : [];
  if (picture === 'map') return argv.concat(['i', 'g:' + layoutPath]);
  argv.push('c');
  if (options.upperCase) argv.push('u');
  if (options.stroke) argv.push('s');
  if (options.noFill) argv.push('n');
  if (options.font) argv.push('f:' + options.font);
  argv.push('g:' + layoutPath);
  return argv;
}

// keysvg's picture, run once for each browser to compare with.
const keysvgOutputs = new Map();

function keysvgOutput(picture, options, layoutPath) {
  const argv = keysvgArguments(picture, options, layoutPath);
  const key = argv.join('\n');
  if (keysvgOutputs.has(key)) return keysvgOutputs.get(key);
  const run = childProcess.spawnSync(Keysvg, argv, { maxBuffer: 64 << 20 });
  if (run.status !== 0) throw new Error('keysvg ' + argv.join(' ') + ' exited ' + run.status);
  keysvgOutputs.set(key, run.stdout.toString('latin1'));
  return keysvgOutputs.get(key);
}

// --- Layouts ----------------------------------------------------------------

const Hostile = [
  'RELABEL:',
  'a:<script>window.pwned = "relabel script"; alert("relabel script")</script>',
  'b:<tspan onload="window.pwned = \'relabel onload\'">b</tspan>',
  'c:<image href="data:x" onerror="window.pwned = \'relabel onerror\'"/>',
  ':END',
  'REFORMAT:',
  'd:onload="window.pwned = \'reformat onload\'; alert(\'reformat onload\')"',
  'e:onclick="window.pwned = \'reformat onclick\'"',
  ':END',
  '',
].join('\n');

// Layouts made here: name and bytes (ISO-8859-1).
const MadeLayouts = [
  // No keyword at all: the built-in layout.
  ['empty', Buffer.alloc(0)],
  // Markup in relabel and reformat texts, still well-formed SVG.
  ['hostile', Buffer.from(Hostile, 'latin1')],
  // Lines ending in CR LF, labels above 0x7F.
  ['crlf-latin1', Buffer.from('LABELS:\r\n\xe4 \xf6 \xfc \xdf \xa7 \xe9 \r\n\r\n\xff \xb5 \r\n' +
    'RELABEL:\r\n\xe4:&#228;\r\n:END\r\n', 'latin1')],
];

function layoutFiles(folder) {
  const files = [SampleLayout, ...ExampleLayouts];
  const corpus = path.join(ProjectRoot, 'fuzz', 'corpus', 'layout_file');
  for (const name of fs.readdirSync(corpus).sort()) files.push(path.join(corpus, name));
  for (const [name, bytes] of MadeLayouts) {
    const file = path.join(folder, name + '.txt');
    fs.writeFileSync(file, bytes);
    files.push(file);
  }
  return files;
}

// --- The pictures -------------------------------------------------------------

// Sets the layout and the switches, returns both pictures once on screen.
async function drawInPage(page, layoutText, options) {
  return page.evaluate(async ([text, wanted]) => {
    const bench = window.keyboardWorkbench;
    bench.setLayout(text);
    bench.setOptions(wanted);
    await bench.whenDrawn();
    return { visible: bench.svg('visible'), map: bench.svg('map') };
  }, [layoutText, options]);
}

const OptionSets = [
  { turned: false, upperCase: false, stroke: false, noFill: false, font: '' },
  { turned: true, upperCase: false, stroke: false, noFill: false, font: '' },
  { turned: false, upperCase: true, stroke: true, noFill: true, font: 'A&B "Sans" <i>' },
  { turned: true, upperCase: true, stroke: true, noFill: false, font: 'Arial' },
];
const PlainOptions = OptionSets[0];

async function checkPicturesMatchKeysvg(page, files) {
  for (const file of files) {
    const text = fs.readFileSync(file).toString('latin1');
    for (const options of OptionSets) {
      const name = path.relative(ProjectRoot, file).replace(/^\.\.\/.*\//, '') + ' ' +
        JSON.stringify(options);
      await check('pictures equal keysvg: ' + name, async () => {
        const drawn = await drawInPage(page, text, options);
        for (const picture of ['visible', 'map']) {
          const expected = keysvgOutput(picture, options, file);
          expect(drawn[picture] === expected,
            picture + ' picture: ' + firstDifference(drawn[picture], expected));
        }
      });
    }
  }
}

// The orientation and switch controls draw what the options say.
async function checkControls(page) {
  await check('the turned control draws the turned pictures', async () => {
    await page.evaluate((plain) => window.keyboardWorkbench.setOptions(plain), PlainOptions);
    await page.click('#load-sample');
    await page.click('#turned');
    await page.click('#switch-u');
    await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
    const options = { turned: true, upperCase: true };
    for (const picture of ['visible', 'map']) {
      const drawn = await page.evaluate((p) => window.keyboardWorkbench.svg(p), picture);
      expect(drawn === keysvgOutput(picture, options, SampleLayout), picture + ' picture differs');
    }
    await page.evaluate(() => window.keyboardWorkbench.setOptions({ turned: false, upperCase: false }));
  });
}

// --- What is painted -----------------------------------------------------------

// The character, the palette colour and the pattern colour of the part the
// page's geometry finds at the centre of every pixel: 8 bytes a pixel (1
// when a part is found, the character, then the two colours' red, green
// and blue).
const PartBytes = 8;

async function partColours(page, width, height) {
  const text = await page.evaluate(([w, h, n]) => {
    const bench = window.keyboardWorkbench;
    const bytes = new Uint8Array(w * h * n);
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        const part = bench.partAt(x + 0.5, y + 0.5);
        if (!part.found) continue;
        const i = (y * w + x) * n;
        bytes[i] = 1;
        bytes[i + 1] = part.character;
        bytes.set(part.palette, i + 2);
        bytes.set(part.patternColour, i + 5);
      }
    }
    let binary = '';
    for (let i = 0; i < bytes.length; i += 8192)
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(binary);
  }, [width, height, PartBytes]);
  return Buffer.from(text, 'base64');
}

// Pixels whose eight neighbours have their colour: inside a key, away
// from its edges, where no renderer may blend colours.
function innerPixels(pixels, width, height) {
  const inner = [];
  const same = (i, j) => pixels.readUInt32BE(i * 4) === pixels.readUInt32BE(j * 4);
  for (let y = 1; y < height - 1; ++y) {
    for (let x = 1; x < width - 1; ++x) {
      const i = y * width + x;
      let all = true;
      for (let dy = -1; dy <= 1 && all; ++dy)
        for (let dx = -1; dx <= 1 && all; ++dx) all = same(i, i + dy * width + dx);
      if (all) inner.push({ x, y });
    }
  }
  return inner;
}

const rgb = (bytes, at) => bytes[at] + ',' + bytes[at + 1] + ',' + bytes[at + 2];

// A layout (the bytes as a string of their codes) in one orientation, plain
// switches, both pictures on screen; what each paints.
async function paintLayout(page, text, turned) {
  await page.evaluate(async ([layout, options]) => {
    window.keyboardWorkbench.setLayout(layout);
    window.keyboardWorkbench.setOptions(options);
    await window.keyboardWorkbench.whenDrawn();
  }, [text, Object.assign({}, PlainOptions, { turned })]);
  return { visible: await harness.readPainted(page, 'visible'), map: await harness.readPainted(page, 'map') };
}

// Each picture decoded at its size, and the enlarged view shows it.
function expectDecodedAndShown(painted, turned) {
  const size = turned ? '126x320' : '320x126';
  for (const picture of ['visible', 'map']) {
    const shown = painted[picture];
    expect(shown.decodeError === '', picture + ' picture: img.decode() failed: ' + shown.decodeError);
    expect(shown.width + 'x' + shown.height === size,
      picture + ' picture decoded at ' + shown.width + 'x' + shown.height + ', not ' + size);
    expect(shown.viewWidth + 'x' + shown.viewHeight === size,
      picture + ' picture: the view canvas is ' + shown.viewWidth + 'x' + shown.viewHeight);
    expect(Buffer.compare(shown.viewPixels, shown.imagePixels) === 0,
      picture + ' picture: the view canvas does not show the picture');
  }
}

// Labels that paint nothing: the margin keys, the blank, the no-break
// space, the soft hyphen.
const InklessCharacters = [0, 0x20, 0xa0, 0xad];

// Per key of the map (its palette colour): its character, its inner map
// pixels, how many of them show the key's pattern colour in the visible
// picture (filled) and how many something else (the label's ink).
function tallyKeys(painted, parts) {
  const { width, height } = painted.map;
  const visible = painted.visible.imagePixels;
  const keys = new Map();
  for (const { x, y } of innerPixels(painted.map.imagePixels, width, height)) {
    const i = y * width + x;
    const at = i * PartBytes;
    if (parts[at] !== 1) continue;
    const key = rgb(parts, at + 2);
    const tally = keys.get(key) || { character: parts[at + 1], pixels: 0, filled: 0, ink: 0, x, y };
    tally.pixels += 1;
    const pattern = [parts[at + 5], parts[at + 6], parts[at + 7]];
    if (rgb(visible, i * 4) === pattern.join(',') && visible[i * 4 + 3] === 255) tally.filled += 1;
    const distance = Math.abs(visible[i * 4] - pattern[0]) + Math.abs(visible[i * 4 + 1] - pattern[1]) +
      Math.abs(visible[i * 4 + 2] - pattern[2]);
    if (distance > 96) tally.ink += 1;
    keys.set(key, tally);
  }
  return keys;
}

// What one layout paints in both orientations: both pictures decoded and
// shown, the map's keys where the page's geometry puts them, every key of
// the visible picture filled in its pattern colour and, with withInk,
// every key's label painted.
async function checkPainted(page, name, text, { withInk = false } = {}) {
  for (const turned of [false, true]) {
    const which = name + (turned ? ' (turned)' : '');
    let painted = null;
    let parts = null;
    await check('both pictures are painted: decoded, at their size, shown in the view: ' + which, async () => {
      painted = await paintLayout(page, text, turned);
      expectDecodedAndShown(painted, turned);
    });
    if (!painted || painted.map.width === 0) continue;
    const { width, height } = painted.map;
    await check('every inner pixel of the map has the palette colour of the key found there: ' + which,
      async () => {
        parts = await partColours(page, width, height);
        const inner = innerPixels(painted.map.imagePixels, width, height);
        const mismatches = [];
        for (const { x, y } of inner) {
          const i = y * width + x;
          const found = parts[i * PartBytes] === 1 ? rgb(parts, i * PartBytes + 2) : 'none';
          const pixel = rgb(painted.map.imagePixels, i * 4);
          if (found !== pixel) mismatches.push({ x, y, pixel, part: found });
        }
        expect(inner.length > 20000 && mismatches.length === 0,
          inner.length + ' pixels checked; mismatches ' + JSON.stringify(mismatches.slice(0, 5)));
      });
    await check('the visible picture shows every key filled in its pattern colour: ' + which, async () => {
      expect(parts !== null, 'no key geometry read');
      expect(painted.visible.width === width && painted.visible.height === height, 'sizes differ');
      // Of a key's inner map pixels, labels cover the rest: up to 60 % of
      // a key (the sample's "@" and its half "esc" key).
      const keys = tallyKeys(painted, parts);
      const unfilled = [...keys.values()].filter((k) => k.pixels >= 30 && k.filled * 4 < k.pixels);
      expect(keys.size > 50, keys.size + ' keys');
      expect(unfilled.length === 0, unfilled.length + ' keys not filled in their pattern colour: ' +
        JSON.stringify(unfilled.slice(0, 5)));
    });
    if (!withInk) continue;
    await check('the visible picture shows every key\'s label: ' + which, async () => {
      const keys = tallyKeys(painted, parts);
      // A dot (the middle dot, the cedilla) may paint a single pixel.
      const blank = [...keys.values()].filter((k) => k.pixels >= 30 && k.ink < 1 &&
        !InklessCharacters.includes(k.character));
      expect(blank.length === 0, blank.length + ' keys without a label: ' +
        JSON.stringify(blank.slice(0, 5)));
    });
  }
  await page.evaluate(() => window.keyboardWorkbench.setOptions({ turned: false }));
}

// Every character from 160 to 255 and the euro sign (128), two to a key.
function everyCharacterLayout() {
  const codes = [0x80];
  for (let c = 160; c <= 255; ++c) codes.push(c);
  const rows = [];
  for (const size of [24, 26, 24, 26, 24, 26]) {
    rows.push(String.fromCharCode(...codes.splice(0, size)));
  }
  return 'LABELS:\n' + rows.join('\n') + '\n';
}

async function checkEveryLayoutPainted(page) {
  await checkPainted(page, 'the sample', fs.readFileSync(SampleLayout).toString('latin1'));
  for (const file of ExampleLayouts)
    await checkPainted(page, path.basename(file), fs.readFileSync(file).toString('latin1'), { withInk: true });
  await checkPainted(page, 'every character 160-255 and \u20ac', everyCharacterLayout(), { withInk: true });
}

// --- Files ------------------------------------------------------------------

const RoundTripFiles = [
  // Every byte value, with LF line ends.
  ['every-byte.txt', Buffer.from(Array.from({ length: 256 }, (_, i) => i).concat([10, 0x80, 0xff]))],
  // Every line ends in CR LF: shown with LF, saved with CR LF again.
  ['crlf.txt', Buffer.from('LABELS:\r\n\xe4 \xf6 \r\n:END\r\n', 'latin1')],
  // CR alone, CR LF and LF mixed, and a CR at the very end.
  ['mixed.txt', Buffer.from('a\rb\r\nc\nd\r\r\n\xfe\r', 'latin1')],
  ['layout.txt', fs.readFileSync(SampleLayout)],
];

async function openFile(page, work, name, bytes) {
  await harness.chooseFile(page, '#open-file', name, bytes, work);
  await page.waitForFunction((n) => document.getElementById('file-name').textContent.startsWith(n),
    { polling: 50 }, name);
}

async function saveFile(session, page) {
  await page.click('#save-file');
  const bytes = await harness.takeDownload(session);
  if (!bytes) throw new Error('nothing was saved');
  return bytes;
}

async function checkFileRoundTrips(session, page, work) {
  for (const [name, bytes] of RoundTripFiles) {
    await check('open and save unchanged is byte-exact: ' + name, async () => {
      await openFile(page, work, name, bytes);
      const saved = await saveFile(session, page);
      expect(Buffer.compare(saved, bytes) === 0,
        'saved ' + saved.length + ' bytes ' + saved.toString('hex').slice(0, 80) + ' instead of ' +
        bytes.length + ' bytes ' + bytes.toString('hex').slice(0, 80));
    });
  }
  await check('a character the handheld has no byte for is reported, not saved; the pictures are marked not current',
    async () => {
      await openFile(page, work, 'layout.txt', RoundTripFiles[3][1]);
      const before = await page.evaluate(() => window.keyboardWorkbench.svg('visible'));
      for (const picture of ['visible', 'map']) {
        const shown = await pictureOnScreen(page, picture);
        expect(!shown.stale && !shown.markShown && shown.coloured > 1000,
          picture + ' picture, current: ' + JSON.stringify(shown));
      }
      try {
        await typeAtTheEnd(page, '\u03a9');
        const message = await harness.textOf(page, '#messages');
        expect(/line \d+, column \d+: '\u03a9' \(U\+03A9\) is no character of the handheld/.test(message),
          'message: ' + JSON.stringify(message));
        expect(/pictures are not current/.test(message), 'message: ' + JSON.stringify(message));
        for (const picture of ['visible', 'map']) {
          const shown = await pictureOnScreen(page, picture);
          expect(shown.stale && shown.markShown && shown.coloured === 0 && shown.red > 50,
            picture + ' picture, not current: ' + JSON.stringify(shown));
        }
        const downloads = harness.downloadCount(session);
        await page.click('#save-file');
        await harness.sleep(300);
        expect(harness.downloadCount(session) === downloads, 'a file was saved');
        const after = await page.evaluate(() => window.keyboardWorkbench.svg('visible'));
        expect(after === before, 'the pictures changed');
      } finally {
        await page.click('#load-sample');
        await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
      }
      for (const picture of ['visible', 'map']) {
        const shown = await pictureOnScreen(page, picture);
        expect(!shown.stale && !shown.markShown, picture + ' picture stays marked: ' + JSON.stringify(shown));
      }
    });
  await check('a font name the handheld has no bytes for is reported, not drawn', async () => {
    const before = await page.evaluate(() => window.keyboardWorkbench.svg('visible'));
    try {
      await harness.fill(page, '#font', 'Sans \u03a9');
      const message = await harness.textOf(page, '#messages');
      expect(/font.*column 6/.test(message), 'message: ' + JSON.stringify(message));
      const after = await page.evaluate(() => window.keyboardWorkbench.svg('visible'));
      expect(after === before, 'the pictures changed');
    } finally {
      await harness.fill(page, '#font', '');
    }
  });
  await check('a typed \u20ac is code 128: drawn as keysvg draws it, saved as byte 128', async () => {
    const bytes = Buffer.from('LABELS:\nq ', 'latin1');
    await openFile(page, work, 'euro.txt', bytes);
    await typeAtTheEnd(page, '\u20ac \n');
    await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
    const message = await harness.textOf(page, '#messages');
    expect(message === '', 'message: ' + JSON.stringify(message));
    const saved = await saveFile(session, page);
    const expected = Buffer.concat([bytes, Buffer.from([0x80, 0x20, 0x0a])]);
    expect(Buffer.compare(saved, expected) === 0, 'saved ' + saved.toString('hex'));
    const file = path.join(work, 'euro-saved.txt');
    fs.writeFileSync(file, saved);
    const drawn = await page.evaluate(() => window.keyboardWorkbench.svg('visible'));
    expect(drawn === keysvgOutput('visible', PlainOptions, file), 'the picture is not keysvg\'s');
    expect(drawn.includes('>&#8364;</text>'), 'no euro label');
    const editor = await harness.valueOf(page, '#layout-text');
    expect(editor === 'LABELS:\nq \u20ac \n', 'editor: ' + JSON.stringify(editor));
  });
  await checkUtf8Files(session, page, work);
}

// Types text at the end of the editor, key by key.
async function typeAtTheEnd(page, text) {
  await page.focus('#layout-text');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type(text);
}

// How a picture shows on screen: marked not current (its class, the mark
// painted), and of its pixels as the screen shows them, how many are of a
// colour other than red (the mark's): none when the picture is greyed out.
async function pictureOnScreen(page, picture) {
  const state = await page.evaluate((p) => {
    const box = document.getElementById(p + '-picture');
    const mark = box.querySelector('.stale-mark');
    const place = mark.getBoundingClientRect();
    return {
      stale: box.classList.contains('stale'),
      markShown: getComputedStyle(mark).display !== 'none' && place.width > 0 && place.height > 0,
    };
  }, picture);
  const screen = await harness.screenPixels(page, '#' + picture + '-picture');
  let coloured = 0;
  let red = 0;
  for (let i = 0; i < screen.pixels.length; i += 4) {
    const [r, g, b] = [screen.pixels[i], screen.pixels[i + 1], screen.pixels[i + 2]];
    const saturation = Math.max(r, g, b) - Math.min(r, g, b);
    if (saturation > 40 && Math.max(g, b) > r) coloured += 1;
    if (r > 120 && g < 60 && b < 60) red += 1;
  }
  return Object.assign(state, { coloured, red });
}

// A layout file in UTF-8 (with or without the byte-order mark) is shown as
// its characters, drawn as its handheld bytes are, said so in one line,
// and saved as it came (or in the handheld's bytes when picked).
async function checkUtf8Files(session, page, work) {
  const german = fs.readFileSync(path.join(ProjectRoot, 'examples', 'german.txt'));
  const utf8 = Buffer.from(german.toString('latin1').replace(/\x80/g, '\u20ac'), 'utf8');
  const marked = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), utf8]);
  // As an editor on Windows saves it: the mark and CR LF line ends.
  const crlf = (bytes) => Buffer.from(bytes.toString('latin1').replace(/\n/g, '\r\n'), 'latin1');
  const germanCrlf = crlf(german);
  fs.writeFileSync(path.join(work, 'german-crlf.txt'), germanCrlf);
  const cases = [
    ['german-utf8.txt', utf8, false, german, path.join(ProjectRoot, 'examples', 'german.txt')],
    ['german-bom.txt', marked, true, german, path.join(ProjectRoot, 'examples', 'german.txt')],
    ['german-bom-crlf.txt', crlf(marked), true, germanCrlf, path.join(work, 'german-crlf.txt')],
  ];
  for (const [name, bytes, mark, handheld, handheldFile] of cases) {
    await check('a UTF-8 layout file is drawn as its handheld bytes and saved as it came: ' + name, async () => {
      await openFile(page, work, name, bytes);
      await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
      const line = await harness.textOf(page, '#file-name');
      expect(line === name + ': UTF-8' + (mark ? ' with a byte-order mark' : '') +
        ', converted to the handheld\'s characters' + (handheld === german ? '' : ', CR LF line ends') + '.',
        'file line: ' + JSON.stringify(line));
      expect(await harness.valueOf(page, '#save-encoding') === 'utf8', 'not saved as UTF-8');
      const message = await harness.textOf(page, '#messages');
      expect(message === '', 'message: ' + JSON.stringify(message));
      for (const picture of ['visible', 'map']) {
        const drawn = await page.evaluate((p) => window.keyboardWorkbench.svg(p), picture);
        expect(drawn === keysvgOutput(picture, PlainOptions, handheldFile), picture + ' picture differs');
      }
      const saved = await saveFile(session, page);
      expect(Buffer.compare(saved, bytes) === 0, 'saved as UTF-8: ' + saved.subarray(0, 40).toString('hex'));
      await page.select('#save-encoding', 'handheld');
      const changed = await harness.textOf(page, '#file-name');
      expect(changed.endsWith('; saved as the handheld\'s characters.'), 'file line: ' + JSON.stringify(changed));
      const asHandheld = await saveFile(session, page);
      expect(Buffer.compare(asHandheld, handheld) === 0, 'saved as the handheld\'s: ' +
        asHandheld.subarray(0, 40).toString('hex'));
    });
  }
  await check('each example layout saved as UTF-8 makes the same skin in the page as its handheld bytes', async () => {
    for (const example of ['german', 'french', 'spanish', 'nordic']) {
      const handheld = fs.readFileSync(path.join(ProjectRoot, 'examples', example + '.txt'));
      const asUtf8 = Buffer.from(handheld.toString('latin1').replace(/\x80/g, '\u20ac'), 'utf8');
      const skins = [];
      for (const [name, bytes] of [[example + '.txt', handheld], [example + '-utf8.txt', asUtf8]]) {
        await openFile(page, work, name, bytes);
        skins.push(Buffer.from(await page.evaluate(async () => {
          await window.keyboardWorkbench.whenDrawn();
          return Array.from((await window.keyboardWorkbench.makeSkin({ time: 1767225600 })).bytes);
        })));
      }
      expect(skins[0].length > 1000 && skins[0].equals(skins[1]), example + ': the skins differ');
    }
  });
  await check('a UTF-8 file with a character the handheld has none for names its line and column', async () => {
    const text = 'LABELS:\nq w \u00e4 \u20ac \n\u2192 \u03a9 \n';
    await openFile(page, work, 'arrows.txt', Buffer.from(text, 'utf8'));
    const message = await harness.textOf(page, '#messages');
    expect(message.includes("line 3, column 1: '\u2192' (U+2192)") &&
      message.includes("line 3, column 3: '\u03a9' (U+03A9)"), 'message: ' + JSON.stringify(message));
    expect(await page.$eval('#visible-picture', (box) => box.classList.contains('stale')), 'not marked');
    await page.click('#load-sample');
  });
}

// --- Markup in the layout ---------------------------------------------------

async function checkHostileLayoutRunsNothing(session, page) {
  await check('relabel and reformat markup runs nothing', async () => {
    const shown = await page.evaluate(async (text) => {
      const bench = window.keyboardWorkbench;
      bench.setLayout(text);
      await bench.whenDrawn();
      return Array.from(document.querySelectorAll('.picture img'), (image) => image.naturalWidth);
    }, Hostile);
    expect(shown.every((width) => width > 0), 'a picture was not shown: widths ' + shown);
    for (const picture of ['#visible-picture', '#map-picture']) {
      await page.hover(picture + ' canvas');
      await page.click(picture + ' canvas');
    }
    await harness.sleep(500);
    const state = await page.evaluate(() => ({
      pwned: typeof window.pwned,
      // But the page's own outline of the key picked: polygons alone.
      svgElements: Array.from(document.querySelectorAll('svg')).filter((svg) =>
        !svg.matches('.picture > svg.key-outline') ||
        Array.from(svg.querySelectorAll('*')).some((inner) => inner.tagName !== 'polygon')).length,
      scripts: document.scripts.length,
    }));
    expect(state.pwned === 'undefined', 'window.pwned is set');
    expect(state.svgElements === 0, 'an svg element came into the page');
    // The page's own: the sample, the module, the skin maker, the key panel and the page's script.
    expect(state.scripts === 5, state.scripts + ' script elements in the page');
    expect(session.dialogs.length === 0, 'dialogs: ' + JSON.stringify(session.dialogs));
  });
}

// The error box names what the browser's XML parser found and where in
// the picture; the picture stays greyed out and marked until it draws.
const MalformedPictures = [
  // Markup that a relabel text leaves open (each parser words it its own way).
  ['RELABEL:\nq:<b>\n:END\n', /tag/i, '<b>'],
  // A control character as a label: no XML document may hold it.
  ['LABELS:\nq \x05 w \n', /invalid|not well-formed/i, '[U+0005]'],
];

async function checkMalformedPictureReported(page) {
  for (const [layout, complaint, shown] of MalformedPictures) {
    await check('a picture that is no well-formed XML is reported with its cause: ' + JSON.stringify(shown), async () => {
      const message = await page.evaluate(async (text) => {
        const bench = window.keyboardWorkbench;
        bench.setLayout(text);
        await bench.whenDrawn();
        return document.getElementById('messages').textContent;
      }, layout);
      expect(/The visible picture is not current: it is no well-formed XML/.test(message) &&
        /The XML parser says: [^\n]*/.test(message) && complaint.test(/The XML parser says: ([^\n]*)/.exec(message)[1]),
        'message: ' + JSON.stringify(message));
      expect(/at line \d+, column \d+ of the picture: /.test(message) && message.includes(shown),
        'message: ' + JSON.stringify(message));
      expect(!/RELABEL: and REFORMAT:/.test(message), 'message: ' + JSON.stringify(message));
      const onScreen = await pictureOnScreen(page, 'visible');
      expect(onScreen.stale && onScreen.markShown && onScreen.coloured === 0,
        'visible picture: ' + JSON.stringify(onScreen));
      await page.click('#load-sample');
      await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
      const cleared = await harness.textOf(page, '#messages');
      expect(cleared === '', 'the message stays: ' + JSON.stringify(cleared));
      const current = await pictureOnScreen(page, 'visible');
      expect(!current.stale && !current.markShown && current.coloured > 1000,
        'visible picture: ' + JSON.stringify(current));
    });
  }
}

// Ten levels of groups, each using the level below ten times: a label of
// two kilobytes that asks for ten billion elements.
function nestedUseLayout() {
  let markup = '<g id="a0"><rect width="1" height="1"/></g>';
  for (let level = 1; level <= 10; level++)
    markup += '<g id="a' + level + '">' + ('<use href="#a' + (level - 1) + '"/>').repeat(10) + '</g>';
  return 'RELABEL:\nq:' + markup + '\n:END\n';
}

// Markup too costly to draw is refused before any browser draws it: the
// page answers at once, says why, greys the picture out, names the line in
// its findings, and draws the next layout as usual.
async function checkCostlyMarkupRefused(page) {
  await check('label markup that would draw billions of elements is refused, and the page stays responsive', async () => {
    const outcome = await page.evaluate(async (text) => {
      const bench = window.keyboardWorkbench;
      const started = performance.now();
      bench.setLayout(text);
      const settled = await Promise.race([bench.whenDrawn().then(() => true),
        new Promise((resolve) => setTimeout(() => resolve(false), 10000))]);
      return { settled, milliseconds: performance.now() - started, findings: bench.findings(),
        message: document.getElementById('messages').textContent };
    }, nestedUseLayout());
    expect(outcome.settled && outcome.milliseconds < 10000, 'not drawn within 10 s: ' + JSON.stringify(outcome).slice(0, 300));
    expect(/The visible picture is not current: its label markup would draw more than 20,000 elements/.test(outcome.message),
      'message: ' + JSON.stringify(outcome.message));
    expect(outcome.findings.some((f) => f.line === 2 && f.severity === 'error' && /draws more than 20000 elements/.test(f.text)),
      'findings: ' + JSON.stringify(outcome.findings));
    const refused = await pictureOnScreen(page, 'visible');
    expect(refused.stale && refused.markShown, 'visible picture: ' + JSON.stringify(refused));
    await page.click('#load-sample');
    await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
    const current = await pictureOnScreen(page, 'visible');
    expect(!current.stale && current.coloured > 1000, 'visible picture: ' + JSON.stringify(current));
  });
}

// --- Pointing at keys -------------------------------------------------------

async function checkPointing(page) {
  await check('pointing at the first key of the sample shows q', async () => {
    await page.click('#load-sample');
    await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
    const part = await page.evaluate(() => window.keyboardWorkbench.partAt(13.5, 15.5));
    expect(part.found && part.character === 113 && part.colourCode === 113, JSON.stringify(part));
    // Pattern letter A of the sample's colour key: 73 136 231.
    expect(part.patternLetter === 65 && part.patternColour.join() === '73,136,231',
      JSON.stringify(part));
    const zoom = Number(await harness.valueOf(page, '#zoom'));
    await harness.hoverAt(page, '#map-picture canvas', 13.5 * zoom, 15.5 * zoom);
    const info = await harness.textOf(page, '#key-info');
    expect(info.includes('"q" (code 113, 0x71)') && info.includes('rgb(73,136,231)'), info);
  });
}

// --- Findings and timing ----------------------------------------------------

// Faulty layouts: each row shows one kind of finding (and the sample has none).
const FaultyLayouts = [
  // A misspelt keyword, a colour short of a number, a label row too long.
  ['keywords', 'LABLES:\nq w\nTEXT-COLOR:\n1 2\nLABELS:\nq w e r t y u i o p [ ] x y z\n'],
  // Markup: an unclosed element in a relabel text, an attribute broken by a reformat text.
  ['markup', 'RELABEL:\nq:<b>q\nw:fine\n:END\nREFORMAT:\ne:font-size="9" x="\n:END\n'],
  // A pattern letter without a COLOR-KEY: row, a font value no SVG knows, CR LF line ends.
  ['pattern', 'COLOR-KEY:\r\nA 1 2 3\r\n\r\nTEXT-FONT-STYLE:\r\nslanted\r\nCOLOR-PATTERN:\r\n' +
    'Z A A A A A A A A A A A \r\n'],
  // A section without :END that swallows a keyword; a NUL byte in a label row.
  ['unended', 'LABELS:\nq w \u0000e\n\n\n\n\nRELABEL:\nq:Q\nTEXT-COLOR:\n0 0 0\n'],
  // No keyword at all.
  ['no-keyword', 'just some text\n'],
];

// keylayout check's lines for a file, as {line, severity, text}; the font
// check's findings left out (the page has none).
function keylayoutFindings(file) {
  const run = childProcess.spawnSync(Keylayout, ['check', file]);
  if (run.status !== 0 && run.status !== 1) throw new Error('keylayout check exited ' + run.status);
  return run.stdout.toString('utf8').split('\n').filter((line) => line !== '').map((line) => {
    const match = /^.*?:(\d+): (warning|error): (.*)$/.exec(line);
    return { line: Number(match[1]), severity: match[2], text: match[3] };
  }).filter((finding) => !finding.text.startsWith('TEXT-FONT: no installed font'));
}

// The XML parsers word their complaints differently: the text up to the
// parser's message must be the same.
function comparableText(text) {
  const markup = text.indexOf('ill-formed XML (');
  return markup < 0 ? text : text.slice(0, markup + 'ill-formed XML ('.length) + '...';
}

async function checkFindings(page, work) {
  for (const [name, text] of FaultyLayouts) {
    await check('findings equal keylayout check: ' + name, async () => {
      const file = path.join(work, 'faulty-' + name + '.txt');
      fs.writeFileSync(file, Buffer.from(text, 'latin1'));
      const expected = keylayoutFindings(file);
      const found = await page.evaluate(async (layout) => {
        const bench = window.keyboardWorkbench;
        bench.setLayout(layout);
        await bench.whenDrawn();
        return bench.findings();
      }, text);
      expect(expected.length > 0, 'keylayout check found nothing');
      const shown = (list) => JSON.stringify(list.map((f) => [f.line, f.severity, comparableText(f.text)]));
      expect(shown(found) === shown(expected), 'page ' + shown(found) + '\nkeylayout ' + shown(expected));
      const listed = await page.$$eval('#findings li', (items) => items.map((item) => Number(item.dataset.line)));
      expect(listed.join() === expected.map((f) => f.line).join(), 'listed lines ' + listed);
    });
  }
  await check('the sample has no findings', async () => {
    await page.click('#load-sample');
    const found = await page.evaluate(() => window.keyboardWorkbench.findings());
    expect(found.length === 0, JSON.stringify(found));
  });
  await check('clicking a finding puts the cursor on its line', async () => {
    await page.evaluate(async (layout) => {
      window.keyboardWorkbench.setLayout(layout);
      await window.keyboardWorkbench.whenDrawn();
    }, FaultyLayouts[1][1]);
    const items = await page.$$('#findings li');
    expect(items.length >= 2, items.length + ' findings listed');
    for (const item of items) {
      const line = Number(await item.evaluate((node) => node.dataset.line));
      await item.click();
      const cursor = await page.evaluate(() => {
        const editor = document.getElementById('layout-text');
        return { focused: document.activeElement === editor, start: editor.selectionStart,
          before: editor.value.slice(0, editor.selectionStart) };
      });
      const lineOfCursor = cursor.before.split('\n').length;
      expect(cursor.focused && lineOfCursor === line && (cursor.start === 0 || cursor.before.endsWith('\n')),
        'line ' + line + ': cursor at ' + cursor.start + ' on line ' + lineOfCursor);
    }
    await page.click('#load-sample');
  });
}

// Prints how long a redraw takes after an edit of the sample: the drawing
// (both pictures, by the C++ code) and until both are on screen.
async function measureRedraw(page) {
  const times = await page.evaluate(async () => {
    const bench = window.keyboardWorkbench;
    const editor = document.getElementById('layout-text');
    document.getElementById('load-sample').click();
    await bench.whenDrawn();
    const drawing = [];
    const onScreen = [];
    for (let i = 0; i < 15; ++i) {
      const started = performance.now();
      editor.value += i % 2 === 0 ? '/' : '\n';
      editor.dispatchEvent(new Event('input'));
      drawing.push(bench.redrawMilliseconds());
      await bench.whenDrawn();
      onScreen.push(performance.now() - started);
    }
    const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
    return { drawing: median(drawing), onScreen: median(onScreen) };
  });
  console.log('[' + currentBrowser + '] redraw after an edit of the sample layout (median of 15): drawing ' +
    times.drawing.toFixed(1) + ' ms, both pictures on screen ' + times.onScreen.toFixed(1) +
    ' ms (aim: under 50 ms)');
}

// build-web/ needs no server: opened from the disk, the page draws too.
async function checkOpenedFromDisk(session) {
  await check('the page works opened from the disk', async () => {
    const page = await harness.openPage(session, 'file://' + path.join(ProjectRoot, 'build-web', 'index.html'));
    const visible = await page.evaluate(() => window.keyboardWorkbench.svg('visible'));
    expect(visible === keysvgOutput('visible', {}, SampleLayout), 'visible picture differs');
    expectDecodedAndShown({
      visible: await harness.readPainted(page, 'visible'),
      map: await harness.readPainted(page, 'map'),
    }, false);
    await page.close();
  });
}

// --- Trying a skin -------------------------------------------------------------

// make-skin's skin of a layout (the sample unless named), with the
// programs already built.
function makeSkin(folder, layout = SampleLayout) {
  const run = childProcess.spawnSync(path.join(ProjectRoot, 'tools', 'make-skin'),
    ['-b', BinaryFolder, '-o', folder, layout]);
  if (run.status !== 0) throw new Error('make-skin exited ' + run.status + ':\n' + run.stderr);
  return run.stdout.toString();
}

// The Spanish example: € on a key, a name with ñ.
const SpanishLayout = path.join(ProjectRoot, 'examples', 'spanish.txt');

// The skins every browser tries, of the sample and of the Spanish example:
// made once, before the browsers start.
async function checkMakeSkin(folder, spanishFolder) {
  await check('make-skin writes the skin and its tryout page', async () => {
    const made = makeSkin(folder);
    expect(fs.existsSync(path.join(folder, 'index.html')), 'no index.html; make-skin said:\n' + made);
    expect(/wrote .*index\.html/.test(made), made);
    makeSkin(spanishFolder, SpanishLayout);
  });
}

// A point inside each key of a map bitmap as make-skin wrote it (24-byte
// little-endian header, one palette index a pixel): for every index
// present, of its pixels the one nearest their centroid.
function keyPoints(bitmapFile) {
  const bitmap = fs.readFileSync(bitmapFile);
  const width = bitmap.readUInt16LE(0);
  const height = bitmap.readUInt16LE(2);
  const rowBytes = bitmap.readUInt16LE(4);
  const sums = new Map();
  const indexAt = (x, y) => bitmap[24 + y * rowBytes + x];
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const sum = sums.get(indexAt(x, y)) || { x: 0, y: 0, n: 0 };
      sum.x += x; sum.y += y; sum.n += 1;
      sums.set(indexAt(x, y), sum);
    }
  }
  const points = [];
  for (const [index, sum] of sums) {
    const cx = sum.x / sum.n;
    const cy = sum.y / sum.n;
    let best = null;
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        if (indexAt(x, y) !== index) continue;
        const d = (x - cx) ** 2 + (y - cy) ** 2;
        if (!best || d < best.d) best = { x, y, d };
      }
    }
    points.push({ index, x: best.x, y: best.y });
  }
  return points;
}

async function loadSkinInPage(page, file) {
  return page.evaluate(([bytes, name]) => window.keyboardWorkbench.loadSkin(bytes, name),
    [Array.from(fs.readFileSync(file)), path.basename(file)]);
}

async function checkSkin(session, page, folder, spanishFolder, work) {
  // The sample names its database file (FILENAME:).
  const databaseName = 'sample.prc';
  const database = path.join(folder, databaseName);
  // palmdb list in a UTF-8 terminal: the name as its characters.
  const listedInUtf8 = (file) => childProcess.spawnSync(path.join(BinaryFolder, 'palmdb'),
    ['list', path.basename(file)], { cwd: path.dirname(file), env: Object.assign({}, process.env, { LC_ALL: 'C.UTF-8' }) })
    .stdout.toString('utf8');
  await check('the skin is listed as palmdb list lists it', async () => {
    const loaded = await loadSkinInPage(page, database);
    expect(loaded.ok && loaded.orientations.join() === 'portrait,landscape', JSON.stringify(loaded));
    expect(loaded.listing === listedInUtf8(database), 'listing:\n' + loaded.listing);
  });
  for (const [orientation, turned] of [['portrait', false], ['landscape', true]]) {
    await check('a tap at every key of the skin types its character: ' + orientation, async () => {
      const points = keyPoints(path.join(folder, 'keymap-' + orientation + '.bitmap'));
      const wrong = await page.evaluate(async ([o, t, keys]) => {
        const bench = window.keyboardWorkbench;
        document.getElementById('load-sample').click();
        bench.setOptions({ turned: t });
        await bench.whenDrawn();
        bench.showSkinOrientation(o);
        bench.clearTyped();
        const mismatches = [];
        const expectedCodes = [];
        for (const key of keys) {
          // The layout's own geometry names the key there.
          const part = bench.partAt(key.x + 0.5, key.y + 0.5);
          const expected = part.found && part.character !== 0 ? [part.character] : [];
          expectedCodes.push(...expected);
          const before = bench.typedCodes().length;
          const typed = bench.typeAt(key.x, key.y);
          const codes = bench.typedCodes().slice(before);
          if (codes.join() !== expected.join() || (expected.length > 0) !== (typed !== ''))
            mismatches.push({ key, typed, codes, expected });
        }
        if (bench.typedCodes().join() !== expectedCodes.join())
          mismatches.push({ typedCodes: bench.typedCodes(), expectedCodes });
        bench.setOptions({ turned: false });
        return mismatches;
      }, [orientation, turned, points]);
      expect(points.length > 50, points.length + ' keys');
      expect(wrong.length === 0, JSON.stringify(wrong.slice(0, 5)));
    });
  }
  await check('tapping the shown skin types into the text line', async () => {
    await page.evaluate(() => {
      window.keyboardWorkbench.showSkinOrientation('portrait');
      window.keyboardWorkbench.clearTyped();
    });
    const factor = Number(await harness.valueOf(page, '#zoom'));
    await harness.clickAt(page, '#skin-picture canvas', 13.5 * factor, 15.5 * factor);
    await harness.clickAt(page, '#skin-picture canvas', 0.5 * factor, 0.5 * factor);
    const typed = await harness.textOf(page, '#typed');
    expect(typed === 'q', JSON.stringify(typed));
  });
  await check('a special key types its symbol, marked as a special key', async () => {
    const points = keyPoints(path.join(folder, 'keymap-portrait.bitmap'));
    const expected = [['B', '\u2190'], ['R', '\u21b5'], ['S', '\u21e7'], ['C', 'caps']];
    await page.evaluate(() => {
      window.keyboardWorkbench.showSkinOrientation('portrait');
      window.keyboardWorkbench.clearTyped();
    });
    const factor = Number(await harness.valueOf(page, '#zoom'));
    for (const [letter] of expected) {
      const point = points.find((p) => p.index === letter.charCodeAt(0));
      expect(point, 'no key ' + letter + ' in the map');
      await harness.clickAt(page, '#skin-picture canvas', (point.x + 0.5) * factor, (point.y + 0.5) * factor);
    }
    const line = await page.$eval('#typed', (typed) => ({
      text: typed.textContent,
      keys: Array.from(typed.querySelectorAll('.special-key'), (key) => [key.title, key.textContent]),
    }));
    const wanted = expected.map(([letter, symbol]) => ['special key: ' + letter, symbol]);
    expect(JSON.stringify(line.keys) === JSON.stringify(wanted) &&
      line.text === expected.map(([, symbol]) => symbol).join(''), JSON.stringify(line));
  });
  await check('the euro key of a skin types \u20ac; the listing shows the name\'s characters', async () => {
    const spanish = path.join(spanishFolder, 'espanol.prc');
    const loaded = await loadSkinInPage(page, spanish);
    expect(loaded.ok && loaded.listing === listedInUtf8(spanish) && loaded.listing.includes('\nname                 Teclado espa\u00f1ol\n'),
      'listing:\n' + loaded.listing);
    const euro = keyPoints(path.join(spanishFolder, 'keymap-portrait.bitmap')).find((p) => p.index === 128);
    const typed = await page.evaluate(([x, y]) => {
      const bench = window.keyboardWorkbench;
      bench.showSkinOrientation('portrait');
      bench.clearTyped();
      return { typed: bench.typeAt(x, y), codes: bench.typedCodes(), line: bench.typed() };
    }, [euro.x, euro.y]);
    expect(typed.typed === '\u20ac' && typed.codes.join() === '128' && typed.line === '\u20ac', JSON.stringify(typed));
  });
  await check('a file that is no Palm database is reported', async () => {
    const file = path.join(work, 'not-a-database.prc');
    fs.writeFileSync(file, Buffer.from('LABELS:\n'));
    const loaded = await loadSkinInPage(page, file);
    const message = await harness.textOf(page, '#skin-messages');
    expect(!loaded.ok && /no Palm database.*Error reading/.test(message), message);
  });
  await check('a damaged envelope is listed as damaged, not shown', async () => {
    const bytes = fs.readFileSync(database);
    const damaged = path.join(work, 'damaged.prc');
    // The last byte of the first resource's stream (its adler-32) changed.
    const secondOffset = bytes.readUInt32BE(78 + 10 + 6);
    bytes[secondOffset - 1] ^= 0xff;
    fs.writeFileSync(damaged, bytes);
    const loaded = await loadSkinInPage(page, damaged);
    expect(loaded.ok && /1000 .*damaged envelope/.test(loaded.listing), loaded.listing);
    expect(loaded.orientations.join() === 'landscape', JSON.stringify(loaded.orientations));
  });
  await check('the skin page make-skin wrote opens from the disk and types', async () => {
    const skinPage = await harness.openPage(session, 'file://' + path.join(folder, 'index.html'),
      { pictures: false });
    const typed = await skinPage.evaluate(async () => {
      const bench = window.keyboardWorkbench;
      const loaded = await bench.skinLoaded();
      return { loaded, q: bench.typeAt(13, 15), margin: bench.typeAt(0, 0), line: bench.typed(),
        scripts: document.scripts.length };
    });
    expect(typed.loaded.ok && typed.q === 'q' && typed.margin === '' && typed.line === 'q',
      JSON.stringify(typed).slice(0, 300));
    await skinPage.screenshot({ path: path.join(work, currentBrowser + '-skin-page.png') });
    await skinPage.close();
  });
}

// --- Run --------------------------------------------------------------------

// Every case, in one browser.
async function runCases(session, url, skinFolder, work) {
  const page = await harness.openPage(session, url);
  await checkPicturesMatchKeysvg(page, layoutFiles(work));
  await checkControls(page);
  await checkEveryLayoutPainted(page);
  await checkFileRoundTrips(session, page, work);
  await checkHostileLayoutRunsNothing(session, page);
  await checkMalformedPictureReported(page);
  await checkCostlyMarkupRefused(page);
  await checkPointing(page);
  await checkFindings(page, work);
  await checkSkin(session, page, skinFolder, path.join(work, 'spanish-skin'), work);
  const skinContext = { check, expect, work, skinFolder, browser: currentBrowser,
    keysvgVisible: () => keysvgOutput('visible', {}, SampleLayout), nestedUseLayout };
  await skinTest.checkSkinMaking(page, skinContext);
  await skinTest.checkBombRefused(page, skinContext);
  await keyPanelTest.checkKeyPanel(page, { check, expect, work });
  await measureRedraw(page);
  await checkOpenedFromDisk(session);
  await skinTest.checkOneFilePageMakes(session, url, skinContext);
  await check('no console errors', async () => {
    expect(session.consoleErrors.length === 0, JSON.stringify(session.consoleErrors.slice(0, 5)));
  });
}

async function runInBrowser(name, url, skinFolder, work) {
  currentBrowser = name;
  const started = Date.now();
  let session = null;
  await check('the browser starts', async () => {
    session = await harness.launchBrowser(name, work);
    console.log('[' + name + '] ' + session.version + ', process ' + session.pid);
  });
  if (session) {
    try {
      await runCases(session, url, skinFolder, work);
    } catch (error) {
      await check('the cases ran to the end', () => { throw error; });
    } finally {
      await harness.closeBrowser(session);
    }
  }
  results.get(name).seconds = (Date.now() - started) / 1000;
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'workbench-test-'));
  let server = null;
  try {
    server = await harness.startServer();
    const skinFolder = path.join(work, 'skin');
    await checkMakeSkin(skinFolder, path.join(work, 'spanish-skin'));
    for (const name of harness.BrowserNames) await runInBrowser(name, server.url, skinFolder, work);
  } finally {
    if (server) harness.stopServer(server);
    fs.rmSync(work, { recursive: true, force: true });
  }
  let passed = 0;
  let failed = 0;
  for (const [name, counts] of results) {
    passed += counts.passed;
    failed += counts.failed;
    console.log((name || 'without a browser') + ': ' + counts.passed + ' passed, ' + counts.failed +
      ' failed' + (name ? ', ' + counts.seconds.toFixed(1) + ' s' : ''));
  }
  console.log(passed + ' passed, ' + failed + ' failed');
  return failed === 0 ? 0 : 1;
}

main().then((status) => process.exit(status), (error) => {
  console.log('FAIL the browser tests could not run: ' + (error && error.stack ? error.stack : error));
  let passed = 0;
  let failed = 1;
  for (const counts of results.values()) { passed += counts.passed; failed += counts.failed; }
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(1);
});
