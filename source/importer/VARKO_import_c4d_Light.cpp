/*
 * Builds light objects from the loader's light records. CreateLights handles records with no
 * instance group under one light group null below the update root, and CreateElementLights builds
 * the lights attached to one element through a per-element linked index. CreateLight tries a
 * mapped light through cLightData, using mapping tables that SetupMapping creates once. Otherwise
 * it allocates a plain light filled by SetLightParameters. SetupLight then names, places, inserts
 * and records the light, and adds its layer and target. Free drops the tables and index so the
 * next call builds them anew.
 */
#include "VARKO_import_c4d_Light.h"

#include <cmath>

#include "VARKO_import_XmlHelper.h"
#include "VARKO_import_XmlMap.h"
#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Cancel.h"
#include "VARKO_import_c4d_LightData.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "pravik_Console.h"

namespace
{
constexpr const char* RULE_55 = "-------------------------------------------------------";

// A scale factor of the element space: base size over size, 1 where the size is 0.
Float Ratio(Float numerator, Float denominator)
{
  // Example: Ratio(2, 4) is 0.5 and Ratio(2, 0) is 1.
  return denominator == 0.0 ? 1.0 : numerator / denominator;
}
}  // namespace

cLight::cLight(cLoader* readerIn, cAttrib* attribIn, cParameters* settingsIn)
    : attrib(attribIn), settings(settingsIn), reader(readerIn)
{
}

cLight::~cLight()
{
  Free();
}

void cLight::Free()
{
  // The helper was built from the map, so it goes before the map is freed.
  DeleteObj(xmlHelper);
  if (xmlMap)
    xmlMap->Free();
  DeleteObj(xmlMap);
  DeleteMem(firstLightOfElement);
  DeleteMem(nextLightOfElement);
  indexedElements = 0;
  indexedLights = 0;
  // Clearing both flags lets the next CreateLight try the mapping again.
  mappingTried = false;
  mappingLackedMemory = false;
}

void cLight::SetupMapping()
{
  // Setup runs once per cLight even when it fails; the failure stays in mappingLackedMemory until
  // Free.
  if (mappingTried || !settings)
    return;
  mappingTried = true;
  xmlMap = NewObj<cXmlMap>();
  if (xmlMap)
    xmlMap->Init(settings->effectiveScale);
  // The helper is made only when the map initialised without running out of memory.
  if (xmlMap && !xmlMap->outOfMemory)
    xmlHelper = NewObj<cXmlHelper>(xmlMap, settings->effectiveScale, settings->textureFolder);
  if (xmlHelper)
    return;
  // Incomplete tables would map lights wrongly: every light with parameters is refused.
  PrintConsole("Error: Not enough memory for the light mapping tables\n");
  mappingLackedMemory = true;
  DeleteObj(xmlHelper);
  if (xmlMap)
    xmlMap->Free();
  DeleteObj(xmlMap);
}

// ---- The light phase ----

Int32 cLight::CreateLights()
{
  // With lights switched off or none read, not even the group null is made.
  if (!settings || !reader || !attrib || !settings->importLights || reader->lightsRead <= 0 || !reader->lights)
    return LIGHTRESULT::OK;
  StatusSetText(GeLoadString(LIGHTSTRING::STATUS));
  const String groupName = GeLoadString(LIGHTSTRING::GROUP_NAME);
  if (groupName.IsEmpty())
    return LIGHTRESULT::NO_NAME;
  BaseObject* group = attrib->GetOrCreateNull(groupName, settings->updateRoot);
  if (!group)
    return LIGHTRESULT::GROUP_NULL_FAILED;
  // A group the user keeps builds no light inside it.
  if (attrib->HasNoUpdateTag(group))
    return LIGHTRESULT::OK;
  const Int32 tagged = attrib->SetNoSortTag(group, true);
  if (tagged != LIGHTRESULT::OK)
    return tagged;

  const Int32 n = reader->lightsRead;
  for (Int32 i = 0; i < n; ++i)
  {
    // Records run from last to first, while the progress counts up with i.
    const Int32 k = n - 1 - i;
    const LightRecord& record = reader->lights[k];
    // Only lights of no instance group are built here; the others still advance the progress.
    if (record.instanceGroup == -1)
    {
      const String name = SceneLightName(record);
      const Int32 result = CreateLight(group, k, -1, name, false);
      if (result != LIGHTRESULT::OK)
        return result;
      if (CheckCancel())
        return LIGHTRESULT::CANCELLED;
    }
    SetProgress(i, n);
  }
  StatusClear();
  StatusSetSpin();
  return LIGHTRESULT::OK;
}

// A light of no element carries its id here; a light of an element gets it from SetupLight,
// after the name of its library part, or after its own name when the element is no library
// part (an empty part name would leave it nameless).
String cLight::SceneLightName(const LightRecord& record) const
{
  // Example: name "Lamp", separator "::" and id 3 give "Lamp::3"; a negative id keeps "Lamp".
  if (record.elementIndex < 0)
  {
    if (record.lightId < 0)
      return record.name;
    return record.name + settings->nameSeparator + String::IntToString(record.lightId);
  }
  if (record.elementIndex < reader->elementsRead && reader->elements[record.elementIndex].libraryPartName.IsPopulated())
    return reader->elements[record.elementIndex].libraryPartName;
  return record.name;
}

Bool cLight::BuildElementIndex()
{
  // The index is built once; later calls only report whether it exists, and false comes back when
  // no element was read.
  if (firstLightOfElement || reader->elementsRead <= 0)
    return firstLightOfElement != nullptr;
  const Int32 elements = reader->elementsRead;
  const Int32 lights = reader->lights ? reader->lightsRead : 0;
  firstLightOfElement = NewMemClear<Int32>(elements);
  // At least one entry is asked for, so the allocation is never zero-sized when there are no
  // lights.
  nextLightOfElement = NewMemClear<Int32>(lights > 0 ? lights : 1);
  if (!firstLightOfElement || !nextLightOfElement)
  {
    // Both arrays are dropped on a partial failure, so a later call starts over.
    DeleteMem(firstLightOfElement);
    DeleteMem(nextLightOfElement);
    return false;
  }
  for (Int32 e = 0; e < elements; ++e)
    firstLightOfElement[e] = -1;
  // Pushing each light in front of its element's list leaves every list last record first.
  for (Int32 k = 0; k < lights; ++k)
  {
    nextLightOfElement[k] = -1;
    const Int32 element = reader->lights[k].elementIndex;
    // Lights of no element or of an element out of range stay out of every list. Example: lights 0
    // and 2 on element 5 leave first[5]=2, next[2]=0 and next[0]=-1.
    if (element < 0 || element >= elements)
      continue;
    nextLightOfElement[k] = firstLightOfElement[element];
    firstLightOfElement[element] = k;
  }
  indexedElements = elements;
  indexedLights = lights;
  return true;
}

Int32 cLight::CreateElementLights(BaseObject* parent, Int32 elementIndex, Bool isBase, const String& name)
{
  if (!reader || !settings || elementIndex < 0 || elementIndex >= reader->elementsRead)
    return LIGHTRESULT::OK;
  if (!reader->elements[elementIndex].hasLights)
    return LIGHTRESULT::OK;
  if (!BuildElementIndex())
    return Int32(FILEERROR::OUTOFMEMORY);
  // Every light of the element shares this base name; SetupLight appends each light's id.
  const String lightName = name + settings->nameSeparator + GeLoadString(LIGHTSTRING::ELEMENT_LIGHT);
  for (Int32 k = firstLightOfElement[elementIndex]; k >= 0 && k < indexedLights; k = nextLightOfElement[k])
  {
    const Int32 result = CreateLight(parent, k, elementIndex, lightName, isBase);
    if (result != LIGHTRESULT::OK)
      return result;
  }
  return LIGHTRESULT::OK;
}

// ---- One light ----

Int32 cLight::CreateLight(BaseObject* parent, Int32 lightIndex, Int32 elementIndex, const String& name, Bool isBase)
{
  if (!reader || !settings || !attrib || lightIndex < 0 || lightIndex >= reader->lightsRead)
    return LIGHTRESULT::OK;
  // Nothing is built below a parent the user keeps.
  if (attrib->HasNoUpdateTag(parent))
    return LIGHTRESULT::OK;
  PrintConsole("%s", RULE_55);
  PrintConsoleString(String("Create Light: ") + name + String("  Isbase: ") + String::IntToString(isBase ? 1 : 0) +
                     String("  Element index ") + String::IntToString(lightIndex));
  SetupMapping();

  const LightRecord& record = reader->lights[lightIndex];
  // Records with parameters are refused when the tables lacked memory; records without parameters
  // still become plain lights.
  if (record.parameters.validCount != 0 && mappingLackedMemory)
    return LIGHTRESULT::LIGHT_FAILED;
  if (record.parameters.validCount != 0 && xmlHelper)
  {
    BaseObject* mapped = nullptr;
    Bool lackedMemory = false;
    {
      cLightData data(xmlHelper, attrib, record.parameters, lightIndex);
      if (data.IsValid())
      {
        data.BuildLight();
        mapped = data.TakeLightObject();
      }
      lackedMemory = data.LackedMemory();
      data.Free();
    }
    // A light whose mapping lacked memory would miss parameters: it is refused, not built.
    if (lackedMemory)
    {
      BaseObject::Free(mapped);
      return LIGHTRESULT::LIGHT_FAILED;
    }
    // When cLightData gave no object, the record falls through to a plain light.
    if (mapped)
      return SetupLight(mapped, lightIndex, false, parent, elementIndex, name, isBase);
  }
  BaseObject* plain = BaseObject::Alloc(Olight);
  if (!plain)
    return LIGHTRESULT::LIGHT_FAILED;
  return SetupLight(plain, lightIndex, true, parent, elementIndex, name, isBase);
}

Bool cLight::LightType(BaseObject* light, Int32 lightIndex, Bool plain, Int32& type)
{
  if (plain)
  {
    type = reader->lights[lightIndex].kind;
    return true;
  }
  GeData photometric;
  light->GetParameter(DescID(DescLevel(LIGHT_PHOTOMETRIC_DATA)), photometric, DESCFLAGS_GET::NONE);
  // A photometric flag that is missing or not an integer counts as off.
  const Int32 photometricOn = photometric.GetType() == DA_LONG ? photometric.GetInt32() : 0;
  GeData lightType;
  light->GetParameter(DescID(DescLevel(LIGHT_TYPE)), lightType, DESCFLAGS_GET::NONE);
  // Without an integer type, SetupLight frees the light and reports NO_LIGHT_TYPE.
  if (lightType.GetType() != DA_LONG)
    return false;
  type = lightType.GetInt32();
  // The type becomes photometric only if writing that type to the light succeeded.
  if (photometricOn != 0 && light->SetParameter(DescID(DescLevel(LIGHT_TYPE)), GeData(Int32(LIGHT_TYPE_PHOTOMETRIC)),
                                                DESCFLAGS_SET::NONE))
    type = LIGHT_TYPE_PHOTOMETRIC;
  return true;
}

Int32 cLight::SetupLight(BaseObject* light, Int32 lightIndex, Bool plain, BaseObject* parent, Int32 elementIndex,
                         const String& name, Bool isBase)
{
  if (!light)
    return LIGHTRESULT::LIGHT_FAILED;
  const LightRecord& record = reader->lights[lightIndex];
  Int32 type = 0;
  if (!LightType(light, lightIndex, plain, type))
  {
    BaseObject::Free(light);
    return LIGHTRESULT::NO_LIGHT_TYPE;
  }
  // Any type other than 0 gets a target null and a target tag.
  const Bool needsTarget = type != 0;
  const Bool inElement = elementIndex >= 0 && elementIndex < reader->elementsRead;
  Vector position = record.position;
  // Only lights outside an element are shifted by the scene centre; element lights are
  // re-expressed relative to their element instead.
  if (!inElement && settings->moveToOrigin)
    position -= reader->centre;
  String fullName = name;
  // Element lights get their id here, since SceneLightName adds it only for lights of no element.
  if (record.elementIndex >= 0 && record.lightId >= 0)
    fullName += settings->nameSeparator + String::IntToString(record.lightId);

  BaseObject* target = nullptr;
  if (needsTarget)
  {
    // The target is made while the light is still uninserted, so a failure can free the light
    // alone.
    const Int32 result = PlaceTarget(parent, lightIndex, inElement ? elementIndex : -1, fullName, isBase, target);
    if (result != LIGHTRESULT::OK)
    {
      BaseObject::Free(light);
      return result;
    }
  }
  light->SetName(fullName);
  light->SetRelPos(position);
  // For element lights the element-space position replaces the one just set.
  if (inElement)
    TransformLightToElementSpace(light, elementIndex, isBase, position);
  if (plain)
    SetLightParameters(light, lightIndex);
  if (settings->document)
    settings->document->InsertObject(light, parent, nullptr);
  else
    light->InsertUnder(parent);
  // An update's new light needs its own undo step (a new import's root covers its own).
  if (!attrib->RecordNewObject(light))
  {
    BaseObject::Free(light);
    return LIGHTRESULT::UNDO_REFUSED;
  }
  EventAdd();

  // The layer is assigned after insertion, and the target tag comes last.
  const Int32 result = AssignLightLayer(light, lightIndex);
  if (result != LIGHTRESULT::OK)
    return result;
  return needsTarget ? AddTargetTag(light, target) : LIGHTRESULT::OK;
}

Int32 cLight::PlaceTarget(BaseObject* parent, Int32 lightIndex, Int32 elementIndex, const String& fullName, Bool isBase,
                          BaseObject*& target)
{
  const Vector position = reader->lights[lightIndex].target;
  // The target null is named after the light plus a target suffix and placed at the record's
  // target point; element targets then move into element space like their light.
  target = attrib->GetOrCreatePlacedNull(fullName + settings->nameSeparator + GeLoadString(LIGHTSTRING::TARGET),
                                         parent, position);
  if (!target)
    return LIGHTRESULT::TARGET_NULL_FAILED;
  if (elementIndex >= 0)
    TransformLightToElementSpace(target, elementIndex, isBase, position);
  return AssignLightLayer(target, lightIndex);
}

Int32 cLight::AddTargetTag(BaseObject* light, BaseObject* target)
{
  BaseTag* tag = light->MakeTag(Ttargetexpression);
  if (!tag)
    return LIGHTRESULT::TARGET_TAG_FAILED;
  tag->GetDataInstance()->SetLink(TARGETEXPRESSIONTAG_LINK, target);
  return LIGHTRESULT::OK;
}

Bool cLight::SetLightParameters(BaseObject* light, Int32 lightIndex)
{
  const LightRecord& record = reader->lights[lightIndex];
  const Bool directed = record.kind != 0;
  // Results of SetParameter are not checked; this function returns true in every case.
  auto set = [light](Int32 id, const GeData& value) {
    light->SetParameter(DescID(DescLevel(id)), value, DESCFLAGS_SET::NONE);
  };
  set(LIGHT_TYPE, GeData(record.kind));
  set(LIGHT_COLOR, GeData(record.colour));
  set(LIGHT_BRIGHTNESS, GeData(record.brightness));
  set(LIGHT_SHADOWTYPE, GeData(record.lightValue));
  // Each id written only in the directed branches depends on kind being nonzero.
  if (directed)
  {
    set(90018, GeData(Int32(1)));
    set(90010, GeData(record.lightReals[1]));
    set(90012, GeData(record.lightReals[0]));
    set(90011, GeData(record.lightReals[2]));
  }
  set(70001, GeData(Int32(1)));
  if (directed)
    set(70004, GeData(record.lightReals[6]));
  set(70009, GeData(record.lightReals[4]));
  set(70027, GeData(record.lightReals[5]));
  return true;
}

void cLight::TransformLightToElementSpace(BaseObject* object, Int32 elementIndex, Bool isBase, const Vector& position)
{
  if (!object || elementIndex < 0 || elementIndex >= reader->elementsRead)
    return;
  const ElementRecord& element = reader->elements[elementIndex];
  // The element's rotation is undone about the Y axis. Example: rotation pi/2 and p=(1,0,0) give
  // c=0 and s=-1, so turned=(0,0,-1).
  const Float a = -element.rotation;
  const Float c = std::cos(a);
  const Float s = std::sin(a);
  const Vector p = position - element.position;
  const Vector turned(p.x * c - p.z * s, p.y, p.x * s + p.z * c);
  // The X scale uses the x sizes, Y uses the z sizes and Z the y sizes. Example: baseSize.x 1 and
  // size.x 2 give 0.5, negated for a mirrored base.
  Float scaleX = Ratio(element.baseSize.x, element.size.x);
  if (isBase && element.mirrored)
    scaleX = -scaleX;
  const Float scaleY = Ratio(element.baseSize.z, element.size.z);
  const Float scaleZ = Ratio(element.baseSize.y, element.size.y);
  object->SetRelPos(Vector(turned.x * scaleX, turned.y * scaleY, turned.z * scaleZ));
}

Int32 cLight::AssignLightLayer(BaseObject* object, Int32 lightIndex)
{
  const LightRecord& record = reader->lights[lightIndex];
  // The layer follows the record's own element; lights of no element get no layer.
  if (!settings->groupByLayer || record.elementIndex < 0 || record.elementIndex >= reader->elementsRead)
    return LIGHTRESULT::OK;
  const Int32 layerIndex = reader->elements[record.elementIndex].layerIndex;
  if (layerIndex < 0 || layerIndex >= reader->layersRead || !reader->layers)
    return LIGHTRESULT::OK;
  const String layerName = reader->layers[layerIndex].name;
  if (layerName.IsEmpty())
    return LIGHTRESULT::OK;
  return attrib->GetOrCreateLayer(object, layerName);
}
