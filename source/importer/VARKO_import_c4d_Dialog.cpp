/*
 * The options dialog of one import. It shows what the reader found in the file, lists the null
 * roots of earlier imports in the document, and lets the user pick the mode, the options and the
 * presets before the import goes on. Option gadgets and their cParameters fields are rows of two
 * tables, written and read by WriteGadget and ReadGadget; the enabled states are rows of a rule
 * table, so a change handler reads only the gadgets that changed and re-applies only the rules
 * they steer. Presets live in a world plugin container that every edit copies, changes and writes
 * back whole; presetEntries mirrors the listed ones, keyed by combo line. OnOk writes the mode,
 * the update root and every gadget into the settings and stores them as the last-used preset.
 */
#include "VARKO_import_c4d_Dialog.h"

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Help.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Tag_Varko.h"
#include "pravik_Memory.h"
#include "pravik_Util.h"

namespace
{
namespace G = OptionsDialog;

constexpr const char* DIALOG_TITLE = "Varko importer for Cinema4D";
constexpr const char* VERSION_TEXT = " v 2.62";
constexpr const char* LOGO_PICTURE = "Varko_logo.tif";
constexpr const char* NAME_PICTURE = "Varko_name.tif";
constexpr const char* DEFAULT_SEPARATOR = "::";
// String id of the warning shown when the rename dialog could not open for want of memory.
constexpr Int32 IDS_PRESET_NAME_NO_MEMORY = 14905;

// Files of this version and later carry the material parameter id in their header.
constexpr Int32 FIRST_VERSION_WITH_MATERIAL_ID_LINE = SCENEVERSION::V2_10 + 1;
// Older files keep the group-by-element gadget disabled (see ENABLE_RULES).
constexpr Int32 FIRST_VERSION_WITH_ELEMENTS = SCENEVERSION::V2_50;

// ---- The option gadgets: one row per gadget with its field and how it shows ----

enum class Shown
{
  // Check rows bind a Bool field; the three number kinds bind a Float field, each shown in its own
  // way but all read back through GetFloat; Combo rows bind an Int32 field.
  Check,
  Float,
  Degree,
  Meter,
  Combo,
  // Text and File rows have no member pointer: they always stand for the separator and the texture
  // folder.
  Text,
  File,
};

// One row of a gadget table. Check, number and Combo rows each set just one of flag, number and
// choice; Text and File rows set none of them.
struct OptionGadget
{
  Int32 id;
  Shown shown;
  Bool cParameters::*flag = nullptr;
  Float cParameters::*number = nullptr;
  Int32 cParameters::*choice = nullptr;
  // Range and step, used only by number rows when they are written.
  Float min = 0.0;
  Float max = 0.0;
  Float step = 0.0;
};

// Makers that let a table row name only what its kind needs; the other member pointers stay null.
constexpr OptionGadget Check(Int32 id, Bool cParameters::*flag)
{
  return {id, Shown::Check, flag};
}

constexpr OptionGadget Number(Int32 id, Shown shown, Float cParameters::*number, Float min, Float max, Float step)
{
  return {id, shown, nullptr, number, nullptr, min, max, step};
}

constexpr OptionGadget Combo(Int32 id, Int32 cParameters::*choice)
{
  return {id, Shown::Combo, nullptr, nullptr, choice};
}

// The custom unit's gadgets, written first: the custom scale is computed from them.
constexpr OptionGadget UNIT_GADGETS[] = {
    Check(ParamKey::useUnit, &cParameters::useUnit),
    Number(ParamKey::unitLength, Shown::Float, &cParameters::unitLength, 0.1, 1000.0, 0.1),
    Combo(ParamKey::unit, &cParameters::unit),
    Number(ParamKey::scale, Shown::Float, &cParameters::scale, 0.0001, 1000.0, 0.1),
};

// Every other option gadget, in the order they are written.
constexpr OptionGadget OPTION_GADGETS[] = {
    Check(ParamKey::groupByStory, &cParameters::groupByStory),
    Check(ParamKey::groupByClass, &cParameters::groupByClass),
    Check(ParamKey::groupByLayer, &cParameters::groupByLayer),
    Check(ParamKey::groupByElement, &cParameters::groupByElement),
    Check(ParamKey::groupByMaterial, &cParameters::groupByMaterial),
    {ParamKey::separator, Shown::Text},
    Check(ParamKey::separatorSpaces, &cParameters::separatorSpaces),
    Combo(ParamKey::materialTarget, &cParameters::materialTarget),
    Check(ParamKey::useInstances, &cParameters::useInstances),
    Check(ParamKey::importLights, &cParameters::importLights),
    Check(ParamKey::importCameras, &cParameters::importCameras),
    Check(ParamKey::useMaterials, &cParameters::useMaterials),
    Check(ParamKey::createMaterials, &cParameters::createMaterials),
    Combo(ParamKey::textureProjection, &cParameters::textureProjection),
    Check(ParamKey::useTextures, &cParameters::useTextures),
    {ParamKey::textureFolder, Shown::File},
    Check(ParamKey::useUvw, &cParameters::useUvw),
    Number(ParamKey::uvwScale, Shown::Float, &cParameters::uvwScale, 0.001, 10000.0, 0.001),
    Check(ParamKey::usePhong, &cParameters::usePhong),
    Number(ParamKey::phongAngle, Shown::Degree, &cParameters::phongAngle, 0.0, 180.0, 1.0),
    Check(ParamKey::phongCommand, &cParameters::phongCommand),
    Check(ParamKey::normalsCommand, &cParameters::normalsCommand),
    Check(ParamKey::optimize, &cParameters::optimize),
    Check(ParamKey::optimizeParam2078, &cParameters::optimizeParam2078),
    Check(ParamKey::optimizeParam2079, &cParameters::optimizeParam2079),
    Check(ParamKey::optimizeParam2077, &cParameters::optimizeParam2077),
    Number(ParamKey::optimizeTolerance, Shown::Meter, &cParameters::optimizeTolerance, 0.0, 10000.0, 0.01),
    Check(ParamKey::command222, &cParameters::command222),
    Check(ParamKey::command222Param2121, &cParameters::command222Param2121),
    Check(ParamKey::command222Param2143, &cParameters::command222Param2143),
    Number(ParamKey::command222Angle, Shown::Degree, &cParameters::command222Angle, 0.0, 90.0, 0.01),
    Check(ParamKey::useUndo, &cParameters::useUndo),
    Check(ParamKey::sortObjects, &cParameters::sortObjects),
    Check(ParamKey::sortImportedOnly, &cParameters::sortImportedOnly),
    Check(ParamKey::moveToOrigin, &cParameters::moveToOrigin),
    Check(ParamKey::removeEmptiedObjects, &cParameters::removeEmptiedObjects),
};

// Shows a field through the row's member pointer; number rows also get their range and step, so
// phongAngle, for instance, can be set only from 0 to 180 in steps of 1.
void WriteGadget(GeDialog& dialog, const OptionGadget& row, const cParameters& s)
{
  switch (row.shown)
  {
    case Shown::Check: dialog.SetBool(row.id, s.*row.flag); return;
    case Shown::Float: dialog.SetFloat(row.id, s.*row.number, row.min, row.max, row.step); return;
    case Shown::Degree: dialog.SetDegree(row.id, s.*row.number, row.min, row.max, row.step); return;
    case Shown::Meter: dialog.SetMeter(row.id, s.*row.number, row.min, row.max, row.step); return;
    case Shown::Combo: dialog.SetInt32(row.id, s.*row.choice); return;
    case Shown::Text: dialog.SetString(row.id, s.separator); return;
    case Shown::File: dialog.SetFilename(row.id, s.textureFolder); return;
  }
}

// A gadget that cannot be read leaves its field as it was.
void ReadGadget(const GeDialog& dialog, const OptionGadget& row, cParameters& s)
{
  switch (row.shown)
  {
    case Shown::Check: dialog.GetBool(row.id, s.*row.flag); return;
    case Shown::Float:
    case Shown::Degree:
    case Shown::Meter: dialog.GetFloat(row.id, s.*row.number); return;
    case Shown::Combo: dialog.GetInt32(row.id, s.*row.choice); return;
    case Shown::Text: dialog.GetString(row.id, s.separator); return;
    case Shown::File: dialog.GetFilename(row.id, s.textureFolder); return;
  }
}

// Searches the unit rows before the others. Ids in neither table, such as the label ids of the
// enable rules, give null.
const OptionGadget* FindOptionGadget(Int32 id)
{
  for (const OptionGadget& row : UNIT_GADGETS)
  {
    if (row.id == id)
      return &row;
  }
  for (const OptionGadget& row : OPTION_GADGETS)
  {
    if (row.id == id)
      return &row;
  }
  return nullptr;
}

// ---- Enable rules: one row per gadget whose enabled state follows the options ----

struct EnableRule
{
  Int32 id;
  // Takes the reader too, so that a rule can depend on the file (the group-by-element rule checks
  // its version).
  Bool (*enabled)(const cParameters& s, const cLoader& reader);
};

// Each row enables its gadget while its predicate holds. Scale is editable only without a custom
// unit, and unit length and unit only with one, so just one way of scaling is open at a time.
// removeEmptiedObjects is disabled only while grouping by material with materialTarget 0.
constexpr EnableRule ENABLE_RULES[] = {
    {ParamKey::scale, [](const cParameters& s, const cLoader&) { return !s.useUnit; }},
    {ParamKey::unitLength, [](const cParameters& s, const cLoader&) { return s.useUnit; }},
    {ParamKey::unit, [](const cParameters& s, const cLoader&) { return s.useUnit; }},
    {ParamKey::groupByElement,
     [](const cParameters&, const cLoader& r) { return r.version >= FIRST_VERSION_WITH_ELEMENTS; }},
    {ParamKey::materialTarget, [](const cParameters& s, const cLoader&) { return s.groupByMaterial; }},
    {ParamKey::createMaterials, [](const cParameters& s, const cLoader&) { return s.useMaterials; }},
    {G::projectionLabel, [](const cParameters& s, const cLoader&) { return s.useMaterials && s.createMaterials; }},
    {ParamKey::textureProjection,
     [](const cParameters& s, const cLoader&) { return s.useMaterials && s.createMaterials; }},
    {ParamKey::useTextures, [](const cParameters& s, const cLoader&) { return s.useMaterials && s.createMaterials; }},
    {ParamKey::textureFolder,
     [](const cParameters& s, const cLoader&) { return s.useMaterials && s.createMaterials && s.useTextures; }},
    {G::uvwLabel, [](const cParameters& s, const cLoader&) { return s.useUvw; }},
    {G::phongLabel, [](const cParameters& s, const cLoader&) { return s.usePhong; }},
    {ParamKey::optimizeParam2078, [](const cParameters& s, const cLoader&) { return s.optimize; }},
    {ParamKey::optimizeParam2079, [](const cParameters& s, const cLoader&) { return s.optimize; }},
    {ParamKey::optimizeParam2077, [](const cParameters& s, const cLoader&) { return s.optimize; }},
    {G::optimizeLabel, [](const cParameters& s, const cLoader&) { return s.optimize; }},
    {G::toleranceLabel, [](const cParameters& s, const cLoader&) { return s.optimize && s.optimizeParam2077; }},
    {ParamKey::command222Param2121,
     [](const cParameters& s, const cLoader&) { return s.command222 && !s.command222Param2143; }},
    {ParamKey::command222Param2143, [](const cParameters& s, const cLoader&) { return s.command222; }},
    {G::untriangulateLabel, [](const cParameters& s, const cLoader&) { return s.command222; }},
    {G::untriangulateAngleLabel, [](const cParameters& s, const cLoader&) { return s.command222; }},
    {ParamKey::sortImportedOnly, [](const cParameters& s, const cLoader&) { return s.sortObjects; }},
    {ParamKey::removeEmptiedObjects,
     [](const cParameters& s, const cLoader&) { return !s.groupByMaterial || s.materialTarget != 0; }},
};

// ---- Information lines and units ----

struct InfoLine
{
  Int32 label;
  // Spaces put after the colon so that the values of the lines line up.
  Int32 blanks;
};
constexpr InfoLine FOLDER_LINE = {11203, 14};
constexpr InfoLine NAME_LINE = {11204, 16};
constexpr InfoLine HEADER_LINE = {11207, 10};
constexpr InfoLine VERSION_LINE = {11202, 9};
constexpr InfoLine MATERIAL_ID_LINE = {11208, 3};

struct CountLine
{
  InfoLine line;
  // Index into reader->counts of the number this line shows.
  Int32 section;
};
constexpr CountLine COUNT_LINES[] = {
    {{11209, 10}, LOADERSECTION::POINT},   {{11210, 6}, LOADERSECTION::POLYGON}, {{11211, 6}, LOADERSECTION::ELEMENT},
    {{11212, 7}, LOADERSECTION::CAMERA},   {{11213, 11}, LOADERSECTION::LIGHT},
};

// Label, colon, blanks, value: FOLDER_LINE gives its label, ":", 14 spaces and then the folder.
String InfoText(const InfoLine& line, const String& value)
{
  return GeLoadString(line.label) + String(":") + String(std::string(size_t(line.blanks), ' ')) + value;
}

// Unit codes of the file header and the unit names (strings 0 to 9) they show.
struct FileUnit
{
  Int32 code;
  // String id of the unit's name.
  Int32 unitString;
};
constexpr FileUnit FILE_UNITS[] = {
    {1, ImportUnit::metre}, {2, ImportUnit::centimetre}, {3, ImportUnit::millimetre},
    {4, ImportUnit::inch},  {5, ImportUnit::foot},       {6, ImportUnit::metre},
};
// Only for this code does ShowFileUnit take the factor from the file; every other known code shows
// a factor of 1.
constexpr Int32 FILE_UNIT_CODE_WITH_FACTOR = 6;

// A number with up to three decimals, trailing zeros dropped.
String ShortNumber(Float value)
{
  // Trims trailing zeros only after a '.': 2.5 gives "2.500", then "2.5", and 3.0 gives "3.000",
  // then "3". Text without a dot, such as "100", keeps its zeros.
  std::string text = String::FloatToString(value, 3).ToUtf8();
  if (text.find('.') == std::string::npos)
    return String(text);
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  if (!text.empty() && text.back() == '.')
    text.pop_back();
  return String(text);
}

// The world container of the presets as a copy, to be handed back whole.
Bool CopyPresetWorld(BaseContainer& world)
{
  // False, and the caller does nothing, when no preset container has been stored. The copy can be
  // changed freely and then written back with SetWorldPluginData.
  const BaseContainer* stored = GetWorldPluginData(PresetWorld::containerId);
  if (!stored)
    return false;
  world = *stored;
  return true;
}

String CleanPresetName(const String& name)
{
  // Cuts the name to maxPresetNameLength characters; callers drop a name that ends up empty.
  return name.Left(G::maxPresetNameLength);
}

// The host's rename dialog on the name; false when the user cancelled it or it could not be
// opened. One that the host could not open for want of memory never asked the user, who is
// told so rather than left to think the button did nothing.
Bool AskPresetName(String& name)
{
  // Watches host allocations from here on, so LackedMemory reports only on the rename dialog.
  const HostMemoryWatch memoryWatch;
  if (RenameDialog(&name))
    return true;
  if (memoryWatch.LackedMemory())
    WarningBox(GeLoadString(IDS_PRESET_NAME_NO_MEMORY));
  return false;
}
}  // namespace

// ---- Construction ----

cDialog::cDialog(cParameters* settingsIn, cLoader* readerIn, BaseDocument* documentIn)
    : settings(settingsIn), reader(readerIn), document(documentIn), importSelection(BaseSelect::Alloc())
{
  // A null settings record is what an allocation failure leaves; InitValues then refuses to show
  // the dialog.
  if (settings)
  {
    fileStem = settings->fileName;
    // The stem is compared with object names to find the root of an earlier import of this file.
    fileStem.ClearSuffix();
  }
  // Normal cursor while the dialog is up; the destructor sets it back to busy for the import that
  // follows.
  GeShowMouse(MOUSE_NORMAL);
}

cDialog::~cDialog()
{
  GeShowMouse(MOUSE_BUSY);
  BaseSelect::Free(importSelection);
}

Bool cDialog::CreateLayout()
{
  if (!cDlgHeader::CreateLayout())
    return false;
  // The result decides what CreateLayout returns, but the title, version text and pictures are set
  // whether or not the resource loaded.
  const Bool loaded = LoadDialogResource(G::resourceId);
  SetTitle(String(DIALOG_TITLE));
  SetString(G::versionText, String(VERSION_TEXT));
  // The import list gadget exists only in the loaded resource, so it is attached only then.
  if (loaded)
    importList.Attach(this, G::importList);
  // A picture that does not load leaves its area at 32 x 32.
  logo.LoadFromRes(Filename(LOGO_PICTURE));
  name.LoadFromRes(Filename(NAME_PICTURE));
  AttachUserArea(logo, G::logoArea, USERAREAFLAGS::COREMESSAGE);
  AttachUserArea(name, G::nameArea, USERAREAFLAGS::COREMESSAGE);
  return loaded;
}

// Without its settings record, reader or selection (a lack of memory when the dialog was
// made) the dialog cannot be shown.
Bool cDialog::InitValues()
{
  // Base values first; nothing is filled when a part is missing.
  if (!cDlgHeader::InitValues() || !settings || !reader || !importSelection)
    return false;
  // Starts in active-document mode, with update mode and the list disabled until roots are found.
  SetBool(G::modeNewDocument, false);
  SetBool(G::modeActiveDocument, true);
  SetBool(G::modeUpdate, false);
  Enable(G::modeUpdate, false);
  Enable(G::importList, false);
  SetString(G::fileNameText, settings->fileName.GetFileString());
  FillInfoLines();
  FillUnitCombo();
  ShowFileUnit();
  ShowDocumentUnit();

  // The defaults preset is stored from the settings as they stand when the dialog opens, before
  // the last-used values are restored over them.
  settings->Store(PresetId::defaults, true, GeLoadString(PresetName::defaults));
  settings->Restore(PresetId::lastUsed);
  SettingsToGadgets();
  FillPresetList();
  SelectPresetById(PresetId::lastUsed);

  // The list is emptied before the roots are collected, and then gets a single text column.
  ClearImportList();
  BaseContainer columns;
  columns.SetInt32(G::nameColumn, LV_COLUMN_TEXT);
  importList.SetLayout(1, columns);
  // Runs after the restore, so a restored update mode keeps CollectImportRoots from switching to
  // the root whose name matches. Without a document nothing is listed.
  CollectImportRoots(document ? document->GetFirstObject() : nullptr);
  importList.DataChanged();
  // The list is enabled only when update mode is already chosen, restored or set by a name match;
  // the update radio is enabled whenever some root exists.
  if (rootCount > 0)
  {
    Enable(G::importList, settings->importMode == IMPORTMODE::UPDATE);
    Enable(G::modeUpdate, true);
  }
  // May load the recorded settings of the selected update root; SelectPreset then refills the
  // combo and picks that preset's line.
  ApplySelectedImport();
  SelectPreset();
  return MarkShown();
}

void cDialog::FillInfoLines()
{
  // Freed first, so that a second fill does not add the lines twice.
  FreeChildren(G::infoLines);
  const Filename& file = settings->fileName;
  AddChild(G::infoLines, 0, InfoText(FOLDER_LINE, file.GetDirectory().GetString()));
  AddChild(G::infoLines, 1, InfoText(NAME_LINE, file.GetFileString()));
  AddChild(G::infoLines, 2, InfoText(HEADER_LINE, reader->headerInfo));
  AddChild(G::infoLines, 3, InfoText(VERSION_LINE, reader->versionText));
  // The material id line appears only for versions after V2_10; when it does, the count lines take
  // the ids after it.
  Int32 next = 4;
  if (reader->version >= FIRST_VERSION_WITH_MATERIAL_ID_LINE)
    AddChild(G::infoLines, next++, InfoText(MATERIAL_ID_LINE, String::IntToString(reader->materialParamId)));
  // An empty child with id -1, added the same way as the separator after the defaults preset.
  AddChild(G::infoLines, -1, String());
  // Points, polygons, elements, cameras and lights, each read from reader->counts at its section.
  for (const CountLine& count : COUNT_LINES)
    AddChild(G::infoLines, next++, InfoText(count.line, String::IntToString(reader->counts[count.section])));
}

void cDialog::FillUnitCombo()
{
  FreeChildren(ParamKey::unit);
  // Child ids run from 0 to count - 1 and equal the string ids of the names, so the unit field
  // holds the string id of its unit.
  for (Int32 unit = 0; unit < ImportUnit::count; ++unit)
    AddChild(ParamKey::unit, unit, GeLoadString(unit));
}

void cDialog::ShowFileUnit()
{
  // A file unit code that is not in FILE_UNITS shows an empty name and a factor of 1.
  String unitName;
  Float factor = 1.0;
  for (const FileUnit& unit : FILE_UNITS)
  {
    if (unit.code != reader->fileUnitCode)
      continue;
    unitName = GeLoadString(unit.unitString);
    if (unit.code == FILE_UNIT_CODE_WITH_FACTOR)
      factor = 1.0 / cParameters::SanitizeFileUnitFactor(reader->fileUnitFactor, false);
  }
  SetString(G::fileUnit, unitName);
  SetString(G::fileUnitFactor, ShortNumber(factor));
}

void cDialog::ShowDocumentUnit()
{
  // Without a document, its settings or its unit data, both unit texts keep what they showed.
  BaseContainer* documentSettings = document ? document->GetSettingsInstance(DOCUMENTSETTINGS::DOCUMENT) : nullptr;
  const auto* units = documentSettings ? static_cast<const UnitScaleData*>(documentSettings->GetCustomDataType(
                                             DOCUMENT_DOCUNIT, CUSTOMDATATYPE::UNITSCALE))
                                       : nullptr;
  if (!units)
    return;
  Float scale = 1.0;
  DOCUMENT_UNIT unit = DOCUMENT_UNIT::UNDEFINED;
  if (!units->GetUnitScale(scale, unit))
    return;
  const Int32 code = Int32(unit);
  // Units from KM to INCH use their enum value minus one as the string id of their name; any other
  // unit shows an empty name but still its scale.
  const Bool known = code >= Int32(DOCUMENT_UNIT::KM) && code <= Int32(DOCUMENT_UNIT::INCH);
  SetString(G::documentUnit, known ? GeLoadString(code - 1) : String());
  SetString(G::documentUnitScale, ShortNumber(scale));
}

// ---- Options both ways ----

void cDialog::SettingsToGadgets()
{
  cParameters& s = *settings;
  // Unit gadgets first: ComputeCustomScale reads them back from the gadgets, so they must hold the
  // settings before it runs.
  for (const OptionGadget& row : UNIT_GADGETS)
    WriteGadget(*this, row, s);
  if (s.useUnit)
  {
    // The custom scale is shown as "x" with five decimals, 0.01 becoming "x0.01000"; without a
    // custom unit the text is cleared.
    ComputeCustomScale();
    SetString(G::customScaleText, String("x") + String::FloatToString(s.unitScale, 5));
  }
  else
    SetString(G::customScaleText, String());

  for (const OptionGadget& row : OPTION_GADGETS)
    WriteGadget(*this, row, s);
  // Without grouping by material every material goes on the objects.
  if (!s.groupByMaterial)
    SetInt32(ParamKey::materialTarget, 1);
  // 2143 forces 2121 on, both in the field and in the gadget; the enable rule then keeps 2121
  // disabled so it cannot be cleared while 2143 is on.
  if (s.command222Param2143)
  {
    s.command222Param2121 = true;
    SetBool(ParamKey::command222Param2121, true);
  }
  ApplyEnableRules();
}

void cDialog::GadgetsToSettings()
{
  // Unit gadgets first, then the rest; a gadget that cannot be read leaves its field unchanged.
  for (const OptionGadget& row : UNIT_GADGETS)
    ReadGadget(*this, row, *settings);
  for (const OptionGadget& row : OPTION_GADGETS)
    ReadGadget(*this, row, *settings);
}

void cDialog::ComputeCustomScale()
{
  for (const OptionGadget& row : UNIT_GADGETS)
    ReadGadget(*this, row, *settings);
  // Leaves the result in settings->unitScale, which SettingsToGadgets shows.
  settings->ComputeUnitScale(reader->fileUnitFactor);
}

void cDialog::ApplyEnableRules()
{
  // Every rule, each computed from the settings as they stand.
  for (const EnableRule& rule : ENABLE_RULES)
    Enable(rule.id, rule.enabled(*settings, *reader));
}

// Only the rules whose gadget id is listed; a listed id without a rule does nothing.
void cDialog::ApplyEnableRulesOf(std::initializer_list<Int32> gadgets)
{
  for (const EnableRule& rule : ENABLE_RULES)
  {
    for (Int32 id : gadgets)
    {
      if (rule.id == id)
        Enable(rule.id, rule.enabled(*settings, *reader));
    }
  }
}

// ---- Earlier imports ----

namespace
{
Bool IsImportRoot(BaseObject* object)
{
  // A null that carries any one of the three import tags.
  return object->GetType() == Onull &&
         (object->GetTag(ID_VARKO_TAG) || object->GetTag(ID_FOREIGN_IMPORT_TAG_A) || object->GetTag(ID_FOREIGN_IMPORT_TAG_B));
}

// The next object of a depth-first walk below the parent of the first object, without
// entering `object`'s children.
BaseObject* NextSkippingChildren(BaseObject* object, BaseObject* walkParent)
{
  // Takes the next sibling, otherwise climbs to the parent and tries its next sibling. From the
  // last child of A the walk returns the next object after A, and it ends once the climb reaches
  // walkParent, or null at the top level.
  while (object)
  {
    if (object->GetNext())
      return object->GetNext();
    object = object->GetUp();
    if (object == walkParent)
      return nullptr;
  }
  return nullptr;
}
}  // namespace

// Roots of earlier imports are listed, not searched; other nulls are searched; objects of
// any other type are skipped with their children. Walked through the tree's own links, so
// a deep document needs no stack.
void cDialog::CollectImportRoots(BaseObject* first)
{
  // Null when the walk starts at the top level, so the walk ends after the last top-level object.
  const BaseObject* walkParent = first ? first->GetUp() : nullptr;
  const String stemName = fileStem.GetFileString();
  BaseObject* object = first;
  // Stops at maxImportRoots; roots found after that are not listed.
  while (object && rootCount < G::maxImportRoots)
  {
    if (IsImportRoot(object))
    {
      roots[rootCount] = object;
      BaseContainer row;
      row.SetString(G::nameColumn, object->GetName());
      importList.SetItem(rootCount, row);
      // A root named like the file stem selects itself and switches to update mode. Once the mode
      // is UPDATE, later matching roots, or every root when the mode was restored as UPDATE, are
      // listed without being selected.
      if (object->GetName() == stemName && settings->importMode != IMPORTMODE::UPDATE)
      {
        importSelection->DeselectAll();
        importSelection->Select(rootCount);
        importList.SetSelection(importSelection);
        Enable(G::importList, true);
        SetBool(G::modeNewDocument, false);
        SetBool(G::modeActiveDocument, false);
        SetBool(G::modeUpdate, true);
        settings->importMode = IMPORTMODE::UPDATE;
      }
      ++rootCount;
      // The children of a root are not searched.
      object = NextSkippingChildren(object, const_cast<BaseObject*>(walkParent));
      continue;
    }
    // A null that is not a root is entered; its children come next.
    if (object->GetType() == Onull && object->GetDown())
    {
      object = object->GetDown();
      continue;
    }
    object = NextSkippingChildren(object, const_cast<BaseObject*>(walkParent));
  }
}

void cDialog::ClearImportList()
{
  // The count is taken once, before any row is removed.
  const Int32 rows = importList.GetItemCount();
  for (Int32 id = 0; id < rows; ++id)
    importList.RemoveItem(id);
}

BaseObject* cDialog::FirstSelectedRoot()
{
  // Null when nothing is selected.
  if (!importSelection || importList.GetSelection(importSelection) < 1)
    return nullptr;
  Int32 row = -1;
  // Only the first selected row counts; a row outside 0 .. rootCount - 1 gives null.
  if (!importSelection->GetSelectedElement(0, row) || row < 0 || row >= rootCount)
    return nullptr;
  return roots[row];
}

void cDialog::RemoveUpdatePreset()
{
  BaseContainer world;
  // Written back only when the update-source preset was there to remove.
  if (!CopyPresetWorld(world) || !world.RemoveData(PresetId::updateSource))
    return;
  SetWorldPluginData(PresetWorld::containerId, world, false);
}

void cDialog::ApplySelectedImport()
{
  // In update mode, a selected root with a record tag whose settings can be read makes those
  // settings the update-source preset and shows them. Every other case removes that preset, so it
  // exists only while such an update is chosen.
  if (ChosenMode() == IMPORTMODE::UPDATE)
  {
    BaseObject* root = FirstSelectedRoot();
    BaseTag* record = root ? root->GetTag(ID_VARKO_TAG) : nullptr;
    if (record && cTagVarkoPlugin::ReadImportSettings(record, settings))
    {
      settings->Store(PresetId::updateSource, true, GeLoadString(PresetName::updateSource));
      SettingsToGadgets();
      return;
    }
  }
  RemoveUpdatePreset();
}

Int32 cDialog::ChosenMode()
{
  // Update is checked before active document; when neither radio is on or can be read, the result
  // is a new document.
  Bool on = false;
  if (GetBool(G::modeUpdate, on) && on)
    return IMPORTMODE::UPDATE;
  if (GetBool(G::modeActiveDocument, on) && on)
    return IMPORTMODE::ACTIVE_DOCUMENT;
  return IMPORTMODE::NEW_DOCUMENT;
}

// ---- Presets ----

void cDialog::WritePresetCounters()
{
  BaseContainer world;
  // Nothing is written when no preset container has been stored.
  if (!CopyPresetWorld(world))
    return;
  world.SetInt32(PresetWorld::count, settings->presetCount);
  world.SetInt32(PresetWorld::firstId, settings->presetFirstId);
  world.SetInt32(PresetWorld::lastId, settings->presetLastId);
  SetWorldPluginData(PresetWorld::containerId, world, false);
}

// Every listed preset becomes a line, in stored order. The id is the key the preset is
// stored under (what Restore reads), whatever its own id entry says.
void cDialog::FillPresetList()
{
  // Flushed even when nothing is stored, so the lines never outlive the presets.
  presetEntries.FlushAll();
  const BaseContainer* world = GetWorldPluginData(PresetWorld::containerId);
  if (!world)
    return;
  // The stored counters are read first and then replaced by what the listing finds (see below).
  settings->presetCount = world->GetInt32(PresetWorld::count);
  settings->presetFirstId = world->GetInt32(PresetWorld::firstId);
  settings->presetLastId = world->GetInt32(PresetWorld::lastId);

  Int32 lines = 0;
  Int32 firstId = 0;
  Int32 lastId = 0;
  for (Int32 index = 0; index < world->GetCount(); ++index)
  {
    const GeData* data = world->GetIndexData(index);
    const BaseContainer* preset = data ? data->GetContainer() : nullptr;
    if (!preset || !preset->GetBool(PresetEntry::listed))
      continue;
    const Int32 id = world->GetIndexId(index);
    const String presetName = preset->GetString(PresetEntry::name);
    AddChild(G::presetCombo, lines, presetName);
    BaseContainer line;
    line.SetInt32(PresetLine::index, lines);
    line.SetString(PresetLine::name, presetName);
    line.SetInt32(PresetLine::id, id);
    // Only user presets, with ids from firstUser up, can be renamed, overwritten or deleted.
    line.SetBool(PresetLine::user, id >= PresetId::firstUser);
    presetEntries.SetContainer(lines, line);
    // The separator has child id -1. The combo's value is a child id, which for every preset
    // equals its line index in presetEntries, so the separator never shifts a line.
    if (id == PresetId::defaults)
      AddChild(G::presetCombo, -1, String());
    if (lines == 0)
      firstId = id;
    lastId = id;
    ++lines;
  }
  // Counts and first and last ids of the listed presets, written back over the stored counters.
  settings->presetCount = lines;
  settings->presetFirstId = firstId;
  settings->presetLastId = lastId;
  WritePresetCounters();
}

void cDialog::RefillPresetCombo()
{
  // Emptied first, because FillPresetList only adds children.
  FreeChildren(G::presetCombo);
  FillPresetList();
}

namespace
{
// The line index of the preset stored under id, or -1 when it is not listed.
Int32 LineOfPreset(const BaseContainer& entries, Int32 id)
{
  for (Int32 index = 0; index < entries.GetCount(); ++index)
  {
    const GeData* data = entries.GetIndexData(index);
    const BaseContainer* line = data ? data->GetContainer() : nullptr;
    if (line && line->GetInt32(PresetLine::id) == id)
      return line->GetInt32(PresetLine::index);
  }
  return -1;
}
}  // namespace

void cDialog::SelectPreset()
{
  // The line is read before the refill, which can drop the update-source preset.
  Int32 chosen = 0;
  GetInt32(G::presetCombo, chosen);
  const Bool heldUpdatePreset = LineOfPreset(presetEntries, PresetId::updateSource) >= 0;
  RefillPresetCombo();
  const Int32 updateLine = LineOfPreset(presetEntries, PresetId::updateSource);
  // The update-source preset is chosen whenever it is listed. When it has just been dropped the
  // line moves down one, so 3 becomes 2, and anything below 1 becomes the first line.
  if (updateLine >= 0)
    chosen = updateLine;
  else
  {
    if (heldUpdatePreset)
      chosen -= 1;
    if (chosen < 1)
      chosen = 0;
  }
  SetInt32(G::presetCombo, chosen);
  UpdatePresetButtons();
}

Bool cDialog::SelectPresetById(Int32 id)
{
  // False, and the combo unchanged, when the preset is not listed.
  const Int32 line = LineOfPreset(presetEntries, id);
  if (line < 0)
    return false;
  SetInt32(G::presetCombo, line);
  UpdatePresetButtons();
  return true;
}

const BaseContainer* cDialog::ChosenPresetLine() const
{
  Int32 chosen = -1;
  // Null when the combo cannot be read, its value is negative or no line has that index.
  if (!GetInt32(G::presetCombo, chosen) || chosen < 0)
    return nullptr;
  return presetEntries.GetContainerInstance(chosen);
}

Bool cDialog::ChosenIsUserPreset() const
{
  const BaseContainer* line = ChosenPresetLine();
  return line && line->GetBool(PresetLine::user);
}

void cDialog::UpdatePresetButtons()
{
  const Bool user = ChosenIsUserPreset();
  // The three buttons that change a stored preset are enabled only for user presets.
  Enable(G::presetRename, user);
  Enable(G::presetDelete, user);
  Enable(G::presetOverwrite, user);
}

void cDialog::OnLoadPreset()
{
  // Also runs when a line is picked in the combo, so picking a preset loads it at once.
  if (const BaseContainer* line = ChosenPresetLine())
  {
    settings->Restore(line->GetInt32(PresetLine::id));
    SettingsToGadgets();
  }
  UpdatePresetButtons();
}

void cDialog::OnOverwritePreset()
{
  if (!ChosenIsUserPreset())
    return;
  // Keeps the stored name, falling back to the name of the line; the gadgets are read and stored
  // under the same id.
  const Int32 id = ChosenPresetLine()->GetInt32(PresetLine::id);
  const BaseContainer* world = GetWorldPluginData(PresetWorld::containerId);
  const BaseContainer* preset = world ? world->GetContainerInstance(id) : nullptr;
  const String presetName = preset ? preset->GetString(PresetEntry::name) : ChosenPresetLine()->GetString(PresetLine::name);
  GadgetsToSettings();
  settings->Store(id, true, presetName);
}

void cDialog::OnRenamePreset()
{
  if (!ChosenIsUserPreset())
    return;
  const BaseContainer* line = ChosenPresetLine();
  const Int32 id = line->GetInt32(PresetLine::id);
  const Int32 index = line->GetInt32(PresetLine::index);
  // Starts from the current name; a cancelled dialog, an empty name or a preset missing from the
  // copy leave everything unchanged.
  String newName = line->GetString(PresetLine::name);
  if (!AskPresetName(newName))
    return;
  newName = CleanPresetName(newName);
  BaseContainer world;
  BaseContainer* preset = CopyPresetWorld(world) ? world.GetContainerInstance(id) : nullptr;
  if (!preset || newName.IsEmpty())
    return;
  preset->SetString(PresetEntry::name, newName);
  if (!SetWorldPluginData(PresetWorld::containerId, world, false))
    return;
  // After the refill the same line index is chosen again, so the renamed preset stays selected.
  RefillPresetCombo();
  SetInt32(G::presetCombo, index);
  UpdatePresetButtons();
}

void cDialog::OnNewPreset()
{
  String newName = GeLoadString(PresetName::newPreset);
  if (!AskPresetName(newName))
    return;
  newName = CleanPresetName(newName);
  if (newName.IsEmpty())
    return;
  // The counters are raised and written before the gadgets are read and stored under the new id;
  // the combo is refilled and the new preset selected only when the store succeeds.
  const Int32 id = cParameters::NextUserPresetId();
  settings->presetCount += 1;
  settings->presetLastId = id;
  WritePresetCounters();
  GadgetsToSettings();
  if (!settings->Store(id, true, newName))
    return;
  RefillPresetCombo();
  SelectPresetById(id);
}

void cDialog::OnDeletePreset()
{
  if (!ChosenIsUserPreset())
    return;
  const Int32 id = ChosenPresetLine()->GetInt32(PresetLine::id);
  BaseContainer world;
  // Works on a copy; a preset missing from it leaves everything unchanged.
  if (!CopyPresetWorld(world) || !world.RemoveData(id))
    return;
  settings->presetCount -= 1;
  // Deleting the last id moves presetLastId down one, from 7 to 6 for instance.
  if (id == settings->presetLastId)
    settings->presetLastId = id - 1;
  world.SetInt32(PresetWorld::count, settings->presetCount);
  world.SetInt32(PresetWorld::firstId, settings->presetFirstId);
  world.SetInt32(PresetWorld::lastId, settings->presetLastId);
  if (!SetWorldPluginData(PresetWorld::containerId, world, false))
    return;
  RefillPresetCombo();
  // After a deletion the first line is chosen.
  SetInt32(G::presetCombo, 0);
  UpdatePresetButtons();
}

// ---- Commands ----

Bool cDialog::Command(Int32 id, const BaseContainer& msg)
{
  // Every command first brings the list's enabled state in line with the update radio.
  Bool updateOn = false;
  GetBool(G::modeUpdate, updateOn);
  Enable(G::importList, updateOn);

  switch (id)
  {
    // The host's OK and Cancel ids and the dialog's own buttons do the same.
    case IDC_OK:
    case G::ok: OnOk(); break;
    case IDC_CANCEL:
    case G::cancel: OnCancel(); break;
    case G::help:
    {
      cOpenHelp help;
      help.Execute(document, this);
      break;
    }
    case G::modeGroup: OnModeChanged(); break;
    case G::importList: OnListChanged(msg); break;
    case G::presetCombo:
    case G::presetLoad: OnLoadPreset(); break;
    case G::presetOverwrite: OnOverwritePreset(); break;
    case G::presetRename: OnRenamePreset(); break;
    case G::presetNew: OnNewPreset(); break;
    case G::presetDelete: OnDeletePreset(); break;
    // Anything else goes to the option handlers; Command answers true either way.
    default: HandleOptionCommand(id); break;
  }
  return true;
}

void cDialog::OnOk()
{
  cParameters& s = *settings;
  // Update mode without a selected root becomes an import into the active document.
  s.importMode = ChosenMode();
  if (s.importMode == IMPORTMODE::UPDATE)
  {
    s.updateRoot = FirstSelectedRoot();
    if (!s.updateRoot)
      s.importMode = IMPORTMODE::ACTIVE_DOCUMENT;
  }
  // Gadgets are read and the custom scale computed before the store; FinishScale runs after it, so
  // what FinishScale does to the settings is not stored in the last-used preset.
  GadgetsToSettings();
  ComputeCustomScale();
  s.Store(PresetId::lastUsed, true, GeLoadString(PresetName::lastUsed));
  s.FinishScale(reader->fileUnitFactor);
  // The list is emptied before the dialog closes; Close(true) marks the choice as confirmed.
  ClearImportList();
  Close(true);
}

void cDialog::OnCancel()
{
  ClearImportList();
  Close(false);
}

void cDialog::OnModeChanged()
{
  Bool updateOn = false;
  GetBool(G::modeUpdate, updateOn);
  // Switching to update mode with nothing selected selects the row with the id of the first line,
  // so that FirstSelectedRoot finds a root.
  if (updateOn && importSelection && importList.GetSelection(importSelection) == 0 && importList.GetItemCount() > 0)
  {
    Int32 firstRow = 0;
    importList.GetItemLine(0, &firstRow, nullptr);
    importSelection->Select(firstRow);
    importList.SetSelection(importSelection);
    importList.DataChanged();
  }
  ApplySelectedImport();
  SelectPreset();
}

void cDialog::OnListChanged(const BaseContainer& msg)
{
  // Only selection changes count; other list actions are ignored.
  if (msg.GetInt32(BFM_ACTION_VALUE) != LV_SIMPLE_SELECTIONCHANGED)
    return;
  ApplySelectedImport();
  SelectPreset();
}

// The change handlers of option gadgets: read what changed, apply the rules it steers.
Bool cDialog::HandleOptionCommand(Int32 id)
{
  cParameters& s = *settings;
  // Ids without a gadget row are skipped.
  auto read = [this](std::initializer_list<Int32> ids) {
    for (Int32 gadget : ids)
    {
      if (const OptionGadget* row = FindOptionGadget(gadget))
        ReadGadget(*this, *row, *settings);
    }
  };
  switch (id)
  {
    case ParamKey::groupByMaterial:
      read({ParamKey::groupByMaterial});
      ApplyEnableRulesOf({ParamKey::materialTarget, ParamKey::removeEmptiedObjects});
      return true;
    case ParamKey::materialTarget:
      read({ParamKey::materialTarget});
      ApplyEnableRulesOf({ParamKey::removeEmptiedObjects});
      return true;
    // An emptied separator gets "::" back in its gadget; the field itself is read only with all
    // the gadgets.
    case ParamKey::separator:
    {
      String text;
      if (GetString(ParamKey::separator, text) && text.IsEmpty())
        SetString(ParamKey::separator, String(DEFAULT_SEPARATOR));
      return true;
    }
    case ParamKey::useMaterials:
    case ParamKey::createMaterials:
      // All three are read, because the texture folder rule depends on all of them.
      read({ParamKey::useMaterials, ParamKey::createMaterials, ParamKey::useTextures});
      ApplyEnableRulesOf({ParamKey::createMaterials, G::projectionLabel, ParamKey::textureProjection,
                          ParamKey::useTextures, ParamKey::textureFolder});
      return true;
    case ParamKey::useTextures:
      read({ParamKey::useMaterials, ParamKey::createMaterials, ParamKey::useTextures});
      ApplyEnableRulesOf({ParamKey::textureFolder});
      return true;
    case ParamKey::usePhong:
      read({ParamKey::usePhong});
      ApplyEnableRulesOf({G::phongLabel});
      return true;
    case ParamKey::useUvw:
      read({ParamKey::useUvw});
      ApplyEnableRulesOf({G::uvwLabel});
      return true;
    // Read only, since no rule depends on the scale.
    case ParamKey::scale: read({ParamKey::scale}); return true;
    case ParamKey::useUnit:
      read({ParamKey::useUnit});
      ApplyEnableRulesOf({ParamKey::unitLength, ParamKey::unit, ParamKey::scale});
      // Rewritten in full so that the custom scale text appears or is cleared.
      SettingsToGadgets();
      return true;
    case ParamKey::unitLength:
    case ParamKey::unit:
      read({ParamKey::unitLength, ParamKey::unit});
      // Rewrites the gadgets so that the new custom scale is shown.
      SettingsToGadgets();
      return true;
    case ParamKey::optimize:
    case ParamKey::optimizeParam2077:
      // 2077 also steers the tolerance label, so both fields are read whichever changed.
      read({ParamKey::optimize, ParamKey::optimizeParam2077});
      ApplyEnableRulesOf({ParamKey::optimizeParam2078, ParamKey::optimizeParam2079, ParamKey::optimizeParam2077,
                          G::optimizeLabel, G::toleranceLabel});
      return true;
    case ParamKey::command222:
    case ParamKey::command222Param2143:
      read({ParamKey::command222Param2143, ParamKey::command222});
      // Turning 2143 on turns 2121 on in the field and in the gadget, as SettingsToGadgets does.
      if (s.command222Param2143)
      {
        SetBool(ParamKey::command222Param2121, true);
        s.command222Param2121 = true;
      }
      ApplyEnableRulesOf({G::untriangulateLabel, G::untriangulateAngleLabel, ParamKey::command222Param2121,
                          ParamKey::command222Param2143});
      return true;
    case ParamKey::sortObjects:
      read({ParamKey::sortObjects});
      ApplyEnableRulesOf({ParamKey::sortImportedOnly});
      return true;
    // Other gadgets have no handler here; their values are read when the dialog is confirmed.
    default: return false;
  }
}
