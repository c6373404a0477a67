/*
 * Prints one loaded database as text: a block of labelled header fields, then a table with a line
 * for each record or resource. writeDatabaseListing drives it, calling writeHeaderFields,
 * measuring the type column, writing the heading and handing each index to writeEntry. The
 * formatters it relies on return strings and keep no state, so they can also be used alone. Stored
 * bytes that a terminal or file system could misread go through appendEscaped as %XX. The database
 * is only read, and looks is matched to its records by index.
 */
#include "palmdb/listing.h"

#include <cinttypes>
#include <cstring>

#include "common/handheld_charset.h"

namespace {

// Bits of the header's attribute word, lowest first.
struct AttributeName {
  uint16_t bit;
  const char* name;
};

// Names are printed in table order. 0x1000, 0x2000 and 0x4000 have no row, so
// describeDatabaseAttributes shows them in hex.
const AttributeName DatabaseAttributeNames[] = {
    {0x0001, "resource database"},
    {0x0002, "read-only"},
    {0x0004, "dirty app info"},
    {0x0008, "backup"},
    {0x0010, "OK to install newer"},
    {0x0020, "reset after install"},
    {0x0040, "copy prevention"},
    {0x0080, "stream"},
    {0x0100, "hidden"},
    {0x0200, "launchable"},
    {0x0400, "recyclable"},
    {0x0800, "bundle"},
    {0x8000, "open"},
};

// The upper four bits of a record entry's attribute byte; the lower four
// are the category.
const AttributeName RecordAttributeNames[] = {
    {0x80, "delete"},
    {0x40, "dirty"},
    {0x20, "busy"},
    {0x10, "secret"},
};
const unsigned char RecordCategoryMask = 0x0F;

// The longest label, "modification number", has 19 characters, which leaves two spaces before its
// value. A longer label needs a larger width.
const int LabelWidth = 21;

// A plain range check, so the answer does not depend on the locale as isprint's does.
bool printable(unsigned char c) {
  return c >= 0x20 && c < 0x7F;
}

void appendEscaped(std::string* text, unsigned char c) {
  // Room for "%", two hex digits and the NUL; an unsigned char never needs more digits.
  char hex[4];
  snprintf(hex, sizeof hex, "%%%02X", c);
  *text += hex;
}

void writeField(FILE* out, const char* label, const std::string& value) {
  fprintf(out, "%-*s%s\n", LabelWidth, label, value.c_str());
}

std::string decimal(uint64_t value) {
  // The largest 64-bit value has 20 digits, so it fits with its NUL.
  char text[24];
  snprintf(text, sizeof text, "%" PRIu64, value);
  return text;
}

// At least six digits: record unique ids are 24 bits.
std::string hexadecimal(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%06" PRIX32, value);
  return text;
}

// present is asked apart from the size, so an empty block reads "0 bytes" and an absent one
// "none".
std::string infoBlockSize(bool present, uint32_t size) {
  return present ? decimal(size) + " bytes" : "none";
}

// Stored size as a percentage of the original, to one decimal, rounded
// half up in integers so that every platform prints the same.
std::string ratioText(uint64_t stored, uint64_t original) {
  // Nothing can be a percentage of zero, and the division below would fail.
  if (original == 0) return "-";
  // Adding half the divisor does the rounding: 2 of 3 bytes gives (2000 + 1) / 3 = 667 tenths,
  // printed as 66.7%. A body stored larger than its original gives more than 100%.
  const uint64_t tenths = (stored * 1000 + original / 2) / original;
  char text[32];
  snprintf(text, sizeof text, "%" PRIu64 ".%" PRIu64 "%%", tenths / 10, tenths % 10);
  return text;
}

// Joins the names of the set flags with spaces. With none set the result is empty, which
// writeEntry takes as nothing to print.
std::string recordFlagNames(unsigned char attributes) {
  std::string names;
  for (const AttributeName& flag : RecordAttributeNames) {
    if ((attributes & flag.bit) == 0) continue;
    if (!names.empty()) names += " ";
    names += flag.name;
  }
  return names;
}

void writeHeaderFields(const char* label, const Database& database, TerminalEncoding terminal, FILE* out) {
  const unsigned char* header = database.header;
  writeField(out, "file", label);
  writeField(out, "name", storedDatabaseName(header, terminal));
  writeField(out, "attributes", describeDatabaseAttributes(readU16BE(header + AttributesField)));
  writeField(out, "version", decimal(readU16BE(header + VersionField)));
  writeField(out, "created", formatPalmDate(readU32BE(header + CreationDateField)));
  writeField(out, "modified", formatPalmDate(readU32BE(header + ModificationDateField)));
  writeField(out, "backed up", formatPalmDate(readU32BE(header + BackupDateField)));
  writeField(out, "modification number", decimal(readU32BE(header + ModificationNumberField)));
  // Type and creator are four raw bytes without a NUL, so the length is given and unprintable
  // bytes come out as %XX.
  writeField(out, "type", fileNameSafe(header + TypeField, 4));
  writeField(out, "creator", fileNameSafe(header + CreatorField, 4));
  writeField(out, "unique id seed", hexadecimal(readU32BE(header + UniqueIdSeedField)));
  writeField(out, "app info", infoBlockSize(database.hasAppInfo, database.appInfoSize));
  writeField(out, "sort info", infoBlockSize(database.hasSortInfo, database.sortInfoSize));
  writeField(out, database.resourceDatabase ? "resources" : "records", decimal(static_cast<uint32_t>(database.recordCount)));
}

// The type column is as wide as the widest type once made safe.
int typeColumnWidth(const Database& database) {
  // Four is the length of the heading "type" and of a type that needs no escaping. Each escaped
  // byte takes three characters, so the width can grow to 12.
  size_t width = 4;
  for (int32_t i = 0; i < database.recordCount; ++i) {
    const size_t length = fileNameSafe(database.records[i]->type, 4).size();
    if (length > width) width = length;
  }
  return static_cast<int>(width);
}

// One entry line; the notes (record flags, a damaged envelope) close it.
void writeEntry(const Database& database, int32_t index, int typeWidth, const EnvelopeLook& look, FILE* out) {
  const RecordBlock& block = *database.records[index];
  const uint64_t stored = static_cast<uint32_t>(block.size);
  // originalSize counts only for a whole envelope; the other two states show "-" here and for the
  // ratio.
  const std::string original = look.state == WholeEnvelope ? decimal(look.originalSize) : "-";
  const std::string ratio = look.state == WholeEnvelope ? ratioText(stored, look.originalSize) : "-";
  std::string notes;
  if (database.resourceDatabase) {
    // The column widths and gaps must match the headings in writeDatabaseListing, or the table no
    // longer lines up.
    fprintf(out, "%5" PRId32 "  %-*s  %5u  %8" PRIu64 "  %8s  %6s", index, typeWidth, fileNameSafe(block.type, 4).c_str(),
            static_cast<unsigned>(block.id), stored, original.c_str(), ratio.c_str());
  } else {
    // The first byte is the highest: 0x12, 0x34, 0x56 become 0x123456.
    const uint32_t uniqueId = static_cast<uint32_t>(block.uniqueId[0]) << 16 |
                              static_cast<uint32_t>(block.uniqueId[1]) << 8 | block.uniqueId[2];
    // The attribute byte is shown whole and then split: 0x43 prints as 0x43, category 3 and the
    // note "dirty".
    fprintf(out, "%5" PRId32 "  0x%02X  %3u  %-9s  %8" PRIu64 "  %8s  %6s", index,
            static_cast<unsigned>(block.attributes), static_cast<unsigned>(block.attributes & RecordCategoryMask),
            hexadecimal(uniqueId).c_str(), stored, original.c_str(), ratio.c_str());
    notes = recordFlagNames(block.attributes);
  }
  // Flags are separated by spaces and this note by a comma, as in "dirty busy, damaged envelope".
  if (look.state == DamagedEnvelope) notes += notes.empty() ? "damaged envelope" : ", damaged envelope";
  if (!notes.empty()) fprintf(out, "  %s", notes.c_str());
  fputc('\n', out);
}

}  // namespace

std::string fileNameSafe(const unsigned char* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    // printable must come first: strchr also finds the closing NUL of its string, so a zero byte
    // would count as a match there. "a/b" becomes "a%2Fb".
    if (printable(c) && c != ' ' && !strchr("/\\:*?\"<>|%@", c))
      text += static_cast<char>(c);
    else
      appendEscaped(&text, c);
  }
  return text;
}

std::string storedDatabaseName(const unsigned char* header, TerminalEncoding terminal) {
  std::string text;
  // The size bound ends the loop for a name that fills its field without a NUL.
  for (size_t i = 0; i < DatabaseNameSize && header[NameField + i] != 0; ++i) {
    const unsigned char c = header[NameField + i];
    const bool shown = terminal == TerminalUtf8 ? isTypableOnHandheld(handheldCodePoint(c)) : printable(c);
    // "%" is escaped although it is printable, so that a "%" in the output always starts an
    // escape.
    if (shown && c != '%')
      appendUtf8(handheldCodePoint(c), &text);
    else
      appendEscaped(&text, c);
  }
  return text;
}

// Zero is taken as "no date", so the first second of 1904 cannot be shown. For an example, 5097600
// seconds are 59 days, and the steps below turn them into 1904-02-29.
std::string formatPalmDate(uint32_t seconds) {
  if (seconds == 0) return "never";
  // Days from 1904-01-01 to the date, shifted to a calendar whose years
  // start on 1 March so that the leap day ends the year (0000-03-01 is day
  // 0 of that count). 1904-01-01 is day 695,361 of it.
  const int64_t days = static_cast<int64_t>(seconds / 86400) + 695361;
  // 400 years have 146097 days, after which the calendar repeats. The count is never negative, so
  // plain division is enough. In the example 695420 days give era 4 and day 111032 of it.
  const int64_t era = days / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days so that dividing by 365 gives the year, 0 to 399. The last term keeps
  // the era's final day, a leap day, in year 399. The example gives 303.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  // Counted from 1 March, so a leap day is day 365, as in the example.
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, every five months have 153 days (31, 30, 31, 30, 31), which lets one division
  // find the month. Day 30 gives 0 (March), day 31 gives 1 (April), day 365 gives 11 (February).
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  // January and February close the year that began the March before, so they belong to the next
  // calendar year: 303 + 1600 + 1 = 1904.
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const uint32_t time = seconds % 86400;
  char text[40];
  snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02u:%02u:%02u", year, month, day,
           static_cast<unsigned>(time / 3600), static_cast<unsigned>(time / 60 % 60), static_cast<unsigned>(time % 60));
  return text;
}

std::string describeDatabaseAttributes(uint16_t attributes) {
  char hex[8];
  snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(attributes));
  std::string text = hex;
  const char* separator = " ";
  uint16_t named = 0;
  for (const AttributeName& attribute : DatabaseAttributeNames) {
    // Gathers every bit the table knows, set or not, so that the second loop prints just the set
    // bits left over. 0x1008 gives "0x1008 backup, 0x1000".
    named = static_cast<uint16_t>(named | attribute.bit);
    if ((attributes & attribute.bit) == 0) continue;
    text += separator;
    text += attribute.name;
    separator = ", ";
  }
  // Shifting 0x8000 once more leaves 0 in 16 bits, which ends the loop.
  for (uint16_t bit = 1; bit != 0; bit = static_cast<uint16_t>(bit << 1)) {
    if ((attributes & bit) == 0 || (named & bit) != 0) continue;
    snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(bit));
    text += separator;
    text += hex;
    separator = ", ";
  }
  return text;
}

void writeDatabaseListing(const char* label, const Database& database, const std::vector<EnvelopeLook>& looks,
                          TerminalEncoding terminal, FILE* out) {
  writeHeaderFields(label, database, terminal, out);
  // An empty database ends after the header fields, with no blank line or heading.
  if (database.recordCount == 0) return;
  fputc('\n', out);
  // Measured once before the heading, so that heading and rows share one width.
  const int typeWidth = typeColumnWidth(database);
  if (database.resourceDatabase)
    fprintf(out, "%5s  %-*s  %5s  %8s  %8s  %6s\n", "index", typeWidth, "type", "id", "size", "original", "ratio");
  else
    fprintf(out, "%5s  %4s  %3s  %-9s  %8s  %8s  %6s  %s\n", "index", "attr", "cat", "unique id", "size",
            "original", "ratio", "flags");
  // looks must hold at least recordCount entries, in record order.
  for (int32_t i = 0; i < database.recordCount; ++i) writeEntry(database, i, typeWidth, looks[static_cast<size_t>(i)], out);
}

