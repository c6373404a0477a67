// The workbench's key panel (web/key_panel.js), run by workbench_test.js
// in each browser, or alone:
//
//   node tests/web/key_panel_test.js [chromium | firefox]
//
// One table of changes made through the panel: a key clicked in the
// picture, the panel's fields and buttons, a key dragged onto another.
// Each is held to the exact bytes Save writes before and after (only the
// expected bytes differ), the painted picture changed, the command-line
// keysvg drawing the saved bytes as the page does, keylayout check finding
// nothing new, and Undo and Redo giving back both texts. Then a character
// refused, typing undone by the browser, and a change made with the
// keyboard alone.
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const harness = require('./browsers');

const BinaryFolder = path.join(harness.ProjectRoot, 'build', 'bin');
const examples = (name) => fs.readFileSync(path.join(harness.ProjectRoot, 'examples', name));

const latin1 = (text) => Buffer.from(text, 'latin1');
const Sample = examples('layout.txt');
// The German example as an editor on Windows saves it: UTF-8 with the
// byte-order mark, CR LF line ends.
const GermanUtf8 = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]),
  Buffer.from(examples('german.txt').toString('latin1').replace(/\x80/g, '\u20ac').replace(/\n/g, '\r\n'), 'utf8')]);

// --- Changes through the panel ------------------------------------------------

const fill = (selector, text) => (page) => harness.fill(page, selector, text);
const click = (selector) => (page) => page.click(selector);
const all = (...steps) => async (page) => { for (const step of steps) await step(page); };

const setCharacters = (first, second = '') =>
  all(fill('#key-char-1', first), fill('#key-char-2', second), click('#key-set-chars'));
const pickSymbol = (letter) => click('#key-symbols button[data-letter="' + letter + '"]');
const pickColourRow = (letter) => click('#key-colour-rows button[data-letter="' + letter + '"]');
const pickNewColour = (hex) => all(async (page) => page.$eval('#key-new-colour', (input, value) => {
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
}, hex), click('#key-use-colour'));
const relabel = (text) => all(fill('#key-relabel', text), click('#key-set-labels'));
// Drags the selected key onto the key of that character.
const dragOnto = (character) => async (page, turned, from) => {
  const to = await keyPoint(page, character);
  const start = await harness.pointIn(page, '#visible-picture canvas', from.x * from.zoom, from.y * from.zoom);
  const end = await harness.pointIn(page, '#visible-picture canvas', to.x * from.zoom, to.y * from.zoom);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move((start.x + end.x) / 2, (start.y + end.y) / 2);
  await page.mouse.move(end.x, end.y);
  await page.mouse.up();
};

// Each row: the layout, turned or not, the key (a character on it), the
// change made through the panel, and every byte run expected to change
// ([old, new], the old with enough around it to stand once in the text;
// for the built-in layout, made of its grid).
const Edits = [
  ['a character', Sample, false, 'q', setCharacters('\u00e4'),
    [['\nq w e r t', '\n\xe4 w e r t']]],
  ['a key split in two, \u20ac its second half', Sample, false, 'w', setCharacters('w', '\u20ac'),
    [['\nq w e r t', '\nq w\x80e r t'], ['\nA A A A A A A A A A sSX ', '\nA AAA A A A A A A A sSX ']]],
  ['a symbol from the palette', Sample, false, 'e', pickSymbol('U'),
    [['\nq w e r t', '\nq w U r t']]],
  // Now the first blank key, it takes the blank keys' colour, X.
  ['a blank key', Sample, false, 'r', click('#key-blank'),
    [['\nq w e r t', '\nq w e   t'], ['\nA A A A A A A A A A sSX ', '\nA A A X A A A A A A sSX ']]],
  ['a colour from a COLOR-KEY: row', Sample, false, 't', pickColourRow('N'),
    [['\nA A A A A A A A A A sSX ', '\nA A A A N A A A A A sSX ']]],
  ['a new colour', Sample, false, 'y', pickNewColour('#123456'),
    [['B 0 0 0\n', 'B 0 0 0\nC 18 52 86\n'], ['\nA A A A A A A A A A sSX ', '\nA A A A A C A A A A sSX ']]],
  ['a relabel text', Sample, false, 'u', relabel('\u00fc!'),
    [['\n/:&#247;\n:END', '\n/:&#247;\nu:\xfc!\n:END']]],
  ['two keys swapped by dragging', Sample, false, 'p', dragOnto('B'),
    [['o p []B \n', 'o B []p \n'], ['A A sSX \nP A', 'A X sSA \nP A']]],
  ['a key of the turned keyboard', Sample, true, 'a', setCharacters('\u00e6'),
    [['\na b c d e', '\n\xe6 b c d e']]],
  ['the built-in layout, its grid written out first', Buffer.alloc(0), false, 'q', setCharacters('\u00df'),
    (builtInGrid) => [['', builtInGrid.replace(' q ', ' \xdf ')]]],
  ['a UTF-8 file with CR LF line ends', GermanUtf8, false, 'q', setCharacters('\u00f1'),
    [['\r\nT q w e r t', '\r\nT \u00f1 w e r t']]],
];

// The built-in layout's grids as keylayout print writes them.
const builtInGrid = () => /\nLABELS:\n(.*\n){6}COLOR-PATTERN:\n(.*\n){6}/.exec(run('keylayout', ['print']))[0].slice(1);

// --- What is checked ----------------------------------------------------------------

// A picture point inside the key of a character, in the orientation
// shown: of the pixels the page's geometry gives that character, the one
// nearest their centre.
async function keyPoint(page, character) {
  return page.evaluate(async (code) => {
    const bench = window.keyboardWorkbench;
    await bench.whenDrawn();
    const canvas = document.querySelector('#map-picture canvas');
    const found = [];
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) {
        const part = bench.partAt(x + 0.5, y + 0.5);
        if (part.found && part.character === code) found.push([x + 0.5, y + 0.5]);
      }
    }
    if (found.length === 0) return null;
    const cx = found.reduce((sum, p) => sum + p[0], 0) / found.length;
    const cy = found.reduce((sum, p) => sum + p[1], 0) / found.length;
    found.sort((a, b) => ((a[0] - cx) ** 2 + (a[1] - cy) ** 2) - ((b[0] - cx) ** 2 + (b[1] - cy) ** 2));
    return { x: found[0][0], y: found[0][1], zoom: Number(document.getElementById('zoom').value) };
  }, character.charCodeAt(0) === 0x20ac ? 128 : character.charCodeAt(0));
}

const text = async (page) => Buffer.from(await page.evaluate(() => window.keyboardWorkbench.text()));

// The text expected after a change: every old run, standing once in the
// text, replaced by its new one.
function expectedText(before, changes, encoding) {
  // The built-in layout: no text before.
  if (before.length === 0) return Buffer.from(changes[0][1], encoding);
  let expected = before;
  for (const [old, replacement] of changes) {
    const from = Buffer.from(old, encoding);
    const at = expected.indexOf(from);
    if (at < 0 || expected.indexOf(from, at + 1) >= 0) throw new Error(JSON.stringify(old) + ' does not stand once in the text');
    expected = Buffer.concat([expected.subarray(0, at), Buffer.from(replacement, encoding), expected.subarray(at + from.length)]);
  }
  return expected;
}

// Where the bytes saved differ from those expected, for the message.
function difference(saved, expected) {
  let at = 0;
  while (at < saved.length && at < expected.length && saved[at] === expected[at]) ++at;
  const shown = (bytes) => JSON.stringify(bytes.toString('latin1', Math.max(0, at - 20), at + 60));
  return saved.length + ' bytes saved, ' + expected.length + ' expected, the first difference at ' + at +
    ': ' + shown(saved) + ' instead of ' + shown(expected);
}

// The handheld's bytes of what Save wrote (a UTF-8 file converted).
function handheldBytes(saved) {
  if (saved[0] !== 0xef) return saved;
  return latin1(saved.subarray(3).toString('utf8').replace(/\u20ac/g, '\x80'));
}

function run(program, args) {
  const done = childProcess.spawnSync(path.join(BinaryFolder, program), args, { maxBuffer: 64 << 20 });
  if (done.status !== 0 && !(program === 'keylayout' && done.status === 1))
    throw new Error(program + ' ' + args.join(' ') + ' exited ' + done.status + ': ' + done.stderr);
  return done.stdout.toString('latin1');
}

// keylayout check's findings without their lines, which a change moves.
function findingsOf(file) {
  return run('keylayout', ['check', file]).split('\n').filter((line) => line !== '')
    .map((line) => line.replace(/^.*?:\d+: /, ''));
}

// Pixels at which two paintings of a picture differ.
function changedPixels(before, after) {
  let changed = 0;
  for (let i = 0; i < before.length; i += 4) if (before.readUInt32BE(i) !== after.readUInt32BE(i)) changed += 1;
  return changed;
}

async function loadLayout(page, bytes, turned) {
  await page.evaluate(async ([layout, t]) => {
    const bench = window.keyboardWorkbench;
    bench.setOptions({ turned: t, upperCase: false, stroke: false, noFill: false, font: '' });
    bench.setLayout(layout);
    await bench.whenDrawn();
  }, [bytes.toString('latin1'), turned]);
}

async function checkEdit(page, work, row, context) {
  const [name, layout, turned, character, change, changes] = row;
  const utf8 = layout[0] === 0xef;
  await loadLayout(page, layout, turned);
  const before = await text(page);
  context.expect(before.equals(layout), 'the page does not save the layout as loaded');
  const painted = await harness.readPainted(page, 'visible');
  const point = await keyPoint(page, character);
  context.expect(point, 'no key ' + character);
  await harness.clickAt(page, '#visible-picture canvas', point.x * point.zoom, point.y * point.zoom);
  const selected = await page.evaluate(() => window.keyboardWorkbench.selectedKey());
  context.expect(selected && Array.from(selected.chars)[0] === character, 'selected ' + JSON.stringify(selected));
  await change(page, turned, point);
  await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
  const message = await harness.textOf(page, '#key-message');
  const after = await text(page);
  const expected = expectedText(before, typeof changes === 'function' ? changes(builtInGrid()) : changes,
    utf8 ? 'utf8' : 'latin1');
  context.expect(after.equals(expected), difference(after, expected) + '; the panel says: ' + message);
  const repainted = await harness.readPainted(page, 'visible');
  context.expect(changedPixels(painted.imagePixels, repainted.imagePixels) > 10, 'the painted picture did not change');
  const beforeFile = path.join(work, 'key-before.txt');
  const afterFile = path.join(work, 'key-after.txt');
  fs.writeFileSync(beforeFile, handheldBytes(before));
  fs.writeFileSync(afterFile, handheldBytes(after));
  const orientation = turned ? ['r'] : [];
  for (const [picture, switches] of [['visible', ['c']], ['map', ['i']]]) {
    const drawn = await page.evaluate((p) => window.keyboardWorkbench.svg(p), picture);
    context.expect(drawn === run('keysvg', orientation.concat(switches, ['g:' + afterFile])),
      'the ' + picture + ' picture is not keysvg\'s of the saved bytes');
  }
  const known = findingsOf(beforeFile);
  const added = findingsOf(afterFile).filter((finding) => !known.includes(finding));
  context.expect(added.length === 0, 'keylayout check finds more: ' + JSON.stringify(added));
  await page.click('#undo');
  context.expect((await text(page)).equals(before), 'Undo does not give back the bytes before');
  await page.focus('#visible-picture');
  await page.keyboard.down('Control');
  await page.keyboard.press('y');
  await page.keyboard.up('Control');
  context.expect((await text(page)).equals(after), 'Ctrl-Y does not give back the bytes after');
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  context.expect((await text(page)).equals(before), 'Ctrl-Z does not give back the bytes before');
  return name;
}

// A character the handheld has none for: the key editor's message in the
// panel, the text as it was, nothing to undo.
async function checkRefused(page, context) {
  await loadLayout(page, Sample, false);
  const before = await text(page);
  const point = await keyPoint(page, 'q');
  await harness.clickAt(page, '#visible-picture canvas', point.x * point.zoom, point.y * point.zoom);
  await setCharacters('\u03a9')(page);
  const message = await harness.textOf(page, '#key-message');
  context.expect(/'\u03a9' \(U\+03A9\) is no character of the handheld/.test(message), 'the panel says ' + JSON.stringify(message));
  context.expect((await text(page)).equals(before), 'the text changed');
  context.expect(await page.$eval('#undo', (button) => button.disabled), 'there is something to undo');
}

// Typing after a change: Ctrl-Z in the text is the browser's own undo
// (the page leaves the key alone), and the page's Undo goes on to the
// text before the change.
async function checkTypingUndo(page, context) {
  await loadLayout(page, Sample, false);
  const before = await text(page);
  const point = await keyPoint(page, 'q');
  await harness.clickAt(page, '#visible-picture canvas', point.x * point.zoom, point.y * point.zoom);
  await setCharacters('\u00e4')(page);
  const changed = await text(page);
  await page.focus('#layout-text');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type('xy');
  await page.evaluate(() => window.addEventListener('keydown', (event) => { window.undoKeyTaken = event.defaultPrevented; }));
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  const undone = (await text(page)).toString('latin1');
  const taken = await page.evaluate(() => window.undoKeyTaken);
  context.expect(taken === false && !undone.endsWith('y') && undone.startsWith(changed.toString('latin1')),
    'Ctrl-Z in the text, taken by the page: ' + taken + ', the text ends ' + JSON.stringify(undone.slice(-12)));
  for (let i = 0; i < 3 && !(await page.$eval('#undo', (button) => button.disabled)); ++i) await page.click('#undo');
  context.expect((await text(page)).equals(before), 'Undo does not go back to the bytes before the change');
}

// Tab from the text into the picture, the arrow keys to a key, Enter to
// the panel, a character and Enter, Escape back to the picture, Ctrl-Z.
async function checkKeyboardOnly(page, context) {
  await loadLayout(page, Sample, false);
  const before = await text(page);
  await page.focus('#layout-text');
  await page.keyboard.press('Tab');
  const keys = ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowDown', 'ArrowLeft'];
  for (const key of keys) await page.keyboard.press(key);
  const reached = await page.evaluate(() => ({
    focused: document.activeElement.id,
    key: window.keyboardWorkbench.selectedKey(),
  }));
  // From q: w, e, r, then down to the first of the two keys below r as
  // drawn (d), then left (s).
  context.expect(reached.focused === 'visible-picture' && reached.key && reached.key.chars === 's',
    'reached ' + JSON.stringify(reached));
  await page.keyboard.press('Enter');
  await page.keyboard.type('\u00df');
  await page.keyboard.press('Enter');
  await page.evaluate(() => window.keyboardWorkbench.whenDrawn());
  const after = await text(page);
  const expected = expectedText(before, [['\n~ a s d f', '\n~ a \xdf d f']], 'latin1');
  context.expect(after.equals(expected), difference(after, expected));
  await page.keyboard.press('Escape');
  const back = await page.evaluate(() => document.activeElement.id);
  context.expect(back === 'visible-picture', 'Escape went to ' + back);
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  context.expect((await text(page)).equals(before), 'Ctrl-Z does not give back the bytes before');
  await page.keyboard.press('Escape');
  const panel = await page.evaluate(() => ({ hidden: document.getElementById('key-panel').hidden,
    outlines: document.querySelectorAll('.key-outline').length }));
  context.expect(panel.hidden && panel.outlines === 0, 'Escape leaves the key selected: ' + JSON.stringify(panel));
}

// The cases, in the page given; context: {check, expect, work}.
async function checkKeyPanel(page, context) {
  for (const row of Edits) await context.check('key panel: ' + row[0], () => checkEdit(page, context.work, row, context));
  await context.check('key panel: a character the handheld has none for is refused with the reason', () => checkRefused(page, context));
  await context.check('key panel: typing keeps the browser\'s own undo', () => checkTypingUndo(page, context));
  await context.check('key panel: the keyboard alone picks, changes and undoes', () => checkKeyboardOnly(page, context));
}

module.exports = { checkKeyPanel };

// --- Alone ---------------------------------------------------------------------------

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'key-panel-test-'));
  const counts = { passed: 0, failed: 0 };
  let browserName = '';
  const check = async (name, body) => {
    try {
      await body();
      counts.passed += 1;
      console.log('PASS [' + browserName + '] ' + name);
    } catch (error) {
      counts.failed += 1;
      console.log('FAIL [' + browserName + '] ' + name + ': ' + (error && error.message ? error.message : error));
    }
  };
  const expect = (condition, message) => { if (!condition) throw new Error(message); };
  const server = await harness.startServer();
  try {
    const chosen = process.argv.slice(2);
    for (const name of harness.BrowserNames.filter((n) => chosen.length === 0 || chosen.includes(n))) {
      browserName = name;
      const session = await harness.launchBrowser(name, work);
      try {
        const page = await harness.openPage(session, server.url);
        await checkKeyPanel(page, { check, expect, work });
        await check('no console errors', () =>
          expect(session.consoleErrors.length === 0, JSON.stringify(session.consoleErrors.slice(0, 5))));
      } finally {
        await harness.closeBrowser(session);
      }
    }
  } finally {
    harness.stopServer(server);
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(counts.passed + ' passed, ' + counts.failed + ' failed');
  return counts.failed === 0 ? 0 : 1;
}

if (require.main === module) {
  main().then((status) => process.exit(status), (error) => {
    console.log('FAIL the key panel tests could not run: ' + (error && error.stack ? error.stack : error));
    process.exit(1);
  });
}
