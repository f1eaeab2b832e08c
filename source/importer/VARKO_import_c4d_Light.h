// The light builder: turns the light records of the scene into host light objects. Lights of
// no instance group go under one grouping null below the import root; the lights of an element
// go under that element's object when the polygon builder or the instance pass asks for them
// (CreateElementLights). A light whose parameter block holds valid parameters is built through
// the parameter mapping; every other light is a plain light from the record's own fields.
//
// Promises:
// - Every light record of an import becomes a light object, or its refusal is logged and
//   returned; a light that is not inserted is freed.
// - The mapping tables are built once per import, when the first light is built, with the
//   scale and texture folder of that moment; without them a light is made plain.
// - The lights of one element are found through an index built once per import, never by a
//   scan of every light for every element.
#pragma once

#include "c4d.h"

class cAttrib;
class cLoader;
class cParameters;
struct LightRecord;
class cXmlHelper;
class cXmlMap;

namespace LIGHTRESULT
{
constexpr Int32 OK = 0;
constexpr Int32 GROUP_NULL_FAILED = 10016;
constexpr Int32 LIGHT_FAILED = 10020;
constexpr Int32 NO_NAME = 10022;
constexpr Int32 TARGET_NULL_FAILED = 10023;
constexpr Int32 TARGET_TAG_FAILED = 10024;
constexpr Int32 NO_LIGHT_TYPE = 10059;
constexpr Int32 CANCELLED = 14001;
constexpr Int32 UNDO_REFUSED = Int32(FILEERROR::OUTOFMEMORY);  // the document refused an update's undo step
}  // namespace LIGHTRESULT

// String resources of the light builder.
namespace LIGHTSTRING
{
constexpr Int32 STATUS = 10905;
constexpr Int32 GROUP_NAME = 13000;
constexpr Int32 TARGET = 13005;
constexpr Int32 ELEMENT_LIGHT = 13008;
}  // namespace LIGHTSTRING

class cLight
{
public:
  // None of the pointers is owned.
  cLight(cLoader* reader, cAttrib* attrib, cParameters* settings);
  ~cLight();
  cLight(const cLight&) = delete;
  cLight& operator=(const cLight&) = delete;

  // Frees the value helper, then the mapping tables; safe more than once.
  void Free();

  // Every light record of no instance group, under the light grouping null of the import root.
  // 0, 10016, 10022, 14001 or the first failure of CreateLight.
  Int32 CreateLights();
  // The lights of the element under parent, each named name + separator + "Light". The entry
  // point of the polygon builder and of the instance pass. 0 or the first failure.
  Int32 CreateElementLights(BaseObject* parent, Int32 elementIndex, Bool isBase, const String& name);
  // One light record under parent (elementIndex -1 for none).
  Int32 CreateLight(BaseObject* parent, Int32 lightIndex, Int32 elementIndex, const String& name, Bool isBase);
  // Names, places, targets and inserts the light; frees it when it is not inserted.
  Int32 SetupLight(BaseObject* light, Int32 lightIndex, Bool plain, BaseObject* parent, Int32 elementIndex,
                   const String& name, Bool isBase);
  Bool SetLightParameters(BaseObject* light, Int32 lightIndex);
  void TransformLightToElementSpace(BaseObject* object, Int32 elementIndex, Bool isBase, const Vector& position);
  Int32 AssignLightLayer(BaseObject* object, Int32 lightIndex);

  cAttrib* attrib = nullptr;
  cParameters* settings = nullptr;
  cLoader* reader = nullptr;
  cXmlMap* xmlMap = nullptr;        // owned; made with the first light
  cXmlHelper* xmlHelper = nullptr;  // owned; made with the first light

private:
  // Makes the tables and the helper on the first call of an import.
  void SetupMapping();
  // The type of the light to build: the record's kind for a plain light, the mapped 90002
  // (9 when photometric data is on) otherwise; false when a mapped light has no Int32 type.
  Bool LightType(BaseObject* light, Int32 lightIndex, Bool plain, Int32& type);
  Int32 PlaceTarget(BaseObject* parent, Int32 lightIndex, Int32 elementIndex, const String& fullName, Bool isBase,
                    BaseObject*& target);
  Int32 AddTargetTag(BaseObject* light, BaseObject* target);
  // The name the light phase gives a scene light before SetupLight adds an element light's id.
  String SceneLightName(const LightRecord& record) const;
  // The first light of every element and the next light of every light, last record first.
  Bool BuildElementIndex();

  Bool mappingTried = false;
  Bool mappingLackedMemory = false;  // the tables could not be made for lack of memory
  Int32* firstLightOfElement = nullptr;  // elementsRead entries; -1 for none
  Int32* nextLightOfElement = nullptr;   // lightsRead entries; -1 at the end
  Int32 indexedElements = 0;
  Int32 indexedLights = 0;
};
