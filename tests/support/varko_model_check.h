// The one check of the scene model: every promise that the reader's model makes after a
// successful load (see VARKO_import_c4d_Loader.h). The reader's tests call it after every
// successful load and the fuzz targets after every input; a test that breaks a promise on
// purpose shows that it is seen.
//
// Header only: it needs the reader's model, which the tests and the fuzz targets each link
// in their own build of the reader.
#pragma once

#include <cmath>
#include <cstring>
#include <string>

#include "VARKO_import_c4d_Loader.h"

namespace varko_fixture
{
namespace model_check_detail
{
// Valid indices run from 0 to count-1, so negative values and count itself both fail.
inline bool InRange(Int64 index, Int64 count)
{
  return index >= 0 && index < count;
}

inline bool Finite(const Vector& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A fixed-size field holds a C string only if a zero byte lies within its size; memchr never looks
// past that size.
inline bool Terminated(const Char* field, size_t size)
{
  return std::memchr(field, 0, size) != nullptr;
}

// Builds the message prefix: At("polygon", 7) gives "polygon 7: ".
inline std::string At(const char* what, Int64 index)
{
  return std::string(what) + " " + std::to_string(index) + ": ";
}

// Read count within the trailer count and an array behind every record read.
inline std::string CheckSection(const char* what, Int32 read, Int32 count, const void* array)
{
  // More records read than the trailer announced, or a negative read count, breaks the promise.
  if (read < 0 || read > count)
    return std::string(what) + ": " + std::to_string(read) + " read of " + std::to_string(count);
  // A section with no records may have no array at all.
  if (read > 0 && !array)
    return std::string(what) + ": records read without an array";
  return std::string();
}

// Returns the first broken rule of a parameter block: unterminated texts, a missing parameter
// array, a valid count out of range or not matching the flags, or a bad table.
inline std::string CheckBlock(const char* what, Int64 index, const AcParamBlock& block)
{
  if (!Terminated(block.name, sizeof(block.name)))
    return At(what, index) + "name without its zero";
  if (block.paramCount < 0 || (block.paramCount > 0 && !block.params))
    return At(what, index) + "parameter count " + std::to_string(block.paramCount) + " without its array";
  if (block.validCount < 0 || block.validCount > block.paramCount)
    return At(what, index) + "more valid parameters than parameters";
  Int64 valid = 0;
  for (Int64 p = 0; p < block.paramCount; ++p)
  {
    const AcParam& param = block.params[p];
    const bool fieldsTerminated = Terminated(param.name, sizeof(param.name)) &&
                                  Terminated(param.prefix, sizeof(param.prefix)) &&
                                  Terminated(param.group, sizeof(param.group)) &&
                                  Terminated(param.param, sizeof(param.param)) &&
                                  Terminated(param.key, sizeof(param.key)) && Terminated(param.text, sizeof(param.text));
    if (!fieldsTerminated)
      return At(what, index) + "parameter " + std::to_string(p) + " has a text without its zero";
    valid += param.valid ? 1 : 0;
    // Every type other than NONE, REAL and TEXT is treated as a table that carries rows and cells.
    const bool table = param.type != ACPARAMTYPE::NONE && param.type != ACPARAMTYPE::REAL && param.type != ACPARAMTYPE::TEXT;
    if (!table)
      continue;
    // A column count below 2 counts as one column, so rows 5 with columns 0 means 5 cells, and
    // rows 3 with columns 4 means 12 cells.
    const Int64 columns = param.columns > 1 ? param.columns : 1;
    if (param.rows < 0 || param.columns < 0)
      return At(what, index) + "parameter " + std::to_string(p) + " has a negative table size";
    if (param.rows > 0 && !param.cells)
      return At(what, index) + "parameter " + std::to_string(p) + " has a table without cells";
    // Only text tables have cell texts whose zero must be checked.
    if (param.type != ACPARAMTYPE::TEXT_TABLE)
      continue;
    for (Int64 c = 0; c < param.rows * columns; ++c)
    {
      if (!Terminated(param.cells[c].text, sizeof(param.cells[c].text)))
        return At(what, index) + "parameter " + std::to_string(p) + " has a cell without its zero";
    }
  }
  // With three parameters of which two are flagged valid, validCount must be exactly 2.
  if (valid != block.validCount)
    return At(what, index) + "valid count differs from the valid parameters";
  return std::string();
}
}  // namespace model_check_detail

// Empty when every promise holds; otherwise the first promise broken, as a sentence part.
inline std::string CheckSceneModel(const cLoader& m)
{
  using namespace model_check_detail;
  const Int32* counts = m.counts;
  // Every section is checked first, and the first failure in this order is reported. Points count
  // as having an array only when the store holds one. Without a normals array, both normal counts
  // are taken as 0, so that section passes. Polygons are measured against their capacity rather
  // than a trailer count.
  const std::string sections[] = {
      CheckSection("shaders", m.shadersRead, counts[LOADERSECTION::SHADER], m.shaders),
      CheckSection("textures", m.texturesRead, counts[LOADERSECTION::TEXTURE], m.textures),
      CheckSection("internal shaders", m.internalShadersRead, counts[LOADERSECTION::SHADER_INTERNAL], m.internalShaders),
      CheckSection("material blocks", m.c4dShadersRead, counts[LOADERSECTION::SHADER_C4D], m.c4dBlocks),
      CheckSection("classes", m.classesRead, counts[LOADERSECTION::CLASS], m.classes),
      CheckSection("stories", m.storiesRead, counts[LOADERSECTION::STORY], m.stories),
      CheckSection("layers", m.layersRead, counts[LOADERSECTION::LAYER], m.layers),
      CheckSection("elements", m.elementsRead, counts[LOADERSECTION::ELEMENT], m.elements),
      CheckSection("points", m.pointsRead, counts[LOADERSECTION::POINT], m.points.HasArray() ? &m.points : nullptr),
      CheckSection("normals", m.normals ? m.normalsRead : 0, m.normals ? counts[LOADERSECTION::NORMAL] : 0, m.normals),
      CheckSection("lights", m.lightsRead, counts[LOADERSECTION::LIGHT], m.lights),
      CheckSection("camera sets", m.cameraSetsRead, counts[LOADERSECTION::CAMERA_SET], m.cameraSets),
      CheckSection("cameras", m.camerasRead, counts[LOADERSECTION::CAMERA], m.cameras),
      CheckSection("polygons", m.polygonRecords, m.polygonCapacity, m.polygons),
  };
  for (const std::string& broken : sections)
  {
    if (!broken.empty())
      return broken;
  }
  // Material blocks belong to shaders, so there can be no more blocks than shaders read.
  if (m.c4dShadersRead > m.shadersRead)
    return "more material blocks than shaders";
  if (m.c4dShadersRead > 0 && !m.c4dShaders)
    return "material blocks without their records";
  // Fan triangles are bounded by the polygon records only while the geometry is still held.
  if (!m.geometryReleased && (m.fanTriangles < 0 || m.fanTriangles > m.polygonRecords))
    return "fan triangles " + std::to_string(m.fanTriangles) + " of " + std::to_string(m.polygonRecords) + " polygons";

  // The bounding box and centre must stay finite even after the geometry is released.
  if (!Finite(m.boxFirst) || !Finite(m.boxSecond) || !Finite(m.centre))
    return "a bounding box coordinate is not finite";
  for (Int32 i = 0; i < m.pointsRead; ++i)
  {
    if (!Finite(m.points[i]))
      return At("point", i) + "not finite";
  }
  for (Int32 t = 0; t < m.texturesRead; ++t)
  {
    // A texture of positive size needs its data block; an empty texture may have none.
    if (m.textures[t].size > 0 && (!m.textureBlocks || !m.textureBlocks[t]))
      return At("texture", t) + "data missing";
  }
  for (Int32 b = 0; b < m.c4dShadersRead; ++b)
  {
    const std::string broken = CheckBlock("material block", b, m.c4dBlocks[b]);
    if (!broken.empty())
      return broken;
  }
  for (Int32 e = 0; e < m.elementsRead; ++e)
  {
    const ElementRecord& element = m.elements[e];
    // Unlike lights and cameras, an element has no negative "none" index: all three indices must
    // fall inside their arrays.
    if (!InRange(element.layerIndex, m.layersRead) || !InRange(element.classIndex, m.classesRead) ||
        !InRange(element.storyIndex, m.storiesRead))
      return At("element", e) + "layer, class or story index outside its array";
  }

  // These totals are kept as Int64, so sums of many Int32 counts cannot overflow before they are
  // compared.
  Int64 corners = 0;
  Int64 shaderPolygons = 0;
  Int64 elementPolygons = 0;
  for (Int32 s = 0; s < m.shadersRead; ++s)
    shaderPolygons += m.shaders[s].polygonCount;
  for (Int32 e = 0; e < m.elementsRead; ++e)
    elementPolygons += m.elements[e].polygonCount;
  for (Int32 k = 0; k < m.polygonRecords; ++k)
  {
    const PolygonRecord& polygon = m.polygons[k];
    if (!InRange(polygon.shaderIndex, m.shadersRead) || !InRange(polygon.elementIndex, m.elementsRead))
      return At("polygon", k) + "shader or element index outside its array";
    if (polygon.cornerCount != 3 && polygon.cornerCount != 4)
      return At("polygon", k) + std::to_string(polygon.cornerCount) + " corners";
    for (Int32 c = 0; c < polygon.cornerCount; ++c)
    {
      if (!InRange(polygon.pointIndex[c], m.pointsRead))
        return At("polygon", k) + "point index outside the points";
    }
    // Two triangles and one quad add up to 10, which must equal cornerTotal.
    corners += polygon.cornerCount;
  }
  // Once the import gave the geometry back, the counts taken while it was read describe what was.
  if (m.geometryReleased && (m.polygons || m.polygonRecords != 0 || m.pointsRead != 0))
    return "geometry released but still held";
  // The stored totals are compared only while the polygons are still held.
  if (!m.geometryReleased && corners != m.cornerTotal)
    return "corner total " + std::to_string(m.cornerTotal) + " differs from the polygons' " + std::to_string(corners);
  // Each polygon is counted once by its shader and once by its element, so both sums must equal
  // the number of polygon records.
  if (!m.geometryReleased && (shaderPolygons != m.polygonRecords || elementPolygons != m.polygonRecords))
    return "per-shader or per-element polygon counts differ from the polygons";
  if (m.uvwRecords != m.uvws.Count() || m.uvwCapacity != m.uvws.Capacity() || m.uvwRecords > m.uvwCapacity)
    return "texture coordinate counts differ from the store";
  // Checked here directly, because the section check above skips normals when there is no array.
  if (m.normalsRead < 0 || m.normalsRead > counts[LOADERSECTION::NORMAL])
    return "normals read beyond their count";
  for (Int32 k = 0; k < m.uvwRecords; ++k)
  {
    // Each texture-coordinate record, like a polygon, must have 3 or 4 corners.
    const Int32 corners = m.uvws.CornerCount(k);
    if (corners != 3 && corners != 4)
      return At("texture coordinates", k) + std::to_string(corners) + " corners";
  }
  for (Int32 l = 0; l < m.lightsRead; ++l)
  {
    const LightRecord& light = m.lights[l];
    // A negative element index means the light belongs to no element, so only non-negative indices
    // are checked.
    if (light.elementIndex >= 0 && !InRange(light.elementIndex, m.elementsRead))
      return At("light", l) + "element index outside the elements";
    const std::string broken = CheckBlock("light block", l, light.parameters);
    if (!broken.empty())
      return broken;
  }
  for (Int32 c = 0; c < m.camerasRead; ++c)
  {
    const CameraRecord& camera = m.cameras[c];
    // A negative camera set index means the camera belongs to no set.
    if (camera.cameraSetIndex >= 0 && !InRange(camera.cameraSetIndex, m.cameraSetsRead))
      return At("camera", c) + "camera set index outside the camera sets";
  }
  return std::string();
}
}  // namespace varko_fixture
