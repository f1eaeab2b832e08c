/*
 * Encodes scene descriptions into the little-endian VRKOBIN layout, either into a byte vector or
 * streamed to a file, and builds a deterministic sample scene of any size. Every path goes through
 * WriteSceneTo, which writes the header, the body's fixed fields, fifteen sections in a fixed
 * order, optional filler bytes and a trailer of per-section counts, recording offsets in a
 * SceneLayout. Geometry comes from a template argument: DescGeometry reads the vectors of a
 * SceneDesc, while SampleGeometry generates points, UVs, normals and polygons on the fly from one
 * shared strip. SampleRecords must run before the sample geometry is walked, since it appends
 * light and camera points for versions before 20200.
 */
#include "varko_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace varko_fixture {
namespace {

constexpr int32_t kVersionMaterialParamId = 20011;  // materialParamId, surface mirror flags, part names
// From 20012 each class record starts with its classId, from 20013 the header carries an 8-byte
// version text, and from 20500 every element carries its name right after its story index.
constexpr int32_t kVersionClassId = 20012;
constexpr int32_t kVersionText = 20013;
constexpr int32_t kVersionExtended = 20200;  // material level, blocks, camera sets, new light/camera layout
constexpr int32_t kVersionElementNames = 20500;

// Little-endian byte sink. Keeps everything in memory, or flushes to a FILE* in large chunks when
// streaming a big scene.
class Encoder {
 public:
  // A null file keeps all output in the buffer for TakeBytes; otherwise Bytes flushes whenever 1
  // MiB has gathered.
  Encoder(bool realsAreDouble, std::FILE* file) : realsAreDouble_(realsAreDouble), file_(file) {}

  void Bytes(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    if (file_ != nullptr && buffer_.size() >= kFlushSize) Flush();
  }
  void UInt32(uint32_t v) {
    // Least significant byte first: 0x11223344 goes out as 44 33 22 11.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Bytes(b, 4);
  }
  // Two's complement bit pattern, so -1 becomes FF FF FF FF.
  void Int32(int32_t v) { UInt32(static_cast<uint32_t>(v)); }
  void Bool(bool v) {
    const uint8_t b = v ? 1 : 0;
    Bytes(&b, 1);
  }
  void Real(double v) {
    // Single-precision files narrow each value to float, so 0.1 is stored as the nearest binary32
    // and reads back slightly different.
    if (!realsAreDouble_) {
      const float f = static_cast<float>(v);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      UInt32(bits);
      return;
    }
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // Low word before high word keeps the 8 bytes in little-endian order as one binary64.
    UInt32(static_cast<uint32_t>(bits));
    UInt32(static_cast<uint32_t>(bits >> 32));
  }
  void Vector(const Vec3& v) {
    Real(v.x);
    Real(v.y);
    Real(v.z);
  }
  // Strings and the C strings of parameter blocks share this encoding.
  void String(const Text& t) {
    // The prefix counts the terminating zero: terminated "abc" writes 4 then a b c 0; a set
    // lengthPrefix replaces that count without changing the bytes that follow.
    const auto natural = static_cast<int32_t>(t.text.size() + (t.terminated ? 1 : 0));
    Int32(t.lengthPrefix.value_or(natural));
    Bytes(t.text.data(), t.text.size());
    if (t.terminated) Bytes("", 1);
  }
  // Fixed-width text: cut to the width, zero-padded.
  void Fixed(const std::string& text, size_t width) {
    // Text at or over the width gets no zero byte at all; "Wall" in 8 bytes gives 4 letters and 4
    // zeros.
    const size_t used = std::min(text.size(), width);
    Bytes(text.data(), used);
    const std::vector<uint8_t> zeros(width - used, 0);
    Bytes(zeros.data(), zeros.size());
  }

  // Counts flushed bytes even when their write failed, so layout offsets stay those of the
  // intended file.
  uint64_t Offset() const { return flushed_ + buffer_.size(); }
  bool Flush() {
    if (file_ == nullptr || buffer_.empty()) return ok_;
    // After a failure ok_ stays false and later chunks are not written, yet flushed_ advances and
    // the buffer empties, so memory stays bounded.
    ok_ = ok_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
    if (!ok_ && error_ == 0) error_ = errno;
    flushed_ += buffer_.size();
    buffer_.clear();
    return ok_;
  }
  // Holds only what was never flushed; with a null file that is the whole output.
  std::vector<uint8_t> TakeBytes() { return std::move(buffer_); }
  // The reason of the first failed write (errno), 0 while every write went through.
  int Error() const { return error_; }

 private:
  static constexpr size_t kFlushSize = 1 << 20;
  bool realsAreDouble_;
  std::FILE* file_;
  std::vector<uint8_t> buffer_;
  uint64_t flushed_ = 0;
  bool ok_ = true;
  int error_ = 0;
};

// ---- Records ----

void WriteHeader(Encoder& out, const SceneDesc& s) {
  // Magic padded or cut to 8 bytes, then the header block copied raw at its full size.
  out.Fixed(s.magic, 8);
  out.Bytes(s.headerBlock.data(), s.headerBlock.size());
  out.Int32(s.version);
  out.String(s.headerName);
  out.String(s.headerInfo);
  // Only from 20013; without a versionText the default for the version is used, e.g. 20013 writes
  // "2.13" and four zeros.
  if (s.version >= kVersionText) out.Fixed(s.versionText.value_or(DefaultVersionText(s.version)), 8);
  out.Bool(s.realsAreDouble);
  out.Bool(s.ignoredFlag1);
  out.Bool(s.stringMode);
  out.Int32(s.fileUnitCode);
  out.Real(s.fileUnitFactor);
  out.Bool(s.ignoredFlag2);
  if (s.version >= kVersionMaterialParamId) out.Int32(s.materialParamId);
}

void WriteParamBlock(Encoder& out, const ParamBlockDesc& block) {
  // A set countOverride is written in place of the real parameter count, while all params are
  // still written.
  out.Int32(block.countOverride.value_or(static_cast<int32_t>(block.params.size())));
  for (const ParamDesc& p : block.params) {
    out.String(p.name);
    out.Int32(p.type);
    if (p.type == kParamNone) continue;
    if (p.type == kParamReal) {
      out.Real(p.value);
      continue;
    }
    if (p.type == kParamText) {
      out.String(p.text);
      continue;
    }
    // Tables write rows and columns, then their cells in order; CheckTableShape ties the cell
    // count to rows times max(columns, 1).
    out.Int32(p.rows);
    out.Int32(p.columns);
    if (p.type == kParamTextTable) {
      for (const Text& cell : p.textCells) out.String(cell);
    } else {
      for (double cell : p.realCells) out.Real(cell);
    }
  }
}

void WriteShader(Encoder& out, const ShaderDesc& r) {
  out.String(r.name);
  out.Int32(r.kindValue);
  out.Int32(r.kind);
  out.Vector(r.colour);
}

void WriteTexture(Encoder& out, const TextureDesc& r) {
  out.Fixed(r.name, 32);
  out.String(r.path);
  // The size field may be overridden independently of the bytes, which are always written in full.
  out.UInt32(r.sizeOverride.value_or(static_cast<uint32_t>(r.data.size())));
  out.Bytes(r.data.data(), r.data.size());
}

void WriteShaderInternal(Encoder& out, const ShaderInternalDesc& r, int32_t version) {
  out.Bool(r.hasTexture);
  if (r.hasTexture) {
    out.String(r.textureName);
    out.Real(r.angle);
    out.Real(r.width);
    out.Real(r.height);
    out.Bool(r.useBump);
    out.Bool(r.useAlpha);
    // Mirror flags exist only from 20011 and only inside the texture part.
    if (version >= kVersionMaterialParamId) {
      out.Bool(r.mirrorX);
      out.Bool(r.mirrorY);
    }
  }
  out.Bool(r.hasValues);
  if (r.hasValues) {
    for (double v : r.values) out.Real(v);
  }
}

void WriteClass(Encoder& out, const ClassDesc& r, int32_t version) {
  if (version >= kVersionClassId) out.Int32(r.classId);
  out.String(r.name);
}

void WriteStory(Encoder& out, const StoryDesc& r) {
  out.Int32(r.storyIndex);
  out.String(r.name);
  out.Real(r.value1);
  out.Real(r.value2);
}

void WriteElement(Encoder& out, const ElementDesc& r, int32_t version) {
  out.Int32(r.layerIndex);
  out.Int32(r.classIndex);
  out.Int32(r.storyIndex);
  // From 20500 every element, library part or not, carries its name here.
  if (version >= kVersionElementNames) out.String(r.name);
  out.Bool(r.isLibraryPart);
  if (!r.isLibraryPart) return;
  // Everything below exists only for library part elements.
  out.String(r.libraryPartName);
  // The position travels with its second and third components exchanged.
  out.Real(r.position.x);
  out.Real(r.position.z);
  out.Real(r.position.y);
  out.Real(r.rotation);
  // Sizes and base sizes interleave: x and y of the size, the mirror flag, x and y of the base
  // size, then both z values.
  out.Real(r.size.x);
  out.Real(r.size.y);
  out.Bool(r.mirrored);
  out.Real(r.baseSize.x);
  out.Real(r.baseSize.y);
  out.Real(r.size.z);
  out.Real(r.baseSize.z);
  // Versions 20011 through 20200 place the name at the end of a library part instead.
  if (version >= kVersionMaterialParamId && version <= kVersionExtended) out.String(r.name);
  if (version >= kVersionExtended) out.Bool(r.partFlag);
}

void WriteUvw(Encoder& out, const Uv* corners, size_t n) {
  // Corner count, then one u, v pair per corner.
  out.Int32(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    out.Real(corners[i].u);
    out.Real(corners[i].v);
  }
}

// Shader index, element index, corner count, then the corners as indices into the Point section.
void WritePolygon(Encoder& out, int32_t shader, int32_t element, const int32_t* points, size_t n) {
  out.Int32(shader);
  out.Int32(element);
  out.Int32(static_cast<int32_t>(n));
  for (size_t i = 0; i < n; ++i) out.Int32(points[i]);
}

void WriteLight(Encoder& out, const LightDesc& r, int32_t version) {
  // From 20200 a light stores its vectors inline and ends with a parameter block.
  if (version >= kVersionExtended) {
    out.Int32(r.elementIndex);
    out.Int32(r.kind);
    out.String(r.name);
    out.Int32(r.lightId);
    out.Vector(r.colour);
    out.Vector(r.position);
    out.Vector(r.target);
    out.Int32(r.lightValue);
    out.Real(r.brightness);
    for (double v : r.reals) out.Real(v);
    WriteParamBlock(out, r.params);
    return;
  }
  out.Int32(r.kind);
  out.String(r.name);
  // Older lights refer to points by index instead: position, colour and target are entries of the
  // Point section.
  out.Int32(r.skipped[0]);
  out.Int32(r.skipped[1]);
  out.Int32(r.positionPoint);
  out.Int32(r.colourPoint);
  out.Int32(r.lightValue);
  out.Real(r.brightness);
  for (double v : r.reals) out.Real(v);
  out.Int32(r.targetPoint);
}

void WriteCamera(Encoder& out, const CameraDesc& r, int32_t version) {
  out.String(r.name);
  // Before 20200 a camera is a name, two point indices and a field of view.
  if (version < kVersionExtended) {
    out.Int32(r.positionPoint);
    out.Int32(r.targetPoint);
    out.Real(r.fieldOfView);
    return;
  }
  out.Int32(r.cameraValue);
  out.String(r.cameraText);
  out.Vector(r.position);
  out.Vector(r.target);
  out.Real(r.fieldOfView);
  out.Real(r.secondAngle);
  out.Int32(r.cameraSetIndex);
}

// ---- Geometry sources ----
// The Point, Uvw, Normal and Polygon sections come either from the description's vectors or from the
// sample generator, which produces them on the fly so big scenes never sit in memory.

class DescGeometry {
 public:
  // Keeps a reference only, so the SceneDesc must outlive this object.
  explicit DescGeometry(const SceneDesc& s) : s_(s) {}
  template <class F>
  void ForEachPoint(F f) const {
    for (const Vec3& p : s_.points) f(p);
  }
  template <class F>
  void ForEachUvw(F f) const {
    for (const UvwEntry& e : s_.uvws) f(e.corners.data(), e.corners.size());
  }
  template <class F>
  void ForEachNormal(F f) const {
    for (const Vec3& n : s_.normals) f(n);
  }
  template <class F>
  void ForEachPolygon(F f) const {
    for (const PolygonDesc& p : s_.polygons) f(p.shaderIndex, p.elementIndex, p.points.data(), p.points.size());
  }

 private:
  const SceneDesc& s_;
};

// The Geometry type supplies ForEachPoint, ForEachUvw, ForEachNormal and ForEachPolygon; every
// other record comes from `s`.
template <class Geometry>
void WriteSceneTo(Encoder& out, const SceneDesc& s, const Geometry& geometry, SceneLayout& layout) {
  const int32_t v = s.version;
  const bool extended = v >= kVersionExtended;
  std::array<int32_t, kSectionCount> written{};
  // Runs `body`, which writes the records of one section and answers how many it wrote.
  auto section = [&](Section id, auto body) {
    // The start offset is taken before the body writes, so an empty section starts where the next
    // one does.
    layout.sectionStart[id] = out.Offset();
    written[id] = static_cast<int32_t>(body());
  };
  // Writes every record of a container with `write` and answers the container's size.
  auto each = [&](const auto& records, auto write) {
    for (const auto& r : records) write(r);
    return records.size();
  };

  WriteHeader(out, s);
  // bodyStart marks the byte after the header, where the bounding box begins.
  layout.bodyStart = out.Offset();
  out.Vector(s.boxFirst);
  out.Vector(s.boxSecond);
  out.Int32(s.bodyValue);
  // The material level field exists only from 20200.
  if (extended) out.Int32(s.materialLevel);

  section(kShaderSection, [&] { return each(s.shaders, [&](const auto& r) { WriteShader(out, r); }); });
  section(kTextureSection, [&] { return each(s.textures, [&](const auto& r) { WriteTexture(out, r); }); });
  section(kShaderInternalSection,
          [&] { return each(s.internalShaders, [&](const auto& r) { WriteShaderInternal(out, r, v); }); });
  // This section and the camera set section write nothing before 20200, and their counts are left
  // out of the trailer too.
  section(kShaderC4DSection, [&] {
    return extended ? each(s.shaderBlocks, [&](const auto& r) { WriteParamBlock(out, r); }) : 0;
  });
  section(kClassSection, [&] { return each(s.classes, [&](const auto& r) { WriteClass(out, r, v); }); });
  section(kStorySection, [&] { return each(s.stories, [&](const auto& r) { WriteStory(out, r); }); });
  section(kLayerSection, [&] { return each(s.layers, [&](const auto& r) { out.String(r); }); });
  section(kElementSection, [&] { return each(s.elements, [&](const auto& r) { WriteElement(out, r, v); }); });

  section(kPointSection, [&] {
    size_t n = 0;
    // The comma expressions write and count in one statement; the counts feed the trailer.
    geometry.ForEachPoint([&](const Vec3& p) { out.Vector(p), ++n; });
    return n;
  });
  section(kUvwSection, [&] {
    size_t n = 0;
    geometry.ForEachUvw([&](const Uv* corners, size_t k) { WriteUvw(out, corners, k), ++n; });
    return n;
  });
  section(kNormalSection, [&] {
    size_t n = 0;
    geometry.ForEachNormal([&](const Vec3& p) { out.Vector(p), ++n; });
    return n;
  });
  section(kPolygonSection, [&] {
    size_t n = 0;
    geometry.ForEachPolygon([&](int32_t shader, int32_t element, const int32_t* points, size_t k) {
      WritePolygon(out, shader, element, points, k), ++n;
    });
    return n;
  });

  section(kLightSection, [&] { return each(s.lights, [&](const auto& r) { WriteLight(out, r, v); }); });
  section(kCameraSetSection,
          [&] { return extended ? each(s.cameraSets, [&](const auto& r) { out.String(r); }) : 0; });
  section(kCameraSection, [&] { return each(s.cameras, [&](const auto& r) { WriteCamera(out, r, v); }); });

  layout.bodyEnd = out.Offset();
  // Optional filler between bodyEnd and trailerStart, so the trailer need not follow the body
  // directly.
  out.Bytes(s.bytesBeforeTrailer.data(), s.bytesBeforeTrailer.size());
  layout.trailerStart = out.Offset();
  for (int section = 0; section < kSectionCount; ++section) {
    if (!extended && (section == kShaderC4DSection || section == kCameraSetSection)) continue;
    // A per-section countOverride puts a count in the trailer that may differ from what was
    // written; layout.counts keeps the trailer's value.
    layout.counts[section] = s.countOverride[section].value_or(written[section]);
    out.Int32(layout.counts[section]);
  }
  // The final offset is the file size, counting bytes whose write failed.
  layout.size = out.Offset();
}

template <class Geometry>
bool WriteFile(const SceneDesc& s, const Geometry& geometry, const std::string& path, SceneLayout* layout) {
  // On an open failure nothing is written and errno is left as fopen set it.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  Encoder out(s.realsAreDouble, file);
  SceneLayout local;
  // A caller without a layout still needs one for WriteSceneTo, hence the local.
  WriteSceneTo(out, s, geometry, layout != nullptr ? *layout : local);
  // The last partial chunk must be flushed before the write error is read and the file closed.
  const bool flushed = out.Flush();
  const int writeError = out.Error();
  const bool closed = std::fclose(file) == 0;
  // errno tells the caller why: the first failed write's reason, else the close's.
  if (!flushed && writeError != 0) errno = writeError;
  // Both must succeed; a failed close after good writes leaves errno as fclose set it.
  return closed && flushed;
}

// ---- Sample scene ----

std::string Numbered(const char* const* names, size_t count, int32_t i) {
  // Cycles through the names and adds a round number from the second round on: with 8 shader
  // names, i = 10 gives "Glass 2" and i = 2 plain "Glass".
  std::string name = names[i % count];
  if (i >= static_cast<int32_t>(count)) name += " " + std::to_string(i / count + 1);
  return name;
}

std::string TextureBaseName(int32_t i) {
  char name[32];
  // Zero-padded to three digits: 7 gives "tex_007"; larger numbers simply grow.
  std::snprintf(name, sizeof name, "tex_%03d", i);
  return name;
}

// A small uncompressed 4 x 4 RGB TIFF in two colours, so embedded pictures are real pictures.
std::vector<uint8_t> TinyTiff(int32_t index) {
  constexpr uint16_t kSide = 4;
  constexpr uint32_t kIfdOffset = 8, kEntries = 10;
  // Offsets for ten entries: 8 + 2 + 120 + 4 = 134 for the bits-per-sample triple, 140 for the 48
  // pixel bytes, so each picture is 188 bytes.
  constexpr uint32_t kBitsOffset = kIfdOffset + 2 + kEntries * 12 + 4;
  constexpr uint32_t kPixelOffset = kBitsOffset + 6;
  constexpr uint32_t kPixelBytes = kSide * kSide * 3;
  std::vector<uint8_t> t;
  auto u16 = [&](uint32_t v) { t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
    u16(tag), u16(type), u32(n);
    if (type == 3 && n == 1) {
      u16(value), u16(0);  // a single SHORT sits left-aligned in the value field
    } else {
      u32(value);
    }
  };
  // Little-endian byte order mark, the number 42 and the offset of the single directory.
  t.insert(t.end(), {'I', 'I'});
  u16(42), u32(kIfdOffset);
  u16(kEntries);
  entry(256, 3, 1, kSide);          // width
  entry(257, 3, 1, kSide);          // height
  entry(258, 3, 3, kBitsOffset);    // bits per sample
  entry(259, 3, 1, 1);              // no compression
  entry(262, 3, 1, 2);              // RGB
  entry(273, 4, 1, kPixelOffset);   // strip offset
  entry(277, 3, 1, 3);              // samples per pixel
  entry(278, 3, 1, kSide);          // rows per strip
  entry(279, 4, 1, kPixelBytes);    // strip bytes
  entry(284, 3, 1, 1);              // contiguous
  // Next directory offset 0: there is only one.
  u32(0);
  // Three 8-bit samples, stored at offset 134.
  u16(8), u16(8), u16(8);
  // Colour a depends on the index and b is its complement, e.g. index 0 gives (40, 200, 90) and
  // (215, 55, 165).
  const uint8_t a[3] = {uint8_t(40 + 50 * (index % 4)), uint8_t(200 - 30 * (index % 5)), uint8_t(90 + 20 * (index % 7))};
  const uint8_t b[3] = {uint8_t(255 - a[0]), uint8_t(255 - a[1]), uint8_t(255 - a[2])};
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Checkerboard: a where x + y is even, b where it is odd.
      const uint8_t* colour = (x + y) % 2 ? b : a;
      t.insert(t.end(), colour, colour + 3);
    }
  }
  return t;
}

// Plain strips repeat every 20 entries: 3 and 4 alternately, except entry 7 with 5 corners and
// entry 15 with 6, so 20 entries hold 33 triangles; with ngons the counts cycle 5, 6, 7, 8.
int32_t SampleCornerCount(int32_t k, bool ngons) {
  if (ngons) return 5 + k % 4;
  const int32_t r = k % 20;
  if (r == 7) return 5;
  if (r == 15) return 6;
  return r % 2 == 0 ? 3 : 4;
}

// The polygon strip that every element carries, in element space: a wall band in the xy plane
// (y up) along x, consecutive polygons sharing an edge, all convex and counter-clockwise.
struct Strip {
  std::vector<Vec3> points;
  std::vector<int32_t> corners;      // point indices of all entries, back to back
  std::vector<int32_t> firstCorner;  // per entry, plus one past the end
  Vec3 lo, hi;
};

Strip BuildStrip(int32_t entries, bool ngons) {
  Strip s;
  // firstCorner always starts at 0, so entry k's corners run from firstCorner[k] to firstCorner[k
  // + 1]; with no entries the strip has no points and lo and hi keep their defaults.
  s.firstCorner.push_back(0);
  if (entries <= 0) return s;
  auto add = [&](double x, double y) {
    s.points.push_back({x, y, 0});
    return static_cast<int32_t>(s.points.size() - 1);
  };
  // Index 0 is the bottom-left corner at y 0 and index 1 the top-left at y 1.
  int32_t bottom = add(0, 0), top = add(0, 1);
  double bottomX = 0, topX = 0;
  bool advanceBottom = true;
  // Each triangle adds one point and an n-gon adds n - 2, so a strip with T triangles in all has 2
  // + T points, the figure SummarizeSample relies on. For entries 3 then 4: triangle {0, 2, 1}
  // adds (1, 0), quad {2, 3, 4, 1} adds (2, 0) and (2, 1), giving 5 points.
  for (int32_t k = 0; k < entries; ++k) {
    const int32_t n = SampleCornerCount(k, ngons);
    if (n == 3) {
      if (advanceBottom) {
        const int32_t next = add(bottomX += 1, 0);
        s.corners.insert(s.corners.end(), {bottom, next, top});
        bottom = next;
      } else {
        const int32_t next = add(topX += 1, 1);
        s.corners.insert(s.corners.end(), {bottom, next, top});
        top = next;
      }
      // Triangles alternate between lengthening the bottom and the top edge.
      advanceBottom = !advanceBottom;
    } else {
      // A quadrangle with the corners beyond four on a flat bulge below (the first, third ...
      // extra corner) and above (the second, fourth ...), so the polygon stays convex.
      const double x = std::max(bottomX, topX) + 1;
      // n = 5 gives one corner below and none above, n = 8 two of each, n = 4 none.
      const int32_t belowCount = (n - 3) / 2, aboveCount = (n - 4) / 2;
      std::vector<int32_t> below, above;
      for (int32_t i = 1; i <= belowCount; ++i)
        below.push_back(add(bottomX + (x - bottomX) * i / (belowCount + 1), -0.25));
      const int32_t nextBottom = add(x, 0), nextTop = add(x, 1);
      // Above corners are added right to left so the corner list keeps running counter-clockwise.
      for (int32_t i = aboveCount; i >= 1; --i)
        above.push_back(add(topX + (x - topX) * i / (aboveCount + 1), 1.25));
      s.corners.push_back(bottom);
      s.corners.insert(s.corners.end(), below.begin(), below.end());
      s.corners.insert(s.corners.end(), {nextBottom, nextTop});
      s.corners.insert(s.corners.end(), above.begin(), above.end());
      s.corners.push_back(top);
      bottom = nextBottom, top = nextTop, bottomX = topX = x;
    }
    s.firstCorner.push_back(static_cast<int32_t>(s.corners.size()));
  }
  // Only reached with at least one entry, so points is not empty here.
  s.lo = s.hi = s.points[0];
  for (const Vec3& p : s.points) {
    s.lo = {std::min(s.lo.x, p.x), std::min(s.lo.y, p.y), 0};
    s.hi = {std::max(s.hi.x, p.x), std::max(s.hi.y, p.y), 0};
  }
  return s;
}

// Element-space to scene mapping: a turn about the vertical axis by a multiple of 90 degrees, then
// a shift. Whole quarter turns keep instances of a library part exact copies of each other.
struct Placement {
  Vec3 origin;
  int32_t quarterTurns = 0;

  Vec3 Turn(const Vec3& p) const {
    static constexpr int kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
    // quarterTurns is only ever set from (e / 2) % 4 with e at least 0, so it is never negative
    // here. With one quarter turn, (2, 1, 0) becomes (0, 1, 2).
    const int c = kCos[quarterTurns % 4], s = kSin[quarterTurns % 4];
    return {p.x * c - p.z * s, p.y, p.x * s + p.z * c};
  }
  Vec3 Apply(const Vec3& p) const {
    const Vec3 t = Turn(p);
    return {t.x + origin.x, t.y + origin.y, t.z + origin.z};
  }
};

const char* const kShaderNames[] = {"Brick", "Concrete", "Glass", "Wood", "Metal", "Plaster", "Tile", "Stone"};
// Class names paired with the exporter's element type ids 1 to 9 (4 and 5 are openings, 7 lamps).
const char* const kClassNames[] = {"Wall", "Column", "Beam", "Window", "Door", "Object", "Lamp", "Slab", "Roof"};
const char* const kPartNames[] = {"Chair", "Table", "Ceiling Lamp", "Shelf", "Sofa", "Bed"};

struct SampleCounts {
  int32_t stories, layers, materials, classes, textures, elements, polys, parts, lights, cameraSets, cameras;
  bool ngons;
};

SampleCounts Normalise(const SampleSize& z) {
  // Stories, layers, materials and classes are raised to at least 1 because elements and shaders
  // take their indices modulo these; the other counts only lose negative values. Version and
  // material level pass through unchanged.
  auto atLeast = [](int32_t v, int32_t min) { return std::max(v, min); };
  return {atLeast(z.stories, 1),    atLeast(z.layers, 1),   atLeast(z.materials, 1),  atLeast(z.classes, 1),
          atLeast(z.textures, 0),   atLeast(z.elements, 0), atLeast(z.polysPerElement, 0),
          atLeast(z.libraryParts, 0), atLeast(z.lights, 0), atLeast(z.cameraSets, 0), atLeast(z.cameras, 0),
          z.ngons};
}

class SampleGeometry {
 public:
  // c_ is declared before strip_, so it is normalised before the strip is built from it.
  explicit SampleGeometry(const SampleSize& size) : c_(Normalise(size)), strip_(BuildStrip(c_.polys, c_.ngons)) {
    for (int32_t e = 0; e < c_.elements; ++e) {
      Placement place;
      // Elements stand 3 apart along z and cycle through story heights 3 apart: with 2 stories
      // element 5 sits at (0, 3, 15).
      place.origin = {0, 3.0 * (e % c_.stories), 3.0 * e};
      // Library parts also turn, e.g. element 5 by (5 / 2) % 4 = 2 quarter turns.
      if (IsLibraryPart(e)) place.quarterTurns = (e / 2) % 4;
      placements_.push_back(place);
    }
  }

  // Odd elements become library parts only when parts are requested, which also keeps PartName
  // from taking a modulo of 0.
  bool IsLibraryPart(int32_t e) const { return c_.parts > 0 && e % 2 == 1; }
  int32_t PartName(int32_t e) const { return (e / 2) % c_.parts; }
  const Placement& PlacementOf(int32_t e) const { return placements_[e]; }
  const Strip& LocalStrip() const { return strip_; }
  // Element points come first in the Point section; 64-bit so large scenes are counted without
  // overflow.
  int64_t GeometryPointCount() const { return int64_t(strip_.points.size()) * c_.elements; }
  int32_t AddExtraPoint(const Vec3& p) {
    extraPoints_.push_back(p);
    // Extra points follow all element points: with 10 elements of 5 points the first extra point
    // gets index 50.
    return static_cast<int32_t>(GeometryPointCount() + int64_t(extraPoints_.size()) - 1);
  }
  // Instances of one library part share their materials; other elements differ from each other.
  int32_t ShaderOf(int32_t e, int32_t k) const {
    const int32_t key = IsLibraryPart(e) ? PartName(e) : e;
    // Materials step every 10 polygons; for plain element 4 with 3 materials, polygon 25 gets (4 +
    // 2) % 3 = 0.
    return static_cast<int32_t>((int64_t(key) + k / 10) % c_.materials);
  }

  void Bounds(Vec3& lo, Vec3& hi) const {
    // With no points or no elements lo and hi are left untouched.
    if (strip_.points.empty() || placements_.empty()) return;
    bool first = true;
    for (const Placement& place : placements_) {
      // The strip is flat, so turning and shifting the four corners of its xy box covers every
      // point of every element.
      for (double x : {strip_.lo.x, strip_.hi.x}) {
        for (double y : {strip_.lo.y, strip_.hi.y}) {
          const Vec3 p = place.Apply({x, y, 0});
          lo = first ? p : Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
          hi = first ? p : Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
          first = false;
        }
      }
    }
  }

  template <class F>
  void ForEachPoint(F f) const {
    // Element points in element order, then extra points, matching the indices of ForEachPolygon
    // and AddExtraPoint.
    for (const Placement& place : placements_)
      for (const Vec3& p : strip_.points) f(place.Apply(p));
    for (const Vec3& p : extraPoints_) f(p);
  }
  template <class F>
  void ForEachUvw(F f) const {
    // Eight slots suffice because no entry has more than 8 corners.
    Uv corners[8];
    for (int32_t e = 0; e < c_.elements; ++e) {
      for (int32_t k = 0; k < c_.polys; ++k) {
        const int32_t first = strip_.firstCorner[k], n = strip_.firstCorner[k + 1] - first;
        for (int32_t i = 0; i < n; ++i) {
          const Vec3& p = strip_.points[strip_.corners[first + i]];
          // UVs come from element-space positions, with u at half of x.
          corners[i] = {p.x * 0.5, p.y};
        }
        f(corners, size_t(n));
      }
    }
  }
  template <class F>
  void ForEachNormal(F f) const {
    // One normal per element, not per polygon: the strip faces +z before its turn.
    for (const Placement& place : placements_) f(place.Turn({0, 0, 1}));
  }
  template <class F>
  void ForEachPolygon(F f) const {
    int32_t points[8];
    const auto perElement = static_cast<int64_t>(strip_.points.size());
    for (int32_t e = 0; e < c_.elements; ++e) {
      for (int32_t k = 0; k < c_.polys; ++k) {
        const int32_t first = strip_.firstCorner[k], n = strip_.firstCorner[k + 1] - first;
        // Corner indices are offset by the points of all earlier elements.
        for (int32_t i = 0; i < n; ++i) points[i] = static_cast<int32_t>(e * perElement + strip_.corners[first + i]);
        f(ShaderOf(e, k), e, points, size_t(n));
      }
    }
  }

 private:
  SampleCounts c_;
  Strip strip_;
  std::vector<Placement> placements_;
  std::vector<Vec3> extraPoints_;  // light and camera points of versions before 20200
};

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

ParamBlockDesc MaterialBlock(const ShaderDesc& shader, const ShaderInternalDesc& surface, const TextureDesc* texture) {
  ParamBlockDesc b;
  // Version, colour, size, angle and keyword entries; the keywords are a 1 x 2 text table of
  // "fixture" and the shader name.
  b.params = {ParamDesc::Real("C4D_VER_MAIN", 26),         ParamDesc::Real("C4D_VER_SUB", 0),
              ParamDesc::Real("C4D_CHGRA_STATE", 0),       ParamDesc::Vector("C4D_CHCOL_COLOR", shader.colour),
              ParamDesc::Real("C4D_CHSIZE_HORSIZE", surface.width), ParamDesc::Real("C4D_CHSIZE_VERSIZE", surface.height),
              ParamDesc::Real("C4D_CHSIZE_DEPSIZE", 1),    ParamDesc::Real("C4D_CHSIZE_ANGLE", surface.angle),
              ParamDesc::Real("C4D_CHSIZE_KEEPPROP", 1),   ParamDesc::Real("C4D_CHSIZE_RANDORIG", 0),
              ParamDesc::TextTable("C4D_CHINFO_KEYWORDS", 1, 2, {"fixture", shader.name.text})};
  // The image file entry appears only for textured materials.
  if (texture != nullptr) b.params.push_back(ParamDesc::String("C4D_SHIMAGE_FILE_1", texture->path.text));
  return b;
}

ParamBlockDesc LightBlock(const LightDesc& light) {
  static const char* const kTypes[] = {"Omni", "Spot", "Area"};
  ParamBlockDesc b;
  b.params = {ParamDesc::Real("C4D_VER_MAIN", 26),
              ParamDesc::Real("C4D_VER_SUB", 0),
              ParamDesc::String("C4D_GEN_Type", kTypes[light.kind % 3]),
              ParamDesc::Vector("C4D_GEN_Color", light.colour),
              ParamDesc::Real("C4D_GEN_Intensity", light.brightness),
              ParamDesc::String("C4D_GEN_ShadowType", "Soft"),
              ParamDesc::Real("C4D_DET_OuterAngle", light.reals[2]),
              ParamDesc::String("C4D_DET_Falloff", "InverseSquare"),
              ParamDesc::Real("C4D_DET_Radius", 5)};
  return b;
}

void AddMaterials(SceneDesc& d, const SampleCounts& c) {
  // Textures go in first and are not added to afterwards, so the pointer taken below stays valid
  // through MaterialBlock.
  for (int32_t i = 0; i < c.textures; ++i) {
    const std::string base = TextureBaseName(i);
    d.textures.push_back({base, base + ".tif", TinyTiff(i), std::nullopt});
  }
  for (int32_t m = 0; m < c.materials; ++m) {
    ShaderDesc shader{Numbered(kShaderNames, std::size(kShaderNames), m), m + 1, m % 4,
                      {0.25 + 0.125 * (m % 5), 0.5 + 0.0625 * (m % 7), 0.75 - 0.125 * (m % 3)}};
    ShaderInternalDesc surface;
    const TextureDesc* texture = nullptr;
    // Even materials get a texture: with 3 textures material 4 uses (4 / 2) % 3 = 2, "tex_002".
    if (c.textures > 0 && m % 2 == 0) {
      texture = &d.textures[(m / 2) % c.textures];
      surface.hasTexture = true;
      surface.textureName = TextureBaseName((m / 2) % c.textures);
      surface.angle = 15.0 * (m % 3);
      surface.width = 1.0 + 0.5 * (m % 2);
      surface.height = 1.0;
      surface.useBump = m % 4 == 0;
    }
    surface.hasValues = true;
    // Every value is 0.0625 times its index before index 0 is set below.
    for (size_t i = 0; i < surface.values.size(); ++i) surface.values[i] = 0.0625 * double(i);
    // Only the exact name "Glass" matches, so "Glass 2" keeps 0.0.
    surface.values[0] = shader.name.text == "Glass" ? 0.75 : 0.0;  // transparency
    // Blocks are built for every material; SampleRecords drops them when they are not wanted.
    d.shaderBlocks.push_back(MaterialBlock(shader, surface, texture));
    d.shaders.push_back(std::move(shader));
    d.internalShaders.push_back(std::move(surface));
  }
}

void AddElements(SceneDesc& d, const SampleCounts& c, const SampleGeometry& geo) {
  // Class ids start at 1; stories stand 3 apart with a height value of 3.
  for (int32_t i = 0; i < c.classes; ++i) d.classes.push_back({i + 1, Numbered(kClassNames, std::size(kClassNames), i)});
  for (int32_t i = 0; i < c.stories; ++i) d.stories.push_back({i, "Story " + std::to_string(i), 3.0 * i, 3.0});
  for (int32_t i = 0; i < c.layers; ++i) d.layers.push_back("Layer " + std::to_string(i + 1));
  const Strip& strip = geo.LocalStrip();
  // The strip's width becomes x, its height z, and y stays 1, each at least 1; the 5-point strip
  // above gives (2, 1, 1).
  const Vec3 extent{std::max(strip.hi.x - strip.lo.x, 1.0), 1.0, std::max(strip.hi.y - strip.lo.y, 1.0)};
  for (int32_t e = 0; e < c.elements; ++e) {
    ElementDesc el;
    el.layerIndex = e % c.layers;
    el.classIndex = e % c.classes;
    el.storyIndex = e % c.stories;
    el.name = "Element " + std::to_string(e + 1);
    if (geo.IsLibraryPart(e)) {
      el.isLibraryPart = true;
      el.libraryPartName = Numbered(kPartNames, std::size(kPartNames), geo.PartName(e));
      // Library part names replace the element name, e.g. element 5 with 2 parts becomes "Chair
      // #3".
      el.name = el.libraryPartName.text + " #" + std::to_string(e / 2 + 1);
      el.position = geo.PlacementOf(e).origin;
      el.rotation = 90.0 * geo.PlacementOf(e).quarterTurns;
      el.size = el.baseSize = extent;
    }
    d.elements.push_back(std::move(el));
  }
}

Vec3 Centre(const SceneDesc& d) {
  return {(d.boxFirst.x + d.boxSecond.x) / 2, (d.boxFirst.y + d.boxSecond.y) / 2, (d.boxFirst.z + d.boxSecond.z) / 2};
}

void AddLights(SceneDesc& d, const SampleCounts& c, SampleGeometry& geo) {
  const bool extended = d.version >= kVersionExtended;
  // Library part elements, to hang lights on in versions from 20200.
  std::vector<int32_t> parts;
  for (int32_t e = 0; e < c.elements; ++e)
    if (geo.IsLibraryPart(e)) parts.push_back(e);
  for (int32_t i = 0; i < c.lights; ++i) {
    LightDesc l;
    l.kind = i % 3;
    l.name = "Light " + std::to_string(i + 1);
    l.lightId = 100 + i;
    l.lightValue = i % 2;
    l.brightness = 0.5 + 0.25 * (i % 3);
    l.reals = {1.0, 20.0, 40.0, 0.0, 0.5, 10.0, 1.0};
    l.colour = {1.0, 0.875, 0.75 + 0.0625 * (i % 4)};
    // From 20200, even-numbered lights sit on a library part if there is one; other lights keep
    // their default elementIndex and anchor at the centre of the bounding box.
    const bool onPart = extended && i % 2 == 0 && !parts.empty();
    if (onPart) l.elementIndex = parts[(i / 2) % parts.size()];
    const Vec3 anchor = onPart ? geo.PlacementOf(l.elementIndex).origin : Centre(d);
    l.position = Add(anchor, {0.5 * i, 2.5, 0});
    l.target = Add(l.position, {0, -2.5, 0.5});
    if (extended) {
      l.params = LightBlock(l);
    } else {
      // Older versions store position, colour and target as three extra points in that order,
      // which SummarizeSample counts as 3 per light.
      l.positionPoint = geo.AddExtraPoint(l.position);
      l.colourPoint = geo.AddExtraPoint(l.colour);
      l.targetPoint = geo.AddExtraPoint(l.target);
    }
    d.lights.push_back(std::move(l));
  }
}

void AddCameras(SceneDesc& d, const SampleCounts& c, SampleGeometry& geo) {
  const bool extended = d.version >= kVersionExtended;
  if (extended)
    for (int32_t i = 0; i < c.cameraSets; ++i) d.cameraSets.push_back("View set " + std::to_string(i + 1));
  for (int32_t i = 0; i < c.cameras; ++i) {
    CameraDesc cam;
    cam.name = "Camera " + std::to_string(i + 1);
    cam.fieldOfView = 45.0 + 5.0 * (i % 3);
    cam.cameraValue = i + 1;
    cam.cameraText = "View " + std::to_string(i + 1);
    cam.target = Centre(d);
    cam.position = Add(cam.target, {2.0 * i, 1.6, -10.0 - 2.0 * i});
    cam.secondAngle = 5.0 * (i % 2);
    // -1 when there are no camera sets.
    cam.cameraSetIndex = c.cameraSets > 0 ? i % c.cameraSets : -1;
    if (!extended) {
      // Two extra points per camera, added after all light points since AddLights runs first.
      cam.positionPoint = geo.AddExtraPoint(cam.position);
      cam.targetPoint = geo.AddExtraPoint(cam.target);
    }
    d.cameras.push_back(std::move(cam));
  }
}

// Everything of the sample scene but its Point, Uvw, Normal and Polygon sections, which `geo` yields
// (after this call, including the light and camera points of older versions).
SceneDesc SampleRecords(const SampleSize& size, SampleGeometry& geo) {
  const SampleCounts c = Normalise(size);
  SceneDesc d;
  d.version = size.version;
  d.realsAreDouble = size.realsAreDouble;
  const char banner[] = "VARKO sample scene";
  // Copies the 18 characters of the banner with its terminating zero.
  std::copy(std::begin(banner), std::end(banner), d.headerBlock.begin());
  d.headerName = "Sample scene";
  d.headerInfo = "Sample scene: " + std::to_string(c.elements) + " elements of " + std::to_string(c.polys) + " polygons";
  d.fileUnitCode = 1;
  d.fileUnitFactor = 1.0;
  d.materialParamId = 1;
  d.materialLevel = size.materialLevel;
  // The box must be set before lights and cameras, which anchor at its centre.
  geo.Bounds(d.boxFirst, d.boxSecond);
  AddMaterials(d, c);
  // Parameter blocks are kept only for material level 3 from version 20200 on.
  if (size.materialLevel != 3 || size.version < kVersionExtended) d.shaderBlocks.clear();
  AddElements(d, c, geo);
  AddLights(d, c, geo);
  AddCameras(d, c, geo);
  return d;
}

}  // namespace

// 60 and 52 bytes are 15 and 13 Int32 counts; the shorter trailer lacks the two extended-only
// sections.
int TrailerSize(int32_t version) { return version >= kVersionExtended ? 60 : 52; }

// Unlisted versions get "Unknown", which still fits the 8-byte field.
std::string DefaultVersionText(int32_t version) {
  switch (version) {
    case 20000: return "2.00";
    case 20001: return "2.01";
    case 20005: return "2.05";
    case 20006: return "2.06";
    case 20010: return "2.10";
    case 20011: return "2.11";
    case 20012: return "2.12";
    case 20013: return "2.13";
    case 20200: return "2.20";
    case 20500: return "2.50";
    default: return "Unknown";
  }
}

// String then writes no zero byte and, if n is set, writes n as the prefix whatever the byte
// count.
Text Text::Raw(std::string bytes, std::optional<int32_t> n) {
  Text t(std::move(bytes));
  t.terminated = false;
  t.lengthPrefix = n;
  return t;
}

// Name only; the other factories start from this and set a type.
ParamDesc ParamDesc::None(std::string name) {
  ParamDesc p;
  p.name = std::move(name);
  return p;
}

ParamDesc ParamDesc::Real(std::string name, double value) {
  ParamDesc p = None(std::move(name));
  p.type = kParamReal;
  p.value = value;
  return p;
}

ParamDesc ParamDesc::String(std::string name, std::string text) {
  ParamDesc p = None(std::move(name));
  p.type = kParamText;
  p.text = std::move(text);
  return p;
}

static void CheckTableShape(int32_t rows, int32_t columns, size_t cells) {
  // Rows times max(columns, 1): a Vector is 3 rows of 0 columns with 3 cells; negative sizes or
  // any other cell count throw invalid_argument.
  if (rows < 0 || columns < 0 || cells != size_t(rows) * size_t(std::max(columns, 1)))
    throw std::invalid_argument("table cells do not match rows x max(columns, 1)");
}

ParamDesc ParamDesc::RealTable(std::string name, int32_t rows, int32_t columns, std::vector<double> cells, int32_t type) {
  // The four non-table types are refused.
  if (type == kParamNone || type == kParamReal || type == kParamText || type == kParamTextTable)
    throw std::invalid_argument("not a Real table type");
  CheckTableShape(rows, columns, cells.size());
  ParamDesc p = None(std::move(name));
  p.type = type;
  p.rows = rows;
  p.columns = columns;
  p.realCells = std::move(cells);
  return p;
}

ParamDesc ParamDesc::TextTable(std::string name, int32_t rows, int32_t columns, std::vector<std::string> cells) {
  CheckTableShape(rows, columns, cells.size());
  ParamDesc p = None(std::move(name));
  p.type = kParamTextTable;
  p.rows = rows;
  p.columns = columns;
  // Each string becomes a Text cell.
  p.textCells.assign(cells.begin(), cells.end());
  return p;
}

ParamDesc ParamDesc::Vector(std::string name, Vec3 v) { return RealTable(std::move(name), 3, 0, {v.x, v.y, v.z}); }

std::vector<uint8_t> WriteScene(const SceneDesc& scene, SceneLayout* layout) {
  // No file: everything stays in the buffer, so TakeBytes returns the whole scene.
  Encoder out(scene.realsAreDouble, nullptr);
  SceneLayout local;
  WriteSceneTo(out, scene, DescGeometry(scene), layout != nullptr ? *layout : local);
  return out.TakeBytes();
}

bool WriteSceneFile(const SceneDesc& scene, const std::string& path, SceneLayout* layout) {
  return WriteFile(scene, DescGeometry(scene), path, layout);
}

SceneDesc MakeSampleScene(const SampleSize& size) {
  SampleGeometry geo(size);
  // SampleRecords runs before the geometry is walked so the extra light and camera points are in
  // place.
  SceneDesc d = SampleRecords(size, geo);
  geo.ForEachPoint([&](const Vec3& p) { d.points.push_back(p); });
  geo.ForEachUvw([&](const Uv* corners, size_t n) { d.uvws.push_back({{corners, corners + n}}); });
  geo.ForEachNormal([&](const Vec3& n) { d.normals.push_back(n); });
  geo.ForEachPolygon([&](int32_t shader, int32_t element, const int32_t* points, size_t n) {
    d.polygons.push_back({shader, element, {points, points + n}});
  });
  return d;
}

SampleSummary SummarizeSample(const SampleSize& size) {
  const SampleCounts c = Normalise(size);
  int64_t trianglesPerElement = 0;
  for (int32_t k = 0; k < c.polys; ++k) trianglesPerElement += SampleCornerCount(k, c.ngons) - 2;
  // Same arithmetic as BuildStrip: 20 plain entries give 33 triangles and 35 points per element;
  // no entries give no points.
  const int64_t pointsPerElement = c.polys > 0 ? 2 + trianglesPerElement : 0;
  // Before 20200 each light adds 3 points and each camera 2, as AddLights and AddCameras do.
  const int64_t extraPoints = size.version < kVersionExtended ? 3 * int64_t(c.lights) + 2 * int64_t(c.cameras) : 0;
  SampleSummary s;
  s.polygonEntries = int64_t(c.elements) * c.polys;
  s.triangles = int64_t(c.elements) * trianglesPerElement;
  s.points = int64_t(c.elements) * pointsPerElement + extraPoints;
  // bytes is left unset here; only WriteSampleSceneFile fills it, from the written layout.
  return s;
}

bool WriteSampleSceneFile(const SampleSize& size, const std::string& path, SampleSummary* summary) {
  SampleSummary figures = SummarizeSample(size);
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The same limit main checks; failing it here opens no file and leaves errno alone.
  if (figures.polygonEntries > kMax || figures.points > kMax) return false;
  SampleGeometry geo(size);
  const SceneDesc records = SampleRecords(size, geo);
  SceneLayout layout;
  if (!WriteFile(records, geo, path, &layout)) return false;
  figures.bytes = layout.size;
  // Only a successful write fills the summary.
  if (summary != nullptr) *summary = figures;
  return true;
}

}  // namespace varko_fixture
