// The workbench's skin maker: the layout being edited made into the skin
// database make-skin makes, in the page. Per orientation the visible
// picture (keysvg c with the page's u, s and label font, make-skin's -u, -s
// and -f) is drawn by this browser as an image, put on white on a canvas
// and read back; the C++ converts it with palettize's conversion, computes
// the map bitmap exactly from the key outlines, packs the bitmaps (palmdb
// pack) and compresses the database (recsqueeze -n) with zlib built in
// (web/workbench_make.cpp). The database is offered for download under
// FILENAME: (else skin.prc) and opened in "Try a skin".
//
// workbench.js calls connectSkinMaker once the module has started, with
// what it shares of the page; it returns makeSkin for the test interface.
'use strict';

// eslint-disable-next-line no-unused-vars
function connectSkinMaker(shared) {
  const Orientations = ['portrait', 'landscape'];
  const element = (id) => document.getElementById(id);
  let downloadUrl = null;

  // The picture as this browser draws it, as an image element.
  function loadImage(svgBytes) {
    const url = URL.createObjectURL(new Blob([shared.pictureForBrowsers(svgBytes)], { type: 'image/svg+xml' }));
    const image = new Image();
    return new Promise((resolve, reject) => {
      image.onload = () => resolve(image);
      image.onerror = () => reject(new Error('this browser would not draw the visible picture'));
      image.src = url;
    }).finally(() => URL.revokeObjectURL(url));
  }

  // The image drawn on white, as make-skin puts the rendering on white:
  // its RGBA bytes. A picture whose pixels the browser keeps to itself (a
  // canvas it calls tainted) is refused with the reason.
  function pixelsOnWhite(image, orientation) {
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(image, 0, 0);
    try {
      return context.getImageData(0, 0, canvas.width, canvas.height).data;
    } catch (error) {
      throw new Error('this browser does not hand back the pixels of the ' + orientation +
        ' visible picture (' + error.name + '), so no skin can be made of it here; make-skin can');
    }
  }

  async function makeOrientation(orientation) {
    const turned = orientation === 'landscape';
    const drawn = shared.drawVisible(turned);
    if (drawn.problem) throw new Error(drawn.problem);
    const image = await loadImage(drawn.svgBytes);
    const rgba = pixelsOnWhite(image, orientation);
    const module = shared.module();
    const converted = shared.withBytes(rgba, (address) =>
      module._workbench_make_visible(turned ? 1 : 0, address, image.naturalWidth, image.naturalHeight));
    if (!converted) {
      throw new Error('the ' + orientation + ' visible picture was drawn ' + image.naturalWidth + ' × ' +
        image.naturalHeight + ' pixels, not the size of the skin\'s picture');
    }
    if (!module._workbench_make_map(turned ? 1 : 0))
      throw new Error('the ' + orientation + ' map picture cannot be computed from this layout');
  }

  // The skin of the layout being edited: orientations (default both, in
  // make-skin's order whatever the order given) and time (seconds since
  // 1970 for both dates, as SOURCE_DATE_EPOCH fixes them for make-skin;
  // default now). Resolves to {bytes, fileName, name, milliseconds}.
  async function makeSkin(wanted) {
    const asked = (wanted && wanted.orientations) || Orientations;
    for (const o of asked) if (!Orientations.includes(o)) throw new RangeError('makeSkin: no orientation ' + o);
    const chosen = Orientations.filter((o) => asked.includes(o));
    if (chosen.length === 0) throw new RangeError('makeSkin: no orientation chosen');
    const time = wanted && wanted.time !== undefined ? wanted.time : Math.floor(Date.now() / 1000);
    if (!Number.isFinite(time)) throw new RangeError('makeSkin: the time is no number of seconds');
    const started = performance.now();
    const module = shared.module();
    module._workbench_make_begin();
    for (const orientation of chosen) await makeOrientation(orientation);
    // make-skin reads the names for the first orientation it makes.
    const made = shared.resultJson(module._workbench_make_skin(chosen[0] === 'landscape' ? 1 : 0, time));
    if (!made.ok) throw new Error(made.error);
    const bytes = shared.resultBytes(module._workbench_made_skin());
    module._workbench_make_begin();
    return { bytes, fileName: made.fileName, name: made.name, milliseconds: performance.now() - started };
  }

  function offerDownload(skin) {
    const link = element('skin-download');
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = URL.createObjectURL(new Blob([skin.bytes], { type: 'application/octet-stream' }));
    link.href = downloadUrl;
    link.download = skin.fileName;
    link.textContent = 'Download ' + skin.fileName + ' (' + skin.bytes.length + ' bytes)';
    link.hidden = false;
  }

  async function makeFromControls() {
    const button = element('make-skin');
    const messages = element('make-messages');
    const which = element('make-orientations').value;
    button.disabled = true;
    messages.textContent = 'Making the skin…';
    element('skin-download').hidden = true;
    try {
      const skin = await makeSkin({ orientations: which === 'both' ? Orientations : [which] });
      offerDownload(skin);
      messages.textContent = 'Made "' + skin.name + '" in ' + skin.milliseconds.toFixed(0) + ' ms; ' +
        'it is open in "Try a skin" below.';
      await shared.loadSkin(skin.bytes, skin.fileName);
    } catch (error) {
      messages.textContent = 'No skin was made: ' + error.message;
    } finally {
      button.disabled = false;
    }
  }

  element('make-skin').addEventListener('click', makeFromControls);
  return { makeSkin };
}
