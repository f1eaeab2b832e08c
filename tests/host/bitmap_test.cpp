// Bitmaps: TIFF loading and saving, pixel access at and beyond the edges, and the icon
// table that keeps its own copies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "c4d.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace fs = std::filesystem;

namespace
{
// Channels are UInt16 to match GetPixel's outputs; the defaulted == lets EXPECT_EQ compare pixels
// directly.
struct Rgb
{
  UInt16 r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb PixelAt(const BaseBitmap& bitmap, Int32 x, Int32 y)
{
  // The channels start at 1, so the black expected outside the picture must really be written by
  // GetPixel.
  Rgb pixel{1, 1, 1};
  bitmap.GetPixel(x, y, &pixel.r, &pixel.g, &pixel.b);
  return pixel;
}

// A picture whose every pixel differs from its neighbours.
void Paint(BaseBitmap& bitmap)
{
  // In the 5 x 3 picture no channel leaves 0..255 (at most 160, 120 and 255); in the 32-pixel-wide
  // pictures red and green clamp at 255.
  for (Int32 y = 0; y < bitmap.GetBh(); ++y)
    for (Int32 x = 0; x < bitmap.GetBw(); ++x)
      bitmap.SetPixel(x, y, x * 40, y * 60, 255 - x - y);
}

// A 2 x 2 grey-scale TIFF (little endian, one uncompressed strip): a kind of file the
// host never writes itself.
std::string GreyTiff()
{
  // "II" marks a little-endian TIFF, and '*' is the magic number 42.
  std::string file("II*\0", 4);
  auto put16 = [&file](UInt16 value) {
    file += char(value & 0xFF);
    file += char(value >> 8);
  };
  auto put32 = [&](UInt32 value) {
    put16(UInt16(value & 0xFFFF));
    put16(UInt16(value >> 16));
  };
  // The directory follows the 8-byte header directly.
  put32(8);  // first directory
  struct Entry
  {
    UInt16 tag, type;
    UInt32 value;
  };
  // 8 header bytes + 2 for the entry count + 9 entries of 12 bytes + 4 for the next-directory
  // offset = 122; the pixel data starts there.
  const UInt32 dataOffset = 8 + 2 + 9 * 12 + 4;
  const Entry entries[] = {
      {256, 3, 2}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},  // width, height, 8 bit, raw, min-is-black
      {273, 4, dataOffset}, {277, 3, 1}, {278, 3, 2}, {279, 4, 4},       // strip, 1 sample, rows, bytes
  };
  put16(9);
  for (const Entry& entry : entries)
  {
    put16(entry.tag);
    put16(entry.type);
    // Each entry holds one value. The 32-bit little-endian write puts a SHORT value in the first
    // two bytes of the field, where TIFF expects it.
    put32(1);
    put32(entry.value);
  }
  put32(0);  // no further directory
  // The four grey samples, row by row, that the read test expects at (0,0), (1,0), (0,1) and
  // (1,1).
  file += std::string("\x00\x55\xAA\xFF", 4);
  return file;
}

class BitmapTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name keep folders of concurrent runs and of different tests apart.
    folder_ = fs::temp_directory_path() / ("c4dhost_bmp_" + std::to_string(::getpid()) + "_" + test->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override
  {
    fs::remove_all(folder_);
    FreshHost::TearDown();
  }

  Filename PathOf(const std::string& name) const { return Filename(String((folder_ / name).string())); }
  void WriteFile(const std::string& name, const std::string& content) const
  {
    std::ofstream((folder_ / name), std::ios::binary) << content;
  }

  fs::path folder_;
};

TEST_F(BitmapTest, SavedPicturesLoadBackPixelForPixel)
{
  BaseBitmap* original = BaseBitmap::Alloc();
  ASSERT_EQ(original->Init(5, 3), IMAGERESULT::OK);
  EXPECT_EQ(PixelAt(*original, 4, 2), (Rgb{0, 0, 0}));
  Paint(*original);
  original->SetPixel(0, 0, 300, -5, 128);  // channels clamp to 0..255
  ASSERT_EQ(original->Save(PathOf("picture.tif")), IMAGERESULT::OK);

  BaseBitmap* loaded = BaseBitmap::Alloc();
  ASSERT_EQ(loaded->Init(PathOf("picture.tif")), IMAGERESULT::OK);
  ASSERT_EQ(loaded->GetBw(), 5);
  ASSERT_EQ(loaded->GetBh(), 3);
  // 300 clamps to 255 and -5 to 0; 128 is kept.
  EXPECT_EQ(PixelAt(*loaded, 0, 0), (Rgb{255, 0, 128}));
  for (Int32 y = 0; y < 3; ++y)
    for (Int32 x = 0; x < 5; ++x)
      EXPECT_EQ(PixelAt(*loaded, x, y), PixelAt(*original, x, y)) << x << "," << y;
  BaseBitmap::Free(original);
  BaseBitmap::Free(loaded);
}

TEST_F(BitmapTest, ReadsTiffKindsItDoesNotWrite)
{
  WriteFile("grey.tif", GreyTiff());
  BaseBitmap* bitmap = BaseBitmap::Alloc();
  ASSERT_EQ(bitmap->Init(PathOf("grey.tif")), IMAGERESULT::OK);
  ASSERT_EQ(bitmap->GetBw(), 2);
  ASSERT_EQ(bitmap->GetBh(), 2);
  EXPECT_EQ(PixelAt(*bitmap, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(*bitmap, 1, 0), (Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(PixelAt(*bitmap, 0, 1), (Rgb{0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(PixelAt(*bitmap, 1, 1), (Rgb{0xFF, 0xFF, 0xFF}));
  BaseBitmap::Free(bitmap);
}

TEST_F(BitmapTest, FilesThatAreNoReadableTiffFailAndKeepThePicture)
{
  const std::string tiff = GreyTiff();
  WriteFile("picture.png", "\x89PNG\r\n\x1a\n....");
  // "short.tif" is too short even for a byte-order mark, "cut.tif" ends at byte 40 inside the
  // directory (entries span 10..118), and "no-data.tif" lacks only the four pixel bytes.
  WriteFile("short.tif", "II");
  WriteFile("cut.tif", tiff.substr(0, 40));
  WriteFile("no-data.tif", tiff.substr(0, tiff.size() - 4));
  struct Case
  {
    const char* name;
    IMAGERESULT expected;
  };
  const std::vector<Case> cases = {
      {"missing.tif", IMAGERESULT::NOTEXISTING},
      {"picture.png", IMAGERESULT::WRONGTYPE},
      {"short.tif", IMAGERESULT::WRONGTYPE},
      {"cut.tif", IMAGERESULT::FILESTRUCTURE},
      {"no-data.tif", IMAGERESULT::FILESTRUCTURE},
  };
  BaseBitmap* bitmap = BaseBitmap::Alloc();
  ASSERT_EQ(bitmap->Init(3, 2), IMAGERESULT::OK);
  bitmap->SetPixel(2, 1, 10, 20, 30);
  for (const Case& test : cases)
  {
    // Each failing Init must leave the 3 x 2 picture and its painted pixel unchanged.
    EXPECT_EQ(bitmap->Init(PathOf(test.name)), test.expected) << test.name;
    EXPECT_EQ(bitmap->GetBw(), 3);
    EXPECT_EQ(PixelAt(*bitmap, 2, 1), (Rgb{10, 20, 30}));
  }

  BaseBitmap* empty = BaseBitmap::Alloc();
  // A bitmap that was never initialised has nothing to save.
  EXPECT_EQ(empty->Save(PathOf("empty.tif")), IMAGERESULT::PARAM_ERROR);
  EXPECT_EQ(bitmap->Save(PathOf("missing-folder/picture.tif")), IMAGERESULT::FILEERROR);
  // A zero width and a width of 70000 are both refused.
  EXPECT_EQ(empty->Init(0, 4), IMAGERESULT::PARAM_ERROR);
  EXPECT_EQ(empty->Init(70000, 1), IMAGERESULT::PARAM_ERROR);
  BaseBitmap::Free(empty);
  BaseBitmap::Free(bitmap);
}

TEST_F(BitmapTest, AreasOutsideThePictureReadBlackAndCannotBeCut)
{
  BaseBitmap* bitmap = BaseBitmap::Alloc();
  ASSERT_EQ(bitmap->Init(32, 16), IMAGERESULT::OK);
  Paint(*bitmap);
  for (auto [x, y] : std::vector<std::pair<Int32, Int32>>{{-1, 0}, {0, -1}, {32, 0}, {0, 16}, {LIMIT_MIN_INT32, LIMIT_MAX_INT32}})
  {
    // Writes outside the picture are ignored, and reads there return black.
    bitmap->SetPixel(x, y, 255, 255, 255);
    EXPECT_EQ(PixelAt(*bitmap, x, y), (Rgb{0, 0, 0})) << x << "," << y;
  }

  struct Area
  {
    Int32 x, y, w, h;
    Bool inside;
  };
  // 16 + 16 ends exactly at width 32 and is accepted; 17 + 16 = 33 is refused. LIMIT_MAX_INT32 +
  // LIMIT_MAX_INT32 would overflow and must be refused, not wrap.
  const std::vector<Area> areas = {
      {16, 0, 16, 16, true},  {0, 0, 32, 16, true},   {17, 0, 16, 16, false}, {0, 1, 16, 16, false},
      {-1, 0, 4, 4, false},   {0, 0, 0, 4, false},    {0, 0, 4, -1, false},   {LIMIT_MAX_INT32, 0, LIMIT_MAX_INT32, 1, false},
  };
  for (const Area& area : areas)
  {
    SCOPED_TRACE(std::to_string(area.x) + "," + std::to_string(area.y) + " " + std::to_string(area.w) + "x" +
                 std::to_string(area.h));
    BaseBitmap* part = bitmap->GetClonePart(area.x, area.y, area.w, area.h);
    EXPECT_EQ(part != nullptr, area.inside);
    // RegisterIcon must accept and refuse exactly the areas GetClonePart does; OVERWRITE lets ID
    // 7000 be registered again in every round.
    EXPECT_EQ(RegisterIcon(7000, bitmap, area.x, area.y, area.w, area.h, ICONFLAG::COPY | ICONFLAG::OVERWRITE),
              area.inside);
    if (!part)
      continue;
    EXPECT_EQ(part->GetBw(), area.w);
    EXPECT_EQ(PixelAt(*part, area.w - 1, area.h - 1), PixelAt(*bitmap, area.x + area.w - 1, area.y + area.h - 1));
    BaseBitmap::Free(part);
  }
  BaseBitmap::Free(bitmap);
}

// The loader command registers two icons cut from one strip and frees the strip at once.
TEST_F(BitmapTest, IconsKeepTheirOwnCopyOfTheArea)
{
  BaseBitmap* strip = BaseBitmap::Alloc();
  ASSERT_EQ(strip->Init(32, 16), IMAGERESULT::OK);
  Paint(*strip);
  // The corner is read before the strip is freed, to compare with the icon afterwards.
  const Rgb secondCorner = PixelAt(*strip, 16 + 15, 15);
  ASSERT_TRUE(RegisterIcon(1033710, strip, 0, 0, 16, 16, ICONFLAG::COPY));
  ASSERT_TRUE(RegisterIcon(1033711, strip, 16, 0, 16, 16, ICONFLAG::COPY));
  EXPECT_FALSE(RegisterIcon(1033711, strip, 0, 0, 8, 8, ICONFLAG::COPY));  // taken
  // Once the strip is freed, the icon can only show the right pixels from a copy of its own.
  BaseBitmap::Free(strip);

  const BaseBitmap* icon = GetIcon(1033711);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetBw(), 16);
  EXPECT_EQ(icon->GetBh(), 16);
  EXPECT_EQ(PixelAt(*icon, 15, 15), secondCorner);
  EXPECT_EQ(GetIcon(1033712), nullptr);

  BaseBitmap* replacement = BaseBitmap::Alloc();
  ASSERT_EQ(replacement->Init(8, 8), IMAGERESULT::OK);
  // OVERWRITE lets a taken ID be replaced, here by an 8 x 8 picture.
  EXPECT_TRUE(RegisterIcon(1033711, replacement, 0, 0, 8, 8, ICONFLAG::OVERWRITE));
  EXPECT_EQ(GetIcon(1033711)->GetBw(), 8);
  BaseBitmap::Free(replacement);
}
}  // namespace
