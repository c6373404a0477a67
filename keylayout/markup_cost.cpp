/*
 * Works out how many elements get drawn for each element once references are followed, and picks
 * references and script out of attributes. drawnReferences and scriptIn look at one element at a
 * time; drawnElementCounts then takes the whole list and treats nesting and references alike as
 * edges of one graph. Counts stop at TooMany, which stands for both an excessive total and a
 * reference loop.
 */
#include "keylayout/markup_cost.h"

#include <unordered_map>

namespace {

const long TooMany = MostDrawnElements + 1;

// Each element's outgoing edges: the elements it holds, then the ones it
// references.
std::vector<std::vector<size_t>> drawingEdges(const std::vector<MarkupElement>& elements) {
  std::unordered_map<std::string, size_t> byId;
  // emplace keeps the first entry, so when an id occurs twice, references lead to the earlier
  // element.
  for (size_t i = 0; i < elements.size(); ++i)
    if (!elements[i].id.empty()) byId.emplace(elements[i].id, i);
  std::vector<std::vector<size_t>> edges(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    const long parent = elements[i].parent;
    // A parent of -1 marks a top element, which gets no incoming edge here.
    if (parent >= 0 && static_cast<size_t>(parent) < elements.size()) edges[parent].push_back(i);
  }
  for (size_t i = 0; i < elements.size(); ++i) {
    for (const std::string& id : elements[i].references) {
      const auto target = byId.find(id);
      if (target != byId.end()) edges[i].push_back(target->second);
    }
  }
  return edges;
}

// Capping at every step keeps repeated doubling through nested references from overflowing.
long cappedSum(long a, long b) { return a + b > TooMany ? TooMany : a + b; }

}  // namespace

// A depth-first walk with a stack of its own: documents nest deeply, and a
// reference loop is found as an edge back to an element still being counted.
std::vector<long> drawnElementCounts(const std::vector<MarkupElement>& elements) {
  enum Mark { Unseen, Counting, Counted };
  const std::vector<std::vector<size_t>> edges = drawingEdges(elements);
  // Each count starts at 1 for the element itself.
  std::vector<long> counts(elements.size(), 1);
  std::vector<Mark> marks(elements.size(), Unseen);
  std::vector<std::pair<size_t, size_t>> stack;  // element, next edge to follow
  for (size_t start = 0; start < elements.size(); ++start) {
    if (marks[start] != Unseen) continue;
    marks[start] = Counting;
    stack.push_back({start, 0});
    while (!stack.empty()) {
      const size_t at = stack.back().first;
      // The edge index advances before the child is pushed, so the walk resumes at the following
      // edge when the child is done.
      const size_t edge = stack.back().second++;
      if (edge == edges[at].size()) {
        marks[at] = Counted;
        stack.pop_back();
        // A finished child adds its total to the element that led to it. If a references b twice
        // and b counts 3, a gets 1 + 3 here and another 3 from the Counted case below, 7 in all.
        if (!stack.empty()) counts[stack.back().first] = cappedSum(counts[stack.back().first], counts[at]);
        continue;
      }
      const size_t next = edges[at][edge];
      if (marks[next] == Unseen) {
        marks[next] = Counting;
        stack.push_back({next, 0});
      } else {
        // Counting means next is still on the stack, so this edge closes a loop and the count goes
        // straight to the cap.
        counts[at] = cappedSum(counts[at], marks[next] == Counting ? TooMany : counts[next]);
      }
    }
  }
  return counts;
}

namespace {

void addUrlReferences(const std::string& value, std::vector<std::string>* ids) {
  for (size_t at = value.find("url("); at != std::string::npos; at = value.find("url(", at + 4)) {
    size_t from = at + 4;
    while (from < value.size() && (value[from] == ' ' || value[from] == '\'' || value[from] == '"')) ++from;
    // Only references starting with # are kept; url(other.svg#a) is passed over.
    if (from >= value.size() || value[from] != '#') continue;
    // "url('#a')" yields a; without a closing character the rest of the value is taken.
    const size_t end = value.find_first_of(")'\" ", from);
    ids->push_back(value.substr(from + 1, end == std::string::npos ? std::string::npos : end - from - 1));
  }
}

}  // namespace

std::vector<std::string> drawnReferences(const std::string& element,
                                         const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::vector<std::string> ids;
  for (const auto& attribute : attributes) {
    // Names arrive without their prefix from attributesOf, so xlink:href matches too.
    if (element == "use" && attribute.first == "href" && !attribute.second.empty() && attribute.second[0] == '#')
      ids.push_back(attribute.second.substr(1));
    addUrlReferences(attribute.second, &ids);
  }
  return ids;
}

namespace {

std::string lowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

// Returns a phrase for the first script found, or an empty string if there is none.
std::string scriptIn(const std::string& element,
                     const std::vector<std::pair<std::string, std::string>>& attributes) {
  if (lowerCase(element) == "script") return "a <script> element";
  for (const auto& attribute : attributes) {
    const std::string name = lowerCase(attribute.first);
    // Any longer name beginning with "on" counts, in either case; the phrase keeps the original
    // spelling, as in "an onClick attribute".
    if (name.size() > 2 && name.compare(0, 2, "on") == 0) return "an " + attribute.first + " attribute";
    const std::string value = lowerCase(attribute.second);
    const size_t start = value.find_first_not_of(" \t\n\r");
    // 11 is the length of "javascript:", so only the start of the value is compared, after leading
    // white space.
    if (start != std::string::npos && value.compare(start, 11, "javascript:") == 0)
      return "a javascript: link";
  }
  return std::string();
}
