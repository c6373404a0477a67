/*
 * Keeps the table of a skin's pictures and finds entries in it by id or by orientation and kind,
 * going through it in order. The results point into the table itself, so callers need not free
 * them. writeSkinLayout prints the same table, with each size asked of pictureSize by orientation
 * alone.
 */
#include "palmdb/skin_layout.h"

#include "keysvg/layout.h"

const SkinPicture SkinPictures[SkinPictureCount] = {
    {1000, false, SkinKeyboard},
    {1001, false, SkinKeymap},
    {1002, true, SkinKeyboard},
    {1003, true, SkinKeymap},
};

const SkinPicture* findSkinPicture(int id) {
  for (const SkinPicture& picture : SkinPictures)
    if (picture.id == id) return &picture;
  return nullptr;
}

const SkinPicture& skinPictureOf(bool turned, SkinPictureKind kind) {
  for (const SkinPicture& picture : SkinPictures)
    if (picture.turned == turned && picture.kind == kind) return picture;
  // Reached only with a kind outside the enum: the table holds both kinds for both orientations.
  return SkinPictures[0];
}

const char* skinOrientationName(bool turned) { return turned ? "landscape" : "portrait"; }

const char* skinPictureName(SkinPictureKind kind) {
  switch (kind) {
    case SkinKeyboard: return "keyboard";
    case SkinKeymap: return "keymap";
  }
  return "";
}

void writeSkinLayout(FILE* out) {
  for (const SkinPicture& picture : SkinPictures) {
    const PictureSize size = pictureSize(picture.turned);
    fprintf(out, "%u %s %s %d %d\n", static_cast<unsigned>(picture.id),
            skinOrientationName(picture.turned), skinPictureName(picture.kind), size.width,
            size.height);
  }
}
