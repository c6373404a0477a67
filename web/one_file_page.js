// The workbench page in one file, run by the page's build (Node.js, which
// Emscripten brings): the built index.html with its stylesheet and scripts
// put inline, each allowed by its hash in the page's security policy in
// place of 'self', so that the file opens from the disk, from any static
// web host or from a mail with nothing else, and nothing leaves it.
//
//   node one_file_page.js BUILT-FOLDER OUTPUT
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

function fail(message) {
  console.error('one_file_page: ' + message);
  process.exit(1);
}

// A Content-Security-Policy source for exactly these bytes.
function cspHash(bytes) {
  return "'sha256-" + crypto.createHash('sha256').update(bytes).digest('base64') + "'";
}

function main() {
  if (process.argv.length !== 4) fail('usage: node one_file_page.js BUILT-FOLDER OUTPUT');
  const [folder, output] = process.argv.slice(2);
  const read = (name) => {
    const file = path.join(folder, name);
    if (!fs.existsSync(file)) fail(file + ' is missing: the page was not built');
    return fs.readFileSync(file);
  };
  const page = read('index.html').toString('utf8');
  const scripts = [];
  const styles = [];
  const lines = page.split('\n').map((line) => {
    const script = /^<script src="([^"]+)"><\/script>$/.exec(line);
    if (script) {
      const text = read(script[1]);
      // Inline, these would end the element or open a comment in it.
      if (/<\/script|<!--/i.test(text.toString('latin1'))) fail(script[1] + ' cannot be put inline');
      scripts.push(cspHash(text));
      return '<script>' + text.toString('utf8') + '</script>';
    }
    const style = /^<link rel="stylesheet" href="([^"]+)">$/.exec(line);
    if (style) {
      const text = read(style[1]);
      styles.push(cspHash(text));
      return '<style>' + text.toString('utf8') + '</style>';
    }
    return line;
  });
  if (scripts.length === 0 || styles.length === 0) fail('index.html names no script or no stylesheet');
  const joined = lines.join('\n');
  if (!joined.includes("script-src 'self'") || !joined.includes("style-src 'self'"))
    fail("index.html's security policy has no script-src 'self' or style-src 'self'");
  const inline = joined.replace("script-src 'self'", 'script-src ' + scripts.join(' '))
    .replace("style-src 'self'", 'style-src ' + styles.join(' '));
  fs.writeFileSync(output + '.part', inline);
  fs.renameSync(output + '.part', output);
}

main();
