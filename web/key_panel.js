// The workbench's key panel: a key picked in either picture (the pointer,
// or the keyboard: Tab into a picture, the arrow keys to the neighbouring
// key as the picture shows it, Enter to the panel, Escape out), outlined,
// described and changed from the panel, or dragged onto another key to
// swap the two.
//
// The text stays the truth. Every change is made by the C++ key editor
// (web/workbench_edit.cpp) on the bytes the pictures were drawn from: it
// hands back the new bytes and the one range of the old ones it replaced,
// and only that range of the editor's text is replaced, mapped from bytes
// to the editor's characters (a CR LF line end is one character there; a
// UTF-8 file is shown as its characters, one a byte). The page keeps its
// own history of texts, a change of the panel one step and a run of typing
// another, for Undo and Redo (Ctrl-Z, Ctrl-Y outside the text, where the
// browser's own undo stays).
//
// workbench.js calls connectKeyPanel once the module has started, with
// what it shares of the page; it returns the test interface's part.
'use strict';

// eslint-disable-next-line no-unused-vars
function connectKeyPanel(shared) {
  const element = (id) => document.getElementById(id);
  const SvgNamespace = 'http://www.w3.org/2000/svg';
  const PictureNames = ['visible', 'map'];
  const Directions = { ArrowLeft: 0, ArrowRight: 1, ArrowUp: 2, ArrowDown: 3 };
  const editor = element('layout-text');

  const state = {
    key: null,             // the selected key as the C++ describes it
    turned: false,         // the orientation it was selected in
    drag: null,            // the key a drag started on
    pressing: false,       // a pointer is picking a key: focus picks none
    half: 0,               // the character field the palette writes into
    texts: [],             // the history of the editor's texts
    position: 0,           // the text shown, in texts
    typing: false,         // texts[position] is a run of typing still growing
  };

  // --- The C++ key editor ------------------------------------------------

  const module = () => shared.module();
  const turnedNow = () => shared.options().turned;

  function keyAt(x, y) {
    return shared.resultJson(module()._workbench_key_at(turnedNow() ? 1 : 0, x, y));
  }

  function keyPlace(turned, row, cell) {
    return shared.resultJson(module()._workbench_key_place(turned ? 1 : 0, row, cell));
  }

  function keyNear(key, direction) {
    return shared.resultJson(module()._workbench_key_near(state.turned ? 1 : 0, key.row, key.cell, direction));
  }

  const sameKey = (a, b) => a.row === b.row && a.cell === b.cell;

  // What the test interface says of a key.
  function summary(key) {
    return {
      chars: key.chars, code: key.code, patternLetter: key.patternLetter, colour: key.colour,
      mapCode: key.mapCode, relabel: key.relabel, reformat: key.reformat,
    };
  }

  // --- Replacing the changed bytes in the editor ---------------------------

  // The editor's characters of a run of the layout's bytes.
  const shownLength = (bytes) => shared.editorTextOfBytes(bytes).length;

  // The changed range widened so that it cuts no CR LF pair, which is one
  // character in the editor.
  function wholeLineEnds(old, range) {
    let { start, removed, inserted } = range;
    if (start > 0 && old[start - 1] === 13 && old[start] === 10) {
      start -= 1; removed += 1; inserted += 1;
    }
    const end = start + removed;
    if (end > 0 && old[end - 1] === 13 && old[end] === 10) {
      removed += 1; inserted += 1;
    }
    return { start, removed, inserted };
  }

  // Replaces the range of the editor's text that holds the changed bytes.
  // False, the editor as it was, when the result is not the new bytes.
  function replaceBytes(old, edited, range) {
    const { start, removed, inserted } = wholeLineEnds(old, range);
    const from = shownLength(old.subarray(0, start));
    const to = from + shownLength(old.subarray(start, start + removed));
    const before = editor.value;
    editor.setRangeText(shared.editorTextOfBytes(edited.subarray(start, start + inserted)), from, to, 'preserve');
    const now = shared.layoutBytes();
    if (now.unheld.length === 0 && now.bytes.length === edited.length && now.bytes.every((b, i) => b === edited[i])) {
      showLineOf(from);
      return true;
    }
    editor.value = before;
    return false;
  }

  // Scrolls the editor to the line of an offset without taking the focus.
  function showLineOf(offset) {
    const line = editor.value.slice(0, offset).split('\n').length;
    const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 17;
    const top = (line - 1) * lineHeight;
    if (top < editor.scrollTop || top > editor.scrollTop + editor.clientHeight - lineHeight)
      editor.scrollTop = Math.max(0, top - 3 * lineHeight);
  }

  // Shows another text of the history, replacing only what differs.
  function showText(text) {
    const old = editor.value;
    let start = 0;
    while (start < old.length && start < text.length && old[start] === text[start]) ++start;
    let end = 0;
    while (end < old.length - start && end < text.length - start &&
      old[old.length - 1 - end] === text[text.length - 1 - end]) ++end;
    editor.setRangeText(text.slice(start, text.length - end), start, old.length - end, 'preserve');
    showLineOf(start);
  }

  // --- History -------------------------------------------------------------

  function showHistoryButtons() {
    element('undo').disabled = state.position === 0;
    element('redo').disabled = state.position === state.texts.length - 1;
  }

  function forgetHistory() {
    state.texts = [editor.value];
    state.position = 0;
    state.typing = false;
    showHistoryButtons();
  }

  function remember(typing) {
    if (typing && state.typing && state.position === state.texts.length - 1) {
      state.texts[state.position] = editor.value;
      // Typing undone by the browser's own undo is no step.
      if (editor.value === state.texts[state.position - 1]) {
        state.texts.pop();
        state.position -= 1;
        state.typing = false;
        showHistoryButtons();
      }
      return;
    }
    state.texts.length = state.position + 1;
    state.texts.push(editor.value);
    state.position += 1;
    state.typing = typing;
    showHistoryButtons();
  }

  function step(by) {
    const position = state.position + by;
    if (position < 0 || position >= state.texts.length) return false;
    state.position = position;
    state.typing = false;
    showText(state.texts[position]);
    showHistoryButtons();
    shared.redraw();
    refreshKey();
    return true;
  }

  // --- Changing the layout ---------------------------------------------------

  function say(text) {
    element('key-message').textContent = text;
  }

  // Runs one change of the C++ key editor on the bytes the pictures show,
  // puts it into the text, redraws and keeps it as one step. Returns the
  // editor's answer ({ok, note} or {ok: false, error}).
  function change(run) {
    const layout = shared.layoutBytes();
    if (layout.unheld.length > 0) {
      const refused = { ok: false, error: 'The text has characters the handheld has no byte for; ' +
        'the keys can be changed once they are gone.' };
      say(refused.error);
      return refused;
    }
    shared.setLayoutBytes(layout.bytes);
    const result = shared.resultJson(run());
    if (result.ok) {
      const edited = shared.resultBytes(module()._workbench_edited_bytes());
      if (replaceBytes(layout.bytes, edited, result)) {
        remember(false);
        shared.redraw();
      } else {
        result.ok = false;
        result.error = 'The change could not be put into the text as it is shown; nothing was changed.';
      }
    }
    say(result.ok ? result.note || '' : result.error);
    refreshKey();
    return result;
  }

  // The change of the selected key; a colour, relabel or reformat without
  // characters is that of the half picked, on a split key.
  function changeKey(wanted) {
    const key = state.key;
    if (!key) return { ok: false, error: 'No key is selected.' };
    const half = key.split && !('part' in wanted) && !('chars' in wanted);
    const json = shared.utf8Bytes(JSON.stringify(half ? { ...wanted, part: key.part } : wanted));
    return shared.withBytes(json, (address) => change(() =>
      module()._workbench_edit_key(state.turned ? 1 : 0, key.row, key.cell, address)));
  }

  function swap(from, to) {
    const turned = turnedNow();
    const result = change(() => module()._workbench_swap_keys(turned ? 1 : 0, from.row, from.cell, to.row, to.cell));
    if (result.ok) select(keyPlace(turned, to.row, to.cell), turned);
    return result;
  }

  // --- The selected key --------------------------------------------------------

  function select(key, turned) {
    if (!key || !key.found) {
      deselect();
      return;
    }
    // The palette writes the whole key of a key newly picked.
    if (!state.key || !sameKey(state.key, key)) state.half = 0;
    state.key = key;
    state.turned = turned;
    drawOutlines();
    describeKey();
    // The pictures' size is known once they are on screen.
    shared.whenDrawn().then(() => { if (state.key === key) drawOutlines(); });
  }

  function deselect() {
    state.key = null;
    for (const name of PictureNames) {
      const outline = element(name + '-picture').querySelector('.key-outline');
      if (outline) outline.remove();
    }
    element('key-panel').hidden = true;
    say('');
  }

  // After the text changed: the same place, as the text now says.
  function refreshKey() {
    if (!state.key) return;
    if (state.turned !== turnedNow()) {
      deselect();
      return;
    }
    select(keyPlace(state.turned, state.key.row, state.key.cell), state.turned);
  }

  // The key's outline over both pictures, in the picture's coordinates.
  function drawOutlines() {
    for (const name of PictureNames) {
      const box = element(name + '-picture');
      const canvas = box.querySelector('canvas');
      let outline = box.querySelector('.key-outline');
      if (!outline) {
        outline = document.createElementNS(SvgNamespace, 'svg');
        outline.setAttribute('class', 'key-outline');
        outline.setAttribute('preserveAspectRatio', 'none');
        outline.setAttribute('aria-hidden', 'true');
        for (const part of ['halo', 'line']) {
          const polygon = document.createElementNS(SvgNamespace, 'polygon');
          polygon.setAttribute('class', part);
          outline.append(polygon);
        }
        box.append(outline);
      }
      outline.setAttribute('viewBox', '0 0 ' + canvas.width + ' ' + canvas.height);
      const points = state.key.outline.map((point) => point.join(',')).join(' ');
      for (const polygon of outline.children) polygon.setAttribute('points', points);
    }
  }

  // --- The panel -------------------------------------------------------------

  const quoted = (text) => '"' + text + '"';
  const lineColumn = (where) => 'line ' + where.line + (where.column ? ', column ' + where.column : '');

  function whereText(where, built) {
    return where ? ' (' + lineColumn(where) + ')' : built ? ' (built in)' : '';
  }

  function describeCharacters(key) {
    if (key.blank) {
      const merged = key.merged.map(([row, cell]) => 'row ' + (row + 1) + ' key ' + (cell + 1));
      return 'a blank key' + (merged.length > 0 ? ', merged with ' + merged.join(', ') : '');
    }
    const [first, second] = Array.from(key.chars);
    return key.split ? quoted(first) + ' and ' + quoted(second) + ' (split diagonally)'
      : quoted(first) + ' (a whole key)';
  }

  function describeLabel(key) {
    if (key.symbol) return key.label + ' (the symbol of the letter ' + key.symbol + ')';
    return key.label === '' ? 'none' : quoted(key.label);
  }

  // The facts of the key: [name, value, ...more nodes].
  function facts(key) {
    const where = key.where;
    const colour = [shared.swatch(key.colour), ' ', key.patternLetter ? quoted(key.patternLetter) : 'none',
      ', rgb(' + key.colour.join(',') + ')' + (where.colourRow ? ', COLOR-KEY: ' + lineColumn(where.colourRow)
        : ' (no COLOR-KEY: row in the text: built in, or the fallback colour)')];
    const rows = [
      ['Characters', describeCharacters(key) + whereText(where.label, true)],
      ['Label as drawn', describeLabel(key)],
      ['A tap types', shared.characterName(key.code)],
      ['Pattern letter', ...colour],
      ['Map code', String(key.mapCode)],
      ['RELABEL:', key.relabel === null ? 'none' : quoted(key.relabel) + whereText(where.relabel)],
      ['REFORMAT:', key.reformat === null ? 'none' : quoted(key.reformat) + whereText(where.reformat)],
    ];
    if (where.pattern) rows[3].push(' (letter at ' + lineColumn(where.pattern) + ')');
    if (key.decidedAt) {
      const first = key.decidedAt;
      rows.push(['Colour decided', 'by the character\'s first place, row ' + (first.row + 1) + ' key ' +
        (first.cell + 1) + ': the letter at line ' + first.line + ', column ' + first.column +
        ' decides its colour, and a new colour is set there']);
    }
    return rows;
  }

  function describeKey() {
    const key = state.key;
    element('key-panel').hidden = false;
    element('key-place').textContent = 'row ' + (key.row + 1) + ', key ' + (key.cell + 1) +
      (state.turned ? ' of the turned keyboard' : '') +
      (key.split ? ', its ' + (key.part === 0 ? 'first' : 'second') + ' half' : '');
    const list = element('key-facts');
    list.textContent = '';
    for (const [name, ...value] of facts(key)) {
      const term = document.createElement('dt');
      term.textContent = name;
      const detail = document.createElement('dd');
      detail.append(...value);
      list.append(term, detail);
    }
    const [first = '', second = ''] = Array.from(key.chars);
    element('key-char-1').value = first === ' ' ? '' : first;
    element('key-char-2').value = second;
    element('key-relabel').value = key.relabel === null ? '' : key.relabel;
    element('key-reformat').value = key.reformat === null ? '' : key.reformat;
    element('key-new-colour').value = '#' + key.colour.map((c) => c.toString(16).padStart(2, '0')).join('');
    showColourRows();
  }

  // The colours to pick from: every pattern letter the keys use, with its
  // colour (its COLOR-KEY: row's, written or built in), in letter order.
  function colourRows() {
    const rows = shared.resultJson(module()._workbench_key_colours(state.turned ? 1 : 0));
    return rows.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  }

  function showColourRows() {
    const holder = element('key-colour-rows');
    holder.textContent = '';
    for (const [letter, colour] of colourRows()) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'colour-row';
      button.dataset.letter = letter;
      button.title = 'COLOR-KEY: ' + letter + ' ' + colour.join(' ');
      button.setAttribute('aria-pressed', String(letter === state.key.patternLetter));
      button.append(shared.swatch(colour), ' ' + letter);
      button.addEventListener('click', () => changeKey({ patternLetter: letter }));
      holder.append(button);
    }
  }

  // The symbols keysvg draws, each a button writing its letter into the
  // character field last used.
  function showSymbols() {
    const holder = element('key-symbols');
    for (const [code, symbol] of shared.keySymbols) {
      const letter = shared.characters[code];
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'symbol';
      button.dataset.letter = letter;
      button.title = 'written as the letter ' + letter;
      const shown = document.createElement('span');
      shown.textContent = symbol;
      const written = document.createElement('sub');
      written.textContent = letter;
      button.append(shown, written);
      button.addEventListener('click', () => {
        element('key-char-' + (state.half + 1)).value = letter;
        setCharacters();
      });
      holder.append(button);
    }
  }

  function setCharacters() {
    const first = element('key-char-1').value;
    const second = element('key-char-2').value;
    return changeKey({ chars: second === '' ? first : (first === '' ? ' ' : first) + second });
  }

  const textOrNull = (id) => (element(id).value === '' ? null : element(id).value);

  function setLabels() {
    return changeKey({ relabel: textOrNull('key-relabel'), reformat: textOrNull('key-reformat') });
  }

  function newColour() {
    const value = element('key-new-colour').value;
    return changeKey({ colour: [1, 3, 5].map((at) => parseInt(value.slice(at, at + 2), 16)) });
  }

  // --- Pointer and keyboard ------------------------------------------------------

  // The picture point under a pointer event: the centre of its pixel.
  function pointOf(box, event) {
    const shown = box.classList.contains('crisp') ? box.querySelector('canvas') : box.querySelector('img');
    const place = shown.getBoundingClientRect();
    const factor = shared.zoom();
    return {
      x: Math.floor((event.clientX - place.left) / factor) + 0.5,
      y: Math.floor((event.clientY - place.top) / factor) + 0.5,
    };
  }

  function pickAt(x, y) {
    const key = keyAt(x, y);
    if (!key.found) return null;
    select(key, turnedNow());
    return key;
  }

  function pressPicture(box, event) {
    if (event.button !== 0) return;
    // No image drag, no text selection: the key is picked or dragged.
    event.preventDefault();
    const point = pointOf(box, event);
    const key = pickAt(point.x, point.y);
    state.pressing = true;
    box.focus({ preventScroll: true });
    state.pressing = false;
    state.drag = key;
    if (key) box.classList.add('dragging');
  }

  function releasePicture(event) {
    const from = state.drag;
    state.drag = null;
    for (const name of PictureNames) element(name + '-picture').classList.remove('dragging');
    if (!from) return;
    const box = event.target.closest && event.target.closest('.picture');
    if (!box || !PictureNames.some((name) => box.id === name + '-picture')) return;
    const point = pointOf(box, event);
    const to = keyAt(point.x, point.y);
    if (to.found && !sameKey(from, to)) swap(from, to);
  }

  function firstKey() {
    for (let row = 0; row < 6; ++row) {
      for (let cell = 0; cell < 13; ++cell) {
        const key = keyPlace(turnedNow(), row, cell);
        if (key.found) return key;
      }
    }
    return null;
  }

  function pictureKey(event) {
    if (event.key in Directions) {
      event.preventDefault();
      if (!state.key) {
        select(firstKey(), turnedNow());
        return;
      }
      const next = keyNear(state.key, Directions[event.key]);
      if (next.found) select(next, state.turned);
    } else if (event.key === 'Enter' && state.key) {
      event.preventDefault();
      element('key-char-1').focus();
      element('key-char-1').select();
    } else if (event.key === 'Escape') {
      deselect();
    }
  }

  // Enter in a field of the panel makes its change; Escape goes back to
  // the picture, the key still selected.
  function panelKey(event) {
    const target = event.target;
    if (event.key === 'Escape') {
      event.preventDefault();
      element(shownPicture() + '-picture').focus();
      return;
    }
    if (event.key !== 'Enter' || target.tagName !== 'INPUT') return;
    event.preventDefault();
    if (target.id === 'key-char-1' || target.id === 'key-char-2') setCharacters();
    else if (target.id === 'key-relabel' || target.id === 'key-reformat') setLabels();
  }

  let lastPicture = 'visible';
  const shownPicture = () => lastPicture;

  // Ctrl-Z and Ctrl-Y (Ctrl-Shift-Z) outside the text fields, whose own
  // undo is the browser's.
  function historyKey(event) {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const target = event.target;
    if (target.tagName === 'TEXTAREA' || (target.tagName === 'INPUT' && target.type === 'text')) return;
    const key = event.key.toLowerCase();
    if (key === 'z' && !event.shiftKey) {
      event.preventDefault();
      step(-1);
    } else if (key === 'y' || (key === 'z' && event.shiftKey)) {
      event.preventDefault();
      step(1);
    }
  }

  // --- Start -------------------------------------------------------------------

  for (const name of PictureNames) {
    const box = element(name + '-picture');
    box.tabIndex = 0;
    box.setAttribute('aria-label', name + ' picture: arrow keys pick a key, Enter changes it, Escape leaves');
    box.addEventListener('pointerdown', (event) => pressPicture(box, event));
    box.addEventListener('keydown', pictureKey);
    box.addEventListener('focus', () => {
      lastPicture = name;
      if (!state.key && !state.pressing) select(firstKey(), turnedNow());
    });
    box.addEventListener('dragstart', (event) => event.preventDefault());
    box.querySelector('img').draggable = false;
  }
  window.addEventListener('pointerup', releasePicture);
  document.addEventListener('keydown', historyKey);
  element('key-panel').addEventListener('keydown', panelKey);
  for (const half of [0, 1]) element('key-char-' + (half + 1)).addEventListener('focus', () => { state.half = half; });
  element('key-set-chars').addEventListener('click', setCharacters);
  element('key-blank').addEventListener('click', () => changeKey({ chars: '' }));
  element('key-set-labels').addEventListener('click', setLabels);
  element('key-use-colour').addEventListener('click', newColour);
  element('key-close').addEventListener('click', deselect);
  element('undo').addEventListener('click', () => step(-1));
  element('redo').addEventListener('click', () => step(1));
  // Typing is a step of the history too; the key shown follows the text.
  editor.addEventListener('input', () => {
    remember(true);
    refreshKey();
  });
  for (const id of ['upright', 'turned']) element(id).addEventListener('change', deselect);
  shared.onLayoutLoaded(() => {
    deselect();
    forgetHistory();
  });
  showSymbols();
  forgetHistory();

  return {
    // The key at picture point (x, y) of the orientation shown, selected
    // and shown in the panel; null off the keys.
    selectKey(x, y) {
      const key = pickAt(x, y);
      return key ? summary(key) : null;
    },
    changeKey,
    swapKeys(x1, y1, x2, y2) {
      const from = keyAt(x1, y1);
      const to = keyAt(x2, y2);
      if (!from.found || !to.found) return { ok: false, error: 'No key there.' };
      return swap(from, to);
    },
    undo: () => step(-1),
    redo: () => step(1),
    selectedKey: () => (state.key ? summary(state.key) : null),
  };
}
