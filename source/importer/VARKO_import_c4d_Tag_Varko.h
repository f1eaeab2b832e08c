// The import-record tag: sits on the root null of every import and keeps the scene file's
// identity and the options that import used, so a later update can find the earlier import
// and take its options and origin back.
#pragma once

#include "c4d.h"

class cLoader;
class cParameters;

// Entries of the import record (the data container of the tag).
namespace ImportRecordId
{
// File data, written by every import and never read back into the settings.
constexpr Int32 versionText = 30102;
constexpr Int32 fileFolder = 30104;
constexpr Int32 filePart = 30106;
constexpr Int32 headerInfo = 30108;
// Grouping.
constexpr Int32 groupByStory = 30202;
constexpr Int32 groupByClass = 30203;
constexpr Int32 groupByLayer = 30204;
constexpr Int32 groupByMaterial = 30206;
constexpr Int32 useInstances = 30207;
constexpr Int32 materialTarget = 30208;  // materialTargetBase + materialTarget
constexpr Int32 groupByElement = 30209;
constexpr Int32 separator = 30211;
constexpr Int32 separatorSpaces = 30212;
// Materials.
constexpr Int32 createMaterials = 30301;
constexpr Int32 textureProjection = 30302;  // textureProjectionBase + textureProjection
constexpr Int32 useTextures = 30303;
constexpr Int32 textureFolder = 30304;
// Lights, cameras, normals and texture coordinates.
constexpr Int32 importLights = 30402;
constexpr Int32 importCameras = 30403;
constexpr Int32 normalsCommand = 30405;
constexpr Int32 usePhong = 30407;
constexpr Int32 phongAngle = 30408;
constexpr Int32 useUvw = 30411;
constexpr Int32 uvwScale = 30412;
// Scale.
constexpr Int32 scale = 30507;
constexpr Int32 useUnit = 30509;
constexpr Int32 unitLength = 30510;
constexpr Int32 unit = 30511;  // unitBase + unit
// Optimisation.
constexpr Int32 optimize = 30602;
constexpr Int32 optimizeParam2078 = 30603;
constexpr Int32 optimizeParam2079 = 30604;
constexpr Int32 optimizeParam2077 = 30605;
constexpr Int32 optimizeTolerance = 30606;
constexpr Int32 command222 = 30608;
constexpr Int32 command222Param2121 = 30609;
constexpr Int32 command222Param2143 = 30610;
constexpr Int32 command222Angle = 30611;
// Undo, sorting and origin.
constexpr Int32 useUndo = 30701;
constexpr Int32 sortObjects = 30702;
constexpr Int32 sortImportedOnly = 30703;
constexpr Int32 moveToOrigin = 30704;
constexpr Int32 originX = 30705;
constexpr Int32 originY = 30706;
constexpr Int32 originZ = 30707;
constexpr Int32 removeEmptiedObjects = 30708;

// The three choice entries hold their base plus the option's value.
constexpr Int32 materialTargetBase = 30290;
constexpr Int32 textureProjectionBase = 30390;
constexpr Int32 unitBase = 30580;

// Static texts the tag's description shows above the record.
constexpr Int32 staticTextWrittenBy = 30002;
constexpr Int32 staticTextReadOnly = 30003;
// The description group holding the file data and the two static texts.
constexpr Int32 fileGroup = 30001;
}  // namespace ImportRecordId

class cTagVarkoPlugin : public TagData
{
public:
  // A new instance for the host; null when out of memory.
  static NodeData* Alloc();

  // Fills the record with the values a tag holds before any import wrote it.
  Bool Init(GeListNode* node) override;
  // The tag's description with the two static texts; false when it cannot be loaded.
  Bool GetDDescription(GeListNode* node, Description* description, DESCFLAGS_DESC& flags) override;
  // The record is shown to the user but never editable.
  Bool GetDEnabling(GeListNode* node, const DescID& id, const GeData& value, DESCFLAGS_ENABLE flags,
                    const BaseContainer* itemDescription) override;

  // Writes the options of the import and the file's data into the tag. False, nothing
  // written, without a tag, settings or reader.
  static Bool WriteImportRecord(BaseTag* tag, const cParameters* settings, const cLoader* reader);
  // Reads the options back into the settings; a missing entry, or a choice outside its range,
  // gives the value of a tag that no import wrote. Options the record does not carry stay.
  // False, nothing changed, without a tag or settings.
  static Bool ReadImportSettings(BaseTag* tag, cParameters* settings);
};
