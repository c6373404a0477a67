// The layout workbench page: the layout text in an editor, both pictures
// drawn by keysvg's own code (workbench_module.js, WebAssembly) after every
// edit.
//
// Layouts are the handheld's bytes, one byte per character: ISO-8859-1
// with the euro sign at 128. The C++ side (common/handheld_charset.h, the
// one home of that set) turns bytes into the editor's text and back: the
// editor shows byte 128 as the euro sign, a typed euro sign becomes byte
// 128, and a character the set has no byte for is named by line and
// column. A file in UTF-8 (the byte-order mark, or UTF-8 holding a
// sequence of two bytes or more) is shown as its characters and saved in
// the encoding it came in unless the author picks the other. A file opened
// and saved unchanged is the same byte for byte. A textarea turns every CR
// and CR LF into LF, so a file whose lines all end in CR LF is shown with
// LF and saved with CR LF again; in any other file a CR byte is shown as
// \u240d.
//
// The pictures carry RELABEL: and REFORMAT: texts verbatim, markup
// included, so they never become part of this document: each is shown as
// an <img> of a blob: URL (an SVG image runs no scripts), and from there
// drawn onto a canvas for the enlarged view. What is shown is a copy of
// keysvg's picture in UTF-8 (Chromium refuses every byte above 0x7F in an
// SVG image); svg() hands back keysvg's own bytes. While a picture cannot
// be drawn, the last one stays greyed out and marked "not current".
//
// keylayout check's findings are listed beside the text, and the skin
// tryout reads a skin database (the C++ reader, which restores the
// compressed records too) and types what its map bitmap holds under a
// tap; skin_maker.js makes the skin of the layout being edited, and
// key_panel.js changes a key picked in a picture. The same script runs the skin page make-skin writes,
// which has the tryout alone and the skin embedded.
'use strict';

(function () {
  const CarriageReturnMark = '\u240D';
  const Pictures = { visible: 0, map: 1 };

  const page = {
    module: null,
    lineEnds: 'lf',      // 'lf', 'crlf' (every line ends in CR LF) or 'marked'
    fileName: 'layout.txt',
    // How the file came: UTF-8 or the handheld's bytes, with or without a
    // byte-order mark.
    encoding: { utf8: false, byteOrderMark: false },
    characters: [],      // the handheld's character of each byte, from the C++
    keySymbols: new Map(),  // special keys' symbols by character code, from keysvg
    problems: { text: '', visible: '', map: '' },
    svgText: { visible: '', map: '' },
    generation: { visible: 0, map: 0 },
    urls: { visible: null, map: null },
    loading: { visible: null, map: null },
    redrawMilliseconds: 0,
    loadListeners: [],   // told when a layout is loaded (the key panel)
  };

  const element = (id) => document.getElementById(id);

  // --- Bytes and editor text ---------------------------------------------

  // Bytes as a string of the characters with their codes (keysvg's
  // pictures as svg() hands them back, exactly their bytes).
  function latin1Text(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return text;
  }

  const utf8Text = (bytes) => new TextDecoder('utf-8').decode(bytes);
  const utf8Bytes = (text) => new TextEncoder().encode(text);

  function lineEndsOf(bytes) {
    let carriageReturns = 0;
    let pairs = 0;
    let lineFeeds = 0;
    for (let i = 0; i < bytes.length; ++i) {
      if (bytes[i] === 13) ++carriageReturns;
      if (bytes[i] !== 10) continue;
      ++lineFeeds;
      if (i > 0 && bytes[i - 1] === 13) ++pairs;
    }
    if (carriageReturns === 0) return 'lf';
    return carriageReturns === pairs && lineFeeds === pairs ? 'crlf' : 'marked';
  }

  function editorTextOf(text, lineEnds) {
    if (lineEnds === 'crlf') return text.split('\r\n').join('\n');
    return text.split('\r').join(CarriageReturnMark);
  }

  // The editor's text with the file's line ends back.
  function fileTextOf(text, lineEnds) {
    const withReturns = text.split(CarriageReturnMark).join('\r');
    return lineEnds === 'crlf' ? withReturns.split('\n').join('\r\n') : withReturns;
  }

  // The handheld's bytes of a text, and every character that has none
  // ({line, column, codePoint, text}, text the C++ message naming it).
  // keepControls: the text came from the handheld's bytes, so the control
  // characters U+0081 to U+009F stand for their bytes.
  function handheldBytesOf(text, keepControls) {
    const module = page.module;
    const report = withBytes(utf8Bytes(text), (address, length) =>
      resultJson(module._workbench_convert_text(address, length, keepControls ? 1 : 0)));
    return { bytes: resultBytes(module._workbench_converted_bytes()), unheld: report.unheld };
  }

  // The layout's bytes from the editor.
  function layoutBytes() {
    return handheldBytesOf(fileTextOf(element('layout-text').value, page.lineEnds), !page.encoding.utf8);
  }

  function handheldTextOf(bytes) {
    return utf8Text(withBytes(bytes, (address, length) =>
      resultBytes(page.module._workbench_handheld_to_utf8(address, length))));
  }

  function describeUnheld(unheld) {
    const shown = unheld.slice(0, 5).map((u) => u.text);
    const more = unheld.length > 5 ? '\n\u2026 and ' + (unheld.length - 5) + ' more' : '';
    return 'The handheld holds one byte per character (ISO-8859-1, with \u20ac at 128); ' +
      'these characters have none.\nThe pictures are not current: they show the last layout that ' +
      'could be drawn, and saving waits until these are gone:\n' + shown.join('\n') + more;
  }

  // --- The WebAssembly side ----------------------------------------------

  // Copies bytes into the module's memory with a NUL behind them. Throws
  // when the module has no room for them: nothing is written then.
  function withBytes(bytes, use) {
    const module = page.module;
    const address = module._malloc(bytes.length + 1);
    if (!address) throw new RangeError('there is not enough memory for ' + bytes.length + ' bytes');
    module.HEAPU8.set(bytes, address);
    module.HEAPU8[address + bytes.length] = 0;
    try {
      return use(address, bytes.length);
    } finally {
      module._free(address);
    }
  }

  function resultBytes(address) {
    const length = page.module._workbench_result_length();
    return page.module.HEAPU8.slice(address, address + length);
  }

  function resultJson(address) {
    return JSON.parse(utf8Text(resultBytes(address)));
  }

  // The handheld's character of every byte, and the symbols of the special
  // keys, as the C++ says.
  function learnCharacters() {
    const module = page.module;
    const codes = Uint8Array.from({ length: 256 }, (_, i) => i);
    page.characters = Array.from(handheldTextOf(codes));
    for (const key of resultJson(module._workbench_key_symbols())) page.keySymbols.set(key.character, key.symbol);
  }

  function textEncodingOf(bytes) {
    return withBytes(bytes, (address, length) => resultJson(page.module._workbench_text_encoding(address, length)));
  }

  function setLayoutBytes(bytes) {
    withBytes(bytes, (address, length) => page.module._workbench_set_layout(address, length));
  }

  function drawPicture(picture, options, fontBytes) {
    const switches = (options.upperCase ? 'u' : '') + (options.stroke ? 's' : '') +
      (options.noFill ? 'n' : '');
    return withBytes(Uint8Array.from(switches, (c) => c.charCodeAt(0)), (switchesAddress) =>
      withBytes(fontBytes, (fontAddress) => resultBytes(page.module._workbench_draw(
        Pictures[picture], options.turned ? 1 : 0, switchesAddress, fontAddress))));
  }

  // --- Controls ------------------------------------------------------------

  function options() {
    return {
      turned: element('turned').checked,
      upperCase: element('switch-u').checked,
      stroke: element('switch-s').checked,
      noFill: element('switch-n').checked,
      font: element('font').value,
    };
  }

  function setOptions(wanted) {
    if ('turned' in wanted) {
      element('turned').checked = !!wanted.turned;
      element('upright').checked = !wanted.turned;
    }
    if ('upperCase' in wanted) element('switch-u').checked = !!wanted.upperCase;
    if ('stroke' in wanted) element('switch-s').checked = !!wanted.stroke;
    if ('noFill' in wanted) element('switch-n').checked = !!wanted.noFill;
    if ('font' in wanted) element('font').value = wanted.font;
    redraw();
  }

  function zoom() {
    return Number(element('zoom').value);
  }

  // What stops the pictures from being current: the text, and each picture.
  function showProblems() {
    element('messages').textContent = [page.problems.text, page.problems.visible, page.problems.map]
      .filter((text) => text !== '').join('\n\n');
  }

  // A picture that is not what the text says stays greyed out and marked.
  function markStale(picture, stale) {
    element(picture + '-picture').classList.toggle('stale', stale);
  }

  // --- Pictures ------------------------------------------------------------

  function sizePicture(picture) {
    const box = element(picture + '-picture');
    const image = box.querySelector('img');
    const canvas = box.querySelector('canvas');
    const factor = zoom();
    for (const shown of [image, canvas]) {
      shown.style.width = canvas.width * factor + 'px';
      shown.style.height = canvas.height * factor + 'px';
    }
    box.classList.toggle('crisp', element('crisp').checked);
  }

  // The copy of keysvg's picture a browser can read: UTF-8, the handheld's
  // characters (byte 128 the euro sign), its declaration saying so.
  function pictureForBrowsers(svgBytes) {
    return withBytes(svgBytes, (address, length) =>
      resultBytes(page.module._workbench_picture_for_browsers(address, length)));
  }

  // Why a picture is not drawn at all: label markup whose references would
  // draw more elements than a browser draws in reasonable time (a few
  // kilobytes of nested <use> can ask for billions and hang the page).
  function costProblem(picture, svgBytes) {
    const drawn = withBytes(svgBytes, (address, length) =>
      page.module._workbench_drawn_elements(address, length));
    const most = page.module._workbench_most_drawn_elements();
    if (drawn <= most) return '';
    return 'The ' + picture + ' picture is not current: its label markup would draw more than ' +
      most.toLocaleString('en') + ' elements through its <use> and url(#...) references, too many ' +
      'to draw, so it is not drawn. keylayout check names the RELABEL: or REFORMAT: line (the findings ' +
      'beside the text).';
  }

  // Shows one picture's SVG; resolves when it is on screen (or could not be).
  function showPicture(picture, svgBytes) {
    const generation = ++page.generation[picture];
    const box = element(picture + '-picture');
    const image = box.querySelector('img');
    const settle = (problem) => {
      if (generation === page.generation[picture]) {
        if (!problem) paintCanvas(picture, image);
        page.problems[picture] = problem;
        markStale(picture, problem !== '');
        showProblems();
      }
      return problem === '';
    };
    const refused = costProblem(picture, svgBytes);
    if (refused !== '') return Promise.resolve(settle(refused));
    const shown = pictureForBrowsers(svgBytes);
    if (page.urls[picture]) URL.revokeObjectURL(page.urls[picture]);
    page.urls[picture] = URL.createObjectURL(new Blob([shown], { type: 'image/svg+xml' }));
    return new Promise((resolve) => {
      const settleImage = (problem) => resolve(settle(problem));
      image.onload = () => settleImage('');
      image.onerror = () => settleImage(pictureProblem(picture, utf8Text(shown)));
      image.src = page.urls[picture];
    });
  }

  // What the browser's XML parser says of a picture it would not draw:
  // {message, line, column}, or null when it parses. Chromium words it
  // "error on line L at column C: MESSAGE"; Firefox "XML Parsing Error:
  // MESSAGE" and, lines later, "Line Number L, Column C:". The root's
  // namespace is swapped for one of no meaning to the browser first, so
  // that no event handler attribute is compiled (as in the markup check).
  function parserComplaint(svgText) {
    const inert = svgText.replace('http://www.w3.org/2000/svg', 'urn:x-palmkeys:inert-picture');
    const parsed = new DOMParser().parseFromString(inert, 'application/xml');
    const failure = parsed.getElementsByTagName('parsererror')[0];
    if (!failure) return null;
    const detail = failure.querySelector('div') || failure;
    const said = detail.textContent.split('urn:x-palmkeys:inert-picture').join('http://www.w3.org/2000/svg');
    const chromium = /error on line (\d+) at column (\d+): ([^\n]*)/.exec(said);
    if (chromium) return { message: chromium[3].trim(), line: Number(chromium[1]), column: Number(chromium[2]) };
    const firefox = /XML Parsing Error: ([^\n]*)/.exec(said);
    const place = /Line Number (\d+), Column (\d+)/.exec(said);
    return {
      message: firefox ? firefox[1].trim() : said.trim().split('\n')[0],
      line: place ? Number(place[1]) : 0,
      column: place ? Number(place[2]) : 0,
    };
  }

  // Characters that show nothing, by their code point.
  const visibleText = (text) => text.replace(/\p{Cc}/gu, (c) =>
    '[U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0') + ']');

  // The error box's text for a picture the browser would not draw: what its
  // XML parser says, where, and the picture's text there.
  function pictureProblem(picture, svgText) {
    const complaint = parserComplaint(svgText);
    if (!complaint) {
      return 'The ' + picture + ' picture is not current: this browser would not draw it, although ' +
        'its XML parser reads it.';
    }
    let text = 'The ' + picture + ' picture is not current: it is no well-formed XML, so no browser ' +
      'draws it. The XML parser says: ' + complaint.message;
    const line = svgText.split('\n')[complaint.line - 1];
    if (line !== undefined) {
      const from = Math.max(0, complaint.column - 60);
      text += '\nat line ' + complaint.line + ', column ' + complaint.column + ' of the picture: ' +
        (from > 0 ? '\u2026' : '') + visibleText(line.slice(from, complaint.column + 20)) +
        (complaint.column + 20 < line.length ? '\u2026' : '');
    }
    const where = findings().filter((f) => f.severity === 'error').map((f) => f.line);
    if (where.length > 0) text += '\nkeylayout check names the layout line: ' + where.join(', ') + ' (the findings beside the text).';
    return text;
  }

  function paintCanvas(picture, image) {
    const canvas = element(picture + '-picture').querySelector('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.drawImage(image, 0, 0);
    sizePicture(picture);
  }

  // Draws both pictures from the editor text; keeps the last ones, greyed
  // out and marked "not current", when the text or the font's name has
  // characters the handheld has no byte for.
  function redraw() {
    const started = performance.now();
    const layout = layoutBytes();
    const wanted = options();
    const font = handheldBytesOf(wanted.font, false);
    page.problems.text = layout.unheld.length > 0 ? describeUnheld(layout.unheld)
      : font.unheld.length > 0 ? 'The label font\'s name has characters the handheld has no byte for ' +
        '(column ' + font.unheld.map((u) => u.column).join(', ') + '); the pictures are not current: ' +
        'they show the last font that could be drawn.'
        : '';
    if (page.problems.text !== '') {
      for (const picture of Object.keys(Pictures)) markStale(picture, true);
      showProblems();
      return;
    }
    showProblems();
    setLayoutBytes(layout.bytes);
    const shown = [];
    for (const picture of Object.keys(Pictures)) {
      const svgBytes = drawPicture(picture, wanted, font.bytes);
      page.svgText[picture] = latin1Text(svgBytes);
      shown.push(showPicture(picture, svgBytes));
    }
    showFindings();
    page.redrawMilliseconds = performance.now() - started;
    page.drawn = Promise.all(shown).then(() => {
      element('timing').textContent = 'Drawn in ' + page.redrawMilliseconds.toFixed(1) + ' ms.';
    });
  }

  // One line on how the file came, and how it is saved when that is not
  // the same.
  function describeFile() {
    const came = page.encoding.utf8
      ? 'UTF-8' + (page.encoding.byteOrderMark ? ' with a byte-order mark' : '') +
        ', converted to the handheld\'s characters'
      : 'the handheld\'s characters (ISO-8859-1, \u20ac at 128)';
    const savedAs = element('save-encoding').value === 'utf8' ? 'UTF-8' : 'the handheld\'s characters';
    const changed = (element('save-encoding').value === 'utf8') !== page.encoding.utf8;
    return page.fileName + ': ' + came + (page.lineEnds === 'crlf' ? ', CR LF line ends' : '') +
      (changed ? '; saved as ' + savedAs : '') + '.';
  }

  function showFileLine() {
    element('file-name').textContent = describeFile();
  }

  function loadBytes(bytes, fileName) {
    page.encoding = textEncodingOf(bytes);
    page.lineEnds = lineEndsOf(bytes);
    page.fileName = fileName;
    element('save-encoding').value = page.encoding.utf8 ? 'utf8' : 'handheld';
    // The browser's decoder drops a byte-order mark.
    const text = page.encoding.utf8 ? utf8Text(bytes) : handheldTextOf(bytes);
    element('layout-text').value = editorTextOf(text, page.lineEnds);
    showFileLine();
    redraw();
    for (const listener of page.loadListeners) listener();
  }


  // --- Findings --------------------------------------------------------------

  function findings() {
    const address = page.module._workbench_findings();
    return JSON.parse(new TextDecoder('utf-8').decode(resultBytes(address)));
  }

  // Puts the cursor at the start of a line of the editor and shows it.
  function goToLine(line) {
    const editor = element('layout-text');
    const lines = editor.value.split('\n');
    let offset = 0;
    for (let i = 0; i < line - 1 && i < lines.length; ++i) offset += lines[i].length + 1;
    editor.focus();
    editor.setSelectionRange(offset, offset);
    const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 17;
    editor.scrollTop = Math.max(0, (line - 3) * lineHeight);
  }

  function showFindings() {
    const list = element('findings');
    const found = findings();
    list.textContent = '';
    for (const finding of found) {
      const item = document.createElement('li');
      item.className = finding.severity;
      item.dataset.line = finding.line;
      const number = document.createElement('span');
      number.className = 'line-number';
      number.textContent = 'line ' + finding.line;
      const severity = document.createElement('span');
      severity.className = 'severity';
      severity.textContent = finding.severity;
      item.append(number, ': ', severity, ': ' + finding.text);
      item.addEventListener('click', () => goToLine(finding.line));
      list.append(item);
    }
    element('findings-count').textContent = found.length === 0 ? '(none)' : '(' + found.length + ')';
  }

  // --- Pointing at a key -----------------------------------------------------

  function partAt(x, y) {
    return resultJson(page.module._workbench_part_at(x, y));
  }

  function characterName(code) {
    if (code === 0) return 'margin key';
    const character = page.characters[code];
    const shown = code === 32 ? 'space' : /\p{Cc}/u.test(character) ? 'control character' : '"' + character + '"';
    return shown + ' (code ' + code + ', 0x' + code.toString(16).padStart(2, '0') + ')';
  }

  function swatch(colour) {
    const box = document.createElement('span');
    box.className = 'swatch';
    box.style.background = 'rgb(' + colour.join(',') + ')';
    return box;
  }

  function describePart(part) {
    const info = element('key-info');
    info.textContent = '';
    if (!part.found) {
      info.textContent = 'No key here.';
      return;
    }
    const letter = part.character === 0 ? 'none (a margin key takes the blank colour)'
      : part.patternLetter === 0 ? 'none (the colour key\'s fallback)'
        : '"' + page.characters[part.patternLetter] + '"';
    const lines = [
      ['Character: ' + characterName(part.character)],
      ['Colour code (palette index): ' + part.colourCode + ', rgb(' + part.palette.join(',') + ') ',
        swatch(part.palette)],
      ['Pattern letter: ' + letter + ', rgb(' + part.patternColour.join(',') + ') ',
        swatch(part.patternColour)],
    ];
    for (const parts of lines) {
      const line = document.createElement('div');
      line.append(...parts);
      info.append(line);
    }
  }

  function pointAt(event) {
    const factor = zoom();
    // The centre of the picture pixel under the pointer.
    const x = Math.floor(event.offsetX / factor) + 0.5;
    const y = Math.floor(event.offsetY / factor) + 0.5;
    describePart(partAt(x, y));
  }


  // --- Trying a skin -----------------------------------------------------------

  // layout: the resource ids of the keyboard and keymap bitmaps per
  // orientation, as make-skin packs them (the C++ skin layout's).
  const skin = { layout: {}, pictures: {}, orientation: null, typedCodes: [] };

  function skinFactor() {
    return element('zoom') ? zoom() : 2;
  }

  // The C++ reads the database and restores its envelopes; a database it
  // refuses, or that does not fit in memory, leaves a message and the
  // editor as it was.
  async function loadSkin(bytes, name) {
    element('skin-messages').textContent = '';
    let opened;
    try {
      opened = withBytes(bytes, (address, n) => resultJson(page.module._workbench_open_database(address, n)));
    } catch (error) {
      opened = { ok: false, error: error.message };
    }
    skin.pictures = {};
    skin.orientation = null;
    element('skin-name').textContent = name;
    if (!opened.ok) {
      element('skin-listing').textContent = '';
      element('skin-messages').textContent = name + ' is no Palm database that can be read: ' + opened.error;
      showSkinOrientation(null);
      return { ok: false, error: opened.error };
    }
    // palmdb list's text as a UTF-8 terminal shows it: the database's
    // name as its characters.
    element('skin-listing').textContent = withBytes(utf8Bytes(name), (address) =>
      utf8Text(resultBytes(page.module._workbench_database_listing(address))));
    for (const picture of resultJson(page.module._workbench_skin_pictures())) skin.pictures[picture.id] = picture;
    const present = Object.keys(skin.layout).filter((o) =>
      skin.pictures[skin.layout[o].keyboard] && skin.pictures[skin.layout[o].keymap]);
    for (const o of Object.keys(skin.layout)) element('skin-' + o).disabled = !present.includes(o);
    if (present.length === 0) {
      const ids = Object.values(skin.layout).map((o) => o.keyboard + ' and ' + o.keymap);
      element('skin-messages').textContent = 'This database holds no keyboard and map bitmaps ' +
        '(Tbmp resources ' + ids.join(', or ') + ').';
    }
    showSkinOrientation(present.length > 0 ? present[0] : null);
    return { ok: true, orientations: present, listing: element('skin-listing').textContent };
  }

  function showSkinOrientation(orientation) {
    skin.orientation = orientation;
    const canvas = element('skin-picture').querySelector('canvas');
    if (!orientation) {
      canvas.width = 0;
      canvas.height = 0;
      return;
    }
    element('skin-' + orientation).checked = true;
    const id = skin.layout[orientation].keyboard;
    const { width, height } = skin.pictures[id];
    const rgba = resultBytes(page.module._workbench_skin_rgba(id));
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    sizeSkinPicture();
  }

  function sizeSkinPicture() {
    const canvas = element('skin-picture').querySelector('canvas');
    canvas.style.width = canvas.width * skinFactor() + 'px';
    canvas.style.height = canvas.height * skinFactor() + 'px';
  }

  // A tap at pixel (x, y) of the shown skin: types what the map holds
  // there, as the key shows it: the handheld's character (code 128 the
  // euro sign), or for a special key its symbol, marked as such (what the
  // key does is the handheld application's business). Returns what the
  // line shows of it.
  function typeAt(x, y) {
    if (!skin.orientation) return '';
    const code = page.module._workbench_map_character(skin.layout[skin.orientation].keymap, x, y);
    if (code < 0) return '';
    const symbol = page.keySymbols.get(code);
    const line = element('typed');
    skin.typedCodes.push(code);
    if (symbol === undefined) {
      line.append(page.characters[code]);
      return page.characters[code];
    }
    const key = document.createElement('span');
    key.className = 'special-key';
    key.title = 'special key: ' + page.characters[code];
    key.dataset.code = code;
    key.textContent = symbol;
    line.append(key);
    return symbol;
  }

  function clearTyped() {
    element('typed').textContent = '';
    skin.typedCodes = [];
  }

  function tapSkin(event) {
    const factor = skinFactor();
    typeAt(Math.floor(event.offsetX / factor), Math.floor(event.offsetY / factor));
  }

  async function openSkin(event) {
    const file = event.target.files[0];
    if (!file) return;
    await loadSkin(new Uint8Array(await file.arrayBuffer()), file.name);
    event.target.value = '';
  }

  function connectSkinControls() {
    element('open-skin').addEventListener('change', openSkin);
    for (const o of Object.keys(skin.layout))
      element('skin-' + o).addEventListener('change', () => showSkinOrientation(o));
    element('skin-picture').addEventListener('click', tapSkin);
    element('clear-typed').addEventListener('click', clearTyped);
  }

  // The skin page make-skin writes carries its skin as base64.
  function embeddedSkin() {
    const holder = element('embedded-skin');
    if (!holder) return null;
    const text = atob(holder.textContent.replace(/\s+/g, ''));
    return { name: holder.dataset.name, bytes: Uint8Array.from(text, (c) => c.charCodeAt(0)) };
  }

  // --- Files -----------------------------------------------------------------

  async function openFile(event) {
    const file = event.target.files[0];
    if (!file) return;
    loadBytes(new Uint8Array(await file.arrayBuffer()), file.name);
    event.target.value = '';
  }

  // The bytes Save writes, in the encoding picked: the handheld's bytes, or
  // UTF-8 (with the byte-order mark when the file came with one), each
  // character of those bytes as UTF-8. Null with the characters the
  // handheld has no byte for.
  function savedBytes() {
    const { bytes, unheld } = layoutBytes();
    if (unheld.length > 0) return { bytes: null, unheld };
    if (element('save-encoding').value !== 'utf8') return { bytes, unheld };
    const text = utf8Bytes(handheldTextOf(bytes));
    const mark = page.encoding.byteOrderMark ? 3 : 0;
    const saved = new Uint8Array(mark + text.length);
    if (mark) saved.set([0xEF, 0xBB, 0xBF]);
    saved.set(text, mark);
    return { bytes: saved, unheld };
  }

  function saveFile() {
    const { bytes: saved, unheld } = savedBytes();
    if (unheld.length > 0) {
      page.problems.text = 'Not saved. ' + describeUnheld(unheld);
      showProblems();
      return;
    }
    const url = URL.createObjectURL(new Blob([saved], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = page.fileName;
    link.click();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // --- Start -----------------------------------------------------------------

  function connectControls() {
    element('layout-text').addEventListener('input', redraw);
    for (const id of ['upright', 'turned', 'switch-u', 'switch-s', 'switch-n'])
      element(id).addEventListener('change', redraw);
    element('font').addEventListener('input', redraw);
    const resize = () => { sizePicture('visible'); sizePicture('map'); sizeSkinPicture(); };
    element('zoom').addEventListener('change', resize);
    element('crisp').addEventListener('change', resize);
    element('open-file').addEventListener('change', openFile);
    element('save-file').addEventListener('click', saveFile);
    element('load-sample').addEventListener('click', () => loadBytes(SampleLayoutBytes, 'layout.txt'));
    element('example').addEventListener('change', () => {
      const name = element('example').value;
      if (name in ExampleLayouts) loadBytes(ExampleLayouts[name], name);
      element('example').value = '';
    });
    element('save-encoding').addEventListener('change', showFileLine);
    for (const picture of Object.keys(Pictures))
      element(picture + '-picture').addEventListener('mousemove', pointAt);
  }

  // What the browser tests (and the later skin tryout) drive the page by.
  function testInterface() {
    return {
      // The layout as text whose character codes are its bytes (a file's
      // bytes: "\x80" is the euro sign).
      setLayout(text) {
        const bytes = Uint8Array.from(text, (c) => {
          const code = c.codePointAt(0);
          if (code > 255) throw new RangeError('setLayout: U+' + code.toString(16) + ' is no byte');
          return code;
        });
        loadBytes(bytes, page.fileName);
      },
      svg(picture) {
        if (!(picture in Pictures)) throw new RangeError('svg: "visible" or "map"');
        return page.svgText[picture];
      },
      findings,
      // The skin tryout: loadSkin(bytes[, name]) resolves when the skin is
      // shown ({ok, orientations, listing}); typeAt(x, y) taps the shown
      // orientation's picture and returns what it typed ('' for nothing);
      // typed() is the typed line's text, typedCodes() the codes typed.
      loadSkin: (bytes, name) => loadSkin(Uint8Array.from(bytes), name || 'skin.prc'),
      showSkinOrientation,
      typeAt,
      typed: () => element('typed').textContent,
      typedCodes: () => skin.typedCodes.slice(),
      clearTyped,
      skinLoaded: () => page.skinLoaded,
      partAt,
      setOptions,
      options,
      redrawMilliseconds: () => page.redrawMilliseconds,
      whenDrawn: () => page.drawn,
      // The layout's bytes (0-255) as Save writes them.
      text() {
        const { bytes, unheld } = savedBytes();
        if (!bytes) throw new Error('text: ' + unheld[0].text);
        return Array.from(bytes);
      },
    };
  }

  // What the key panel (key_panel.js) uses of the page.
  function keyPanelParts() {
    return {
      module: () => page.module,
      withBytes,
      resultBytes,
      resultJson,
      utf8Bytes,
      layoutBytes,
      setLayoutBytes,
      // The editor's text of layout bytes, line ends as the file has them.
      editorTextOfBytes: (bytes) => editorTextOf(handheldTextOf(bytes), page.lineEnds),
      redraw,
      whenDrawn: () => page.drawn,
      options,
      zoom,
      characters: page.characters,
      keySymbols: page.keySymbols,
      characterName,
      swatch,
      onLayoutLoaded: (listener) => page.loadListeners.push(listener),
    };
  }

  // What the skin maker (skin_maker.js) uses of the page: the visible
  // picture of an orientation as make-skin draws it (keysvg [r] c with u,
  // s and the label font; make-skin has no n), or the problem that keeps
  // the layout, the font or the markup from being drawn.
  function skinMakerParts() {
    return {
      module: () => page.module,
      withBytes,
      resultBytes,
      resultJson,
      pictureForBrowsers,
      loadSkin,
      drawVisible(turned) {
        const layout = layoutBytes();
        const wanted = options();
        const font = handheldBytesOf(wanted.font, false);
        if (layout.unheld.length > 0) return { problem: describeUnheld(layout.unheld) };
        if (font.unheld.length > 0) return { problem: 'the label font\'s name has characters the handheld has no byte for' };
        setLayoutBytes(layout.bytes);
        const svgBytes = drawPicture('visible', { ...wanted, turned, noFill: false }, font.bytes);
        // Markup too costly to draw is refused here as in the view.
        const refused = costProblem('visible', svgBytes);
        return refused !== '' ? { problem: refused } : { svgBytes };
      },
    };
  }

  createWorkbench().then((module) => {
    page.module = module;
    skin.layout = resultJson(module._workbench_skin_layout());
    learnCharacters();
    connectSkinControls();
    // The skin page has the tryout alone.
    if (element('layout-text')) {
      connectControls();
      loadBytes(SampleLayoutBytes, 'layout.txt');
    }
    const embedded = embeddedSkin();
    page.skinLoaded = embedded ? loadSkin(embedded.bytes, embedded.name) : Promise.resolve(null);
    const api = testInterface();
    // makeSkin({orientations, time}) where the page has the skin maker.
    if (typeof connectSkinMaker === 'function' && element('make-skin')) Object.assign(api, connectSkinMaker(skinMakerParts()));
    // selectKey, changeKey, swapKeys, undo and redo where the page has the key panel.
    if (typeof connectKeyPanel === 'function' && element('key-panel')) Object.assign(api, connectKeyPanel(keyPanelParts()));
    window.keyboardWorkbench = api;
  }).catch((error) => {
    const messages = element('messages') || element('skin-messages');
    messages.textContent = 'The workbench could not start: ' + error;
  });
})();
