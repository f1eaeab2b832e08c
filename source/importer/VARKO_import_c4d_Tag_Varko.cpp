#include "VARKO_import_c4d_Tag_Varko.h"

#include <algorithm>
#include <initializer_list>
#include <variant>
#include <vector>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"

namespace
{
using namespace ImportRecordId;

constexpr Float PI_OVER_6 = 0.5235987755982988;
constexpr Float PI_OVER_1800 = 0.0017453292519943296;

// An Int32 option stored as base + value. A stored value outside 0..maxValue is not trusted
// and reads as a missing entry, unless the option keeps it (the unit: a code outside the unit
// table counts as a factor of 1 in the scale rules).
struct ChoiceField
{
  Int32 cParameters::*field;
  Int32 base;
  Int32 maxValue;
  Bool keepsOutsideValues = false;
};

// One component of cParameters::origin.
struct OriginComponent
{
  Float Vector::*component;
};

// Data of the scene file, written for the user to see and never read back.
enum class FileDatum
{
  versionText,
  folder,
  filePart,
  headerInfo,
};

using RecordField = std::variant<Bool cParameters::*, Float cParameters::*, String cParameters::*,
                                 Filename cParameters::*, ChoiceField, OriginComponent, FileDatum>;

struct RecordEntry
{
  Int32 id;
  RecordField field;
  GeData initValue;     // nil: a fresh tag does not hold the entry
  GeData missingValue;  // what a missing entry reads as; nil: never read back
};

template <typename... Visitors>
struct Overloaded : Visitors...
{
  using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

GeData Choice(Int32 base, Int32 value)
{
  return GeData(Int32(base + value));
}

// Every entry of the import record, in the order WriteImportRecord writes it. Init, Write and
// Read all walk this one table, so the three cannot disagree about an entry.
const std::vector<RecordEntry>& ImportRecord()
{
  static const std::vector<RecordEntry> entries = {
    {scale, &cParameters::scale, GeData(1.0), GeData(1.0)},
    {useUnit, &cParameters::useUnit, GeData(false), GeData(false)},
    {unitLength, &cParameters::unitLength, GeData(1.0), GeData(1.0)},
    {unit, ChoiceField{&cParameters::unit, unitBase, ImportUnit::count - 1, true}, Choice(unitBase, ImportUnit::centimetre),
     Choice(unitBase, ImportUnit::centimetre)},
    {versionText, FileDatum::versionText, GeData(), GeData()},
    {fileFolder, FileDatum::folder, GeData(), GeData()},
    {filePart, FileDatum::filePart, GeData(), GeData()},
    {headerInfo, FileDatum::headerInfo, GeData(), GeData()},
    {groupByStory, &cParameters::groupByStory, GeData(false), GeData(false)},
    {groupByClass, &cParameters::groupByClass, GeData(false), GeData(false)},
    {groupByLayer, &cParameters::groupByLayer, GeData(true), GeData(true)},
    {groupByElement, &cParameters::groupByElement, GeData(), GeData(false)},
    {groupByMaterial, &cParameters::groupByMaterial, GeData(true), GeData(true)},
    {separator, &cParameters::separator, GeData(), GeData(String("::"))},
    {separatorSpaces, &cParameters::separatorSpaces, GeData(), GeData(true)},
    {materialTarget, ChoiceField{&cParameters::materialTarget, materialTargetBase, MATERIAL_TARGET_MAX},
     Choice(materialTargetBase, 0), Choice(materialTargetBase, 0)},
    {useInstances, &cParameters::useInstances, GeData(true), GeData(true)},
    {importLights, &cParameters::importLights, GeData(true), GeData(true)},
    {importCameras, &cParameters::importCameras, GeData(true), GeData(true)},
    {createMaterials, &cParameters::createMaterials, GeData(true), GeData(true)},
    {textureProjection, ChoiceField{&cParameters::textureProjection, textureProjectionBase, TEXTURE_PROJECTION_MAX},
     Choice(textureProjectionBase, 6), Choice(textureProjectionBase, 6)},
    {useTextures, &cParameters::useTextures, GeData(true), GeData(true)},
    {textureFolder, &cParameters::textureFolder, GeData(Filename("tex")), GeData(Filename("tex"))},
    {useUvw, &cParameters::useUvw, GeData(true), GeData(true)},
    {uvwScale, &cParameters::uvwScale, GeData(1.0), GeData(1.0)},
    {usePhong, &cParameters::usePhong, GeData(true), GeData(true)},
    {phongAngle, &cParameters::phongAngle, GeData(PI_OVER_6), GeData(PI_OVER_6)},
    {normalsCommand, &cParameters::normalsCommand, GeData(true), GeData(true)},
    {optimize, &cParameters::optimize, GeData(true), GeData(true)},
    {optimizeParam2077, &cParameters::optimizeParam2077, GeData(true), GeData(true)},
    {optimizeParam2079, &cParameters::optimizeParam2079, GeData(true), GeData(true)},
    {optimizeTolerance, &cParameters::optimizeTolerance, GeData(0.01), GeData(0.01)},
    {optimizeParam2078, &cParameters::optimizeParam2078, GeData(true), GeData(true)},
    {command222, &cParameters::command222, GeData(true), GeData(true)},
    {command222Param2121, &cParameters::command222Param2121, GeData(true), GeData(true)},
    {command222Param2143, &cParameters::command222Param2143, GeData(false), GeData(false)},
    {command222Angle, &cParameters::command222Angle, GeData(PI_OVER_1800), GeData(PI_OVER_1800)},
    {useUndo, &cParameters::useUndo, GeData(true), GeData(true)},
    {removeEmptiedObjects, &cParameters::removeEmptiedObjects, GeData(false), GeData(false)},
    {sortObjects, &cParameters::sortObjects, GeData(true), GeData(true)},
    {sortImportedOnly, &cParameters::sortImportedOnly, GeData(true), GeData(true)},
    {moveToOrigin, &cParameters::moveToOrigin, GeData(false), GeData(false)},
    {originX, OriginComponent{&Vector::x}, GeData(0.0), GeData(0.0)},
    {originY, OriginComponent{&Vector::y}, GeData(0.0), GeData(0.0)},
    {originZ, OriginComponent{&Vector::z}, GeData(0.0), GeData(0.0)},
  };
  return entries;
}

BaseContainer* DataOf(GeListNode* node)
{
  BaseList2D* list = dynamic_cast<BaseList2D*>(node);
  return list ? list->GetDataInstance() : nullptr;
}

String FileDatumText(FileDatum datum, const cParameters& settings, const cLoader& reader)
{
  switch (datum)
  {
    case FileDatum::versionText: return reader.versionText;
    case FileDatum::folder: return settings.fileName.GetDirectory().GetString();
    case FileDatum::filePart: return settings.fileName.GetFile().GetString();
    case FileDatum::headerInfo: return reader.headerInfo;
  }
  return String();
}

void WriteEntry(BaseContainer& data, const RecordEntry& entry, const cParameters& settings, const cLoader& reader)
{
  const Int32 id = entry.id;
  std::visit(Overloaded{
                 [&](Bool cParameters::*field) { data.SetBool(id, settings.*field); },
                 [&](Float cParameters::*field) { data.SetFloat(id, settings.*field); },
                 [&](String cParameters::*field) { data.SetString(id, settings.*field); },
                 [&](Filename cParameters::*field) { data.SetFilename(id, settings.*field); },
                 // Computed wide, so a value the record never held cannot overflow the sum.
                 [&](const ChoiceField& choice) {
                   data.SetInt32(id, Int32(Int64(choice.base) + settings.*choice.field));
                 },
                 [&](const OriginComponent& origin) { data.SetFloat(id, settings.origin.*origin.component); },
                 [&](FileDatum datum) { data.SetString(id, FileDatumText(datum, settings, reader)); },
             },
             entry.field);
}

// The choice's value; when the stored one is out of range, the value of a missing entry, or
// for an option that keeps such values the value itself (held within the Int32 range).
Int32 ReadChoice(const BaseContainer& data, Int32 id, const ChoiceField& choice, const GeData& missing)
{
  const Int64 missingValue = Int64(missing.GetInt32()) - choice.base;
  const Int64 value = Int64(data.GetInt32(id, missing.GetInt32())) - choice.base;
  if (value >= 0 && value <= choice.maxValue)
    return Int32(value);
  if (choice.keepsOutsideValues)
    return Int32(std::clamp<Int64>(value, LIMIT_MIN_INT32, LIMIT_MAX_INT32));
  return Int32(missingValue);
}

void ReadEntry(const BaseContainer& data, const RecordEntry& entry, cParameters& settings)
{
  if (entry.missingValue.IsNil())
    return;
  const Int32 id = entry.id;
  const GeData& missing = entry.missingValue;
  std::visit(Overloaded{
                 [&](Bool cParameters::*field) { settings.*field = data.GetBool(id, missing.GetBool()); },
                 [&](Float cParameters::*field) { settings.*field = data.GetFloat(id, missing.GetFloat()); },
                 [&](String cParameters::*field) { settings.*field = data.GetString(id, missing.GetString()); },
                 [&](Filename cParameters::*field) { settings.*field = data.GetFilename(id, missing.GetFilename()); },
                 [&](const ChoiceField& choice) { settings.*choice.field = ReadChoice(data, id, choice, missing); },
                 [&](const OriginComponent& origin) {
                   settings.origin.*origin.component = data.GetFloat(id, missing.GetFloat());
                 },
                 [&](FileDatum) {},
             },
             entry.field);
}

// Whether the host asks for every parameter or for this one.
Bool IsAskedFor(const Description& description, Int32 id)
{
  const DescID* single = description.GetSingleDescID();
  return !single || (single->GetDepth() > 0 && (*single)[0].id == id);
}
}  // namespace

NodeData* cTagVarkoPlugin::Alloc()
{
  return NewObj<cTagVarkoPlugin>();
}

Bool cTagVarkoPlugin::Init(GeListNode* node)
{
  BaseContainer* data = DataOf(node);
  if (!data)
    return false;
  for (const RecordEntry& entry : ImportRecord())
  {
    if (!entry.initValue.IsNil())
      data->SetData(entry.id, entry.initValue);
  }
  return true;
}

Bool cTagVarkoPlugin::GetDDescription(GeListNode*, Description* description, DESCFLAGS_DESC& flags)
{
  if (!description || !description->LoadDescription(ID_VARKO_TAG))
    return false;
  for (Int32 textId : {staticTextWrittenBy, staticTextReadOnly})
  {
    if (!IsAskedFor(*description, textId))
      continue;
    BaseContainer settings = GetCustomDataTypeDefault(DTYPE_STATICTEXT);
    settings.SetString(DESC_NAME, GeLoadString(textId));
    // A refused static text leaves the rest of the description as loaded; it still counts.
    if (!description->SetParameter(DescID(DescLevel(textId, DTYPE_STATICTEXT, 0)), settings,
                                   DescID(DescLevel(fileGroup, DTYPE_GROUP, 0))))
      return true;
  }
  // The host's own description step would load the file again over the texts added here;
  // marking the description loaded is all it has left to do.
  flags = flags | DESCFLAGS_DESC::LOADED;
  return true;
}

Bool cTagVarkoPlugin::GetDEnabling(GeListNode*, const DescID&, const GeData&, DESCFLAGS_ENABLE, const BaseContainer*)
{
  return false;
}

Bool cTagVarkoPlugin::WriteImportRecord(BaseTag* tag, const cParameters* settings, const cLoader* reader)
{
  BaseContainer* data = DataOf(tag);
  if (!data || !settings || !reader)
    return false;
  for (const RecordEntry& entry : ImportRecord())
    WriteEntry(*data, entry, *settings, *reader);
  return true;
}

Bool cTagVarkoPlugin::ReadImportSettings(BaseTag* tag, cParameters* settings)
{
  const BaseContainer* data = DataOf(tag);
  if (!data || !settings)
    return false;
  for (const RecordEntry& entry : ImportRecord())
    ReadEntry(*data, entry, *settings);
  return true;
}
