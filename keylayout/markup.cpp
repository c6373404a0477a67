/*
 * Parses SVG markup with libxml2 and reduces it either to a flat element list or to a short
 * description of one label. Both entry points go through parseDocument, which collects the
 * parser's first error in a FirstError on the caller's stack. The parsed tree is read only when no
 * error was recorded, and is freed before returning.
 */
#include "keylayout/markup.h"

#include <cstdlib>
#include <cstring>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace {

struct FirstError {
  bool seen;
  std::string message;
};

// Warnings are passed over, so a document that only draws warnings still counts as well-formed.
void keepFirstError(void* context, xmlErrorPtr error) {
  FirstError* first = static_cast<FirstError*>(context);
  if (first->seen || !error || error->level < XML_ERR_ERROR) return;
  first->seen = true;
  first->message = error->message ? error->message : "unknown error";
  // libxml2 ends its messages with a line end.
  while (!first->message.empty() &&
         (first->message.back() == '\n' || first->message.back() == ' '))
    first->message.pop_back();
}

// Depth first: in <g><text/></g><text/> the text inside the g is returned, ahead of the later
// sibling.
xmlNodePtr firstTextElement(xmlNodePtr node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlStrcmp(node->name, BAD_CAST "text") == 0) return node;
    xmlNodePtr inner = firstTextElement(node->children);
    if (inner) return inner;
  }
  return nullptr;
}

// UTF-8 characters: every byte that does not continue a sequence.
long countCharacters(const xmlChar* text) {
  long count = 0;
  for (const xmlChar* p = text; p && *p; ++p)
    if ((*p & 0xC0) != 0x80) ++count;
  return count;
}

void describeText(xmlDocPtr document, LabelMarkup* markup) {
  xmlNodePtr text = firstTextElement(xmlDocGetRootElement(document));
  if (!text) return;
  xmlChar* size = xmlGetProp(text, BAD_CAST "font-size");
  if (size) {
    // strtod stops at the first character that is not part of a number, so "12px" gives 12.
    // Without the attribute fontSize keeps its 0.
    markup->fontSize = strtod(reinterpret_cast<const char*>(size), nullptr);
    xmlFree(size);
  }
  xmlChar* content = xmlNodeGetContent(text);
  markup->characters = countCharacters(content);
  xmlFree(content);
}

// The element's attributes: local name and value.
std::vector<std::pair<std::string, std::string>> attributesOf(xmlNodePtr node) {
  std::vector<std::pair<std::string, std::string>> attributes;
  for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
    // libxml2 returns null for an attribute with an empty value, hence the fallback to "" below.
    // The string is a copy that must be freed here.
    xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
    attributes.push_back({reinterpret_cast<const char*>(attribute->name),
                          value ? reinterpret_cast<const char*>(value) : ""});
    xmlFree(value);
  }
  return attributes;
}

std::string idOf(xmlNodePtr node) {
  xmlChar* id = xmlGetProp(node, BAD_CAST "id");
  const std::string text = id ? reinterpret_cast<const char*>(id) : "";
  xmlFree(id);
  return text;
}

// The elements below first and its following siblings, in document order.
void collectElements(xmlNodePtr first, long parent, std::vector<MarkupElement>* elements) {
  std::vector<std::pair<xmlNodePtr, long>> pending = {{first, parent}};
  while (!pending.empty()) {
    xmlNodePtr node = pending.back().first;
    const long above = pending.back().second;
    pending.pop_back();
    if (!node) continue;
    // The sibling goes on the stack before the children, so the children are popped first and the
    // list comes out in document order.
    pending.push_back({node->next, above});
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(node->name);
    const auto attributes = attributesOf(node);
    elements->push_back({above, idOf(node), drawnReferences(name, attributes), scriptIn(name, attributes)});
    // The element just added is last in the list, so its index becomes the children's parent; a
    // parent therefore precedes its children.
    pending.push_back({node->children, static_cast<long>(elements->size()) - 1});
  }
}

xmlDocPtr parseDocument(const std::string& document, FirstError* first) {
  // The handler is libxml2 state that outlives this call, while first belongs to the caller, so it
  // must be reset after parsing. The caller frees the returned document.
  xmlSetStructuredErrorFunc(first, keepFirstError);
  xmlDocPtr parsed = xmlReadMemory(document.data(), static_cast<int>(document.size()), "label",
                                   "ISO-8859-1", XML_PARSE_NONET | XML_PARSE_NOERROR |
                                   XML_PARSE_NOWARNING);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return parsed;
}

}  // namespace

bool readMarkupElements(const std::string& document, std::vector<MarkupElement>* elements) {
  elements->clear();
  FirstError first = {false, std::string()};
  xmlDocPtr parsed = parseDocument(document, &first);
  // A tree alone is not enough: libxml2 reports an undeclared namespace prefix as an error yet
  // still returns the document. On failure the list stays empty.
  if (parsed && !first.seen) collectElements(xmlDocGetRootElement(parsed), -1, elements);
  const bool wellFormed = parsed && !first.seen;
  xmlFreeDoc(parsed);
  return wellFormed;
}

LabelMarkup parseLabelMarkup(const std::string& element) {
  LabelMarkup markup = {false, std::string(), 0, 0};
  // The wrapper supplies the single root XML demands, so element may hold several siblings or
  // plain text.
  const std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\">" + element + "</svg>";
  FirstError first = {false, std::string()};
  xmlDocPtr parsed = parseDocument(document, &first);
  markup.wellFormed = parsed != nullptr && !first.seen;
  if (!markup.wellFormed) markup.error = first.seen ? first.message : "not well-formed";
  if (parsed) {
    if (markup.wellFormed) describeText(parsed, &markup);
    xmlFreeDoc(parsed);
  }
  return markup;
}
