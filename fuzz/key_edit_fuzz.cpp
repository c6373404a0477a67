// Fuzz target: the workbench's key editor on any layout text. The first
// bytes choose the orientation, a key, a second key and a change; the rest
// is the layout. Every key is described, the change made and two keys
// swapped; an edit that succeeds must be its old bytes with the one range
// it reports replaced.
#include <cstddef>
#include <cstdint>
#include <string>

#include "keylayout/key_edit.h"

namespace {

constexpr size_t ChoiceBytes = 8;

// The edit's bytes are the old ones with [start, start + removed)
// replaced by inserted bytes of the new ones: else a fault.
void checkRange(const std::string& before, const KeyEdit& edit) {
  if (!edit.ok) return;
  if (edit.start > before.size() || edit.removed > before.size() - edit.start ||
      edit.start + edit.inserted > edit.bytes.size() ||
      edit.bytes.size() - edit.inserted != before.size() - edit.removed ||
      edit.bytes.compare(0, edit.start, before, 0, edit.start) != 0 ||
      edit.bytes.compare(edit.start + edit.inserted, std::string::npos, before, edit.start + edit.removed,
                         std::string::npos) != 0)
    __builtin_trap();
}

KeyChange changeOf(const uint8_t* choice) {
  KeyChange change = noKeyChange();
  const char pair[2] = {static_cast<char>(choice[5]), static_cast<char>(choice[6])};
  switch (choice[4] % 6) {
    case 0: change.setCharacters = true; change.characters.assign(pair, choice[7] % 3); break;
    case 1: change.setPatternLetter = true; change.patternLetter = choice[5]; break;
    case 2: change.setColour = true; change.colour = {choice[5], choice[6], choice[7]}; break;
    case 3: change.setRelabel = true; change.removeRelabel = choice[7] & 1; change.relabel.assign(pair, 2); break;
    case 4: change.setReformat = true; change.removeReformat = choice[7] & 1; change.reformat.assign(pair, 2); break;
    default: change.part = choice[7] % 2; change.setColour = true; change.colour = {choice[5], choice[6], 0}; break;
  }
  return change;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < ChoiceBytes) return 0;
  const bool turned = data[0] & 1;
  const std::string layout(reinterpret_cast<const char*>(data + ChoiceBytes), size - ChoiceBytes);
  const GridKey key = {data[1] % 7, data[2] % 14};
  const GridKey other = {data[3] % 7, (data[3] / 7) % 14};
  describeKeyAt(layout, turned, data[1] * 1.5, data[2] * 0.6);
  describeKey(layout, turned, key, data[0] >> 1 & 1);
  describeNeighbour(layout, turned, key, static_cast<KeyDirection>((data[0] >> 2) % 4));
  checkRange(layout, editKey(layout, turned, key, changeOf(data)));
  checkRange(layout, swapKeys(layout, turned, key, other));
  return 0;
}
