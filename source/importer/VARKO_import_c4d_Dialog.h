// The options dialog of an import: what the reader found in the file, the import mode (a
// new document, into the document, or an update of an earlier import of it), every option
// of the settings record, the saved option sets (presets) and the manual.
//
// Promises:
// - OK leaves in the settings the mode, the update root (mode 2: the root of the first
//   selected row; no selected row falls back to mode 1), every option, and the scales of
//   the scale rules; preset 1002 holds the options with the scale as entered.
// - Only user presets (ids from 1010 up) can be overwritten, renamed or deleted: the three
//   buttons are enabled exactly while such a preset is chosen, and their handlers check it
//   again. A new preset takes an id above every stored one, so it never replaces another.
// - Earlier imports are listed from the document the import runs on.
#pragma once

#include "VARKO_import_c4d_DlgHeader.h"

class cLoader;
class cParameters;

// Gadgets and commands of dialog resource 11000 besides the option gadgets, whose ids are
// the preset keys (ParamKey).
namespace OptionsDialog
{
constexpr Int32 resourceId = 11000;
constexpr Int32 logoArea = 11001;
constexpr Int32 nameArea = 11002;
constexpr Int32 versionText = 11003;
constexpr Int32 fileNameText = 11205;
constexpr Int32 infoLines = 11206;
constexpr Int32 modeGroup = 11303;
constexpr Int32 modeNewDocument = 11304;
constexpr Int32 modeActiveDocument = 11305;
constexpr Int32 modeUpdate = 11306;
constexpr Int32 importList = 11307;
constexpr Int32 presetCombo = 11404;
constexpr Int32 presetLoad = 11405;
constexpr Int32 presetOverwrite = 11406;
constexpr Int32 presetRename = 11407;
constexpr Int32 presetNew = 11408;
constexpr Int32 presetDelete = 11409;
constexpr Int32 documentUnitScale = 12401;
constexpr Int32 documentUnit = 12402;
constexpr Int32 fileUnitFactor = 12403;
constexpr Int32 fileUnit = 12404;
constexpr Int32 customScaleText = 12406;
constexpr Int32 ok = 11100;
constexpr Int32 cancel = 11101;
constexpr Int32 help = 11102;
// Labels enabled with the options they describe.
constexpr Int32 projectionLabel = 12202;
constexpr Int32 uvwLabel = 12382;
constexpr Int32 phongLabel = 12373;
constexpr Int32 optimizeLabel = 12506;
constexpr Int32 toleranceLabel = 12507;
constexpr Int32 untriangulateLabel = 12514;
constexpr Int32 untriangulateAngleLabel = 12515;

constexpr Int32 maxImportRoots = 500;
// Column of the list of earlier imports.
constexpr Int32 nameColumn = FourCC('n', 'a', 'm', 'e');
// A preset name is cut to this many characters; an empty one is refused.
constexpr Int32 maxPresetNameLength = 256;
}  // namespace OptionsDialog

// Entries of one line of the preset combo in cDialog::presetEntries.
namespace PresetLine
{
constexpr Int32 index = 0;  // Int32
constexpr Int32 name = 1;   // String
constexpr Int32 id = 2;     // Int32 preset id
constexpr Int32 user = 3;   // Bool: a user preset (id above 1009)
}  // namespace PresetLine

class cDialog : public cDlgHeader
{
public:
  // Neither pointer is owned; document is the one the import runs on (its earlier imports
  // are listed and its units shown). Sets the normal mouse pointer.
  cDialog(cParameters* settings, cLoader* reader, BaseDocument* document);
  // Sets the busy mouse pointer again.
  ~cDialog() override;

  Bool CreateLayout() override;
  Bool InitValues() override;
  Bool Command(Int32 id, const BaseContainer& msg) override;

  void SettingsToGadgets();
  void GadgetsToSettings();
  void ComputeCustomScale();
  void ShowFileUnit();
  void ShowDocumentUnit();
  void CollectImportRoots(BaseObject* first);
  void ClearImportList();
  void FillPresetList();
  void SelectPreset();
  Bool SelectPresetById(Int32 id);
  void ApplySelectedImport();

  cParameters* settings = nullptr;
  cLoader* reader = nullptr;
  BaseDocument* document = nullptr;
  Filename fileStem;
  SimpleListView importList;
  BaseSelect* importSelection = nullptr;  // owned
  Int32 rootCount = 0;
  BaseObject* roots[OptionsDialog::maxImportRoots] = {};
  BaseContainer presetEntries;

private:
  // ---- Enable rules ----
  void ApplyEnableRules();
  void ApplyEnableRulesOf(std::initializer_list<Int32> gadgets);
  void UpdatePresetButtons();

  // ---- Command handlers ----
  void OnOk();
  void OnCancel();
  void OnModeChanged();
  void OnListChanged(const BaseContainer& msg);
  void OnLoadPreset();
  void OnOverwritePreset();
  void OnRenamePreset();
  void OnNewPreset();
  void OnDeletePreset();
  Bool HandleOptionCommand(Int32 id);

  // ---- Pieces ----
  void FillInfoLines();
  void FillUnitCombo();
  Int32 ChosenMode();
  // The preset entry of the combo's chosen line, or null.
  const BaseContainer* ChosenPresetLine() const;
  Bool ChosenIsUserPreset() const;
  void RefillPresetCombo();
  void RemoveUpdatePreset();
  // The first selected row's root, or null.
  BaseObject* FirstSelectedRoot();
  void WritePresetCounters();
};
