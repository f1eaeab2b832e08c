// The import driver: the controller owns every part of one import, and RunImport runs the
// import from the choice of the file to the timing log.
#pragma once

#include <functional>

#include "VARKO_import_c4d_Rollback.h"
#include "VARKO_import_c4d_UpdateUndo.h"
#include "c4d.h"

class cLoader;
class cAttrib;
class cCleaner;
class cCamera;
class cMemory;
class cHierarchy;
class cLight;
class cParameters;

// Counters of one import; the polygon builder adds the points and polygons it creates.
struct cStatistics
{
  static constexpr Int32 COUNT = 15;
  Int32 counters[COUNT] = {};
};

// Result codes of RunImport besides the reader's (which it passes on unchanged).
namespace IMPORTRESULT
{
constexpr Int32 OK = 0;
// Not enough memory to open or read the file (the reader's), or for a part of the import.
constexpr Int32 OUT_OF_MEMORY = Int32(FILEERROR::OUTOFMEMORY);
constexpr Int32 BUILD_OUT_OF_MEMORY = 10005;  // not enough memory anywhere else in the run
constexpr Int32 OPTIONS_DIALOG_ALLOC = 10002;   // no memory to make or open the options dialog
constexpr Int32 INSTANCE_DIALOG_ALLOC = 10003;  // no memory to make or open the instance dialog
constexpr Int32 RECORD_TAG_FAILED = 10004;
constexpr Int32 NOT_SCENE_FILE = 10008;
constexpr Int32 NEW_DOCUMENT_FAILED = 10013;
constexpr Int32 UVW_POLYGON_MISMATCH = 10014;
constexpr Int32 ROOT_NULL_FAILED = 10015;
constexpr Int32 NO_DIALOG_TITLE = 10022;
constexpr Int32 INSTANCE_GROUPS_FAILED = 10043;
constexpr Int32 OPTIONS_DIALOG_NOT_SHOWN = 10044;  // the options dialog cannot be shown (its layout is missing)
constexpr Int32 CANCELLED = 14001;
}  // namespace IMPORTRESULT

// Import modes of cParameters::importMode.
namespace IMPORTMODE
{
constexpr Int32 NEW_DOCUMENT = 0;
constexpr Int32 ACTIVE_DOCUMENT = 1;
constexpr Int32 UPDATE = 2;
}  // namespace IMPORTMODE

// Durations of the phases of one import, in milliseconds.
struct cImportTimes
{
  Int32 load = 0;
  Int32 prepare = 0;
  Int32 matrix = 0;
  Int32 polygons = 0;
  Int32 objects = 0;
  Int32 lights = 0;
  Int32 cameras = 0;
  Int32 clean = 0;
  Int32 optimize = 0;
  Int32 sort = 0;
  Int32 refresh = 0;
  Int32 total = 0;
};

// Text of a duration in the timing log: the seconds with three decimals.
String FormatSeconds(Int32 milliseconds);

// One import run: created by an import command on its stack, it creates every part of the
// import and frees them all when it is destroyed, whatever the result was.
class cController
{
public:
  cController();
  ~cController();
  cController(const cController&) = delete;
  cController& operator=(const cController&) = delete;

  // Runs one import into `document` (modes 1 and 2; mode 0 makes a document of its own).
  // The file comes from the file dialog unless fromLoader is set. Returns 0, a host file
  // error (negative) or the id of the string that describes the failure.
  Int32 RunImport(BaseDocument* document, Bool fromLoader, Filename fileName);
  // Shows the message of a non-zero result of RunImport in a warning box; returns true.
  Bool ShowImportError(Int32 result);

  // String id shown for a result: host file errors map to 10800..10812, others are string ids.
  static Int32 ErrorStringId(Int32 result);

  // ---- Parts of the import (owned; a part whose allocation failed stays null) ----
  BaseFile* file = nullptr;
  cLoader* reader = nullptr;
  cParameters* settings = nullptr;
  cAttrib* attrib = nullptr;
  cCleaner* cleaner = nullptr;
  cMemory* memory = nullptr;
  cHierarchy* hierarchy = nullptr;
  cStatistics* statistics = nullptr;
  cLight* light = nullptr;
  cCamera* camera = nullptr;

  // Chooses among the library parts in place of the instance dialog (asObjects, asInstances,
  // keep and chosenPartCount of memory); true when the choice was confirmed. Without one the
  // instance dialog asks the user.
  std::function<Bool(cMemory&)> instanceChooser;
  // How the user chooses the options (mode, update root, every option and the scales of the
  // scale rules in the settings); true when confirmed. Without one the options dialog is shown.
  std::function<Bool(cParameters&, cLoader&)> optionsChooser;

private:
  Bool HasAllParts() const;

  // ---- Steps of RunImport, each answering 0 or the result that ends the import ----
  Int32 RunSteps(BaseDocument* document, Bool fromLoader, Filename fileName);
  Int32 OpenSceneFile(Bool fromLoader, Filename& fileName);
  Int32 ChooseOptions(BaseDocument* document);
  Int32 LoadScene();
  Int32 TakeTargetDocument(BaseDocument* document);
  Int32 PrepareRoot();
  Int32 CreateRoot();
  Int32 TakeUpdateRoot();
  void ShiftOrigin();
  Int32 WriteImportRecord();
  Bool RecordRootChange();
  Int32 ChooseInstances();
  Int32 AskInstances(Bool& confirmed);
  void AdjustOptions();
  void BuildNameSeparator();
  Int32 PrepareBuild();
  Int32 BuildIndexTables();
  Int32 BuildScene();
  Int32 CleanHierarchy();
  Int32 OptimizeObjects();
  Int32 SortObjects();
  void RefreshDocument();
  void FinishDocumentName();
  void WriteTimingLog() const;
  // What every run leaves behind, whatever its result: no open undo group and no new-null
  // tag of this import; after a failure, the document as it was (see cImportRollback).
  void CloseRun(Int32 result);
  // Ends the private undo group of an update without undo: dropped after a success, undone
  // after a failure; the user's choice of no undo is back in the settings.
  void EndPrivateUndo(Bool succeeded);

  BaseDocument* targetDocument = nullptr;  // not owned
  BaseObject* importRoot = nullptr;        // not owned
  BaseTag* recordTag = nullptr;            // not owned
  Filename fileStem;                       // the file name without its suffix
  // The file is being opened or read: a lack of memory now is the reader's, any other the
  // build's (see RunImport).
  Bool readingFile = false;
  Bool undoOpen = false;
  // An update without undo records its steps all the same, in a group of its own that a
  // failure takes back and a success drops (see PrepareRoot).
  Bool privateUndo = false;
  Int32 undoGroupsBefore = 0;  // the document's undo groups before the import's own
  // An update's change steps for the objects of the earlier import (see cUpdateUndo); the
  // builders reach it through cAttrib.
  cUpdateUndo updateUndo;
  cImportRollback rollback;
  Int32 keptPolygonObjects = 0;  // childless polygon objects the clean-up kept: the optimiser's total
  Int32 runStart = 0;
  cImportTimes times;
};
