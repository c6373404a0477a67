// The layout workbench page: the layout text in an editor, both pictures
// drawn by keysvg's own code (workbench_module.js, WebAssembly) after every
// edit.
//
// Layout files are ISO-8859-1: the editor shows byte b as the character
// with code b, and saving maps the codes back, so a file opened and saved
// unchanged is the same byte for byte. A textarea turns every CR and CR LF
// into LF, so a file whose lines all end in CR LF is shown with LF and
// saved with CR LF again; in any other file a CR byte is shown as ␍.
//
// The pictures carry RELABEL: and REFORMAT: texts verbatim, markup
// included, so they never become part of this document: each is shown as
// an <img> of a blob: URL (an SVG image runs no scripts), and from there
// drawn onto a canvas for the enlarged view.
//
// keylayout check's findings are listed beside the text, and the skin
// tryout reads a skin database (the C++ reader; the browser only inflates
// the compressed records' zlib streams) and types what its map bitmap
// holds under a tap. The same script runs the skin page make-skin writes,
// which has the tryout alone and the skin embedded.
'use strict';

(function () {
  const CarriageReturnMark = '\u240D';
  const Pictures = { visible: 0, map: 1 };

  const page = {
    module: null,
    lineEnds: 'lf',      // 'lf', 'crlf' (every line ends in CR LF) or 'marked'
    fileName: 'layout.txt',
    svgText: { visible: '', map: '' },
    generation: { visible: 0, map: 0 },
    urls: { visible: null, map: null },
    loading: { visible: null, map: null },
    redrawMilliseconds: 0,
  };

  const element = (id) => document.getElementById(id);

  // --- Bytes and editor text ---------------------------------------------

  function latin1Text(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return text;
  }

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

  function editorTextOf(bytes, lineEnds) {
    const text = latin1Text(bytes);
    if (lineEnds === 'crlf') return text.split('\r\n').join('\n');
    return text.split('\r').join(CarriageReturnMark);
  }

  // The bytes of the editor text, and every character that has no byte.
  function bytesOf(text, lineEnds) {
    const bytes = [];
    const unencodable = [];
    let line = 1;
    let column = 1;
    for (const character of text) {
      const code = character.codePointAt(0);
      if (character === '\n' && lineEnds === 'crlf') bytes.push(13);
      if (character === CarriageReturnMark) bytes.push(13);
      else if (code <= 255) bytes.push(code);
      else unencodable.push({ line, column, code });
      if (character === '\n') { ++line; column = 1; } else { ++column; }
    }
    return { bytes: Uint8Array.from(bytes), unencodable };
  }

  function describeUnencodable(unencodable) {
    const shown = unencodable.slice(0, 5).map((u) =>
      'line ' + u.line + ', column ' + u.column + ': U+' +
      u.code.toString(16).toUpperCase().padStart(4, '0'));
    const more = unencodable.length > 5 ? '\n… and ' + (unencodable.length - 5) + ' more' : '';
    return 'Layout files hold one byte per character (ISO-8859-1); these characters have none.\n' +
      'The pictures show the last layout that could be drawn, and saving waits until they are gone:\n' +
      shown.join('\n') + more;
  }

  // --- The WebAssembly side ----------------------------------------------

  // Copies bytes into the module's memory with a NUL behind them.
  function withBytes(bytes, use) {
    const module = page.module;
    const address = module._malloc(bytes.length + 1);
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
    return JSON.parse(latin1Text(resultBytes(address)));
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

  function showMessage(text) {
    element('messages').textContent = text;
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

  // Shows one picture's SVG; resolves when it is on screen (or could not be).
  function showPicture(picture, svgBytes) {
    const generation = ++page.generation[picture];
    const box = element(picture + '-picture');
    const image = box.querySelector('img');
    if (page.urls[picture]) URL.revokeObjectURL(page.urls[picture]);
    page.urls[picture] = URL.createObjectURL(new Blob([svgBytes], { type: 'image/svg+xml' }));
    return new Promise((resolve) => {
      image.onload = () => {
        if (generation === page.generation[picture]) paintCanvas(picture, image);
        resolve(true);
      };
      image.onerror = () => {
        if (generation === page.generation[picture])
          showMessage('The ' + picture + ' picture is no well-formed SVG, so it cannot be shown ' +
            '(RELABEL: and REFORMAT: texts go into it as written).');
        resolve(false);
      };
      image.src = page.urls[picture];
    });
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

  // Draws both pictures from the editor text; keeps the last ones when the
  // text has characters that are no bytes.
  function redraw() {
    const started = performance.now();
    const { bytes, unencodable } = bytesOf(element('layout-text').value, page.lineEnds);
    if (unencodable.length > 0) {
      showMessage(describeUnencodable(unencodable));
      return;
    }
    const wanted = options();
    const font = bytesOf(wanted.font, 'lf');
    if (font.unencodable.length > 0) {
      showMessage('The label font\'s name has characters outside ISO-8859-1 (column ' +
        font.unencodable.map((u) => u.column).join(', ') + '); the pictures show the last one ' +
        'that could be drawn.');
      return;
    }
    showMessage('');
    setLayoutBytes(bytes);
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

  function loadBytes(bytes, fileName) {
    page.lineEnds = lineEndsOf(bytes);
    page.fileName = fileName;
    element('file-name').textContent = fileName +
      (page.lineEnds === 'crlf' ? ' (CR LF line ends)' : '');
    element('layout-text').value = editorTextOf(bytes, page.lineEnds);
    redraw();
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
    const shown = code === 32 ? 'space' : code < 32 || (code >= 127 && code < 160)
      ? 'control character' : '"' + String.fromCharCode(code) + '"';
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
        : '"' + String.fromCharCode(part.patternLetter) + '"';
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
  const skin = { layout: {}, pictures: {}, orientation: null, loads: 0 };

  function skinFactor() {
    return element('zoom') ? zoom() : 2;
  }

  // What the browser can inflate: a zlib stream ("deflate" in the
  // Compression Streams' words). Null when it is no whole stream.
  async function inflate(bytes) {
    try {
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
      return new Uint8Array(await new Response(stream).arrayBuffer());
    } catch (error) {
      return null;
    }
  }

  // The C++ reader names the envelopes; their streams are inflated here
  // and handed back, and the reader checks the size before using them.
  async function restoreEnvelopes(envelopes, load) {
    const module = page.module;
    for (const index of envelopes) {
      const stream = resultBytes(module._workbench_envelope_stream(index));
      const restored = await inflate(stream);
      if (load !== skin.loads) return false;
      if (restored) withBytes(restored, (address, n) => module._workbench_restore_record(index, address, n));
      else module._workbench_restore_record(index, 0, -1);
    }
    return true;
  }

  async function loadSkin(bytes, name) {
    const load = ++skin.loads;
    element('skin-messages').textContent = '';
    const opened = withBytes(bytes, (address, n) =>
      resultJson(page.module._workbench_open_database(address, n)));
    skin.pictures = {};
    skin.orientation = null;
    if (opened.ok && !(await restoreEnvelopes(opened.envelopes, load))) return { ok: false };
    element('skin-name').textContent = name;
    if (!opened.ok) {
      element('skin-listing').textContent = '';
      element('skin-messages').textContent = name + ' is no Palm database that can be read: ' + opened.error;
      showSkinOrientation(null);
      return { ok: false, error: opened.error };
    }
    const label = bytesOf(name, 'lf').bytes;
    element('skin-listing').textContent = withBytes(label, (address) =>
      latin1Text(resultBytes(page.module._workbench_database_listing(address))));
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

  // A tap at pixel (x, y) of the shown skin: types what the map holds there.
  function typeAt(x, y) {
    if (!skin.orientation) return '';
    const code = page.module._workbench_map_character(skin.layout[skin.orientation].keymap, x, y);
    if (code < 0) return '';
    const character = String.fromCharCode(code);
    element('typed').value += character;
    return character;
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
    element('clear-typed').addEventListener('click', () => { element('typed').value = ''; });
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

  function saveFile() {
    const { bytes, unencodable } = bytesOf(element('layout-text').value, page.lineEnds);
    if (unencodable.length > 0) {
      showMessage('Not saved. ' + describeUnencodable(unencodable));
      return;
    }
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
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
    for (const picture of Object.keys(Pictures))
      element(picture + '-picture').addEventListener('mousemove', pointAt);
  }

  // What the browser tests (and the later skin tryout) drive the page by.
  function testInterface() {
    return {
      // The layout as text whose character codes are its bytes.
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
      // orientation's picture and returns what it typed ('' for nothing).
      loadSkin: (bytes, name) => loadSkin(Uint8Array.from(bytes), name || 'skin.prc'),
      showSkinOrientation,
      typeAt,
      typed: () => element('typed').value,
      clearTyped: () => { element('typed').value = ''; },
      skinLoaded: () => page.skinLoaded,
      partAt,
      setOptions,
      options,
      redrawMilliseconds: () => page.redrawMilliseconds,
      whenDrawn: () => page.drawn,
    };
  }

  createWorkbench().then((module) => {
    page.module = module;
    skin.layout = resultJson(module._workbench_skin_layout());
    connectSkinControls();
    // The skin page has the tryout alone.
    if (element('layout-text')) {
      connectControls();
      loadBytes(SampleLayoutBytes, 'layout.txt');
    }
    const embedded = embeddedSkin();
    page.skinLoaded = embedded ? loadSkin(embedded.bytes, embedded.name) : Promise.resolve(null);
    window.keyboardWorkbench = testInterface();
  }).catch((error) => {
    const messages = element('messages') || element('skin-messages');
    messages.textContent = 'The workbench could not start: ' + error;
  });
})();
