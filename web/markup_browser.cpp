// keylayout's markup check in the workbench page: the label element parsed
// by the browser's own XML parser (DOMParser), where the command line uses
// libxml2 (keylayout/markup.cpp). A document made by DOMParser runs no
// scripts and loads nothing, so the layout's markup stays inert here too.
#include "keylayout/markup.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <string>

namespace {

const size_t ErrorRoom = 512;

// Parses the document's bytes (ISO-8859-1) and fills the results: returns
// 1 when well-formed; else writes the parser's first complaint (UTF-8, NUL
// ended) to error. The font size and character count are those of the
// first text element, in document order, as markup.cpp takes them.
// Chromium words a complaint "error on line 1 at column 9: MESSAGE" in the
// report's first div; Firefox gives "XML Parsing Error: MESSAGE" as the
// first line of the report's own text, then the document's address, the
// line and column, and the source line. The message alone is kept, as
// libxml2 gives it: where it was found differs between the two
// orientations, and one finding of both is said once. (No comments and
// only double quotes in the JavaScript: it becomes a C string.)
// The root's namespace is swapped for one of no meaning to the browser
// before parsing: well-formedness does not depend on it, and elements
// outside the SVG namespace have no event handler attributes for the
// browser to compile (and for the page's policy to refuse, loudly).
// clang-format off
EM_JS(int, parseInBrowser, (const unsigned char* bytes, size_t length, double* fontSize,
                            long* characters, char* error, size_t errorRoom), {
  let text = "";
  for (let i = 0; i < length; i += 8192)
    text += String.fromCharCode.apply(null, HEAPU8.subarray(bytes + i, bytes + Math.min(length, i + 8192)));
  text = text.replace("http://www.w3.org/2000/svg", "urn:x-palmkeys:inert-label");
  const parsed = new DOMParser().parseFromString(text, "application/xml");
  const failure = parsed.getElementsByTagName("parsererror")[0];
  if (failure) {
    const detail = failure.querySelector("div") || failure.firstChild || failure;
    let message = detail.textContent.trim().split("\n")[0]
      .replace(/^error on line [0-9]+ at column [0-9]+: /, "").replace(/^XML Parsing Error: /, "");
    message = message.split("urn:x-palmkeys:inert-label").join("http://www.w3.org/2000/svg");
    if (message === "") message = "not well-formed";
    const encoded = new TextEncoder().encode(message).subarray(0, errorRoom - 1);
    HEAPU8.set(encoded, error);
    HEAPU8[error + encoded.length] = 0;
    return 0;
  }
  const first = parsed.getElementsByTagName("text")[0];
  if (first) {
    const size = parseFloat(first.getAttribute("font-size") || "");
    HEAPF64[fontSize >> 3] = Number.isFinite(size) ? size : 0;
    HEAP32[characters >> 2] = Array.from(first.textContent).length;
  }
  return 1;
});
// clang-format on

// Parses the document's bytes (ISO-8859-1) and lists its elements in
// document order, into a buffer it allocates: for each element its
// parent's index, its local name and its attributes' local names and
// values, as fields ended by 0x1F, the element ended by 0x1E. (XML allows
// neither byte in a document.) Returns null when the document is not
// well-formed or the buffer could not be had; *length is the buffer's.
// clang-format off
EM_JS(char*, listElementsInBrowser, (const unsigned char* bytes, size_t length, size_t* listLength), {
  let text = "";
  for (let i = 0; i < length; i += 8192)
    text += String.fromCharCode.apply(null, HEAPU8.subarray(bytes + i, bytes + Math.min(length, i + 8192)));
  text = text.replace("http://www.w3.org/2000/svg", "urn:x-palmkeys:inert-label");
  const parsed = new DOMParser().parseFromString(text, "application/xml");
  if (parsed.getElementsByTagName("parsererror").length > 0) return 0;
  const all = parsed.getElementsByTagName("*");
  const index = new Map();
  const fields = [];
  const field = String.fromCharCode(31);
  const ended = String.fromCharCode(30);
  for (let i = 0; i < all.length; i++) {
    const element = all[i];
    index.set(element, i);
    const parent = element.parentElement ? index.get(element.parentElement) : -1;
    fields.push(String(parent), field, element.localName, field);
    for (const attribute of element.attributes) fields.push(attribute.localName, field, attribute.value, field);
    fields.push(ended);
  }
  const encoded = new TextEncoder().encode(fields.join(""));
  const list = _malloc(encoded.length + 1);
  if (!list) return 0;
  HEAPU8.set(encoded, list);
  HEAPU32[listLength >> 2] = encoded.length;
  return list;
});
// clang-format on

// One element of the list listElementsInBrowser writes.
MarkupElement readListedElement(const std::string& fields) {
  std::vector<std::string> parts;
  for (size_t from = 0, end; (end = fields.find('\x1f', from)) != std::string::npos; from = end + 1)
    parts.push_back(fields.substr(from, end - from));
  MarkupElement element = {parts.empty() ? -1 : strtol(parts[0].c_str(), nullptr, 10), std::string(), {},
                           std::string()};
  std::vector<std::pair<std::string, std::string>> attributes;
  for (size_t i = 2; i + 1 < parts.size(); i += 2) {
    if (parts[i] == "id") element.id = parts[i + 1];
    attributes.push_back({parts[i], parts[i + 1]});
  }
  const std::string name = parts.size() > 1 ? parts[1] : std::string();
  element.references = drawnReferences(name, attributes);
  element.script = scriptIn(name, attributes);
  return element;
}

}  // namespace

bool readMarkupElements(const std::string& document, std::vector<MarkupElement>* elements) {
  elements->clear();
  size_t length = 0;
  char* list = listElementsInBrowser(reinterpret_cast<const unsigned char*>(document.data()),
                                     document.size(), &length);
  if (!list) return false;
  const std::string listed(list, length);
  free(list);
  for (size_t from = 0, end; (end = listed.find('\x1e', from)) != std::string::npos; from = end + 1)
    elements->push_back(readListedElement(listed.substr(from, end - from)));
  return true;
}

LabelMarkup parseLabelMarkup(const std::string& element) {
  LabelMarkup markup = {false, std::string(), 0, 0};
  const std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\">" + element + "</svg>";
  char error[ErrorRoom];
  double fontSize = 0;
  long characters = 0;
  markup.wellFormed = parseInBrowser(reinterpret_cast<const unsigned char*>(document.data()),
                                     document.size(), &fontSize, &characters, error,
                                     sizeof error) != 0;
  if (!markup.wellFormed) markup.error = error;
  markup.fontSize = fontSize;
  markup.characters = characters;
  return markup;
}
