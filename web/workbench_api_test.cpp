// The workbench's C entry points, built natively: the pictures they draw
// from memory are the bytes the keysvg program prints for the same file
// and switches, and the part lookup names the key under a point.
#include "web/workbench_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/programs.h"

namespace {

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct PictureCase {
  int picture;
  bool turned;
  const char* switches;
  const char* font;
  const char* keysvgArguments;  // what the command line is given before g:FILE
};

std::string drawn(const PictureCase& c) {
  const char* text = workbench_draw(c.picture, c.turned ? 1 : 0, c.switches, c.font);
  return std::string(text, workbench_result_length());
}

std::string printedByKeysvg(const PictureCase& c, const std::string& layoutPath) {
  std::string output;
  const std::string command = std::string(KEYSVG_BINARY) + " " + c.keysvgArguments + " " +
                              shellQuoted("g:" + layoutPath);
  EXPECT_EQ(runCommand(command, &output), 0) << command;
  return output;
}

// Layouts made here, beside the sample and the fuzz seeds.
const std::vector<std::pair<std::string, std::string>> MadeLayouts = {
    // Nothing at all: the built-in layout.
    {"empty", ""},
    // A NUL byte ends a line's text early; bytes above 0x7F are labels.
    {"nul", std::string("LABELS:\nq\0w e\n\xe4 \xff \n", 17)},
    // CR LF line ends and markup in the relabel and reformat texts.
    {"markup", "RELABEL:\r\na:<script>x()</script>\r\n:END\r\nREFORMAT:\r\nb:onload=\"x()\"\r\n:END\r\n"},
    // No line end after the last line.
    {"unterminated", "TEXT-FONT:\nCourier"},
};

TEST(WorkbenchDrawTest, PicturesAreWhatKeysvgPrints) {
  const PictureCase cases[] = {
      {WorkbenchVisible, false, "", "", "c"},
      {WorkbenchVisible, true, "", "", "r c"},
      {WorkbenchMap, false, "", "", "i"},
      {WorkbenchMap, true, "", "", "r i"},
      {WorkbenchVisible, false, "usn", "A&B \"x\"", "c u s n 'f:A&B \"x\"'"},
      // Letters other than u, s and n are no switches of the visible picture.
      {WorkbenchVisible, true, "nirpc", "Arial", "r c n f:Arial"},
      // The map takes none of the visible picture's switches.
      {WorkbenchMap, false, "usn", "Arial", "i"},
  };
  const std::string folder = makeTempDir();
  std::vector<std::string> layouts = {std::string(PALMKEYS_SOURCE_DIR) + "/examples/layout.txt"};
  const std::string corpus = std::string(PALMKEYS_SOURCE_DIR) + "/fuzz/corpus/layout_file";
  for (const std::string& name : listDirectory(corpus)) layouts.push_back(corpus + "/" + name);
  for (const auto& made : MadeLayouts) {
    layouts.push_back(folder + "/" + made.first + ".txt");
    writeText(layouts.back(), made.second);
  }
  for (const std::string& layout : layouts) {
    const Bytes bytes = readFile(layout);
    workbench_set_layout(bytes.data(), bytes.size());
    for (const PictureCase& c : cases) {
      SCOPED_TRACE(layout + " with " + c.keysvgArguments);
      EXPECT_EQ(drawn(c), printedByKeysvg(c, layout));
    }
  }
  removeTree(folder);
}

// The page asks what a picture would draw before it lets a browser draw
// it: keysvg's own pictures are cheap; nested uses in a label are not.
TEST(WorkbenchDrawTest, CountsWhatAPictureDraws) {
  std::string nested = "<g id=\"a0\"><rect/></g>";
  for (int level = 1; level <= 10; ++level) {
    nested += "<g id=\"a" + std::to_string(level) + "\">";
    for (int i = 0; i < 10; ++i) nested += "<use href=\"#a" + std::to_string(level - 1) + "\"/>";
    nested += "</g>";
  }
  const struct {
    std::string layout;
    int picture;
    bool tooMany;
  } cases[] = {
      {"", WorkbenchVisible, false},
      {"", WorkbenchMap, false},
      {"RELABEL:\nq:" + nested + "\n:END\n", WorkbenchVisible, true},
      // The map picture has no labels.
      {"RELABEL:\nq:" + nested + "\n:END\n", WorkbenchMap, false},
  };
  for (const auto& c : cases) {
    workbench_set_layout(reinterpret_cast<const unsigned char*>(c.layout.data()), c.layout.size());
    const std::string picture = drawn({c.picture, false, "", "", ""});
    const long count = workbench_drawn_elements(reinterpret_cast<const unsigned char*>(picture.data()),
                                                picture.size());
    EXPECT_GT(count, 100) << c.layout.size();
    EXPECT_EQ(count > workbench_most_drawn_elements(), c.tooMany) << count;
  }
  const std::string broken = "<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg>";
  EXPECT_EQ(workbench_drawn_elements(reinterpret_cast<const unsigned char*>(broken.data()), broken.size()), -1);
}

TEST(WorkbenchPartTest, NamesThePartUnderAPoint) {
  const Bytes sample = readFile(std::string(PALMKEYS_SOURCE_DIR) + "/examples/layout.txt");
  workbench_set_layout(sample.data(), sample.size());
  struct Case {
    bool turned;
    double x, y;
    const char* expected;
  };
  const Case cases[] = {
      // The first key of the upright sample: q, pattern letter A (73 136 231).
      {false, 13.5, 15.5,
       "{\"found\":true,\"character\":113,\"colourCode\":113,\"palette\":[255,0,102],"
       "\"patternLetter\":65,\"patternColour\":[73,136,231]}"},
      // The margin above the first row: no character; the sample's blank colour.
      {false, 1.5, 0.5,
       "{\"found\":true,\"character\":0,\"colourCode\":0,\"palette\":[255,255,255],"
       "\"patternLetter\":0,\"patternColour\":[32,32,32]}"},
      // Outside the picture and every key.
      {false, -100, 60, "{\"found\":false}"},
      {true, 60, 400, "{\"found\":false}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    workbench_draw(WorkbenchMap, c.turned ? 1 : 0, "", "");
    const std::string found = workbench_part_at(c.x, c.y);
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(workbench_result_length(), found.size());
  }
}

// The findings are keylayout check's lines for the same bytes: line,
// severity and text (here with libxml2, as the program has it).
TEST(WorkbenchFindingsTest, AreWhatKeylayoutCheckPrints) {
  const std::vector<std::string> layouts = {
      // A misspelt keyword, a colour short of a number: one line each.
      "LABLES:\nTEXT-COLOR:\n1 2\n",
      // Ill-formed relabel markup; a quote and a backslash in the texts.
      "RELABEL:\nq:<b>\"\\\n:END\n",
      // The line that ends the colour-key rows early, a fourth colour
      // number, script in a label, and a flood summarised.
      "COLOR-KEY:\nA 1 2 3\n// rows:\nB 1 2 3\n\nTEXT-COLOR:\n0 0 0 9\nRELABEL:\n"
      "q:<tspan onclick=\"x()\">q</tspan>\n:END\nGENERIC:\n" + [] {
        std::string lines;
        for (int i = 0; i < 12; ++i) lines += "pasted log line\n";
        return lines;
      }(),
      // No keyword at all, and an empty file: line 1.
      "text\n",
      "",
      // The sample: nothing.
      readText(std::string(PALMKEYS_SOURCE_DIR) + "/examples/layout.txt"),
  };
  const std::string folder = makeTempDir();
  for (const std::string& layout : layouts) {
    SCOPED_TRACE(layout.substr(0, 40));
    const std::string path = folder + "/layout.txt";
    writeText(path, layout);
    std::string printed;
    runCommand(std::string(KEYLAYOUT_BINARY) + " check " + shellQuoted(path), &printed);
    std::string expected = "[";
    size_t start = 0;
    for (size_t end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = printed.substr(start + path.size() + 1, end - start - path.size() - 1);
      const size_t colon = line.find(": ");
      const size_t second = line.find(": ", colon + 2);
      std::string text;
      for (const char c : line.substr(second + 2)) text += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
      if (expected.size() > 1) expected += ",";
      expected += "{\"line\":" + line.substr(0, colon) + ",\"severity\":\"" +
                  line.substr(colon + 2, second - colon - 2) + "\",\"text\":\"" + text + "\"}";
    }
    expected += "]";
    workbench_set_layout(reinterpret_cast<const unsigned char*>(layout.data()), layout.size());
    EXPECT_EQ(std::string(workbench_findings()), expected);
  }
  removeTree(folder);
}

// The page finds a skin's pictures by the ids palmdb skinlayout prints,
// the ones make-skin packs them as.
TEST(WorkbenchSkinTest, LayoutIsWhatPalmdbPrints) {
  std::string printed;
  ASSERT_EQ(runCommand(std::string(PALMDB_BINARY) + " skinlayout", &printed), 0);
  std::string portrait, landscape;
  size_t start = 0;
  for (size_t end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1) {
    char orientation[16], picture[16];
    int id = 0, width = 0, height = 0;
    ASSERT_EQ(sscanf(printed.c_str() + start, "%d %15s %15s %d %d", &id, orientation, picture,
                     &width, &height),
              5);
    std::string& ids = std::string(orientation) == "portrait" ? portrait : landscape;
    ids += std::string(ids.empty() ? "" : ",") + "\"" + picture + "\":" + std::to_string(id);
  }
  const std::string layout = workbench_skin_layout();
  EXPECT_EQ(workbench_result_length(), layout.size());
  EXPECT_EQ(layout, "{\"portrait\":{" + portrait + "},\"landscape\":{" + landscape + "}}");
  EXPECT_NE(layout.find("\"keymap\":1001"), std::string::npos) << layout;
}

std::string resultOf(const char* address) {
  return std::string(address, workbench_result_length());
}

const unsigned char* bytesOf(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The page's text and its bytes meet only through the handheld's set.
TEST(WorkbenchTextTest, ConvertsBetweenTheEditorsTextAndTheHandheldsBytes) {
  const std::string bytes = "LABELS:\n\xE4 \x80 \x85\n";
  const std::string text = resultOf(workbench_handheld_to_utf8(bytesOf(bytes), bytes.size()));
  EXPECT_EQ(text, "LABELS:\n\xC3\xA4 \xE2\x82\xAC \xC2\x85\n");
  // Back to the same bytes, when the text came from bytes.
  EXPECT_EQ(resultOf(workbench_convert_text(bytesOf(text), text.size(), 1)), "{\"byteOrderMark\":false,\"unheld\":[]}");
  EXPECT_EQ(resultOf(workbench_converted_bytes()), bytes);
  // As a text a person wrote, the control character is refused.
  EXPECT_EQ(resultOf(workbench_convert_text(bytesOf(text), text.size(), 0)),
            "{\"byteOrderMark\":false,\"unheld\":[{\"line\":2,\"column\":5,\"codePoint\":133,\"text\":"
            "\"line 2, column 5: U+0085 is a control character no one types: the handheld's \xE2\x82\xAC is U+20AC\"}]}");
  EXPECT_EQ(resultOf(workbench_converted_bytes()), "LABELS:\n\xE4 \x80 \n");
  const std::string marked = "\xEF\xBB\xBFq \xCE\xA9";
  EXPECT_EQ(resultOf(workbench_convert_text(bytesOf(marked), marked.size(), 0)),
            "{\"byteOrderMark\":true,\"unheld\":[{\"line\":1,\"column\":3,\"codePoint\":937,\"text\":"
            "\"line 1, column 3: '\xCE\xA9' (U+03A9) is no character of the handheld (ISO-8859-1 with \xE2\x82\xAC at 128)\"}]}");
  const std::string utf8 = "\xC3\xA4";
  EXPECT_EQ(resultOf(workbench_text_encoding(bytesOf(utf8), utf8.size())), "{\"utf8\":true,\"byteOrderMark\":false}");
  EXPECT_EQ(resultOf(workbench_text_encoding(bytesOf(bytes), bytes.size())), "{\"utf8\":false,\"byteOrderMark\":false}");
}

// The copy a browser is shown: UTF-8 throughout, its declaration saying
// so, the rest of keysvg's picture unchanged.
TEST(WorkbenchTextTest, PictureForBrowsersIsUtf8) {
  const std::string layout = "LABELS:\n\xE4 \x80 \xFF \n";
  workbench_set_layout(bytesOf(layout), layout.size());
  const std::string svg = resultOf(workbench_draw(WorkbenchVisible, 0, "", ""));
  ASSERT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<svg ", 0), 0u);
  const std::string shown = resultOf(workbench_picture_for_browsers(bytesOf(svg), svg.size()));
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  ASSERT_EQ(shown.rfind(declaration, 0), 0u);
  EXPECT_NE(shown.find(">\xC3\xA4</text>"), std::string::npos);
  EXPECT_NE(shown.find(">\xC3\xBF</text>"), std::string::npos);
  EXPECT_NE(shown.find(">&#8364;</text>"), std::string::npos);  // keysvg's own label for 128
  const std::string rest = svg.substr(svg.find('\n') + 1);
  EXPECT_EQ(shown.substr(declaration.size()), resultOf(workbench_handheld_to_utf8(bytesOf(rest), rest.size())));
}

TEST(WorkbenchTextTest, KeySymbolsAreKeysvgsSpecialKeys) {
  const std::string symbols = resultOf(workbench_key_symbols());
  EXPECT_EQ(symbols.rfind("[{\"character\":66,\"symbol\":\"\xE2\x86\x90\"},{\"character\":67,\"symbol\":\"caps\"},", 0), 0u)
      << symbols;
  EXPECT_NE(symbols.find("{\"character\":83,\"symbol\":\"\xE2\x87\xA7\"}"), std::string::npos);
  EXPECT_EQ(symbols.find("\"character\":128"), std::string::npos);
}

}  // namespace
