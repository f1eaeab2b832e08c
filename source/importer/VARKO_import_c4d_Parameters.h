// The import settings record of one import, its saved option sets (presets) in the plug-in's
// world container, and the rules that turn the entered scale into the scale the import uses.
#pragma once

#include "c4d.h"

class BaseObject;

// Version number of the plug-in, kept in every settings record.
constexpr Int32 VARKO_PLUGIN_VERSION_NUMBER = 262;

// World container 1027288 of the plug-in: one sub-container per preset, stored under the
// preset id, and three Int32 counters.
namespace PresetWorld
{
constexpr Int32 containerId = 1027288;
constexpr Int32 count = 1006;    // number of listed presets
constexpr Int32 firstId = 1007;  // id of the first listed preset
constexpr Int32 lastId = 1008;   // highest preset id stored
}  // namespace PresetWorld

// Entries of one preset sub-container besides the option keys.
namespace PresetEntry
{
constexpr Int32 name = 11401;    // String
constexpr Int32 id = 11402;      // Int32
constexpr Int32 listed = 11403;  // Bool: the options dialog shows only listed presets
}  // namespace PresetEntry

namespace PresetId
{
constexpr Int32 updateSource = 1001;  // options of the earlier import chosen for an update
constexpr Int32 lastUsed = 1002;      // options last confirmed in the options dialog
constexpr Int32 defaults = 1003;      // the default options
constexpr Int32 firstUser = 1010;     // the user's presets start here
}  // namespace PresetId

// String resources that name the presets.
namespace PresetName
{
constexpr Int32 defaults = 14900;
constexpr Int32 lastUsed = 14901;
constexpr Int32 newPreset = 14903;
constexpr Int32 updateSource = 14904;
}  // namespace PresetName

// Keys of the options inside a preset; the options dialog uses the same ids for its gadgets.
namespace ParamKey
{
constexpr Int32 scale = 12405;
constexpr Int32 useUnit = 12407;
constexpr Int32 unitLength = 12408;
constexpr Int32 unit = 12409;
constexpr Int32 groupByMaterial = 12104;
constexpr Int32 groupByStory = 12101;
constexpr Int32 groupByClass = 12102;
constexpr Int32 groupByLayer = 12103;
constexpr Int32 groupByElement = 12110;
constexpr Int32 separator = 12112;
constexpr Int32 separatorSpaces = 12113;
constexpr Int32 useInstances = 12105;
constexpr Int32 reserved12106 = 12106;
constexpr Int32 importLights = 12301;
constexpr Int32 importCameras = 12302;
constexpr Int32 useMaterials = 12210;
constexpr Int32 createMaterials = 12201;
constexpr Int32 oneObjectPerGroup = 12203;
constexpr Int32 materialTarget = 12107;
constexpr Int32 textureProjection = 12206;
constexpr Int32 useTextures = 12204;
constexpr Int32 textureFolder = 12205;
constexpr Int32 useUvw = 12380;
constexpr Int32 uvwScale = 12381;
constexpr Int32 usePhong = 12370;
constexpr Int32 phongAngle = 12371;
constexpr Int32 phongCommand = 12372;
constexpr Int32 useFileNormals = 12303;
constexpr Int32 normalsCommand = 12304;
constexpr Int32 optimize = 12501;
constexpr Int32 optimizeParam2077 = 12504;
constexpr Int32 optimizeParam2079 = 12503;
constexpr Int32 optimizeTolerance = 12505;
constexpr Int32 optimizeParam2078 = 12502;
constexpr Int32 command222 = 12510;
constexpr Int32 command222Param2121 = 12511;
constexpr Int32 command222Param2143 = 12512;
constexpr Int32 command222Angle = 12513;
constexpr Int32 reserved12602 = 12602;
constexpr Int32 useUndo = 12601;
constexpr Int32 removeEmptiedObjects = 12606;
constexpr Int32 sortObjects = 12603;
constexpr Int32 sortImportedOnly = 12604;
constexpr Int32 moveToOrigin = 12605;
}  // namespace ParamKey

// Units of a custom file unit (`cParameters::unit`); their names are string resources 0 to 9.
namespace ImportUnit
{
constexpr Int32 kilometre = 0;
constexpr Int32 metre = 1;
constexpr Int32 centimetre = 2;
constexpr Int32 millimetre = 3;
constexpr Int32 micrometre = 4;
constexpr Int32 nanometre = 5;
constexpr Int32 mile = 6;
constexpr Int32 yard = 7;
constexpr Int32 foot = 8;
constexpr Int32 inch = 9;
constexpr Int32 count = 10;
constexpr Float metresPerUnit[count] = {1000.0, 1.0, 0.01, 0.001, 1e-6, 1e-9, 1609.344, 0.9144, 0.3048, 0.0254};
}  // namespace ImportUnit

// Valid ranges of the choice options (values outside them are read back as the default).
constexpr Int32 MATERIAL_TARGET_MAX = 1;     // 0 on the group null, 1 on the objects
constexpr Int32 TEXTURE_PROJECTION_MAX = 8;  // the host's projections, spherical (0) to camera (8)

// Lower bound of `scale` and `uvwScale`: 1e-6 in single precision, as a double.
constexpr Float SCALE_FLOOR = 9.999999974752427e-7;
// The largest scale an import takes: beyond it the coordinates of a building leave any use.
constexpr Float SCALE_CEILING = 1e6;

class cParameters
{
public:
  cParameters();

  // Every option that a preset holds, and effectiveScale and unitScale, back to its default.
  void SetDefaults();
  // Releases the file names and strings the record holds.
  void Free();

  // Writes the options as the preset `id` of world container 1027288 (creating the container
  // with its counters when there is none). A listed store counts a new highest id as a new
  // preset; whatever is stored, entry 1008 never stays below the highest preset id held, so
  // a new user preset can never take the id of an existing one. False when the host cannot
  // keep the world container.
  Bool Store(Int32 id, Bool listed, const String& name);
  // Reads the options from preset `id`. No world container: false, the record unchanged.
  // No such preset: defaults, false. Missing entries read as their defaults, and choice
  // values outside their range as well; unitScale becomes 1.0.
  Bool Restore(Int32 id);

  // Highest id of a preset held in world container 1027288 (0 when there is none).
  static Int32 HighestStoredPresetId();
  // The id a new user preset gets: above every preset held and above entry 1008, at least 1010.
  static Int32 NextUserPresetId();

  // ---- Scale rules ----
  // Metres in one unit of the unit table; 0 for a code outside the table.
  static Float MetresPerUnit(Int32 unitCode);
  // The file's unit factor when it is finite and above 0; otherwise 1.0, and (with warn set)
  // a console line starting with "Warning: ".
  static Float SanitizeFileUnitFactor(Float fileUnitFactor, Bool warn = true);
  // While useUnit is set: unitScale = 1 / (unitLength x metres per unit x file unit factor),
  // where a unit code outside the table, or a unitLength that is not finite or not above 0,
  // takes 1 in place of unitLength x metres per unit. Without useUnit unitScale stays.
  // Never divides by 0, never yields inf or NaN; an unusable factor counts as 1 (silently:
  // ComputeEffectiveScale reports it). Returns unitScale.
  Float ComputeUnitScale(Float fileUnitFactor);
  // Keeps scale and uvwScale inside [SCALE_FLOOR, SCALE_CEILING]: a value that is no
  // positive finite number is refused (1 is used), one outside is clamped; each change is
  // logged as a "Warning: " line naming the value and what is used instead.
  void ApplyScaleFloors();
  static Float UsableScale(const char* what, Float value);
  // effectiveScale = scale x the file's unit factor (an unusable factor counts as 1, with a
  // warning). Returns effectiveScale.
  Float ComputeEffectiveScale(Float fileUnitFactor);
  // The closing steps of the options dialog, after unitScale was computed and preset 1002
  // stored: scale = unitScale while useUnit is set, the floors, then the effective scale.
  void FinishScale(Float fileUnitFactor);

  // ---- Target and mode ----
  BaseDocument* document = nullptr;  // not owned
  Filename fileName;
  Int32 pluginVersion = VARKO_PLUGIN_VERSION_NUMBER;
  Int32 importMode = 1;  // 0 new document, 1 into the active document, 2 update an earlier import
  BaseObject* updateRoot = nullptr;  // not owned

  // ---- Run-time and fixed flags of the hierarchy builder ----
  Bool searchExisting = false;
  Bool materialGroupPass = false;
  Bool nameMatchFlag = true;
  Bool nameFlagB = false;
  Bool nameFlagC = false;
  Bool groupNullFlag = true;

  // ---- Copies of the world container's preset counters 1006, 1007, 1008 ----
  Int32 presetCount = 0;
  Int32 presetFirstId = 0;
  Int32 presetLastId = 0;

  // ---- Options (keyed fields get their defaults from SetDefaults) ----
  Float scale = 0.0;
  Float effectiveScale = 0.0;
  Float unitScale = 0.0;
  Bool useUnit = false;
  Float unitLength = 0.0;
  Int32 unit = 0;
  Bool groupByMaterial = false;
  Bool groupByStory = false;
  Bool groupByClass = false;
  Bool groupByLayer = false;
  Bool groupByElement = false;
  String nameSeparator;  // built by the import driver from separator and separatorSpaces
  String separator;
  Bool separatorSpaces = false;
  Bool useInstances = false;
  Bool reserved12106 = false;
  Bool importLights = false;
  Bool importCameras = false;
  Bool useMaterials = false;
  Bool createMaterials = false;
  Bool oneObjectPerGroup = false;
  Int32 materialTarget = 0;
  Int32 textureProjection = 0;
  Bool useTextures = false;
  Filename textureFolder;
  Bool useUvw = false;
  Float uvwScale = 0.0;
  Bool usePhong = false;
  Float phongAngle = 0.0;
  Bool phongCommand = false;
  Bool useFileNormals = false;
  Bool normalsCommand = false;
  Bool optimize = false;
  Bool optimizeParam2077 = false;
  Bool optimizeParam2079 = false;
  Float optimizeTolerance = 0.0;
  Bool optimizeParam2078 = false;
  Bool command222 = false;
  Bool command222Param2121 = false;
  Bool command222Param2143 = false;
  Float command222Angle = 0.0;
  Bool reserved12602 = false;
  Bool useUndo = false;
  Bool removeEmptiedObjects = false;
  Bool sortObjects = false;
  Bool sortImportedOnly = false;
  Bool moveToOrigin = false;

  // ---- Origin bookkeeping ----
  Vector origin;
  Vector previousOrigin;
  Vector originDelta;
  Bool originMoved = false;
  Bool previousMoveToOrigin = false;
};
