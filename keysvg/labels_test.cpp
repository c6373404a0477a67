/*
 * Checks the text and icon markup written for key parts, at two levels. Direct calls hand
 * writeKeyLabel a character, an outline and a clamped box, and compare the printed result digit
 * for digit. Document tests then run the program or the document writer and search the whole
 * picture for the same elements. Both levels share one table of expected labels, looked up by
 * name, so a document test shows that the layout code passes on the box that the direct test
 * assumed. Each test builds its own state, and the tests do not depend on their order.
 */
#include "keysvg/labels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keysvg/keyboard.h"
#include "keysvg/layout.h"
#include "keysvg/run.h"
#include "keysvg/test_util.h"

namespace {

// The text font expected after initLayoutState. Labels whose special entry has no family of its
// own, such as "caps" or "&amp;", are expected to carry it too.
const char* const TimesNewRoman = "Times New Roman";

// Boxes of key parts of the built-in picture, as the outline writer hands them over.
constexpr KeyBox RowZeroCellOne = {26.666666666666668, 0, 53.333333333333336, 29.647058823529413};
// Cut at the left and below: 13.33 wide and 13.82 high. It is under both the narrow key limit of
// 24 and the cut limit of about 23.72, yet its size is halved only once.
constexpr KeyBox RowFiveCellZero = {0, 111.17647058823529, 13.333333333333334, 125};
// Full width (26.67) but only 13.82 high, so the size is halved by the cut height rule and not by
// the narrow key rule.
constexpr KeyBox RowFiveCellSeven = {173.33333333333334, 111.17647058823529, 200, 125};
// In a turned layout the key's width is the box's vertical extent, here 20. That is below 24, so
// the size is halved although the box is 25.94 across.
constexpr KeyBox TurnedRowZeroCellZeroLeft = {0, 293.3333333333333, 25.941176470588236,
                                              313.3333333333333};
// A whole turned key, 29.65 across and 26.67 down. Neither extent is under a limit, so the label
// keeps its full size.
constexpr KeyBox TurnedRowZeroCellTen = {0, 26.666666666666668, 29.647058823529413,
                                         53.333333333333336};

// Table index of a character.
int code(char character) { return static_cast<unsigned char>(character); }

// Prepares a state for direct calls of writeKeyLabel. The picture size is needed because the label
// of an upright key cut at the side moves left or right depending on whether the box starts before
// half of PictureWidth.
void setUp(LayoutState* state, bool turned) {
  initLayoutState(state);
  state->TurnedLayout = turned;
  // The run sets the picture size before anything is drawn.
  setPictureSize(state);
}

// Returns exactly the bytes writeKeyLabel wrote, line end included, so that a missing or extra
// newline fails a comparison. An empty string means nothing was written.
std::string labelOf(const LayoutState& state, unsigned char character, const KeyOutline& outline,
                    double x, const KeyBox& box) {
  return captureOutput(
      [&](FILE* out) { writeKeyLabel(out, state, character, outline, x, box); });
}

// Renders a state that the test has changed itself, which command line arguments could not
// express. The caller need not set the picture size first, as ModifiedGrid shows.
std::string documentOf(LayoutState* state) {
  return captureOutput([&](FILE* out) { writeSvgDocument(out, state); });
}

// A text element with the built-in fonts and text colour.
std::string element(const std::string& x, const std::string& y, const std::string& family,
                    const std::string& size, const std::string& content) {
  // The attributes stand in the order writeLabelText prints them, and the text ends with a
  // newline. It therefore fits neither relabelled characters, which get no newline, nor characters
  // with a reformat text. The parts go in unescaped, so the family must hold no markup characters.
  return "<text x=\"" + x + "\" y=\"" + y + "\" font-family=\"" + family +
         "\" font-style=\"normal\" font-weight=\"normal\" font-size=\"" + size +
         "\" fill=\"rgb(0,0,0)\" text-anchor=\"middle\">" + content + "</text>\n";
}

// One label with its input and its expected output. Coordinates and size are kept as printed text,
// not as numbers, because the last of the 17 digits is part of what is checked.
struct LabelCase {
  const char* name;
  bool turned;
  bool upperCase;
  unsigned char character;
  const KeyOutline* outline;
  // It differs from box.minX when the border cuts the key: cell 0 of an odd row starts at -13.33
  // while its clamped box starts at 0. Only the half key rule uses it, to recognise the right end.
  double x;  // the key part's position in its row
  KeyBox box;
  const char* labelX;
  const char* labelY;
  const char* size;
  const char* family;
  const char* content;
};

// Take "Q cut left and below". The box is 13.33 wide, so the size is 22.235 * 0.5 = 11.118. The
// centre is x = 6.667 and the baseline y = (5.559 + 111.176 + 125) / 2 = 120.868. The cut height
// adds 0.25 * 11.118, giving 123.647, and the cut at the left takes off 0.1 * 11.118, giving
// 5.555. The document tests find cases by name, so a renamed case must be renamed there as well.
const LabelCase LabelCases[] = {
    // The worked examples of the built-in layout and its variants.
    {"row 0 cell 1 b", false, false, 'b', &HexagonOutline, 26.666666666666668, RowZeroCellOne,
     "40.0000000000000000", "20.3823529411764710", "22.2352941176470580", TimesNewRoman, "b"},
    {"row 0 cell 1 b upper case", false, true, 'b', &HexagonOutline, 26.666666666666668,
     RowZeroCellOne, "40.0000000000000000", "20.4935294117647050", "18.8999999999999990",
     TimesNewRoman, "B"},
    {"row 0 cell 0 [ diagonal left", false, false, '[', &DiagonalLeftOutline, 0,
     {0, 0, 20, 25.941176470588236}, "6.0000000000000000", "15.7500000000000000",
     "11.1176470588235290", TimesNewRoman, "["},
    {"row 0 cell 0 ] diagonal right", false, false, ']', &DiagonalRightOutline, 0,
     {6.666666666666667, 3.7058823529411766, 26.666666666666668, 29.647058823529413},
     "20.6666666666666680", "19.4558823529411780", "11.1176470588235290", TimesNewRoman, "]"},
    {"row 1 cell 1 T", false, false, 'T', &HexagonOutline, 13.333333333333334,
     {13.333333333333334, 22.235294117647058, 40, 51.88235294117647}, "25.5549019607843140",
     "44.8411764705882380", "22.2352941176470580", "Wingdings-3", "&#8614;"},
    {"row 4 cell 0 C", false, false, 'C', &HexagonOutline, 0,
     {0, 88.94117647058823, 26.666666666666668, 118.58823529411765}, "13.3333333333333340",
     "106.5441176470588300", "11.1176470588235290", TimesNewRoman, "caps"},
    {"row 4 cell 3 S", false, false, 'S', &HexagonOutline, 80,
     {80, 88.94117647058823, 106.66666666666667, 118.58823529411765}, "93.3333333333333430",
     "111.5470588235294100", "22.2352941176470580", "Wingdings", "&#8679;"},
    {"row 5 cell 0 Q cut left and below", false, false, 'Q', &HexagonOutline,
     -13.333333333333334, RowFiveCellZero, "5.5549019607843135", "123.6470588235294200",
     "11.1176470588235290", TimesNewRoman, "Q"},
    {"row 5 cell 1 G cut below", false, false, 'G', &HexagonOutline, 13.333333333333334,
     {13.333333333333334, 111.17647058823529, 40, 125}, "26.6666666666666680",
     "121.4235294117647200", "11.1176470588235290", "Lucida Handwriting", "g"},
    {"row 5 cell 7 @ cut below", false, false, '@', &HexagonOutline, 173.33333333333334,
     RowFiveCellSeven, "186.6666666666666900", "121.9794117647058900", "11.1176470588235290",
     TimesNewRoman, "@"},
    {"row 0 cell 1 D", false, false, 'D', &HexagonOutline, 26.666666666666668, RowZeroCellOne,
     "40.0000000000000000", "22.8282352941176470", "24.4588235294117670", "Wingdings-2",
     "&#9315;"},
    {"row 1 last cell top half at the right end", false, false, 'x', &TopHalfOutline,
     306.6666666666667, {306.6666666666667, 22.235294117647058, 319, 37.05882352941177},
     "315.9000000000000300", "31.5926470588235300", "7.7823529411764696", TimesNewRoman, "x"},
    {"turned row 0 cell 0 [ at position 11", true, false, '[', &DiagonalLeftOutline,
     293.3333333333333, TurnedRowZeroCellZeroLeft, "8.9705882352941178", "304.7794117647059100",
     "11.1176470588235290", TimesNewRoman, "["},
    {"turned row 0 cell 10 8 at position 1", true, false, '8', &HexagonOutline,
     26.666666666666668, TurnedRowZeroCellTen, "14.8235294117647070", "45.5588235294117680",
     "22.2352941176470580", TimesNewRoman, "8"},
    {"turned row 1 cell 0 top half at position 12", true, false, 'x', &TopHalfOutline,
     306.6666666666667, {22.235294117647058, 306.6666666666667, 37.05882352941177, 319},
     "32.3137254901960770", "315.0568627450980400", "8.8941176470588239", TimesNewRoman, "x"},

    // Further rules, worked out by hand from the same boxes.
    {"upper case a", false, true, 'a', &HexagonOutline, 26.666666666666668, RowZeroCellOne,
     "40.0000000000000000", "20.4935294117647050", "18.8999999999999990", TimesNewRoman, "A"},
    {"upper case leaves C alone", false, true, 'C', &HexagonOutline, 0,
     {0, 88.94117647058823, 26.666666666666668, 118.58823529411765}, "13.3333333333333340",
     "106.5441176470588300", "11.1176470588235290", TimesNewRoman, "caps"},
    {"upper case leaves digits alone", false, true, '7', &HexagonOutline, 26.666666666666668,
     RowZeroCellOne, "40.0000000000000000", "20.3823529411764710", "22.2352941176470580",
     TimesNewRoman, "7"},
    {"C on a narrow key is quartered", false, false, 'C', &HexagonOutline, -13.333333333333334,
     RowFiveCellZero, "6.1107843137254907", "120.8676470588235200", "5.5588235294117645",
     TimesNewRoman, "caps"},
    {"turned * on a left diagonal keeps its y", true, false, '*', &DiagonalLeftOutline,
     293.3333333333333, TurnedRowZeroCellZeroLeft, "8.9705882352941178", "306.1127450980392300",
     "11.1176470588235290", TimesNewRoman, "*"},
    {"^ moves down", false, false, '^', &HexagonOutline, 26.666666666666668, RowZeroCellOne,
     "40.0000000000000000", "22.6058823529411760", "22.2352941176470580", TimesNewRoman, "^"},
    {"I moves down", false, false, 'I', &HexagonOutline, 26.666666666666668, RowZeroCellOne,
     "40.0000000000000000", "22.6058823529411760", "22.2352941176470580", "Lucida Sans Unicode",
     "&#8634;"},
    {"_ on a key cut below is raised like @", false, false, '_', &HexagonOutline,
     173.33333333333334, RowFiveCellSeven, "186.6666666666666900", "121.9794117647058900",
     "11.1176470588235290", TimesNewRoman, "_"},
    {"Wingdings-2 turned adds its shift once", true, false, 'D', &HexagonOutline,
     26.666666666666668, TurnedRowZeroCellTen, "14.8235294117647070", "46.7817647058823600",
     "24.4588235294117670", "Wingdings-2", "&#9315;"},
    {"Wingdings-2 on a key cut left and below", false, false, 'X', &HexagonOutline,
     -13.333333333333334, RowFiveCellZero, "5.5549019607843135", "124.8700000000000000",
     "12.2294117647058830", "Wingdings-2", "&#9312;"},
    {"top half at the left end keeps its x", false, false, 'x', &TopHalfOutline,
     -13.333333333333334, {0, 22.235294117647058, 13.333333333333334, 37.05882352941177},
     "6.6666666666666670", "31.5926470588235300", "7.7823529411764696", TimesNewRoman, "x"},
    {"bottom half at the right end", false, false, 'y', &BottomHalfOutline, 306.6666666666667,
     {306.6666666666667, 37.05882352941177, 319, 51.88235294117647}, "315.9000000000000300",
     "46.4161764705882400", "7.7823529411764696", TimesNewRoman, "y"},
    {"turned bottom half", true, false, 'y', &BottomHalfOutline, 306.6666666666667,
     {37.05882352941177, 306.6666666666667, 51.88235294117647, 319}, "41.8039215686274520",
     "315.0568627450980400", "8.8941176470588239", TimesNewRoman, "y"},
    {"whole key cut at the right end", false, false, '{', &HexagonOutline, 306.6666666666667,
     {306.6666666666667, 22.235294117647058, 319, 51.88235294117647}, "313.9450980392157400",
     "39.8382352941176450", "11.1176470588235290", TimesNewRoman, "{"},
    {"turned key cut at the right", true, false, '_', &HexagonOutline, 13.333333333333334,
     {111.17647058823529, 13.333333333333334, 125, 40}, "120.8676470588235400",
     "29.4460784313725480", "11.1176470588235290", TimesNewRoman, "_"},
    {"turned key cut at the top", true, false, '{', &HexagonOutline, -13.333333333333334,
     {22.235294117647058, 0, 51.88235294117647, 13.333333333333334}, "37.0588235294117680",
     "10.5578431372549010", "11.1176470588235290", TimesNewRoman, "{"},
    {"blank key", false, false, ' ', &HexagonOutline, 26.666666666666668, RowZeroCellOne,
     "40.0000000000000000", "20.3823529411764710", "22.2352941176470580", TimesNewRoman, " "},
    {"code 128", false, false, 128, &HexagonOutline, 26.666666666666668, RowZeroCellOne,
     "40.0000000000000000", "20.3823529411764710", "22.2352941176470580", TimesNewRoman,
     "&#8364;"},
    {"ampersand", false, false, '&', &HexagonOutline, 26.666666666666668, RowZeroCellOne,
     "40.0000000000000000", "20.3823529411764710", "22.2352941176470580", TimesNewRoman,
     "&amp;"},
};

// Finds a case by its exact name; with duplicate names the first one would win.
const LabelCase& caseNamed(const std::string& name) {
  for (const LabelCase& c : LabelCases)
    if (name == c.name) return c;
  // ADD_FAILURE records the failure and carries on, which a function returning a value needs,
  // since the fatal ASSERT macros work only in void functions. The first case is returned just to
  // have a valid reference.
  ADD_FAILURE() << "no case " << name;
  return LabelCases[0];
}

// The struct holds size before family while element() takes family before size. All of them are
// strings, so a swap would compile without complaint.
std::string elementOf(const LabelCase& c) {
  return element(c.labelX, c.labelY, c.family, c.size, c.content);
}

// Runs every case against a fresh state, so that no switch carries over from one case to the next.
// The comparison covers the whole element, not only the coordinates.
TEST(KeyLabel, WorkedExamples) {
  for (const LabelCase& c : LabelCases) {
    SCOPED_TRACE(c.name);
    LayoutState state;
    setUp(&state, c.turned);
    state.UpperCaseLabels = c.upperCase;
    EXPECT_EQ(labelOf(state, c.character, *c.outline, c.x, c.box), elementOf(c));
  }
}

// Spells the element out in full instead of calling element(), so that a mistake in that helper
// cannot hide behind the table cases that all rely on it.
TEST(KeyLabel, FirstExampleAsWritten) {
  LayoutState state;
  setUp(&state, false);
  EXPECT_EQ(labelOf(state, 'b', HexagonOutline, 26.666666666666668, RowZeroCellOne),
            "<text x=\"40.0000000000000000\" y=\"20.3823529411764710\" "
            "font-family=\"Times New Roman\" font-style=\"normal\" font-weight=\"normal\" "
            "font-size=\"22.2352941176470580\" fill=\"rgb(0,0,0)\" "
            "text-anchor=\"middle\">b</text>\n");
}

// Content and family of every character that stands for a symbol.
TEST(KeyLabel, SpecialCharacters) {
  struct Special {
    unsigned char character;
    const char* content;
    const char* family;
  };
  // M is left out because it is drawn as an icon and has no text element. The last five characters
  // have no entry in the special table and must show themselves: the quote is not escaped in
  // element content, and 255 goes out as the single raw byte.
  const Special specials[] = {
      {'&', "&amp;", TimesNewRoman},        {'<', "&lt;", TimesNewRoman},
      {'>', "&gt;", TimesNewRoman},         {'B', "&#8592;", "Symbol"},
      {'C', "caps", TimesNewRoman},         {'D', "&#9315;", "Wingdings-2"},
      {'E', "&#9316;", "Wingdings-2"},      {'F', "&#9317;", "Wingdings-2"},
      {'G', "g", "Lucida Handwriting"},     {'H', "&#8592;", "Symbol"},
      {'I', "&#8634;", "Lucida Sans Unicode"}, {'J', "&#8594;", "Symbol"},
      {'K', "&#8593;", "Symbol"},           {'L', "&#8595;", "Symbol"},
      {'N', "&#9318;", "Wingdings-2"},      {'O', "&#9319;", "Wingdings-2"},
      {'P', "&#9320;", "Wingdings-2"},      {'R', "&#8629;", "Symbol"},
      {'S', "&#8679;", "Wingdings"},        {'T', "&#8614;", "Wingdings-3"},
      {'U', "&#9450;", "Wingdings-2"},      {'X', "&#9312;", "Wingdings-2"},
      {'Y', "&#9313;", "Wingdings-2"},      {'Z', "&#9314;", "Wingdings-2"},
      {128, "&#8364;", TimesNewRoman},      {'A', "A", TimesNewRoman},
      {'Q', "Q", TimesNewRoman},            {'V', "V", TimesNewRoman},
      {'"', "\"", TimesNewRoman},           {255, "\xff", TimesNewRoman},
  };
  LayoutState state;
  setUp(&state, false);
  for (const Special& s : specials) {
    SCOPED_TRACE(s.character);
    std::string label = labelOf(state, s.character, HexagonOutline, 26.666666666666668,
                                RowZeroCellOne);
    // The closing quote belongs to the search text: without it, an expected "Wingdings" would also
    // be found in "Wingdings-2".
    EXPECT_NE(label.find(std::string(" font-family=\"") + s.family + "\""), std::string::npos)
        << label;
    // The first ">" ends the opening tag, as no attribute here contains one. If there were none,
    // npos + 1 wraps to 0 and the whole text is compared, which fails without an exception.
    EXPECT_EQ(label.substr(label.find('>') + 1), std::string(s.content) + "</text>\n");
  }
}

// The text of every special key's symbol: what its label shows, for the
// places that show keys as text (the workbench's skin tryout).
TEST(KeyLabel, SymbolTextOfEverySpecialKey) {
  // The comparison is by UTF-8 bytes, so this source must stay saved as UTF-8. For D the reference
  // "&#9315;" is decoded to U+2463, which is ④; "caps" and "g" hold no reference and pass
  // unchanged.
  const struct {
    unsigned char character;
    const char* text;
  } symbols[] = {
      {'B', "←"}, {'C', "caps"}, {'D', "④"}, {'E', "⑤"}, {'F', "⑥"},
      {'G', "g"}, {'H', "←"}, {'I', "↺"}, {'J', "→"}, {'K', "↑"},
      {'L', "↓"}, {'M', "•╱"}, {'N', "⑦"}, {'O', "⑧"}, {'P', "⑨"},
      {'R', "↵"}, {'S', "⇧"}, {'T', "↦"}, {'U', "⓪"}, {'X', "①"},
      {'Y', "②"}, {'Z', "③"},
  };
  int withSymbol = 0;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int c = 0; c < 256; ++c) withSymbol += keySymbolText(static_cast<unsigned char>(c)).empty() ? 0 : 1;
  // 21 capital letters of the special table plus M. The count catches a character that gains a
  // symbol without being listed above, which the loop over the list would miss.
  EXPECT_EQ(withSymbol, 22);
  for (const auto& s : symbols) EXPECT_EQ(keySymbolText(s.character), s.text) << s.character;
  // Characters that show themselves, markup characters and € too.
  const unsigned char showingThemselves[] = {'A', 'Q', 'a', '&', '<', '>', '1', 128};
  for (unsigned char c : showingThemselves) EXPECT_EQ(keySymbolText(c), "") << c;
}

TEST(KeyLabel, NothingForCodeZeroOrCrispMode) {
  LayoutState state;
  setUp(&state, false);
  EXPECT_EQ(labelOf(state, 0, HexagonOutline, 26.666666666666668, RowZeroCellOne), "");
  // A relabel text must not bring the label back: writeKeyLabel returns for character 0 before any
  // table is read.
  state.RelabelTable[0] = "zero";
  EXPECT_EQ(labelOf(state, 0, HexagonOutline, 26.666666666666668, RowZeroCellOne), "");
  state.CrispMode = true;
  // One character for each way a label can be made: plain text, icon, blank and symbol font. The
  // blank matters because it normally writes an element too.
  for (unsigned char c : {'b', 'M', ' ', 'D'})
    EXPECT_EQ(labelOf(state, c, HexagonOutline, 26.666666666666668, RowZeroCellOne), "") << c;
}

// What follows the group's opening line. The -1 values come from NoColour and appear in the
// strokes only, as the fill of the dot is fixed. There is no newline after "</g>".
const char* const IconPaths =
    "  <path d=\"M 5.983317 25.882729 A 1.2055937 1.2055937 0 1 1  3.5721296,25.882729 A "
    "1.2055937 1.2055937 0 1 1  5.983317 25.882729 z\" transform=\"translate(-0.233317,1.661678)\" "
    "style=\"fill:#000000;fill-opacity:1;fill-rule:evenodd;stroke:rgb(-1,-1,-1);stroke-width:6.5;"
    "stroke-linejoin:round;stroke-miterlimit:4;stroke-dasharray:none;stroke-opacity:1\"/>\n"
    "  <path d=\"M 4,27.534838 L 31,0.534838\" style=\"fill:none;fill-opacity:1;"
    "fill-rule:evenodd;stroke:rgb(-1,-1,-1);stroke-width:2px;stroke-linecap:butt;"
    "stroke-linejoin:miter;stroke-opacity:1\" />\n"
    "</g>";

TEST(KeyLabel, IconForM) {
  LayoutState state;
  setUp(&state, false);
  state.TextColour = NoColour;  // written as it is held
  // Neither table touches the icon.
  state.RelabelTable[code('M')] = "em";
  state.ReformatTable[code('M')] = "fill=\"red\"";
  // The label would be centred at x = 40 with its baseline at 109.324 and size 22.235. The icon's
  // origin is 0.3 sizes to the left (33.329) and 0.55 sizes above (97.094), and its scale is
  // 0.01875 * 22.235 = 0.4169.
  EXPECT_EQ(labelOf(state, 'M', HexagonOutline, 26.666666666666668,
                    {26.666666666666668, 88.94117647058823, 53.333333333333336, 118.58823529411765}),
            std::string("<g transform=\"translate(33.3294117647058810,97.0941176470588230)"
                        "scale(0.4169117647058823)\">\n") +
                IconPaths);
}

// Which default attributes a reformat text displaces.
TEST(KeyLabel, ReformatTextDropsOnlyTheAttributesItSets) {
  const std::string family = " font-family=\"Times New Roman\"";
  const std::string style = " font-style=\"normal\"";
  const std::string weight = " font-weight=\"normal\"";
  const std::string size = " font-size=\"22.2352941176470580\"";
  const std::string fill = " fill=\"rgb(0,0,0)\"";
  const std::string anchor = " text-anchor=\"middle\"";
  // Must follow the order in which writeLabelText prints the attributes. Each piece starts with
  // its own space, so any of them can be left out without disturbing the others.
  const std::string all = family + style + weight + size + fill + anchor;
  // The second field lists the default attributes that must remain beside the reformat text. The
  // last case shows the reach of the substring test: "data-fill=" contains "fill=", so the default
  // fill goes.
  const struct {
    const char* text;
    std::string left;
  } cases[] = {
      // "fill" followed by "-", not "=": the default fill stays.
      {"fill-opacity=\"0.5\"", all},
      {"fill=\"red\"", family + style + weight + size + anchor},
      {"font-family=\"Arial\" font-size=\"9\"", style + weight + fill + anchor},
      {"font-style=\"italic\"", family + weight + size + fill + anchor},
      {"font-weight=\"bold\"", family + style + size + fill + anchor},
      {"text-anchor=\"start\"", family + style + weight + size + fill},
      // The test is a case-sensitive substring test on the name and "=".
      {"FILL=\"red\"", all},
      {"fill =\"red\"", all},
      {"style=\"x\" data-fill=\"y\"", family + style + weight + size + anchor},
  };
  LayoutState state;
  setUp(&state, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each round overwrites the same entry, so one state serves all the cases.
    state.ReformatTable[code('b')] = c.text;
    EXPECT_EQ(labelOf(state, 'b', HexagonOutline, 26.666666666666668, RowZeroCellOne),
              "<text x=\"40.0000000000000000\" y=\"20.3823529411764710\"" + c.left + " " +
                  c.text + ">b</text>\n");
  }
  // Only the character's own entry counts.
  EXPECT_EQ(labelOf(state, 'k', HexagonOutline, 26.666666666666668, RowZeroCellOne),
            element("40.0000000000000000", "20.3823529411764710", TimesNewRoman,
                    "22.2352941176470580", "k"));
}

TEST(KeyLabel, RelabelTextIsWrittenVerbatimWithoutLineEnd) {
  LayoutState state;
  setUp(&state, false);
  state.UpperCaseLabels = true;
  // The tables are indexed by the key's own character, here "a", even though the switch would show
  // "A". The switch still decides the placement: size 18.9 and y = 20.494 instead of 20.382.
  state.RelabelTable[code('a')] = "<tspan>a&#x2192;</tspan>";
  state.RelabelTable[code('D')] = "four";
  state.ReformatTable[code('D')] = "opacity=\"0.5\"";
  EXPECT_EQ(labelOf(state, 'a', HexagonOutline, 26.666666666666668, RowZeroCellOne),
            "<text x=\"40.0000000000000000\" y=\"20.4935294117647050\" "
            "font-family=\"Times New Roman\" font-style=\"normal\" font-weight=\"normal\" "
            "font-size=\"18.8999999999999990\" fill=\"rgb(0,0,0)\" "
            "text-anchor=\"middle\"><tspan>a&#x2192;</tspan></text>");
  // Relabelling replaces only the content. The label keeps the font family of "D" and the larger
  // size and lowered baseline that go with it, and the reformat text comes after the default
  // attributes.
  EXPECT_EQ(labelOf(state, 'D', HexagonOutline, 26.666666666666668, RowZeroCellOne),
            "<text x=\"40.0000000000000000\" y=\"22.8282352941176470\" "
            "font-family=\"Wingdings-2\" font-style=\"normal\" font-weight=\"normal\" "
            "font-size=\"24.4588235294117670\" fill=\"rgb(0,0,0)\" "
            "text-anchor=\"middle\" opacity=\"0.5\">four</text>");
}

// The apostrophe stays as it is, because the attributes are enclosed in double quotes. The content
// "&amp;" comes ready-made from the special table and must not be escaped a second time.
TEST(KeyLabel, FontNamesAreEscaped) {
  LayoutState state;
  setUp(&state, false);
  setFontName(state.TextFont, "A&B \"C\" <D>");
  setFontName(state.TextFontStyle, "it'al\"ic");
  setFontName(state.TextFontWeight, "<b>");
  state.TextColour = {1, 2, 3};
  EXPECT_EQ(labelOf(state, '&', HexagonOutline, 26.666666666666668, RowZeroCellOne),
            "<text x=\"40.0000000000000000\" y=\"20.3823529411764710\" "
            "font-family=\"A&amp;B &quot;C&quot; &lt;D&gt;\" font-style=\"it'al&quot;ic\" "
            "font-weight=\"&lt;b&gt;\" font-size=\"22.2352941176470580\" fill=\"rgb(1,2,3)\" "
            "text-anchor=\"middle\">&amp;</text>\n");
  // The fixed families are not touched by the text font.
  std::string symbol = labelOf(state, 'B', HexagonOutline, 26.666666666666668, RowZeroCellOne);
  // A symbol brings its own family but no style or weight, so the style set in the state still
  // applies to it.
  EXPECT_NE(symbol.find(" font-family=\"Symbol\" font-style=\"it'al&quot;ic\""),
            std::string::npos)
      << symbol;
}

// The whole document: proves that the placement hands each label the right box.
TEST(KeyLabelDocument, BuiltInLayout) {
  std::string document = runWithArguments({});
  for (const char* name :
       {"row 0 cell 1 b", "row 0 cell 0 [ diagonal left", "row 0 cell 0 ] diagonal right",
        "row 1 cell 1 T", "row 4 cell 0 C", "row 4 cell 3 S", "row 5 cell 0 Q cut left and below",
        "row 5 cell 1 G cut below", "row 5 cell 7 @ cut below", "whole key cut at the right end"}) {
    SCOPED_TRACE(name);
    // Exactly one match: none would mean a wrong box or character, and two would mean a key drawn
    // twice.
    EXPECT_EQ(countOccurrences(document, elementOf(caseNamed(name))), 1u);
  }
  // The icon of row 4, cell 1 ends without a line end: the next key's path follows.
  EXPECT_NE(document.find("<g transform=\"translate(33.3294117647058810,97.0941176470588230)"
                          "scale(0.4169117647058823)\">\n"),
            std::string::npos);
  // Confirms the missing line end within the document: the next path starts on the line that
  // closes the icon's group.
  EXPECT_NE(document.find("</g><path "), std::string::npos);
  // 83 key parts in the label rows, one of them the icon; margin keys have no label.
  EXPECT_EQ(countOccurrences(document, "<text "), 82u);
  EXPECT_EQ(countOccurrences(document, "<g "), 1u);
  EXPECT_EQ(countOccurrences(document, "> </text>\n"), 1u);  // the blank key
}

TEST(KeyLabelDocument, UpperCaseLabels) {
  std::string document = runWithArguments({"u"});
  EXPECT_EQ(countOccurrences(document, elementOf(caseNamed("row 0 cell 1 b upper case"))), 1u);
  // "G" stands for a handwritten "g", which the switch leaves alone.
  EXPECT_EQ(countOccurrences(document, ">g</text>"), 1u);
  // The ">" directly before the letter limits the search to labels of a single letter, so "caps"
  // does not match for "s". The "g" is skipped because the key "G" still shows one.
  for (char c = 'a'; c <= 'z'; ++c) {
    if (c == 'g') continue;
    EXPECT_EQ(document.find(std::string(">") + c + "</text>"), std::string::npos) << c;
  }
  EXPECT_NE(document.find(">caps</text>"), std::string::npos);
}

TEST(KeyLabelDocument, TurnedLayout) {
  std::string document = runWithArguments({"r"});
  for (const char* name :
       {"turned row 0 cell 0 [ at position 11", "turned row 0 cell 10 8 at position 1",
        "turned key cut at the right", "turned key cut at the top"}) {
    SCOPED_TRACE(name);
    // Matches only if the document writer swaps the axes and reverses the positions as the case
    // assumes: cell 0 of row 0 lands at position 11 and cell 10 at position 1.
    EXPECT_EQ(countOccurrences(document, elementOf(caseNamed(name))), 1u);
  }
}

TEST(KeyLabelDocument, CrispModeHasNoLabels) {
  std::string document = runWithArguments({"i"});
  EXPECT_EQ(countOccurrences(document, "<text"), 0u);
  // Without a space after it, the pattern is wider than the "<g " counted for the built-in layout,
  // so it rules out a bare "<g>" as well.
  EXPECT_EQ(countOccurrences(document, "<g"), 0u);
}

// Split keys at both ends of row 1 and a circled digit in row 0, as a
// configuration file could set them.
TEST(KeyLabelDocument, ModifiedGrid) {
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "turned" : "upright");
    LayoutState state;
    initLayoutState(&state);
    state.TurnedLayout = turned;
    // A cell takes two characters of a grid row, so offset 2 is cell 1 and offset 24 is cell 12.
    // The blank in second place leaves the key whole, while "xW" splits it into a top half "x" and
    // a bottom half "W". The length of 2 keeps the literal's terminating zero out of the row.
    memcpy(state.LabelGrid[0] + 2, "D ", 2);
    memcpy(state.LabelGrid[1] + 0, "xW", 2);
    memcpy(state.LabelGrid[1] + 24, "xW", 2);
    // Only the bottom halves are relabelled, so the top halves "x" still give standard elements
    // that can be compared with the table.
    state.RelabelTable[code('W')] = "why";
    std::string document = documentOf(&state);
    if (!turned) {
      EXPECT_EQ(countOccurrences(document, elementOf(caseNamed("row 0 cell 1 D"))), 1u);
      // Cell 12 at the right end and cell 0 at the left end.
      EXPECT_EQ(countOccurrences(
                    document, elementOf(caseNamed("row 1 last cell top half at the right end"))),
                1u);
      EXPECT_EQ(countOccurrences(
                    document, elementOf(caseNamed("top half at the left end keeps its x"))),
                1u);
    } else {
      // When turned, cell 0 goes to position 12, so the half that was at the left end upright is
      // checked here against a box at the far end.
      EXPECT_EQ(countOccurrences(
                    document, elementOf(caseNamed("turned row 1 cell 0 top half at position 12"))),
                1u);
    }
    // A relabelled part ends its line with "</text>": the next path follows on it.
    EXPECT_EQ(countOccurrences(document, ">why</text><path "), 2u);
  }
}

// Every combination of the switches that change the document gives well-formed XML,
// also with a text font that holds markup characters.
TEST(KeyLabelDocument, WellFormedForEverySwitchCombination) {
  if (runCommand("command -v xmllint >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xmllint not found (Debian package libxml2-utils)";
  // Each bit of the mask stands for one letter, so 6 letters give 64 combinations: mask 5 has bits
  // 0 and 2 set and gives "-in". Mask 0 gives a lone "-". A new switch needs its letter here and
  // both loop limits raised.
  const char letters[] = "irnscu";
  std::vector<std::vector<std::string>> runs;
  for (int mask = 0; mask < 64; ++mask) {
    std::string switches = "-";
    for (int bit = 0; bit < 6; ++bit)
      if (mask & (1 << bit)) switches += letters[bit];
    runs.push_back({switches});
  }
  runs.push_back({"f:A&B \"C\" <D>"});
  // Repeats the font name together with switches, so that the escaping is also tried on a turned
  // picture with upper case labels.
  runs.push_back({"f:A&B \"C\" <D>", "rcu"});
  std::string files;
  for (size_t i = 0; i < runs.size(); ++i) {
    std::string path =
        writeTempFile("labels_run_" + std::to_string(i) + ".svg", runWithArguments(runs[i]));
    // The index in the file name keeps the files apart, as they must all exist when the single
    // xmllint call reads them. The quotes keep a path containing spaces in one piece for the
    // shell.
    files += " '" + path + "'";
  }
  std::string output;
  // xmllint returns a non-zero status if any of the files fails to parse. Its messages go to the
  // error stream, so that is redirected into the output shown with the failure, where the file
  // name identifies the run.
  EXPECT_EQ(runCommand("xmllint --noout" + files + " 2>&1", &output), 0) << output;
}

}  // namespace
