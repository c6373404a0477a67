// The workbench's key editing entry points, built natively: what they say
// of a key of the sample layout and its place in the text, and the JSON of
// an edit (the edits themselves are keylayout/key_edit_test.cpp's).
#include "web/workbench_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

std::string resultOf(const char* address) {
  return std::string(address, workbench_result_length());
}

void keepLayout(const std::string& bytes) {
  workbench_set_layout(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string sampleLayout() {
  return readText(std::string(PALMKEYS_SOURCE_DIR) + "/examples/layout.txt");
}

// Every fragment stands in the JSON.
void expectFragments(const std::string& json, const std::vector<std::string>& fragments) {
  for (const std::string& fragment : fragments)
    EXPECT_NE(json.find(fragment), std::string::npos) << fragment << " in " << json;
}

TEST(WorkbenchKeyTest, DescribesTheKeyUnderAPoint) {
  keepLayout(sampleLayout());
  // The first key of the upright sample, whole.
  EXPECT_EQ(resultOf(workbench_key_at(0, 13.5, 15.5)),
            "{\"found\":true,\"row\":0,\"cell\":0,\"chars\":\"q\",\"codes\":[113],\"split\":false,"
            "\"blank\":false,\"merged\":[],\"part\":0,\"code\":113,\"label\":\"q\",\"symbol\":null,"
            "\"patternLetter\":\"A\",\"colour\":[73,136,231],\"decidedAt\":null,\"mapCode\":113,"
            "\"relabel\":null,\"reformat\":null,\"outline\":[[0,7.411764706],[13.33333333,0],"
            "[26.66666667,7.411764706],[26.66666667,22.23529412],[13.33333333,29.64705882],"
            "[0,22.23529412]],\"where\":{\"label\":{\"line\":51,\"column\":1},\"pattern\":{\"line\":58,"
            "\"column\":1},\"colourRow\":{\"line\":39},\"relabel\":null,\"reformat\":null}}");
  const struct {
    int turned;
    double x, y;
    std::vector<std::string> fragments;
  } cases[] = {
      // The split key "[]": each half is its own character, letter and colour.
      {0, 285, 22, {"\"cell\":10,\"chars\":\"[]\",\"codes\":[91,93],\"split\":true", "\"part\":1,\"code\":93",
                    "\"patternLetter\":\"S\",\"colour\":[220,220,220]", "\"label\":{\"line\":51,\"column\":22}",
                    "\"colourRow\":{\"line\":36}"}},
      {0, 275, 8, {"\"part\":0,\"code\":91", "\"patternLetter\":\"s\"", "\"column\":21}"}},
      // A symbol letter: the label drawn and the letter standing for it.
      {0, 306, 15, {"\"chars\":\"B\"", "\"label\":\"\xE2\x86\x90\",\"symbol\":\"B\""}},
      // A blank key merging with the next; its colour decided by the first blank.
      {0, 80, 80, {"\"row\":3,\"cell\":3,\"chars\":\"\",\"codes\":[32],\"split\":false,\"blank\":true,\"merged\":[[3,4]]",
                   "\"decidedAt\":{\"row\":2,\"cell\":11,\"line\":60,\"column\":23}"}},
      // The second esc key: relabelled, coloured by the first.
      {0, 318, 125, {"\"row\":5,\"cell\":12,\"chars\":\"Q\"", "\"label\":\"esc\",\"symbol\":null",
                     "\"decidedAt\":{\"row\":5,\"cell\":0,\"line\":63,\"column\":1}", "\"relabel\":\"esc\"",
                     "\"relabel\":{\"line\":66}"}},
      // The turned picture: the LANDSCAPE: grid, rows as columns from the bottom up.
      {1, 15.5, 306, {"\"row\":0,\"cell\":0,\"chars\":\"a\"", "\"label\":{\"line\":72,\"column\":1}"}},
      {1, 126, 26, {"\"row\":5,\"cell\":11,\"chars\":\"G\"", "\"symbol\":\"G\"", "\"label\":{\"line\":77,\"column\":23}"}},
      // Off the grid: the margin keys above it and outside the picture.
      {0, 1.5, 0.5, {"{\"found\":false}"}},
      {0, -100, 60, {"{\"found\":false}"}},
      {1, 60, 400, {"{\"found\":false}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    expectFragments(resultOf(workbench_key_at(c.turned, c.x, c.y)), c.fragments);
  }
  // A key by its place: what is built in has no line.
  keepLayout("");
  expectFragments(resultOf(workbench_key_place(0, 0, 0)),
                  {"\"chars\":\"[]\"", "\"where\":{\"label\":null,\"pattern\":null,\"colourRow\":null,"});
  EXPECT_EQ(resultOf(workbench_key_place(0, 0, 12)), "{\"found\":false}");
}

TEST(WorkbenchKeyTest, NeighboursAreAsSeenInThePicture) {
  keepLayout(sampleLayout());
  const struct {
    int turned, row, cell, direction;
    const char* expected;  // its row and cell, or null at the edge
  } cases[] = {
      {0, 2, 3, 0, "\"row\":2,\"cell\":2,"},
      {0, 2, 3, 1, "\"row\":2,\"cell\":4,"},
      {0, 2, 3, 2, "\"row\":1,\"cell\":3,"},  // of the two above, the left one
      {0, 2, 3, 3, "\"row\":3,\"cell\":3,"},
      {0, 0, 0, 0, nullptr},
      {0, 0, 5, 2, nullptr},
      // Turned, a row is a column read from the bottom up.
      {1, 2, 3, 0, "\"row\":1,\"cell\":4,"},
      {1, 2, 3, 1, "\"row\":3,\"cell\":4,"},
      {1, 2, 3, 2, "\"row\":2,\"cell\":4,"},
      {1, 2, 3, 3, "\"row\":2,\"cell\":2,"},
      {1, 0, 0, 3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.turned) + " " + std::to_string(c.row) + "," + std::to_string(c.cell) + " " +
                 std::to_string(c.direction));
    const std::string found = resultOf(workbench_key_near(c.turned, c.row, c.cell, c.direction));
    if (c.expected)
      EXPECT_EQ(found.find(std::string("{\"found\":true,") + c.expected), 0u) << found;
    else
      EXPECT_EQ(found, "{\"found\":false}");
  }
}

// The change as the page writes it, the edit as it learns it: the range
// replaced and the new bytes.
TEST(WorkbenchEditTest, EditsAndSwapsAsJson) {
  const std::string sample = sampleLayout();
  const size_t firstKey = sample.find("\nq w e r") + 1;
  const struct {
    const char* change;  // null: swap the first two keys
    const char* result;  // with @ for the first key's offset
    std::string bytes;   // what workbench_edited_bytes() hands back
  } cases[] = {
      {"{\"chars\":\"\\u00e4\"}", "{\"ok\":true,\"start\":@,\"removed\":1,\"inserted\":1,\"note\":\"\"}",
       sample.substr(0, firstKey) + "\xE4" + sample.substr(firstKey + 1)},
      // The text as UTF-8; escapes as JSON has them; nothing to remove is no change.
      {" { \"relabel\" : \"\xC3\xA4\\\"\\u00e9\" , \"reformat\":null, \"part\":0 } ",
       "{\"ok\":true,\"start\":", ""},
      {nullptr, "{\"ok\":true,\"start\":@,\"removed\":3,\"inserted\":3,\"note\":\"\"}",
       sample.substr(0, firstKey) + "w q" + sample.substr(firstKey + 3)},
      // Characters the handheld has not, and changes that are none.
      {"{\"chars\":\"\xCE\xA9\"}",
       "{\"ok\":false,\"error\":\"the key's characters: '\xCE\xA9' (U+03A9) is no character of the handheld "
       "(ISO-8859-1 with \xE2\x82\xAC at 128)\"}", ""},
      {"{\"relabel\":\"a\\u0085\"}", "{\"ok\":false,\"error\":\"the relabel text: U+0085 is a control character", ""},
      {"{\"colour\":[1,2,256]}", "{\"ok\":false,\"error\":\"a colour is three whole numbers from 0 to 255\"}", ""},
      {"{\"patternLetter\":\"AB\"}", "{\"ok\":false,\"error\":\"a pattern letter is one character\"}", ""},
      {"{\"chars\":}", "{\"ok\":false,\"error\":\"the change is no JSON object of", ""},
      {"[]", "{\"ok\":false,\"error\":\"the change is no JSON object\"}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change ? c.change : "swap");
    keepLayout(sample);
    const std::string result = resultOf(c.change ? workbench_edit_key(0, 0, 0, c.change) : workbench_swap_keys(0, 0, 0, 0, 1));
    std::string expected = c.result;
    const size_t at = expected.find('@');
    if (at != std::string::npos) expected.replace(at, 1, std::to_string(firstKey));
    EXPECT_EQ(result.rfind(expected, 0), 0u) << result;
    const std::string bytes = resultOf(workbench_edited_bytes());
    if (!c.bytes.empty() || expected.find("false") != std::string::npos) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
  // The relabel text in the handheld's bytes, behind the last entry read.
  keepLayout(sample);
  workbench_edit_key(0, 0, 0, "{\"relabel\":\"\xC3\xA4\\\"\\u00e9\"}");
  EXPECT_NE(resultOf(workbench_edited_bytes()).find("/:&#247;\nq:\xE4\"\xE9\n"), std::string::npos);
}

}  // namespace
