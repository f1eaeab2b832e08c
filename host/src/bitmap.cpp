// Bitmaps read and written as TIFF files through libtiff, and the host's icon table.
//
// Loading accepts whatever libtiff can turn into RGBA (any bit depth, photometric
// interpretation, compression or orientation it supports); alpha is dropped. Saving writes
// 8-bit RGB, uncompressed, top-left origin. Pictures are limited in size, so a file cannot
// make the host allocate without bound.
#include <tiffio.h>

#include <new>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>

#include "host_internal.h"
#include "plugins_internal.h"

namespace
{
constexpr Int64 kMaxSide = 1 << 16;
constexpr Int64 kMaxPixels = Int64(1) << 26;

Bool IsAllowedSize(Int64 width, Int64 height)
{
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// libtiff reports problems through global handlers that print to stderr; the host reports
// them through its results instead.
void SilenceLibtiff()
{
  static const bool silenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)silenced;
}

// True when the file starts like a classic or big TIFF file of either byte order.
Bool HasTiffSignature(const std::string& path)
{
  std::array<char, 4> head{};
  std::ifstream stream(path, std::ios::binary);
  if (!stream.read(head.data(), Int(head.size())))
    return false;
  const std::string signature(head.data(), head.size());
  return signature == std::string("II*\0", 4) || signature == std::string("MM\0*", 4) ||
         signature == std::string("II+\0", 4) || signature == std::string("MM\0+", 4);
}

struct TiffCloser
{
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

UChar ClampChannel(Int32 value)
{
  return UChar(std::clamp(value, 0, 255));
}

std::map<Int32, BaseBitmap*>& Icons()
{
  static std::map<Int32, BaseBitmap*> icons;
  return icons;
}

// The host's own 16 x 16 icons of its object types, made on first use: one plain colour
// per type, so a picture tells which icon was drawn.
std::map<Int32, BaseBitmap*>& HostIcons()
{
  static std::map<Int32, BaseBitmap*> icons;
  return icons;
}

struct HostIconColour
{
  Int32 type;
  Int32 r, g, b;
};
constexpr HostIconColour HOST_ICON_COLOURS[] = {
    {Opolygon, 40, 160, 220}, {Olight, 250, 220, 60}, {Ocamera, 120, 120, 120},
    {Oinstance, 60, 200, 90}, {Onull, 200, 200, 200},
};

BaseBitmap* HostIcon(Int32 type)
{
  auto& icons = HostIcons();
  auto found = icons.find(type);
  if (found != icons.end())
    return found->second;
  for (const HostIconColour& colour : HOST_ICON_COLOURS)
  {
    if (colour.type != type)
      continue;
    // The table's entry first, and the icon freed when its pixels cannot be made: a lack of
    // memory (std::bad_alloc) leaves no icon unheld and no entry without an icon.
    BaseBitmap*& entry = icons[type];
    BaseBitmap* icon = BaseBitmap::Alloc();
    bool made = false;
    try
    {
      made = icon && icon->Init(16, 16) == IMAGERESULT::OK;
    }
    catch (const std::bad_alloc&)
    {
      BaseBitmap::Free(icon);
      icons.erase(type);
      throw;
    }
    if (!made)
    {
      BaseBitmap::Free(icon);
      icons.erase(type);
      return nullptr;
    }
    for (Int32 y = 0; y < 16; ++y)
    {
      for (Int32 x = 0; x < 16; ++x)
        icon->SetPixel(x, y, colour.r, colour.g, colour.b);
    }
    entry = icon;
    return icon;
  }
  return nullptr;
}
}  // namespace

BaseBitmap* BaseBitmap::Alloc()
{
  return NewObj<BaseBitmap>();
}

void BaseBitmap::Free(BaseBitmap*& bitmap)
{
  DeleteObj(bitmap);
}

IMAGERESULT BaseBitmap::Init(const Filename& name)
{
  const std::string path = host::detail::PathOfFilename(name);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    return IMAGERESULT::NOTEXISTING;
  if (!HasTiffSignature(path))
    return IMAGERESULT::WRONGTYPE;
  SilenceLibtiff();
  TiffHandle tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff)
    return IMAGERESULT::FILESTRUCTURE;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
    return IMAGERESULT::FILESTRUCTURE;
  if (!IsAllowedSize(width, height))
    return width == 0 || height == 0 ? IMAGERESULT::FILESTRUCTURE : IMAGERESULT::OUTOFMEMORY;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tiff.get(), message))
    return IMAGERESULT::WRONGTYPE;
  std::vector<uint32_t> raster(size_t(width) * height);
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
    return IMAGERESULT::FILESTRUCTURE;

  std::vector<UChar> rgb(raster.size() * 3);
  for (size_t i = 0; i < raster.size(); ++i)
  {
    rgb[i * 3] = UChar(TIFFGetR(raster[i]));
    rgb[i * 3 + 1] = UChar(TIFFGetG(raster[i]));
    rgb[i * 3 + 2] = UChar(TIFFGetB(raster[i]));
  }
  width_ = Int32(width);
  height_ = Int32(height);
  rgb_ = std::move(rgb);
  return IMAGERESULT::OK;
}

IMAGERESULT BaseBitmap::Init(Int32 width, Int32 height)
{
  if (!IsAllowedSize(width, height))
    return IMAGERESULT::PARAM_ERROR;
  width_ = width;
  height_ = height;
  rgb_.assign(size_t(width) * size_t(height) * 3, 0);
  return IMAGERESULT::OK;
}

IMAGERESULT BaseBitmap::Save(const Filename& name) const
{
  if (width_ <= 0 || height_ <= 0)
    return IMAGERESULT::PARAM_ERROR;
  SilenceLibtiff();
  const std::string path = host::detail::PathOfFilename(name);
  TiffHandle tiff(TIFFOpen(path.c_str(), "w"));
  if (!tiff)
    return IMAGERESULT::FILEERROR;
  TIFF* out = tiff.get();
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(width_));
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(height_));
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(out, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
  TIFFSetField(out, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));

  const size_t rowBytes = size_t(width_) * 3;
  std::vector<UChar> row(rowBytes);
  for (Int32 y = 0; y < height_; ++y)
  {
    std::copy_n(rgb_.begin() + std::ptrdiff_t(size_t(y) * rowBytes), rowBytes, row.begin());
    if (TIFFWriteScanline(out, row.data(), uint32_t(y), 0) < 0)
      return IMAGERESULT::FILEERROR;
  }
  if (!TIFFFlush(out))
    return IMAGERESULT::FILEERROR;
  return IMAGERESULT::OK;
}

void BaseBitmap::GetPixel(Int32 x, Int32 y, UInt16* r, UInt16* g, UInt16* b) const
{
  const Bool inside = x >= 0 && y >= 0 && x < width_ && y < height_;
  const size_t offset = inside ? (size_t(y) * size_t(width_) + size_t(x)) * 3 : 0;
  if (r)
    *r = inside ? rgb_[offset] : 0;
  if (g)
    *g = inside ? rgb_[offset + 1] : 0;
  if (b)
    *b = inside ? rgb_[offset + 2] : 0;
}

void BaseBitmap::SetPixel(Int32 x, Int32 y, Int32 r, Int32 g, Int32 b)
{
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return;
  const size_t offset = (size_t(y) * size_t(width_) + size_t(x)) * 3;
  rgb_[offset] = ClampChannel(r);
  rgb_[offset + 1] = ClampChannel(g);
  rgb_[offset + 2] = ClampChannel(b);
}

BaseBitmap* BaseBitmap::GetClonePart(Int32 x, Int32 y, Int32 w, Int32 h) const
{
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || Int64(x) + w > width_ || Int64(y) + h > height_)
    return nullptr;
  BaseBitmap* part = Alloc();
  if (!part)
    return nullptr;
  if (part->Init(w, h) != IMAGERESULT::OK)
  {
    Free(part);
    return nullptr;
  }
  const size_t rowBytes = size_t(w) * 3;
  for (Int32 row = 0; row < h; ++row)
  {
    const size_t from = ((size_t(y) + size_t(row)) * size_t(width_) + size_t(x)) * 3;
    std::copy_n(rgb_.begin() + std::ptrdiff_t(from), rowBytes, part->rgb_.begin() + std::ptrdiff_t(size_t(row) * rowBytes));
  }
  return part;
}

// The stand-in keeps its own copy of the area whatever the flags say, so the caller may
// always free its bitmap; OVERWRITE replaces an icon registered under the id before.
Bool RegisterIcon(Int32 iconId, BaseBitmap* bitmap, Int32 x, Int32 y, Int32 w, Int32 h, ICONFLAG flags)
{
  if (!bitmap)
    return false;
  auto& icons = Icons();
  auto existing = icons.find(iconId);
  if (existing != icons.end() && (Int32(flags) & Int32(ICONFLAG::OVERWRITE)) == 0)
    return false;
  BaseBitmap* copy = bitmap->GetClonePart(x, y, w, h);
  if (!copy)
    return false;
  if (existing != icons.end())
    BaseBitmap::Free(existing->second);
  icons[iconId] = copy;
  return true;
}

const BaseBitmap* GetIcon(Int32 iconId)
{
  const auto& icons = Icons();
  auto found = icons.find(iconId);
  return found != icons.end() ? found->second : nullptr;
}

Bool GetIcon(Int32 iconId, IconData* data)
{
  if (!data)
    return false;
  *data = IconData();
  BaseBitmap* bitmap = nullptr;
  ICONDATAFLAGS flags = ICONDATAFLAGS::NONE;
  auto found = Icons().find(iconId);
  if (found != Icons().end())
    bitmap = found->second;
  else if (const BaseBitmap* registered = host::detail::RegisteredPluginIcon(iconId))
    bitmap = const_cast<BaseBitmap*>(registered);
  else if ((bitmap = HostIcon(iconId)) != nullptr)
    flags = ICONDATAFLAGS::APPLYCOLORPROFILE;
  if (!bitmap)
    return false;
  *data = IconData{bitmap, 0, 0, bitmap->GetBw(), bitmap->GetBh(), flags};
  return true;
}

namespace host::detail
{
BaseBitmap* CopyBitmap(const BaseBitmap& bitmap)
{
  return NewObj<BaseBitmap>(bitmap);
}

void ResetIcons()
{
  for (auto& [id, bitmap] : Icons())
    BaseBitmap::Free(bitmap);
  Icons().clear();
  for (auto& [id, bitmap] : HostIcons())
    BaseBitmap::Free(bitmap);
  HostIcons().clear();
}
}  // namespace host::detail
