#include "keylayout/markup_cost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const long TooMany = MostDrawnElements + 1;

// A group "g0" holding one rectangle, then levels groups each using the
// level below fan times: fan^levels rectangles from a few elements.
std::vector<MarkupElement> useTree(int levels, int fan) {
  std::vector<MarkupElement> elements = {{-1, "", {}, ""}, {0, "g0", {}, ""}, {1, "", {}, ""}};
  for (int level = 1; level <= levels; ++level) {
    const long group = static_cast<long>(elements.size());
    elements.push_back({0, "g" + std::to_string(level), {}, ""});
    for (int i = 0; i < fan; ++i) elements.push_back({group, "", {"g" + std::to_string(level - 1)}, ""});
  }
  return elements;
}

TEST(MarkupCostTest, CountsWhatEachElementDraws) {
  struct Case {
    const char* what;
    std::vector<MarkupElement> elements;
    long root;
  };
  const Case cases[] = {
      {"a plain tree counts each element once", {{-1, "", {}, ""}, {0, "", {}, ""}, {1, "", {}, ""}, {0, "", {}, ""}}, 4},
      // 1 + 2 (g0) + 1 + 3 uses of g0: g1 draws 3 × 3 more.
      {"uses of a group draw it again", useTree(1, 3), 1 + 2 + 1 + 3 * 3},
      {"a reference to an id nobody has draws nothing", {{-1, "", {}, ""}, {0, "", {"none"}, ""}}, 2},
      {"a duplicate id draws its first element",
       {{-1, "", {}, ""}, {0, "x", {}, ""}, {0, "x", {}, ""}, {2, "", {}, ""}, {0, "", {"x"}, ""}}, 1 + 1 + 2 + 2},
      {"an element using itself is too many", {{-1, "", {}, ""}, {0, "loop", {"loop"}, ""}}, TooMany},
      {"a use of an ancestor is too many", {{-1, "a", {}, ""}, {0, "", {}, ""}, {1, "", {"a"}, ""}}, TooMany},
      // 10 levels of 10 uses: 10^10 rectangles, counted no further than the limit.
      {"an exponential tree stops at the limit", useTree(10, 10), TooMany},
      // 4 + 3 × fan elements: the last fan under the limit, and one more.
      {"just under the limit", useTree(1, (MostDrawnElements - 4) / 3), 4 + 3 * ((MostDrawnElements - 4) / 3)},
      {"just over the limit", useTree(1, (MostDrawnElements - 4) / 3 + 1), TooMany},
  };
  for (const Case& c : cases) EXPECT_EQ(drawnElementCounts(c.elements)[0], c.root) << c.what;
}

TEST(MarkupCostTest, FindsTheReferencesAnElementDraws) {
  struct Case {
    const char* element;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"use", {{"href", "#a"}}, {"a"}},
      {"use", {{"href", "other.svg#a"}}, {}},  // another file is never loaded
      {"rect", {{"href", "#a"}}, {}},          // only a <use> draws its href
      {"rect", {{"fill", "url(#p)"}, {"style", "stroke: url( '#q' ); filter:url(\"#r\")"}}, {"p", "q", "r"}},
      {"rect", {{"fill", "url(p)"}, {"mask", "url(#m"}}, {"m"}},
  };
  for (const Case& c : cases) EXPECT_EQ(drawnReferences(c.element, c.attributes), c.ids) << c.element;
}

}  // namespace
