#include "VARKO_import_c4d_Parameters.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "pravik_Console.h"

namespace
{
constexpr Float PI_OVER_6 = 0.5235987755982988;
constexpr Float PI_OVER_1800 = 0.0017453292519943296;

// Default and valid range of an Int32 choice option.
struct Choice
{
  Int32 fallback;
  Int32 min;
  Int32 max;
};

// Calls visit(key, field, default) for every option a preset holds, in the order a preset
// is written. The one place that ties fields, keys and defaults together: storing, restoring
// and SetDefaults all walk it. Defaults are Bool, Float, Choice (Int32 fields) or a C string
// (String and Filename fields).
template <typename Record, typename Visitor>
void ForEachKeyedField(Record& p, Visitor&& visit)
{
  visit(ParamKey::scale, p.scale, 1.0);
  visit(ParamKey::useUnit, p.useUnit, false);
  visit(ParamKey::unitLength, p.unitLength, 1.0);
  // Any unit code is kept: one outside the unit table counts as a factor of 1 in the scale rules.
  visit(ParamKey::unit, p.unit, Choice{ImportUnit::centimetre, LIMIT_MIN_INT32, LIMIT_MAX_INT32});
  visit(ParamKey::groupByStory, p.groupByStory, false);
  visit(ParamKey::groupByClass, p.groupByClass, false);
  visit(ParamKey::groupByLayer, p.groupByLayer, true);
  visit(ParamKey::groupByElement, p.groupByElement, false);
  visit(ParamKey::groupByMaterial, p.groupByMaterial, true);
  visit(ParamKey::separator, p.separator, "::");
  visit(ParamKey::separatorSpaces, p.separatorSpaces, true);
  visit(ParamKey::materialTarget, p.materialTarget, Choice{0, 0, MATERIAL_TARGET_MAX});
  visit(ParamKey::useInstances, p.useInstances, true);
  visit(ParamKey::reserved12106, p.reserved12106, false);
  visit(ParamKey::importLights, p.importLights, true);
  visit(ParamKey::importCameras, p.importCameras, true);
  visit(ParamKey::useMaterials, p.useMaterials, true);
  visit(ParamKey::createMaterials, p.createMaterials, true);
  visit(ParamKey::oneObjectPerGroup, p.oneObjectPerGroup, false);
  visit(ParamKey::textureProjection, p.textureProjection, Choice{6, 0, TEXTURE_PROJECTION_MAX});
  visit(ParamKey::useTextures, p.useTextures, true);
  visit(ParamKey::textureFolder, p.textureFolder, "tex");
  visit(ParamKey::useUvw, p.useUvw, true);
  visit(ParamKey::uvwScale, p.uvwScale, 1.0);
  visit(ParamKey::usePhong, p.usePhong, true);
  visit(ParamKey::phongAngle, p.phongAngle, PI_OVER_6);
  visit(ParamKey::phongCommand, p.phongCommand, true);
  visit(ParamKey::useFileNormals, p.useFileNormals, true);
  visit(ParamKey::normalsCommand, p.normalsCommand, true);
  visit(ParamKey::optimize, p.optimize, true);
  visit(ParamKey::optimizeParam2077, p.optimizeParam2077, true);
  visit(ParamKey::optimizeParam2079, p.optimizeParam2079, true);
  visit(ParamKey::optimizeTolerance, p.optimizeTolerance, 0.01);
  visit(ParamKey::optimizeParam2078, p.optimizeParam2078, true);
  visit(ParamKey::command222, p.command222, true);
  visit(ParamKey::command222Param2121, p.command222Param2121, true);
  visit(ParamKey::command222Param2143, p.command222Param2143, false);
  visit(ParamKey::command222Angle, p.command222Angle, PI_OVER_1800);
  visit(ParamKey::reserved12602, p.reserved12602, true);
  visit(ParamKey::useUndo, p.useUndo, true);
  visit(ParamKey::removeEmptiedObjects, p.removeEmptiedObjects, false);
  visit(ParamKey::sortObjects, p.sortObjects, true);
  visit(ParamKey::sortImportedOnly, p.sortImportedOnly, true);
  visit(ParamKey::moveToOrigin, p.moveToOrigin, false);
}

template <typename Field>
using FieldType = std::remove_cvref_t<Field>;

void SetFieldToDefault(Int32, auto& field, auto fallback)
{
  using T = FieldType<decltype(field)>;
  if constexpr (std::is_same_v<T, Int32>)
    field = fallback.fallback;
  else
    field = T(fallback);
}

void WriteField(BaseContainer& preset, Int32 key, const auto& field)
{
  using T = FieldType<decltype(field)>;
  if constexpr (std::is_same_v<T, Bool>)
    preset.SetBool(key, field);
  else if constexpr (std::is_same_v<T, Int32>)
    preset.SetInt32(key, field);
  else if constexpr (std::is_same_v<T, Float>)
    preset.SetFloat(key, field);
  else if constexpr (std::is_same_v<T, String>)
    preset.SetString(key, field);
  else
    preset.SetFilename(key, field);
}

void ReadField(const BaseContainer& preset, Int32 key, auto& field, auto fallback)
{
  using T = FieldType<decltype(field)>;
  if constexpr (std::is_same_v<T, Bool>)
    field = preset.GetBool(key, fallback);
  else if constexpr (std::is_same_v<T, Int32>)
  {
    const Int32 value = preset.GetInt32(key, fallback.fallback);
    field = (value >= fallback.min && value <= fallback.max) ? value : fallback.fallback;
  }
  else if constexpr (std::is_same_v<T, Float>)
    field = preset.GetFloat(key, fallback);
  else if constexpr (std::is_same_v<T, String>)
    field = preset.GetString(key, String(fallback));
  else
    field = preset.GetFilename(key, Filename(fallback));
}

Bool IsUsablePositive(Float value)
{
  return std::isfinite(value) && value > 0.0;
}

Int32 HighestPresetIdIn(const BaseContainer& world)
{
  Int32 highest = 0;
  for (Int32 index = 0; index < world.GetCount(); ++index)
  {
    const GeData* data = world.GetIndexData(index);
    if (!data || data->GetType() != DA_CONTAINER)
      continue;
    const Int32 id = world.GetIndexId(index);
    if (id > highest)
      highest = id;
  }
  return highest;
}

// The world container as the first store in a fresh host finds it.
BaseContainer NewPresetWorld()
{
  BaseContainer world;
  world.SetInt32(PresetWorld::firstId, PresetId::lastUsed);
  world.SetInt32(PresetWorld::lastId, PresetId::defaults);
  world.SetInt32(PresetWorld::count, 1);
  return world;
}
}  // namespace

cParameters::cParameters()
{
  SetDefaults();
}

void cParameters::SetDefaults()
{
  ForEachKeyedField(*this, [](Int32 key, auto& field, auto fallback) { SetFieldToDefault(key, field, fallback); });
  effectiveScale = 1.0;
  unitScale = 1.0;
}

void cParameters::Free()
{
  fileName = Filename();
  textureFolder = Filename();
  nameSeparator = String();
  separator = String();
}

Bool cParameters::Store(Int32 id, Bool listed, const String& name)
{
  if (!GetWorldPluginData(PresetWorld::containerId))
    SetWorldPluginData(PresetWorld::containerId, NewPresetWorld(), false);
  const BaseContainer* stored = GetWorldPluginData(PresetWorld::containerId);
  if (!stored)
    return false;

  // Work on a copy and hand the whole container back at the end, so the host never gets its
  // own live container as the value to store.
  BaseContainer world = *stored;
  BaseContainer preset = world.GetContainer(id);
  preset.SetString(PresetEntry::name, name);
  preset.SetInt32(PresetEntry::id, id);
  preset.SetBool(PresetEntry::listed, listed);
  ForEachKeyedField(*this, [&preset](Int32 key, const auto& field, auto) { WriteField(preset, key, field); });
  world.SetContainer(id, preset);

  Int32 count = world.GetInt32(PresetWorld::count);
  Int32 firstId = world.GetInt32(PresetWorld::firstId);
  Int32 lastId = world.GetInt32(PresetWorld::lastId);
  if (listed && lastId < id)
  {
    count += 1;
    firstId = PresetId::lastUsed;
    lastId = id;
    world.SetInt32(PresetWorld::count, count);
    world.SetInt32(PresetWorld::firstId, firstId);
  }
  // Entry 1008 is where new user presets take their ids from: it must never fall below an
  // id that is in use, whoever lowered it.
  const Int32 highest = HighestPresetIdIn(world);
  if (lastId < highest)
    lastId = highest;
  world.SetInt32(PresetWorld::lastId, lastId);

  if (!SetWorldPluginData(PresetWorld::containerId, world, false))
    return false;
  if (listed)
  {
    presetCount = count;
    presetFirstId = firstId;
    presetLastId = lastId;
  }
  return true;
}

Bool cParameters::Restore(Int32 id)
{
  const BaseContainer* world = GetWorldPluginData(PresetWorld::containerId);
  if (!world)
    return false;
  const BaseContainer* preset = world->GetContainerInstance(id);
  if (!preset)
  {
    SetDefaults();
    return false;
  }
  ForEachKeyedField(*this, [preset](Int32 key, auto& field, auto fallback) { ReadField(*preset, key, field, fallback); });
  unitScale = 1.0;
  return true;
}

Int32 cParameters::HighestStoredPresetId()
{
  const BaseContainer* world = GetWorldPluginData(PresetWorld::containerId);
  return world ? HighestPresetIdIn(*world) : 0;
}

Int32 cParameters::NextUserPresetId()
{
  Int32 highest = HighestStoredPresetId();
  if (const BaseContainer* world = GetWorldPluginData(PresetWorld::containerId))
  {
    const Int32 lastId = world->GetInt32(PresetWorld::lastId);
    if (lastId > highest)
      highest = lastId;
  }
  if (highest < PresetId::firstUser)
    return PresetId::firstUser;
  return highest == LIMIT_MAX_INT32 ? LIMIT_MAX_INT32 : highest + 1;
}

Float cParameters::MetresPerUnit(Int32 unitCode)
{
  if (unitCode < 0 || unitCode >= ImportUnit::count)
    return 0.0;
  return ImportUnit::metresPerUnit[unitCode];
}

Float cParameters::SanitizeFileUnitFactor(Float fileUnitFactor, Bool warn)
{
  if (IsUsablePositive(fileUnitFactor))
    return fileUnitFactor;
  if (warn)
    PrintConsole("Warning: the file's unit factor %g is not usable, 1.0 is used instead", fileUnitFactor);
  return 1.0;
}

Float cParameters::ComputeUnitScale(Float fileUnitFactor)
{
  if (!useUnit)
    return unitScale;
  const Float factor = SanitizeFileUnitFactor(fileUnitFactor, false);

  Float lengthInMetres = 1.0;
  const Float metres = MetresPerUnit(unit);
  if (metres > 0.0 && IsUsablePositive(unitLength) && IsUsablePositive(unitLength * metres))
    lengthInMetres = unitLength * metres;

  // Both operands are finite and positive, but their product can still leave the range in
  // which 1 / product is a finite number; such a product counts as 1 like the factor does.
  Float divisor = lengthInMetres * factor;
  if (!(std::isfinite(divisor) && divisor >= std::numeric_limits<Float>::min()))
    divisor = 1.0;
  unitScale = 1.0 / divisor;
  return unitScale;
}

Float cParameters::UsableScale(const char* what, Float value)
{
  Float used = value;
  if (!(std::isfinite(value) && value > 0.0))
    used = 1.0;
  else if (value < SCALE_FLOOR)
    used = SCALE_FLOOR;
  else if (value > SCALE_CEILING)
    used = SCALE_CEILING;
  if (used != value)
    PrintConsole("Warning: %s %g is out of range, %g is used instead", what, value, used);
  return used;
}

void cParameters::ApplyScaleFloors()
{
  scale = UsableScale("scale", scale);
  uvwScale = UsableScale("texture coordinate scale", uvwScale);
}

Float cParameters::ComputeEffectiveScale(Float fileUnitFactor)
{
  const Float factor = SanitizeFileUnitFactor(fileUnitFactor);
  effectiveScale = scale * factor;
  // A product that is no finite positive number (a scale the floors have not seen yet, or a
  // product beyond the range of doubles) keeps the scale alone, or the floor.
  if (!IsUsablePositive(effectiveScale))
    effectiveScale = IsUsablePositive(scale) ? scale : SCALE_FLOOR;
  // Distances of the mapping take the effective scale: it stays in the same range.
  effectiveScale = UsableScale("scale after the file's unit factor", effectiveScale);
  return effectiveScale;
}

void cParameters::FinishScale(Float fileUnitFactor)
{
  if (useUnit)
    scale = unitScale;
  ApplyScaleFloors();
  ComputeEffectiveScale(fileUnitFactor);
}
