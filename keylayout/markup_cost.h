// What a picture's markup costs a renderer: every element drawn once, and
// again each time a <use> or a url(#...) reference draws it. References
// may nest (a group of uses of a group of uses ...), so a label text of two
// kilobytes can ask for ten billion elements; renderers give up late or
// never (rsvg-convert stops at 500,000 referenced elements, browsers draw
// on for minutes), so the checker names such markup and the workbench page
// refuses to draw it. The markup is read by each platform's XML parser
// (markup.h); the counting is this one rule.
#ifndef PALMKEYS_KEYLAYOUT_MARKUP_COST_H
#define PALMKEYS_KEYLAYOUT_MARKUP_COST_H

#include <string>
#include <utility>
#include <vector>

// One element of a parsed document, in document order.
struct MarkupElement {
  long parent;                          // the enclosing element's index; -1 for the root
  std::string id;                       // its id attribute, or empty
  std::vector<std::string> references;  // ids it draws: a <use>'s href, each url(#id) of its attributes
  std::string script;                   // what in it runs script in a browser (scriptIn), or empty
};

// The most elements a picture may draw, references followed. keysvg's own
// pictures draw a few hundred; a browser draws this many in well under a
// second.
const long MostDrawnElements = 20000;

// For every element, how many elements drawing it draws (itself, what it
// holds, what it references, and so on), counted no further than
// MostDrawnElements + 1; an element that references itself, directly or
// not, counts as that too. A reference to an id no element has draws
// nothing; where two elements share an id the first one is drawn.
std::vector<long> drawnElementCounts(const std::vector<MarkupElement>& elements);

// What an element (by its local name) draws besides what it holds, from its
// attributes (local name, value): each url(#id) in any value and, for a
// <use>, the id its href names.
std::vector<std::string> drawnReferences(const std::string& element,
                                         const std::vector<std::pair<std::string, std::string>>& attributes);

// What in an element (by its local name, with its attributes' local names
// and values) runs script when a browser shows the picture: "a <script>
// element", "an onclick attribute", "a javascript: link"; empty when
// nothing. A picture is a file that people open in browsers, and no key
// label needs script.
std::string scriptIn(const std::string& element,
                     const std::vector<std::pair<std::string, std::string>>& attributes);

#endif
