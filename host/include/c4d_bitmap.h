// Bitmaps (TIFF files through libtiff) and the host's icon table.
#pragma once

#include <vector>

#include "c4d_file.h"

enum class IMAGERESULT : Int32
{
  OK = 1,
  NOTEXISTING = -1,
  WRONGTYPE = 2,
  OUTOFMEMORY = 3,
  FILEERROR = 4,
  FILESTRUCTURE = 5,
  MISC_ERROR = 6,
  PARAM_ERROR = 7,
};

// 8-bit RGB pictures.
class BaseBitmap
{
public:
  static BaseBitmap* Alloc();
  static void Free(BaseBitmap*& bitmap);

  // Loads a TIFF file; anything else gives WRONGTYPE, a missing file NOTEXISTING, a damaged
  // one FILESTRUCTURE, a picture above 65536 pixels a side or 2^26 pixels OUTOFMEMORY.
  // On failure the picture stays as it was.
  IMAGERESULT Init(const Filename& name);
  // A black picture of the given size (PARAM_ERROR for a side of 0 or a size above the limits).
  IMAGERESULT Init(Int32 width, Int32 height);
  // Writes the picture as an uncompressed RGB TIFF (PARAM_ERROR for an empty picture).
  IMAGERESULT Save(const Filename& name) const;

  Int32 GetBw() const { return width_; }
  Int32 GetBh() const { return height_; }
  // Out-of-range coordinates read black and write nothing.
  void GetPixel(Int32 x, Int32 y, UInt16* r, UInt16* g, UInt16* b) const;
  void SetPixel(Int32 x, Int32 y, Int32 r, Int32 g, Int32 b);
  // A new bitmap with the w x h area at (x, y); null unless the area lies wholly inside.
  BaseBitmap* GetClonePart(Int32 x, Int32 y, Int32 w, Int32 h) const;

private:
  Int32 width_ = 0;
  Int32 height_ = 0;
  std::vector<UChar> rgb_;
};

enum class ICONFLAG : Int32 { NONE = 0, COPY = 1, OVERWRITE = 2 };
constexpr ICONFLAG operator|(ICONFLAG a, ICONFLAG b) { return ICONFLAG(Int32(a) | Int32(b)); }

// Registers the w x h area at (x, y) of the bitmap as icon id. With COPY the host keeps a
// copy and the caller may free the bitmap (the stand-in copies in every case). False when
// the id is taken (unless OVERWRITE) or the area is not wholly inside the bitmap.
Bool RegisterIcon(Int32 iconId, BaseBitmap* bitmap, Int32 x, Int32 y, Int32 w, Int32 h, ICONFLAG flags);
// The registered icon, or null (owned by the host).
const BaseBitmap* GetIcon(Int32 iconId);

// Where an icon lies: the w x h area at (x, y) of the bitmap (owned by the host).
enum class ICONDATAFLAGS : Int32 { NONE = 0, APPLYCOLORPROFILE = 1 };
struct IconData
{
  BaseBitmap* bmp = nullptr;
  Int32 x = 0;
  Int32 y = 0;
  Int32 w = 0;
  Int32 h = 0;
  ICONDATAFLAGS flags = ICONDATAFLAGS::NONE;
};
// The icon of the id: an icon registered with RegisterIcon, else the icon registered with
// the plug-in of that id, else the host's own icon of its object types (polygon, light,
// camera, instance, null; drawn with the colour profile). False, data cleared, for none.
Bool GetIcon(Int32 iconId, IconData* data);
