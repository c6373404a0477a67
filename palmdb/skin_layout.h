// The pictures of a keyboard skin database: which "Tbmp" resource id holds
// which picture, and its size. The handheld's keyboard application looks
// them up by these ids, so they are fixed whatever orientations a skin
// holds. make-skin packs by them (palmdb skinlayout prints them) and the
// workbench page finds a skin's pictures by them.
#ifndef PALMKEYS_PALMDB_SKIN_LAYOUT_H
#define PALMKEYS_PALMDB_SKIN_LAYOUT_H

#include <cstdint>
#include <cstdio>

enum SkinPictureKind {
  SkinKeyboard,  // the visible picture (keysvg c)
  SkinKeymap,    // the colour-coded map picture (keysvg i), read by the handheld
};

struct SkinPicture {
  uint16_t id;
  bool turned;  // the landscape picture (keysvg r)
  SkinPictureKind kind;
};

constexpr int SkinPictureCount = 4;
// Portrait keyboard and keymap, then landscape keyboard and keymap.
extern const SkinPicture SkinPictures[SkinPictureCount];

// The picture resource id holds, or null when it is none of a skin's.
const SkinPicture* findSkinPicture(int id);

// The picture of that orientation and kind (every one is in SkinPictures).
const SkinPicture& skinPictureOf(bool turned, SkinPictureKind kind);

// "portrait" or "landscape": make-skin's names of the orientations.
const char* skinOrientationName(bool turned);

// "keyboard" or "keymap": the pictures' names in make-skin's files.
const char* skinPictureName(SkinPictureKind kind);

// One line per picture, in SkinPictures' order: "ID ORIENTATION PICTURE
// WIDTH HEIGHT", the size keysvg draws it at.
void writeSkinLayout(FILE* out);

#endif
