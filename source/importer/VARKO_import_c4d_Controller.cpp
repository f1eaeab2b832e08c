#include "VARKO_import_c4d_Controller.h"

#include <new>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Camera.h"
#include "VARKO_import_c4d_Cleaner.h"
#include "VARKO_import_c4d_Dialog.h"
#include "VARKO_import_c4d_DlgInstance.h"
#include "VARKO_import_c4d_Sort.h"
#include "VARKO_import_c4d_Hierarchy.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Light.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Tag_Varko.h"
#include "VARKO_import_c4d_Update.h"
#include "pravik_Console.h"
#include "pravik_Memory.h"
#include "pravik_Owned.h"
#include "pravik_Util.h"

namespace
{
constexpr const char* RULE_37 = "=====================================";

// String resources of the import driver.
constexpr Int32 IDS_FILE_DIALOG_TITLE = 16002;
constexpr Int32 IDS_STATUS_REFRESH = 10908;
constexpr Int32 IDS_STATUS_CLEAN = 10902;
constexpr Int32 IDS_STATUS_HIERARCHY = 10903;
constexpr Int32 IDS_STATUS_CLEAR_PREVIOUS = 10909;
constexpr Int32 IDS_STATUS_SORT = 10910;

// Tag types of other importers that also mark the root of an earlier import; an update
// takes the root over and removes them.
constexpr Int32 FOREIGN_ROOT_TAGS[] = {ID_FOREIGN_IMPORT_TAG_A, ID_FOREIGN_IMPORT_TAG_B};

// A move of the origin shorter than this (1e-6 in single precision) is no move.
constexpr Float ORIGIN_MOVE_THRESHOLD = 9.999999974752427e-07;

// Host command that frames the views after an import into a document of its own.
constexpr Int32 HOST_COMMAND_FRAME_SCENE = 12148;

constexpr Int32 PROBE_SIZE = 64;
constexpr Int32 FIRST_VERSION_WITH_ELEMENT_NAMES = SCENEVERSION::V2_50;

// Host file errors and the strings that describe them.
struct FileErrorString
{
  FILEERROR error;
  Int32 stringId;
};
constexpr FileErrorString FILE_ERROR_STRINGS[] = {
    {FILEERROR::OPEN, 10800},          {FILEERROR::CLOSE, 10801},          {FILEERROR::READ, 10802},
    {FILEERROR::WRITE, 10803},         {FILEERROR::SEEK, 10804},           {FILEERROR::INVALID, 10805},
    {FILEERROR::OUTOFMEMORY, 10806},   {FILEERROR::USERBREAK, 10807},      {FILEERROR::WRONG_VALUE, 10808},
    {FILEERROR::CHUNK_NUMBER, 10809},  {FILEERROR::VALUE_NO_CHUNK, 10810}, {FILEERROR::FILEEND, 10811},
    {FILEERROR::UNKNOWN_VALUE, 10812},
};

Int32 ElapsedSince(Int32 start)
{
  return GeGetTimer() - start;
}

void ShowPhaseStatus(Int32 stringId)
{
  StatusSetText(GeLoadString(stringId));
}

// Every phase ends with an empty status bar that shows the host is still busy.
void EndPhaseStatus()
{
  StatusClear();
  StatusSetSpin();
}

void WriteTimeLine(const char* label, Int32 milliseconds)
{
  PrintConsoleString(String(label) + FormatSeconds(milliseconds) + String(" seconds"));
}
}  // namespace

String FormatSeconds(Int32 milliseconds)
{
  return String::FloatToString(Float(milliseconds) * 0.001, 3);
}

// ---- Parts of the import ----

cController::cController()
{
  settings = NewObj<cParameters>();
  file = BaseFile::Alloc();
  reader = NewObj<cLoader>(file, settings);
  attrib = NewObj<cAttrib>(reader, settings);
  cleaner = NewObj<cCleaner>();
  memory = NewObj<cMemory>(reader, settings, attrib);
  statistics = NewObj<cStatistics>();
  camera = NewObj<cCamera>(reader, attrib, settings);
  light = NewObj<cLight>(reader, attrib, settings);
  hierarchy = NewObj<cHierarchy>(reader, settings, attrib, memory, statistics, light);
  if (attrib)
    attrib->updateUndo = &updateUndo;
  if (cleaner)
    cleaner->updateUndo = &updateUndo;
}

cController::~cController()
{
  DeleteObj(hierarchy);
  DeleteObj(statistics);
  if (memory)
  {
    memory->Free();
    DeleteObj(memory);
  }
  DeleteObj(light);
  DeleteObj(camera);
  DeleteObj(cleaner);
  DeleteObj(attrib);
  if (reader)
  {
    reader->Free();
    DeleteObj(reader);
  }
  if (settings)
  {
    settings->Free();
    DeleteObj(settings);
  }
  BaseFile::Free(file);
  GeShowMouse(MOUSE_NORMAL);
  StatusClear();
}

Bool cController::HasAllParts() const
{
  return file && reader && settings && attrib && cleaner && memory && statistics && light && hierarchy && camera;
}

// ---- The run ----

Int32 cController::RunImport(BaseDocument* document, Bool fromLoader, Filename fileName)
{
  if (!HasAllParts())
    return IMPORTRESULT::OUT_OF_MEMORY;
  targetDocument = nullptr;
  importRoot = nullptr;
  recordTag = nullptr;
  readingFile = false;
  undoOpen = false;
  privateUndo = false;
  undoGroupsBefore = 0;
  updateUndo.Clear();
  times = cImportTimes();

  Int32 result = IMPORTRESULT::OUT_OF_MEMORY;
  // A standard container of the plug-in that the host allocator refuses throws; the
  // exception ends the import here and never reaches the host.
  try
  {
    result = RunSteps(document, fromLoader, fileName);
  }
  catch (const std::bad_alloc&)
  {
    CreateOutOfMemoryError();
    result = IMPORTRESULT::OUT_OF_MEMORY;
  }
  // The host's file error for a lack of memory says the file could not be read; once the
  // file is read, whoever lacked memory (a builder, a marker tag, an undo step, a standard
  // container) ends the import with the build's own code.
  if (result == IMPORTRESULT::OUT_OF_MEMORY && !readingFile)
    result = IMPORTRESULT::BUILD_OUT_OF_MEMORY;
  CloseRun(result);
  return result;
}

void cController::CloseRun(Int32 result)
{
  // A successful run removed its new-null tags and closed its undo group itself.
  if (result != IMPORTRESULT::OK && importRoot)
    cleaner->RemoveNewNullTags(importRoot);
  const Bool recordedUndo = undoOpen;
  if (undoOpen)
    targetDocument->EndUndo();
  undoOpen = false;
  if (result != IMPORTRESULT::OK)
    rollback.Restore(!recordedUndo);
  EndPrivateUndo(result == IMPORTRESULT::OK);
}

void cController::EndPrivateUndo(Bool succeeded)
{
  if (!privateUndo)
    return;
  privateUndo = false;
  settings->useUndo = false;
  // A group without steps is never filed: then there is nothing of the import's to drop.
  if (!targetDocument || targetDocument->GetUndoGroupCount() <= undoGroupsBefore)
    return;
  if (succeeded)
    targetDocument->FlushUndoBuffer(true);
  else
    targetDocument->DoUndo();
}

Int32 cController::RunSteps(BaseDocument* document, Bool fromLoader, Filename fileName)
{
  readingFile = true;
  Int32 result = OpenSceneFile(fromLoader, fileName);
  if (result != IMPORTRESULT::OK)
    return result;
  settings->fileName = fileName;
  result = reader->ReadInfo();
  if (result != IMPORTRESULT::OK)
    return result;
  readingFile = false;
  if ((result = ChooseOptions(document)) != IMPORTRESULT::OK)
    return result;
  readingFile = true;
  if ((result = LoadScene()) != IMPORTRESULT::OK)
    return result;
  readingFile = false;
  if ((result = TakeTargetDocument(document)) != IMPORTRESULT::OK)
    return result;
  if ((result = PrepareRoot()) != IMPORTRESULT::OK)
    return result;
  ShiftOrigin();
  if ((result = WriteImportRecord()) != IMPORTRESULT::OK)
    return result;
  if ((result = ChooseInstances()) != IMPORTRESULT::OK)
    return result;

  // What the user spent in the dialogs does not count as run time.
  runStart = GeGetTimer();
  GeShowMouse(MOUSE_BUSY);
  AdjustOptions();
  if ((result = attrib->SetupTextureFolder()) != IMPORTRESULT::OK)
    return result;
  settings->reserved12106 = false;
  settings->useFileNormals = false;  // normals stored in the file never reach the objects
  BuildNameSeparator();

  if ((result = PrepareBuild()) != IMPORTRESULT::OK)
    return result;
  if ((result = BuildScene()) != IMPORTRESULT::OK)
    return result;
  if ((result = CleanHierarchy()) != IMPORTRESULT::OK)
    return result;
  if ((result = OptimizeObjects()) != IMPORTRESULT::OK)
    return result;
  if ((result = SortObjects()) != IMPORTRESULT::OK)
    return result;
  RefreshDocument();
  FinishDocumentName();
  if (undoOpen)
    targetDocument->EndUndo();
  undoOpen = false;

  times.total = times.load + ElapsedSince(runStart);
  WriteTimingLog();
  return IMPORTRESULT::OK;
}

// The file from the dialog (or the File-menu road), opened, and recognised by its suffix
// and its first bytes.
Int32 cController::OpenSceneFile(Bool fromLoader, Filename& fileName)
{
  const String title = GeLoadString(IDS_FILE_DIALOG_TITLE);
  if (title.IsEmpty())
    return IMPORTRESULT::NO_DIALOG_TITLE;
  if (!fromLoader)
  {
    const HostMemoryWatch memoryWatch;
    // A file dialog that the host could not open for want of memory never asked the user.
    if (!SelectFile(fileName, title))
      return memoryWatch.LackedMemory() ? IMPORTRESULT::BUILD_OUT_OF_MEMORY : IMPORTRESULT::CANCELLED;
  }

  if (!OpenFileRead(file, fileName))
  {
    // A refused open always ends the import, even when the host recorded no error.
    const Int32 error = GetFileError(file);
    return error != 0 ? error : Int32(FILEERROR::OPEN);
  }
  // Bytes beyond the end of a short file stay zero and never match the magic.
  UChar probe[PROBE_SIZE] = {};
  file->ReadBytes(probe, PROBE_SIZE, true);
  if (!reader->CheckFile(fileName, probe, PROBE_SIZE))
    return IMPORTRESULT::NOT_SCENE_FILE;
  return IMPORTRESULT::OK;
}

// The options dialog on the document the import runs on; closing it without OK cancels.
Int32 cController::ChooseOptions(BaseDocument* document)
{
  if (optionsChooser)
    return optionsChooser(*settings, *reader) ? IMPORTRESULT::OK : IMPORTRESULT::CANCELLED;
  const OwnedObj<cDialog> dialog(NewObj<cDialog>(settings, reader, document));
  if (!dialog)
    return IMPORTRESULT::OPTIONS_DIALOG_ALLOC;
  const DIALOGRUN run = dialog->Run();
  // Only a dialog that reached the user can have been cancelled.
  switch (run)
  {
    case DIALOGRUN::CONFIRMED: return IMPORTRESULT::OK;
    case DIALOGRUN::CLOSED: return IMPORTRESULT::CANCELLED;
    case DIALOGRUN::OUT_OF_MEMORY: return IMPORTRESULT::OPTIONS_DIALOG_ALLOC;
    case DIALOGRUN::NOT_OPENED: break;
  }
  return IMPORTRESULT::OPTIONS_DIALOG_NOT_SHOWN;
}

Int32 cController::LoadScene()
{
  const Int32 loadStart = GeGetTimer();
  GeShowMouse(MOUSE_BUSY);
  // Nothing of the import reads the file's normals (the option is switched off before building).
  reader->keepNormals = false;
  const Int32 result = reader->Load();
  if (result != IMPORTRESULT::OK)
    return result;
  if (reader->uvwRecords != reader->polygonRecords)
    return IMPORTRESULT::UVW_POLYGON_MISMATCH;
  file->Close();
  times.load = ElapsedSince(loadStart);
  return IMPORTRESULT::OK;
}

Int32 cController::TakeTargetDocument(BaseDocument* document)
{
  // An update needs the root of the earlier import; without one it imports into the
  // document, as the options dialog decides when no earlier import is chosen.
  if (settings->importMode == IMPORTMODE::UPDATE && !settings->updateRoot)
    settings->importMode = IMPORTMODE::ACTIVE_DOCUMENT;

  if (settings->importMode != IMPORTMODE::NEW_DOCUMENT)
  {
    if (!document)
      return IMPORTRESULT::NEW_DOCUMENT_FAILED;
    targetDocument = document;
    settings->document = document;
    return IMPORTRESULT::OK;
  }

  BaseDocument* created = BaseDocument::Alloc();
  if (!created)
    return IMPORTRESULT::NEW_DOCUMENT_FAILED;
  created->SetDocumentName(settings->fileName.GetFile());
  rollback.NoteNewDocument(created, GetActiveDocument());
  InsertBaseDocument(created);
  SetActiveDocument(created);
  targetDocument = created;
  settings->document = created;
  created->ForceCreateBaseDraw();
  return IMPORTRESULT::OK;
}

Int32 cController::PrepareRoot()
{
  fileStem = settings->fileName;
  fileStem.ClearSuffix();
  rollback.Capture(targetDocument);
  PrintConsole("%s", RULE_37);
  // The clearing of an earlier import deletes and empties objects, and the update changes
  // others in place, which only undo steps can bring back: an update without undo records
  // them all the same, in a group that a failure takes back and a success drops.
  privateUndo = !settings->useUndo && settings->importMode == IMPORTMODE::UPDATE;
  if (privateUndo)
    settings->useUndo = true;
  if (settings->useUndo)
  {
    // An import asked to be undoable never changes the document without its undo group.
    undoGroupsBefore = targetDocument->GetUndoGroupCount();
    undoOpen = targetDocument->StartUndo();
    if (!undoOpen)
      return IMPORTRESULT::OUT_OF_MEMORY;
  }

  if (settings->importMode == IMPORTMODE::UPDATE)
    return TakeUpdateRoot();
  return CreateRoot();
}

// Modes 0 and 1: a new null named after the file, first object of the document.
Int32 cController::CreateRoot()
{
  // An origin that the options dialog showed for another root is no earlier origin here.
  settings->origin = Vector();
  settings->previousOrigin = Vector();
  settings->previousMoveToOrigin = false;

  if (!targetDocument->GetFirstObject())
    targetDocument->SetDocumentName(settings->fileName.GetFile());

  BaseObject* root = BaseObject::Alloc(Onull);
  if (!root)
    return IMPORTRESULT::ROOT_NULL_FAILED;
  root->SetName(fileStem.GetFileString());
  recordTag = root->MakeTag(ID_VARKO_TAG);
  if (!recordTag)
  {
    BaseObject::Free(root);
    return IMPORTRESULT::RECORD_TAG_FAILED;
  }
  targetDocument->InsertObject(root, nullptr, nullptr, true);
  if (settings->useUndo && !AddUndoNew(targetDocument, root))
  {
    BaseObject::Free(root);
    recordTag = nullptr;
    return IMPORTRESULT::OUT_OF_MEMORY;
  }
  rollback.NoteRoot(root);
  settings->updateRoot = root;
  importRoot = root;
  return IMPORTRESULT::OK;
}

// Mode 2: the root of the earlier import, with the origin that import recorded.
Int32 cController::TakeUpdateRoot()
{
  BaseObject* root = settings->updateRoot;
  // Undo is always recorded on an update (see PrepareRoot).
  updateUndo.Capture(targetDocument, root);
  rollback.NoteEarlierObjects(&updateUndo);
  importRoot = root;
  for (const Int32 type : FOREIGN_ROOT_TAGS)
  {
    if (!root->GetTag(type))
      continue;
    if (settings->useUndo && !AddUndoDelete(targetDocument, root->GetTag(type)))
      return IMPORTRESULT::OUT_OF_MEMORY;
    root->KillTag(type);
  }

  recordTag = root->GetTag(ID_VARKO_TAG);
  if (recordTag)
  {
    const BaseContainer* record = recordTag->GetDataInstance();
    settings->origin = Vector(record->GetFloat(ImportRecordId::originX), record->GetFloat(ImportRecordId::originY),
                              record->GetFloat(ImportRecordId::originZ));
    settings->previousMoveToOrigin = record->GetBool(ImportRecordId::moveToOrigin);
    return IMPORTRESULT::OK;
  }
  recordTag = root->MakeTag(ID_VARKO_TAG);
  if (!recordTag)
    return IMPORTRESULT::RECORD_TAG_FAILED;
  if (settings->useUndo && !AddUndoNew(targetDocument, recordTag))
  {
    BaseTag::Free(recordTag);
    return IMPORTRESULT::RECORD_TAG_FAILED;
  }
  return IMPORTRESULT::OK;
}

void cController::ShiftOrigin()
{
  cParameters& s = *settings;
  s.previousOrigin = s.origin;
  s.originDelta = reader->centre - s.previousOrigin;
  s.origin = reader->centre;
  if (!s.previousMoveToOrigin && !s.moveToOrigin)
  {
    s.origin = Vector();
    return;
  }
  s.originMoved = s.originDelta.GetLength() > ORIGIN_MOVE_THRESHOLD;
}

Int32 cController::WriteImportRecord()
{
  if (settings->useUndo && !RecordRootChange())
    return IMPORTRESULT::OUT_OF_MEMORY;
  // The record keeps the user's choice of undo, not the private group of an update.
  const Bool recording = settings->useUndo;
  settings->useUndo = recording && !privateUndo;
  const Bool written = cTagVarkoPlugin::WriteImportRecord(recordTag, settings, reader);
  settings->useUndo = recording;
  if (!written)
    return IMPORTRESULT::RECORD_TAG_FAILED;
  if (settings->useUndo && !AddUndoChange(targetDocument, recordTag))
    return IMPORTRESULT::OUT_OF_MEMORY;
  return IMPORTRESULT::OK;
}

// An update's root is one of the objects it found again: its step is the one every later
// change of the root relies on.
Bool cController::RecordRootChange()
{
  if (settings->importMode == IMPORTMODE::UPDATE)
    return updateUndo.RecordChange(importRoot);
  return AddUndoChange(targetDocument, importRoot);
}

// The library parts of the scene are listed and the user chooses among them; a choice that
// is not confirmed, or that chooses no part, switches instances off for this import.
Int32 cController::ChooseInstances()
{
  if (!settings->useInstances)
    return IMPORTRESULT::OK;
  const Int32 result = memory->CollectLibraryParts();
  if (result != IMPORTRESULT::OK)
    return result;
  Bool confirmed = false;
  if (memory->partCount > 0)
  {
    const Int32 asked = AskInstances(confirmed);
    if (asked != IMPORTRESULT::OK)
      return asked;
  }
  if (!confirmed || memory->chosenPartCount <= 0)
  {
    settings->useInstances = false;
    return IMPORTRESULT::OK;
  }
  if (memory->BuildInstanceGroups() != IMPORTRESULT::OK)
    return IMPORTRESULT::INSTANCE_GROUPS_FAILED;
  return IMPORTRESULT::OK;
}

// The instance dialog (or the chooser a test put in its place); confirmed tells whether the
// user confirmed it. 0, or 10003 when the dialog cannot be made or opened for want of memory.
Int32 cController::AskInstances(Bool& confirmed)
{
  memory->chosenPartCount = 0;
  if (instanceChooser)
  {
    confirmed = instanceChooser(*memory);
    return IMPORTRESULT::OK;
  }
  const OwnedObj<cDlgInstance> dialog(NewObj<cDlgInstance>(memory));
  if (!dialog)
    return IMPORTRESULT::INSTANCE_DIALOG_ALLOC;
  const DIALOGRUN run = dialog->Run();
  confirmed = run == DIALOGRUN::CONFIRMED;
  // A dialog that lacked memory never asked the user: the import ends rather than going on
  // without the instances as if the user had cancelled. One whose layout has no tree view
  // leaves the instances off, as a cancel does.
  return run == DIALOGRUN::OUT_OF_MEMORY ? IMPORTRESULT::INSTANCE_DIALOG_ALLOC : IMPORTRESULT::OK;
}

// Options the file or other options rule out.
void cController::AdjustOptions()
{
  cParameters& s = *settings;
  if (reader->version < FIRST_VERSION_WITH_ELEMENT_NAMES)
    s.groupByElement = false;
  if (reader->uvwRecords == 0)
    s.useUvw = false;
  if (reader->counts[LOADERSECTION::NORMAL] == 0)
    s.useFileNormals = false;
  s.oneObjectPerGroup = false;
  if (!s.useMaterials)
  {
    s.createMaterials = false;
    s.oneObjectPerGroup = true;
  }
  if (!s.groupByMaterial)
    s.materialTarget = 1;
  else if (s.materialTarget == 0)
    s.removeEmptiedObjects = true;
}

void cController::BuildNameSeparator()
{
  cParameters& s = *settings;
  if (s.separator.IsEmpty())
    s.separator = String("::");
  const String blank = s.separatorSpaces ? String(" ") : String();
  s.nameSeparator = blank + s.separator + blank;
}

// The index tables, and for an update the clearing of the earlier import.
Int32 cController::PrepareBuild()
{
  const Int32 tableStart = GeGetTimer();
  const Int32 result = BuildIndexTables();
  if (result != IMPORTRESULT::OK)
    return result;
  cleaner->document = targetDocument;
  times.matrix = ElapsedSince(tableStart);

  if (settings->importMode == IMPORTMODE::UPDATE)
  {
    ShowPhaseStatus(IDS_STATUS_CLEAR_PREVIOUS);
    // A refused undo step would leave the earlier object beside the new one: the update
    // stops instead.
    if (!cleaner->ClearPreviousImport(importRoot, true, settings->useUndo && undoOpen))
    {
      EndPhaseStatus();
      return IMPORTRESULT::OUT_OF_MEMORY;
    }
    PrintConsole("%d Object Deleted", cleaner->deletedObjects);
    PrintConsole("%s", RULE_37);
    EndPhaseStatus();
  }
  times.prepare = ElapsedSince(tableStart);
  return IMPORTRESULT::OK;
}

Int32 cController::BuildIndexTables()
{
  Int32 result = memory->BuildElementPolygonLists();
  if (result != IMPORTRESULT::OK || !settings->groupByMaterial)
    return result;
  if ((result = memory->BuildMaterialPolygonLists()) != IMPORTRESULT::OK)
    return result;
  if (settings->groupByStory && (result = memory->CountStoryMaterialPolygons()) != IMPORTRESULT::OK)
    return result;
  if (settings->groupByClass)
    result = memory->CountClassMaterialPolygons();
  return result;
}

// The grouping nulls with their polygon objects, the instances, the cameras and the lights.
Int32 cController::BuildScene()
{
  cParameters& s = *settings;
  Int32 start = GeGetTimer();
  s.searchExisting = false;
  s.materialGroupPass = s.groupByMaterial;
  // The scene's polygons, points and texture coordinates are read by the hierarchy pass and
  // the instance pass alone: without the instance pass the hierarchy pass releases what it has
  // read for the last time as it goes; whatever is left goes once both passes are done.
  if (!s.useUvw)
    reader->ReleaseTextureCoordinates();
  hierarchy->releaseAsBuilt = !s.useInstances;
  ShowPhaseStatus(IDS_STATUS_HIERARCHY);
  const Int32 result = hierarchy->BuildHierarchy();
  EndPhaseStatus();
  if (result != IMPORTRESULT::OK)
    return result;
  times.polygons = ElapsedSince(start);

  start = GeGetTimer();
  if (s.useInstances)
  {
    s.searchExisting = true;
    s.materialGroupPass = false;
    s.materialTarget = 1;
    const Int32 instancesResult = hierarchy->BuildInstances();
    if (instancesResult != IMPORTRESULT::OK)
      return instancesResult;
  }
  reader->ReleaseGeometry();
  memory->ReleaseElementPolygonLists();
  memory->ReleaseMaterialPolygonLists();
  times.objects = ElapsedSince(start);

  start = GeGetTimer();
  s.searchExisting = false;
  const Int32 camerasResult = camera->CreateCameras();
  if (camerasResult != IMPORTRESULT::OK)
    return camerasResult;
  times.cameras = ElapsedSince(start);

  start = GeGetTimer();
  const Int32 lightResult = light->CreateLights();
  if (lightResult != IMPORTRESULT::OK)
    return lightResult;
  times.lights = ElapsedSince(start);
  return IMPORTRESULT::OK;
}

Int32 cController::CleanHierarchy()
{
  const Int32 start = GeGetTimer();
  ShowPhaseStatus(IDS_STATUS_CLEAN);
  // An emptied object whose deletion cannot be recorded for undo (no memory) would stay
  // behind empty in an update that reports success: the update fails instead.
  if (settings->importMode == IMPORTMODE::UPDATE && settings->removeEmptiedObjects &&
      !cleaner->RemoveEmptyPolygonObjects(importRoot, settings->useUndo && undoOpen))
  {
    EndPhaseStatus();
    return IMPORTRESULT::OUT_OF_MEMORY;
  }
  cleaner->RemoveEmptyObjects(importRoot, true, false, false);
  keptPolygonObjects = cleaner->keptPolygonObjects;
  EndPhaseStatus();
  times.clean = ElapsedSince(start);
  return IMPORTRESULT::OK;
}

Int32 cController::OptimizeObjects()
{
  const Int32 start = GeGetTimer();
  Int32 result = IMPORTRESULT::OK;
  if (settings->optimize || settings->command222)
    result = hierarchy->OptimizeObjects(importRoot, keptPolygonObjects);
  times.optimize = ElapsedSince(start);
  return result;
}

Int32 cController::SortObjects()
{
  const Int32 start = GeGetTimer();
  ShowPhaseStatus(IDS_STATUS_SORT);
  if (settings->sortObjects)
  {
    PrintConsole("%s", RULE_37);
    PrintConsole("Sorting....");
    PrintConsole("%s", RULE_37);
    cSorter sorter(targetDocument, settings->sortImportedOnly);
    if (settings->importMode == IMPORTMODE::UPDATE && settings->useUndo && undoOpen)
      sorter.updateUndo = &updateUndo;
    const Int32 result = sorter.SortTree(importRoot);
    sorter.Release();
    if (result != IMPORTRESULT::OK)
    {
      EndPhaseStatus();
      return result;
    }
  }
  cleaner->RemoveNewNullTags(importRoot);
  EndPhaseStatus();
  times.sort = ElapsedSince(start);
  return IMPORTRESULT::OK;
}

void cController::RefreshDocument()
{
  const Int32 start = GeGetTimer();
  ShowPhaseStatus(IDS_STATUS_REFRESH);
  targetDocument->Message(MSG_UPDATE);
  EventAdd();
  if (settings->importMode != IMPORTMODE::UPDATE)
  {
    targetDocument->ForceCreateBaseDraw();
    BaseDraw* view = targetDocument->GetActiveBaseDraw();
    if (view && !view->HasCameraLink())
    {
      DrawViews(DRAWFLAGS::FORCEFULLREDRAW, view);
      CallCommand(HOST_COMMAND_FRAME_SCENE);
      view->Message(MSG_UPDATE);
    }
  }
  StatusClear();
  times.refresh = ElapsedSince(start);
}

// A document named after the scene file, or never saved, loses the suffix of its name.
void cController::FinishDocumentName()
{
  if (settings->importMode == IMPORTMODE::UPDATE)
    return;
  Filename name = targetDocument->GetDocumentName();
  if (!name.CheckSuffix(String("VARKO")) && targetDocument->GetDocumentPath().IsPopulated())
    return;
  name.ClearSuffix();
  targetDocument->SetDocumentName(name);
}

void cController::WriteTimingLog() const
{
  PrintConsole("%s", RULE_37);
  WriteTimeLine("File Load Time:         ", times.load);
  WriteTimeLine("Prepare File Time:      ", times.prepare);
  WriteTimeLine("Matrix Create Time:     ", times.matrix);
  WriteTimeLine("Polygons Create Time:   ", times.polygons);
  WriteTimeLine("Objects Create Time:    ", times.objects);
  WriteTimeLine("Lights Create Time:     ", times.lights);
  WriteTimeLine("Cameras Create Time:    ", times.cameras);
  WriteTimeLine("Hierarchy Clean Time:   ", times.clean);
  WriteTimeLine("Optimizing Time:        ", times.optimize);
  WriteTimeLine("Sort Time:              ", times.sort);
  WriteTimeLine("Refresh Time:           ", times.refresh);
  WriteTimeLine("Total Run Time:         ", times.total);
  PrintConsole("%s", RULE_37);
}

// ---- Errors ----

Int32 cController::ErrorStringId(Int32 result)
{
  for (const FileErrorString& entry : FILE_ERROR_STRINGS)
  {
    if (Int32(entry.error) == result)
      return entry.stringId;
  }
  return result;
}

Bool cController::ShowImportError(Int32 result)
{
  WarningBox(GeLoadString(ErrorStringId(result)));
  // A version the reader does not know may come from a newer exporter.
  if (result == LOADERRESULT::VERSION_UNKNOWN)
  {
    UpdateInfo info;
    CheckForUpdate(info);
  }
  return true;
}
