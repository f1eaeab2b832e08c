// The import driver: RunImport on a controller with settings prepared in code, its result
// codes and error messages, naming, origin bookkeeping, undo and timing log, and the two
// import commands. The plug-in is started first so its tags and strings exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Commands.h"
#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Tag_NoUpdate.h"
#include "VARKO_import_c4d_Tag_Varko.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "plugin_folder.h"
#include "varko_writer.h"

namespace
{
namespace vf = varko_fixture;
namespace fs = std::filesystem;

// Thirty-seven equals signs: the console rule that frames the controller's blocks. The timing log
// opens and closes with it, the visible command's header sits between two of them, and an update's
// deletion count is followed by one.
const std::string RULE_37(37, '=');

// A valid scene of one triangle with texture coordinates, its box centred on (1, 2, 3).
vf::SceneDesc TriangleScene(int32_t version = 20500)
{
  // The box runs from (0, 0, 0) to (2, 4, 6), so its centre is (1, 2, 3). Every list gets one
  // entry. The single polygon uses points 0, 1 and 2, and it has one UVW entry. Clearing only the
  // UVWs gives the 10014 failure; clearing the polygons as well gives a valid file without texture
  // coordinates.
  vf::SceneDesc s;
  s.version = version;
  s.headerInfo = "Triangle model";
  s.boxFirst = {0, 0, 0};
  s.boxSecond = {2, 4, 6};
  s.shaders = {{"Wood", 0, 0, {1, 1, 1}}};
  s.classes = {{1, "Walls"}};
  s.stories = {{0, "Ground", 0, 3}};
  s.layers = {"Layer 1"};
  s.elements = {vf::ElementDesc{}};
  s.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  s.uvws = {vf::UvwEntry{{{0, 0}, {1, 0}, {0, 1}}}};
  s.polygons = {{0, 0, {0, 1, 2}}};
  return s;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
  // The argument is built from a C string at each call site, so it ends at its first NUL. "VRKOB"
  // becomes five bytes, which is shorter than the magic.
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Every tag of the type in the subtree of root (root included).
int CountTagsBelow(const BaseObject* root, Int32 type)
{
  int count = 0;
  // The loop visits root and then stops at the break, so root's own siblings are never counted.
  // The recursive calls start at a child, which is never root, so they walk every sibling below.
  // Example: root holds two tags of the type and one child holds one, which gives 3.
  for (const BaseObject* object = root; object; object = object->GetNext())
  {
    for (const BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
      count += tag->GetType() == type ? 1 : 0;
    count += CountTagsBelow(object->GetDown(), type);
    if (object == root)
      break;
  }
  return count;
}

// These tests set the options in the settings themselves: the options dialog (tested on its
// own) is not shown; the scale rules of its OK still apply.
Bool KeepTheOptions(cParameters& settings, cLoader& reader)
{
  // This applies the scale rules of the dialog's OK, using the unit factor the reader found in the
  // file, so the settings end up as they would after a confirmed dialog.
  settings.FinishScale(reader.fileUnitFactor);
  // Answering true lets RunImport go on with the settings exactly as the test left them.
  return true;
}

// Each test gets a fresh host with the plug-in started from folder_. The console is then cleared,
// so any console line a test checks was written by the import under test.
class ControllerTest : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    host::ClearConsole();
  }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    // The file goes in the plug-in's own folder, which the host removes together with the plug-in
    // folder.
    const std::string path = (folder_ / name).string();
    // Binary mode keeps the bytes unchanged. The stream closes when the function returns, before
    // the caller imports the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::string WriteScene(const std::string& name, const vf::SceneDesc& scene)
  {
    return WriteFile(name, vf::WriteScene(scene));
  }

  // A document in the host's list, active, so the host frees it with the others.
  static BaseDocument* NewActiveDocument(const char* name = "Untitled 1")
  {
    BaseDocument* document = BaseDocument::Alloc();
    // The naming tests compare against this name. The unsaved case passes "model.c4d" and expects
    // "model" after the import.
    document->SetDocumentName(Filename(name));
    // Once the document is in the host's list, the document count in
    // FailedImportClosesTheDocumentItMade includes it, and KillDocument can remove it.
    InsertBaseDocument(document);
    SetActiveDocument(document);
    return document;
  }

  static BaseObject* InsertNull(BaseDocument* document, const char* name, BaseObject* parent = nullptr)
  {
    BaseObject* object = BaseObject::Alloc(Onull);
    object->SetName(String(name));
    // With no predecessor, the object is inserted first: at the top level, or as the first child
    // of parent. A later insertion therefore comes before an earlier one.
    document->InsertObject(object, parent, nullptr);
    return object;
  }

  // The root of an earlier import: a null with an import-record tag holding this origin.
  static BaseObject* InsertEarlierRoot(BaseDocument* document, Bool movedToOrigin, const Vector& origin)
  {
    BaseObject* root = InsertNull(document, "house");
    // An import-record tag on a null is what marks it as the root of an earlier import. The update
    // tests hand this null to the settings as updateRoot.
    BaseTag* tag = root->MakeTag(ID_VARKO_TAG);
    BaseContainer* record = tag->GetDataInstance();
    // Whether the earlier import moved its geometry to the origin. The origin test reads this as
    // earlierMoved.
    record->SetBool(ImportRecordId::moveToOrigin, movedToOrigin);
    // The earlier origin, stored one axis per field.
    record->SetFloat(ImportRecordId::originX, origin.x);
    record->SetFloat(ImportRecordId::originY, origin.y);
    record->SetFloat(ImportRecordId::originZ, origin.z);
    return root;
  }

  // plugin_ is declared before folder_, so it is constructed first. folder_ can then read its
  // path, because members are initialised in declaration order.
  PluginFolder plugin_;
  const fs::path folder_{plugin_.Path()};  // the plug-in's folder, also holding the scene files
};

// ---- Result codes ----

struct FailureCase
{
  const char* name;
  // This is called inside the loop after the host reset, so each file is written into a fresh
  // host. An empty path stands for the dialog case, where no file is handed in.
  std::function<std::string()> writeFile;  // the path to import
  std::function<void()> prepareHost;
  // This is passed to RunImport as its second argument. Only the cancelled-dialog case sets it
  // false; there the file has to come from the file dialog, which the case scripts to be
  // cancelled.
  Bool fromLoader;
  // The result code RunImport must answer. expectedString is the string id that ErrorStringId maps
  // it to, and that the error box shows.
  Int32 expected;
  Int32 expectedString;
};

TEST_F(ControllerTest, EachFailureEndsWithItsCodeItsMessageAndAnUntouchedDocument)
{
  // The versions 20000 and 12345 give the "too old" (10006) and "unknown" (10007) failures. The
  // default 20500 imports.
  vf::SceneDesc oldVersion = TriangleScene(20000);
  vf::SceneDesc unknownVersion = TriangleScene(12345);
  vf::SceneDesc withoutUvw = TriangleScene();
  withoutUvw.uvws.clear();
  const std::vector<uint8_t> whole = vf::WriteScene(TriangleScene());
  // The first 20 bytes of a valid file: enough for the magic, too few for a header, which gives
  // 10012.
  const std::vector<uint8_t> magicOnly(whole.begin(), whole.begin() + 20);
  // Each description is captured by value, so the file is written only when its case runs.
  const auto scene = [this](const char* name, const vf::SceneDesc& desc) {
    return [this, name, desc] { return WriteScene(name, desc); };
  };
  const auto bytes = [this](const char* name, const std::vector<uint8_t>& content) {
    return [this, name, content] { return WriteFile(name, content); };
  };
  // For cases that need no host preparation.
  const auto nothing = [] {};

  const std::vector<FailureCase> cases = {
      {"no dialog title", scene("a.VARKO", TriangleScene()), [] { host::HideStringResource(16002); }, true, 10022,
       10022},
      {"file dialog cancelled", [] { return std::string(); }, [] { host::ScriptFileSelect(std::nullopt); }, false,
       14001, 14001},
      {"missing file", [this] { return (folder_ / "missing.VARKO").string(); }, nothing, true, -1, 10800},
      {"wrong suffix", scene("scene.txt", TriangleScene()), nothing, true, 10008, 10008},
      {"wrong magic", bytes("other.VARKO", Bytes("PK\x03\x04 not a scene at all")), nothing, true, 10008, 10008},
      {"shorter than the magic", bytes("short.VARKO", Bytes("VRKOB")), nothing, true, 10008, 10008},
      {"magic without a header", bytes("cut.VARKO", magicOnly), nothing, true, 10012, 10012},
      {"version too old", scene("old.VARKO", oldVersion), nothing, true, 10006, 10006},
      {"unknown version", scene("new.VARKO", unknownVersion), nothing, true, 10007, 10007},
      {"polygons without texture coordinates", scene("nouvw.VARKO", withoutUvw), nothing, true, 10014, 10014},
  };

  for (const FailureCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Restarting the host for each case clears the boxes, documents, scripted dialogs and hidden
    // strings left by the case before.
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    // The fresh host's own active document, which must still be empty after the failure.
    BaseDocument* document = GetActiveDocument();
    const std::string path = c.writeFile();
    // The host is prepared after the file is written. Hiding string 16002 takes away the file
    // dialog's title, and that case expects 10022.
    c.prepareHost();
    {
      // The block ends the controller's life before the checks, so the mouse pointer and the undo
      // state are checked after its destruction.
      cController controller;
      controller.optionsChooser = KeepTheOptions;
      if (!c.fromLoader)
        controller.settings->importMode = IMPORTMODE::ACTIVE_DOCUMENT;
      const Int32 result = controller.RunImport(document, c.fromLoader, Filename(path.c_str()));
      EXPECT_EQ(result, c.expected);
      // For "missing file", RunImport answers -1 and the message is 10800. Most other cases show
      // their own code as the string id.
      EXPECT_EQ(cController::ErrorStringId(result), c.expectedString);
      // ShowImportError answers true for each failure case here.
      EXPECT_TRUE(controller.ShowImportError(result));
    }
    // An unknown version is followed by the update check, which fails here: the host has no
    // preferences folder for the version file.
    const size_t boxes = c.expected == 10007 ? 2u : 1u;
    // A 10007 failure shows two boxes, the version message first and the update check's 21002
    // second. Every other case shows exactly one.
    ASSERT_EQ(host::ShownBoxes().size(), boxes);
    if (boxes == 2u)
    {
      EXPECT_EQ(host::ShownBoxes()[1].text, GeLoadString(21002).ToUtf8());
    }
    const String shown = GeLoadString(c.expectedString);
    EXPECT_EQ(host::ShownBoxes()[0].text, shown.ToUtf8());
    // A missing resource would leave both texts empty, and then they would compare equal. This
    // check rules that out.
    EXPECT_FALSE(shown.IsEmpty());
    EXPECT_EQ(document->GetFirstObject(), nullptr);
    // No case may leave a new document in the host's list.
    EXPECT_EQ(GetFirstDocument()->GetNext(), nullptr) << "no document was added";
    EXPECT_FALSE(document->IsUndoGroupOpen());
    // The import must set the normal mouse pointer again on every failure path.
    EXPECT_EQ(host::LastMousePointer(), MOUSE_NORMAL);
  }
}

TEST_F(ControllerTest, AMissingPartEndsTheImportAsOutOfMemoryBeforeItStarts)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  const Int64 liveBefore = host::LiveAllocations();
  int missingPartRuns = 0;
  // Each pass lets the first `successes` allocations succeed while the controller is built, then
  // ends the injection before RunImport. The loop stops at the first count that builds all four
  // parts.
  for (Int64 successes = 0;; ++successes)
  {
    SCOPED_TRACE(successes);
    host::FailAllocationsAfter(successes);
    cController controller;
    controller.optionsChooser = KeepTheOptions;
    host::ClearAllocationFailure();
    // These are the four parts that the failed allocations can leave null.
    const Bool complete = controller.file && controller.reader && controller.settings && controller.statistics;
    if (complete)
      break;
    ++missingPartRuns;
    // With any part missing, RunImport must end as out of memory before it opens a file dialog or
    // touches the document.
    const Int32 result = controller.RunImport(document, true, Filename(path.c_str()));
    EXPECT_EQ(result, Int32(FILEERROR::OUTOFMEMORY));
    controller.ShowImportError(result);
    // 10806 is the message that the error table further down pairs with -7.
    EXPECT_EQ(host::ShownBoxes().back().text, GeLoadString(10806).ToUtf8());
    EXPECT_TRUE(host::ShownFileSelects().empty());
  }
  // Each count before the complete one leaves at least one part missing, so reaching four such
  // runs shows that each part was missing once.
  EXPECT_GE(missingPartRuns, 4) << "every part was missing once";
  // Each pass's controller, and the complete one left at the break, are destroyed at the end of
  // the loop body. Their host blocks must all be gone.
  EXPECT_EQ(host::LiveAllocations(), liveBefore) << "a partly built controller frees what it has";
  EXPECT_EQ(document->GetFirstObject(), nullptr);
}

// A lack of memory while the file is read is the reader's (-7, "not enough memory to read the
// file"); once the file is read, wherever memory lacks, the import ends with the build's
// 10005. Every allocation of an import fails in turn, from there on and only there.
TEST_F(ControllerTest, ALackOfMemoryAfterTheFileWasReadIsTheBuildsNotTheReaders)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  // A failAt of -1 runs the import without injection. fileRead reports whether the run got past
  // reading the file.
  const auto import = [&](Int64 failAt, Bool onlyThere, Bool& fileRead) {
    BaseDocument* document = NewActiveDocument();
    cController controller;
    controller.optionsChooser = KeepTheOptions;
    if (failAt >= 0)
      onlyThere ? host::FailOneAllocationAfter(failAt) : host::FailAllocationsAfter(failAt);
    const Int32 result = controller.RunImport(document, true, Filename(path.c_str()));
    host::ClearAllocationFailure();
    fileRead = !controller.file->IsOpen();  // the file is closed right after it was read
    // The error box is shown so its text can be checked below.
    if (result != IMPORTRESULT::OK)
      controller.ShowImportError(result);
    // Each run gets a new active document, and the old one is taken out of the host, so every run
    // starts alike.
    KillDocument(document);
    return result;
  };
  Bool fileRead = false;
  const Int64 before = host::AllocationRequests();
  ASSERT_EQ(import(-1, false, fileRead), IMPORTRESULT::OK);
  // The allocations of one undisturbed import. The sweep covers indices 0 to this count, and the
  // last index is never reached, so that run succeeds.
  const Int64 allocations = host::AllocationRequests() - before;

  // Failure results counted by code, split by whether the file had already been read when the
  // allocation failed.
  std::map<Int32, int> whileReading;
  std::map<Int32, int> afterReading;
  for (const Bool onlyThere : {false, true})
  {
    for (Int64 k = 0; k <= allocations; ++k)
    {
      SCOPED_TRACE(std::to_string(k) + (onlyThere ? " only" : " on"));
      const Int32 result = import(k, onlyThere, fileRead);
      if (result == IMPORTRESULT::OK)
        continue;
      // Example: a failure before the file closes adds one to whileReading[-7]. A failure after it
      // adds one to afterReading[BUILD_OUT_OF_MEMORY].
      ++(fileRead ? afterReading : whileReading)[result];
      if (fileRead)
      {
        EXPECT_NE(result, Int32(FILEERROR::OUTOFMEMORY));
      }
      else
      {
        EXPECT_NE(result, IMPORTRESULT::BUILD_OUT_OF_MEMORY);
      }
      if (result == IMPORTRESULT::BUILD_OUT_OF_MEMORY)
      {
        EXPECT_EQ(host::ShownBoxes().back().text, "Not enough memory to prepare the import.");
      }
    }
  }
  // Both phases must have been hit at least once, so each side of the rule is exercised.
  EXPECT_GT(whileReading[Int32(FILEERROR::OUTOFMEMORY)], 0);
  EXPECT_GT(afterReading[IMPORTRESULT::BUILD_OUT_OF_MEMORY], 0);
}

// ---- Error messages ----

TEST_F(ControllerTest, ErrorMessagesMapHostFileErrorsAndShowOtherCodesAsStrings)
{
  // -1 to -8 map to 10800 to 10807, -100 maps to 10808, and -102 to -105 map to 10809 to 10812.
  // Other codes pass through unchanged: 10008 stays 10008, and -101, which is not in the range,
  // stays -101.
  const std::vector<std::pair<Int32, Int32>> table = {
      {-1, 10800},   {-2, 10801},   {-3, 10802},   {-4, 10803},   {-5, 10804},      {-6, 10805},
      {-7, 10806},   {-8, 10807},   {-100, 10808}, {-102, 10809}, {-103, 10810},    {-104, 10811},
      {-105, 10812}, {10008, 10008}, {10007, 10007}, {14001, 14001}, {10014, 10014}, {-101, -101},
  };
  for (const auto& [code, stringId] : table)
  {
    SCOPED_TRACE(code);
    EXPECT_EQ(cController::ErrorStringId(code), stringId);
    // A fresh host for each code, so ShownBoxes holds only the boxes of this code.
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    cController controller;
    controller.optionsChooser = KeepTheOptions;
    EXPECT_TRUE(controller.ShowImportError(code));
    // 10007 is followed by the failing update check's box, so it shows two boxes.
    ASSERT_EQ(host::ShownBoxes().size(), code == 10007 ? 2u : 1u);
    EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(stringId).ToUtf8());
    // The exclamation icon is checked through a mask, so other flags may be set as well.
    EXPECT_EQ(Int32(host::ShownBoxes()[0].flags) & Int32(GEMB::ICONEXCLAMATION), Int32(GEMB::ICONEXCLAMATION));
  }
}

// ---- Naming ----

struct NamingCase
{
  const char* name;
  Int32 mode;
  // An empty string leaves the document empty. Any other text inserts a null of that name before
  // the import.
  const char* existingObject;  // "" for an empty document
  const char* documentName;
  const char* documentPath;
  const char* expectedDocumentName;
  const char* expectedRootName;
};

TEST_F(ControllerTest, DocumentAndRootAreNamedAfterTheFile)
{
  // A saved document (one with a path) keeps its name. An unsaved one takes "model" from
  // "model.c4d". An empty one is named after the file. A top-level "house" already present makes
  // the root "house.1".
  const std::vector<NamingCase> cases = {
      {"new document", IMPORTMODE::NEW_DOCUMENT, "", "Untitled 1", "", "house", "house"},
      {"into an empty document", IMPORTMODE::ACTIVE_DOCUMENT, "", "Untitled 1", "", "house", "house"},
      {"into a saved document", IMPORTMODE::ACTIVE_DOCUMENT, "user object", "project.c4d", "/work", "project.c4d",
       "house"},
      {"into an unsaved document", IMPORTMODE::ACTIVE_DOCUMENT, "user object", "model.c4d", "", "model", "house"},
      {"beside an object of that name", IMPORTMODE::ACTIVE_DOCUMENT, "house", "project.c4d", "/work", "project.c4d",
       "house.1"},
  };
  for (const NamingCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    const std::string path = WriteScene("house.VARKO", TriangleScene());
    BaseDocument* given = NewActiveDocument(c.documentName);
    // An empty path stands for a document that was never saved.
    given->SetDocumentPath(Filename(c.documentPath));
    if (*c.existingObject)
      InsertNull(given, c.existingObject);

    cController controller;

    controller.optionsChooser = KeepTheOptions;
    controller.settings->importMode = c.mode;
    // 0 is the success code.
    ASSERT_EQ(controller.RunImport(given, true, Filename(path.c_str())), 0);

    // The document the import built into. In new-document mode it is a different one from the
    // document passed in.
    BaseDocument* target = controller.settings->document;
    EXPECT_EQ(target == given, c.mode != IMPORTMODE::NEW_DOCUMENT);
    EXPECT_EQ(GetActiveDocument(), target);
    EXPECT_EQ(target->GetDocumentName().GetString().ToUtf8(), c.expectedDocumentName);
    // The root is inserted first, so it is the first object even when a user object was there
    // before.
    BaseObject* root = target->GetFirstObject();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, controller.settings->updateRoot);
    EXPECT_EQ(root->GetType(), Onull);
    EXPECT_EQ(root->GetName().ToUtf8(), c.expectedRootName);
    EXPECT_NE(root->GetTag(ID_VARKO_TAG), nullptr);
  }
}

// A document that the import made for itself does not outlive a failed import: whatever
// allocation fails, the host's documents are those of before, the given one active.
TEST_F(ControllerTest, FailedImportClosesTheDocumentItMade)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* given = NewActiveDocument();
  // This counts the documents in the host's list by walking it from the first one.
  const auto countDocuments = [] {
    int count = 0;
    for (BaseDocument* document = GetFirstDocument(); document; document = document->GetNext())
      ++count;
    return count;
  };
  const int documentsBefore = countDocuments();
  Bool sawRootFailure = false;
  // The result starts as a failure, so the loop runs at least once.
  Int32 result = IMPORTRESULT::OUT_OF_MEMORY;
  // Each pass lets one more allocation succeed. The cap of 2000 bounds the sweep in case the
  // import never succeeds.
  for (Int64 successes = 0; successes < 2000 && result != IMPORTRESULT::OK; ++successes)
  {
    cController controller;
    controller.optionsChooser = KeepTheOptions;
    controller.settings->importMode = IMPORTMODE::NEW_DOCUMENT;
    host::FailAllocationsAfter(successes);
    result = controller.RunImport(given, true, Filename(path.c_str()));
    host::ClearAllocationFailure();
    if (result == IMPORTRESULT::OK)
      break;
    // At least one count must fail exactly at creating the root null.
    sawRootFailure |= result == IMPORTRESULT::ROOT_NULL_FAILED;
    // After every failure, the given document is active again and the document made by the import
    // is gone.
    EXPECT_EQ(GetActiveDocument(), given) << successes;
    EXPECT_EQ(countDocuments(), documentsBefore) << successes;
  }
  EXPECT_TRUE(sawRootFailure);
  // Once enough allocations succeed, the import makes its own document, activates it and names it
  // after the file.
  ASSERT_EQ(result, IMPORTRESULT::OK);
  EXPECT_NE(GetActiveDocument(), given);
  EXPECT_EQ(GetActiveDocument()->GetDocumentName().GetString().ToUtf8(), "house");
}

// ---- Origin ----

struct OriginCase
{
  const char* name;
  Int32 mode;
  Bool earlierMoved;  // mode 2: 30704 of the earlier record
  Vector earlierOrigin;  // mode 2: 30705..30707; modes 0/1: what the settings held before
  Bool moveToOrigin;
  Vector boxSecond;  // the box starts at 0, so the centre is half of this
  Bool originMovedBefore;
  Vector expectedOrigin;
  Vector expectedPrevious;
  Bool expectedMoved;
};

TEST_F(ControllerTest, OriginIsShiftedAgainstTheEarlierImportOnly)
{
  // The box of every case starts at 0, so the centre is half of boxSecond: (2, 4, 6) gives (1, 2,
  // 3).
  const Vector centre(1, 2, 3);
  const Vector box(2, 4, 6);
  const Vector earlier(5, 5, 5);
  // Worked case "moved import elsewhere": the earlier record says moved at (5, 5, 5). The expected
  // origin is the new centre (1, 2, 3) and previousOrigin is (5, 5, 5), so originDelta is (1, 2,
  // 3) - (5, 5, 5) = (-4, -3, -2), and originMoved is true. At the same centre the delta is 0 and
  // originMoved is false.
  const std::vector<OriginCase> cases = {
      {"mode 1 ignores an origin the settings held", IMPORTMODE::ACTIVE_DOCUMENT, false, earlier, false, box, true,
       Vector(), Vector(), true},
      {"mode 1 moves to the centre", IMPORTMODE::ACTIVE_DOCUMENT, false, earlier, true, box, false, centre, Vector(),
       true},
      {"mode 0 moves to the centre", IMPORTMODE::NEW_DOCUMENT, false, earlier, true, box, false, centre, Vector(),
       true},
      {"update of a moved import at the same centre", IMPORTMODE::UPDATE, true, centre, false, box, true, centre,
       centre, false},
      {"update of a moved import elsewhere", IMPORTMODE::UPDATE, true, earlier, false, box, false, centre, earlier,
       true},
      {"update with origin moves off on both sides", IMPORTMODE::UPDATE, false, earlier, false, box, true, Vector(),
       earlier, true},
      {"a move of 1e-6 counts", IMPORTMODE::ACTIVE_DOCUMENT, false, Vector(), true, Vector(2e-6, 0, 0), false,
       Vector(1e-6, 0, 0), Vector(), true},
      {"a move just below the threshold does not", IMPORTMODE::ACTIVE_DOCUMENT, false, Vector(), true,
       Vector(2 * 9.999999974752427e-07, 0, 0), true, Vector(9.999999974752427e-07, 0, 0), Vector(), false},
  };
  for (const OriginCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    vf::SceneDesc scene = TriangleScene();
    // The file's box is taken from the case, and with it the centre the reader reports.
    scene.boxSecond = {c.boxSecond.x, c.boxSecond.y, c.boxSecond.z};
    const std::string path = WriteScene("house.VARKO", scene);
    BaseDocument* document = NewActiveDocument();

    cController controller;

    controller.optionsChooser = KeepTheOptions;
    // This alias stays valid through RunImport, so the checks below read the settings after the
    // adjustment.
    cParameters& s = *controller.settings;
    s.importMode = c.mode;
    s.moveToOrigin = c.moveToOrigin;
    s.originMoved = c.originMovedBefore;
    // An update takes its earlier origin from the root's record. The other modes take it from what
    // the settings held.
    if (c.mode == IMPORTMODE::UPDATE)
      s.updateRoot = InsertEarlierRoot(document, c.earlierMoved, c.earlierOrigin);
    else
      s.origin = s.previousOrigin = c.earlierOrigin;
    ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);

    EXPECT_EQ(s.origin, c.expectedOrigin);
    EXPECT_EQ(s.previousOrigin, c.expectedPrevious);
    // The delta is always the reader's centre minus the expected previous origin. For "a move of
    // 1e-6 counts" that is (1e-6, 0, 0) - 0.
    EXPECT_EQ(s.originDelta, controller.reader->centre - c.expectedPrevious);
    EXPECT_EQ(s.originMoved, c.expectedMoved);
    // The import sets updateRoot in every mode, so the record checked here is always the one the
    // import wrote.
    const BaseContainer* record = s.updateRoot->GetTag(ID_VARKO_TAG)->GetDataInstance();
    EXPECT_EQ(record->GetFloat(ImportRecordId::originX), c.expectedOrigin.x);
    EXPECT_EQ(record->GetFloat(ImportRecordId::originY), c.expectedOrigin.y);
    EXPECT_EQ(record->GetFloat(ImportRecordId::originZ), c.expectedOrigin.z);
    EXPECT_EQ(record->GetBool(ImportRecordId::moveToOrigin), c.moveToOrigin);
  }
}

// ---- Import record and options ----

TEST_F(ControllerTest, UpdateTakesTheEarlierRootAndRewritesItsRecord)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  // The later insertion goes first, so the earlier root comes before "user object".
  InsertNull(document, "user object");
  BaseObject* root = InsertEarlierRoot(document, false, Vector());
  // A grouping null under the root, which the update's clearing keeps.
  InsertNull(document, "Walls", root);

  cController controller;

  controller.optionsChooser = KeepTheOptions;
  controller.settings->importMode = IMPORTMODE::UPDATE;
  controller.settings->updateRoot = root;
  ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);

  // The update reuses the root. No new root is inserted ahead of it.
  EXPECT_EQ(document->GetFirstObject(), root) << "no new root";
  EXPECT_EQ(root->GetNext()->GetName().ToUtf8(), "user object");
  Bool wallsKept = false;
  for (BaseObject* child = root->GetDown(); child; child = child->GetNext())
    wallsKept = wallsKept || child->GetName().ToUtf8() == "Walls";
  EXPECT_TRUE(wallsKept) << "the clearing keeps the earlier grouping nulls";
  const BaseContainer* record = root->GetTag(ID_VARKO_TAG)->GetDataInstance();
  // The record holds only the file's name, not its folder.
  EXPECT_EQ(record->GetString(ImportRecordId::filePart).ToUtf8(), "house.VARKO");
  EXPECT_EQ(record->GetString(ImportRecordId::headerInfo).ToUtf8(), "Triangle model");
  // The version 20500 of TriangleScene is recorded as "2.50".
  EXPECT_EQ(record->GetString(ImportRecordId::versionText).ToUtf8(), "2.50");
  EXPECT_EQ(document->GetDocumentName().GetString().ToUtf8(), "Untitled 1") << "an update leaves the name";
}

// The objects below a root, as "depth type name" lines (geometry left out: an update without
// undo cannot bring back what its clearing emptied).
std::string ObjectsBelow(const BaseObject* root)
{
  std::string text;
  // Depth counts from 0 at the root's children. Example: "0 <type> Walls" followed by "1 <type>
  // Kept by the user", where the type is the number GetType answers.
  std::function<void(const BaseObject*, int)> walk = [&](const BaseObject* object, int depth) {
    for (; object; object = object->GetNext())
    {
      text += std::to_string(depth) + " " + std::to_string(object->GetType()) + " " + object->GetName().ToUtf8() + "\n";
      walk(object->GetDown(), depth + 1);
    }
  };
  walk(root->GetDown(), 0);
  return text;
}

// A failed update takes away every object it added below the earlier root, with undo on
// (then after the one undo) and off, whichever allocation fails.
TEST_F(ControllerTest, AFailedUpdateLeavesNoNewObjectBelowTheRoot)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  // The same sweep runs once with undo recorded and once without.
  for (const Bool useUndo : {true, false})
  {
    Int32 result = IMPORTRESULT::OUT_OF_MEMORY;
    int failures = 0;
    // Each pass lets one more allocation succeed, up to 3000 or until the update succeeds.
    for (Int64 successes = 0; successes < 3000 && result != IMPORTRESULT::OK; ++successes)
    {
      SCOPED_TRACE(std::to_string(successes) + (useUndo ? " undo on" : " undo off"));
      // A fresh document with a root, a grouping null and a user's null under it for each run, so
      // every failure is measured against the same tree.
      BaseDocument* document = NewActiveDocument();
      BaseObject* root = InsertEarlierRoot(document, false, Vector());
      BaseObject* walls = InsertNull(document, "Walls", root);
      InsertNull(document, "Kept by the user", walls);
      const std::string before = ObjectsBelow(root);
      // The group count before the import, so the one undo is done only when the import added a
      // group.
      const Int32 groups = document->GetUndoGroupCount();

      cController controller;

      controller.optionsChooser = KeepTheOptions;
      controller.settings->importMode = IMPORTMODE::UPDATE;
      controller.settings->updateRoot = root;
      controller.settings->useUndo = useUndo;
      // The last-used options are stored with the same undo choice as the controller's settings,
      // so both agree on it.
      cParameters options;
      options.useUndo = useUndo;
      ASSERT_TRUE(options.Store(PresetId::lastUsed, true, String("Last used options")));
      options.Free();
      host::FailAllocationsAfter(successes);
      result = controller.RunImport(document, true, Filename(path.c_str()));
      host::ClearAllocationFailure();
      if (result != IMPORTRESULT::OK)
      {
        ++failures;
        // The failed update must already have removed its own objects before any undo.
        EXPECT_EQ(ObjectsBelow(root), before) << "before the undo";
        if (document->GetUndoGroupCount() > groups)
        {
          EXPECT_TRUE(document->DoUndo());
        }
        EXPECT_EQ(ObjectsBelow(root), before);
      }
      // Takes the run's document out of the host before the next one.
      KillDocument(document);
    }
    EXPECT_EQ(result, IMPORTRESULT::OK);
    // At least one allocation must have failed before the success.
    EXPECT_GT(failures, 0);
  }
}

// Tags of other importers also mark an earlier import's root; an update takes the root over
// and removes them, undoably.
TEST_F(ControllerTest, AnUpdateRemovesTheForeignImportTagsOfItsRoot)
{
  // These register two tag types under those ids with this plug-in's tag class, so MakeTag can put
  // them on the root.
  ASSERT_TRUE(RegisterTagPlugin(1024180, "Foreign A", 0, cTagUpdatePlugin::Alloc, "", nullptr, 0));
  ASSERT_TRUE(RegisterTagPlugin(465000404, "Foreign B", 0, cTagUpdatePlugin::Alloc, "", nullptr, 0));
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  BaseObject* root = InsertEarlierRoot(document, false, Vector());
  ASSERT_NE(root->MakeTag(1024180), nullptr);
  ASSERT_NE(root->MakeTag(465000404), nullptr);

  cController controller;

  controller.optionsChooser = KeepTheOptions;
  controller.settings->importMode = IMPORTMODE::UPDATE;
  controller.settings->updateRoot = root;
  // The update succeeds on a root that also carries both foreign tags.
  ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);
  EXPECT_EQ(root->GetTag(1024180), nullptr);
  EXPECT_EQ(root->GetTag(465000404), nullptr);
  EXPECT_NE(root->GetTag(ID_VARKO_TAG), nullptr);

  // The single undo must bring the removed tags back.
  ASSERT_TRUE(document->DoUndo());
  // The root is read back from the document instead of through the earlier pointer.
  BaseObject* restored = document->GetFirstObject();
  ASSERT_NE(restored, nullptr);
  EXPECT_NE(restored->GetTag(1024180), nullptr);
  EXPECT_NE(restored->GetTag(465000404), nullptr);
}

struct AdjustCase
{
  const char* name;
  int32_t version;
  Bool withUvw;
  // This runs on the settings before RunImport. check then reads them after the import has
  // adjusted them.
  std::function<void(cParameters&)> prepare;
  std::function<void(const cParameters&)> check;
};

TEST_F(ControllerTest, OptionsAreAdjustedToTheFileAndToEachOther)
{
  // Example: turning off both material grouping and instances must give materialTarget 1 and
  // removeEmptiedObjects false. Putting the material on the group null (target 0) without
  // instances gives removeEmptiedObjects true. An empty separator becomes "::", written " :: "
  // between names; with separatorSpaces off, "/" stays "/".
  const std::vector<AdjustCase> cases = {
      {"old file: no element grouping", 20013, true, [](cParameters& s) { s.groupByElement = true; },
       [](const cParameters& s) { EXPECT_FALSE(s.groupByElement); }},
      {"new file keeps element grouping", 20500, true, [](cParameters& s) { s.groupByElement = true; },
       [](const cParameters& s) { EXPECT_TRUE(s.groupByElement); }},
      {"no texture coordinates", 20500, false, [](cParameters&) {},
       [](const cParameters& s) { EXPECT_FALSE(s.useUvw); }},
      {"no materials", 20500, true, [](cParameters& s) { s.useMaterials = false; },
       [](const cParameters& s) {
         EXPECT_FALSE(s.createMaterials);
         EXPECT_TRUE(s.oneObjectPerGroup);
       }},
      {"no material grouping", 20500, true,
       [](cParameters& s) {
         s.groupByMaterial = false;
         s.useInstances = false;
       },
       [](const cParameters& s) {
         EXPECT_EQ(s.materialTarget, 1);
         EXPECT_FALSE(s.removeEmptiedObjects);
       }},
      {"material on the group null", 20500, true,
       [](cParameters& s) {
         s.materialTarget = 0;
         s.useInstances = false;
       },
       [](const cParameters& s) {
         EXPECT_EQ(s.materialTarget, 0);
         EXPECT_TRUE(s.removeEmptiedObjects);
       }},
      {"separator", 20500, true,
       [](cParameters& s) {
         s.separator = String();
         s.reserved12106 = true;
       },
       [](const cParameters& s) {
         EXPECT_EQ(s.separator.ToUtf8(), "::");
         EXPECT_EQ(s.nameSeparator.ToUtf8(), " :: ");
         EXPECT_FALSE(s.reserved12106);
         EXPECT_FALSE(s.useFileNormals);
       }},
      {"separator without spaces", 20500, true,
       [](cParameters& s) {
         s.separator = String("/");
         s.separatorSpaces = false;
       },
       [](const cParameters& s) { EXPECT_EQ(s.nameSeparator.ToUtf8(), "/"); }},
  };
  for (const AdjustCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    vf::SceneDesc scene = TriangleScene(c.version);
    if (!c.withUvw)
    {
      // The polygons go too, because polygons without texture coordinates fail the import with
      // 10014.
      scene.uvws.clear();
      scene.polygons.clear();
    }
    const std::string path = WriteScene("house.VARKO", scene);
    BaseDocument* document = NewActiveDocument();
    cController controller;
    controller.optionsChooser = KeepTheOptions;
    c.prepare(*controller.settings);
    ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);
    c.check(*controller.settings);
  }
}

TEST_F(ControllerTest, TheOptionsLastConfirmedAreUsed)
{
  // Stored as the last-used preset. Since this test sets no optionsChooser, the controller's own
  // chooser reads this preset.
  cParameters last;
  last.scale = 2.0;
  last.groupByStory = true;
  ASSERT_TRUE(last.Store(PresetId::lastUsed, true, String("Last used options")));
  vf::SceneDesc scene = TriangleScene();
  // With scale 2 and a file unit factor of 0.5, the test expects an effective scale of 1.0.
  scene.fileUnitFactor = 0.5;
  const std::string path = WriteScene("house.VARKO", scene);
  BaseDocument* document = NewActiveDocument();

  cController controller;

  ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);
  EXPECT_EQ(controller.settings->scale, 2.0);
  EXPECT_EQ(controller.settings->effectiveScale, 1.0);
  EXPECT_TRUE(controller.settings->groupByStory);
  // The box centre (1, 2, 3) read with scale 2 gives (2, 4, 6).
  EXPECT_EQ(controller.reader->centre, Vector(2, 4, 6)) << "the file is read with the scale";
}

// ---- Undo ----

TEST_F(ControllerTest, OneUndoTakesTheWholeImportBack)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument("project.c4d");
  InsertNull(document, "user object");
  // The tree before the import, user object included, which the single undo must restore exactly.
  const std::string before = host::TreeText(document);

  cController controller;

  controller.optionsChooser = KeepTheOptions;
  ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);
  EXPECT_FALSE(document->IsUndoGroupOpen());
  EXPECT_NE(host::TreeText(document), before);
  ASSERT_TRUE(document->DoUndo());
  EXPECT_EQ(host::TreeText(document), before);
}

TEST_F(ControllerTest, UndoOfAnUpdateRestoresTheEarlierRecord)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  BaseObject* root = InsertEarlierRoot(document, true, Vector(7, 8, 9));
  // A copy of the earlier record, kept to compare after the undo.
  const BaseContainer before = *root->GetTag(ID_VARKO_TAG)->GetDataInstance();

  cController controller;

  controller.optionsChooser = KeepTheOptions;
  controller.settings->importMode = IMPORTMODE::UPDATE;
  controller.settings->updateRoot = root;
  ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);
  // The import must have rewritten the record; otherwise the undo check below would prove nothing.
  ASSERT_NE(*root->GetTag(ID_VARKO_TAG)->GetDataInstance(), before);
  ASSERT_TRUE(document->DoUndo());
  BaseObject* restored = document->GetFirstObject();
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(*restored->GetTag(ID_VARKO_TAG)->GetDataInstance(), before);
}

TEST_F(ControllerTest, WithoutTheUndoOptionNoStepIsRecorded)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  cController controller;
  controller.optionsChooser = KeepTheOptions;
  controller.settings->useUndo = false;
  ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);
  EXPECT_EQ(document->GetUndoGroupCount(), 0);
  // No group was recorded, so undo has nothing to take back, and the imported objects stay.
  EXPECT_FALSE(document->DoUndo());
  EXPECT_NE(document->GetFirstObject(), nullptr);
}

// A failed update leaves no open undo group and none of the new-null tags below its root,
// which a later update would take for its own.
TEST_F(ControllerTest, AFailedUpdateClosesItsUndoGroupAndRemovesItsNewNullTags)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  Bool sawTagFailure = false;
  // Each pass fails every allocation from one more index on. The loop stops once the record tag
  // could not be made, or at 400.
  for (Int64 successes = 0; successes < 400 && !sawTagFailure; ++successes)
  {
    SCOPED_TRACE(successes);
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    BaseDocument* document = NewActiveDocument();
    // A root without its record tag, so the update has to make one. That is where
    // RECORD_TAG_FAILED can arise.
    BaseObject* root = InsertNull(document, "house");  // an earlier import without its record tag
    BaseObject* group = InsertNull(document, "Walls", root);
    // New-null tags on the grouping null and on the root, both of which the import must leave
    // without them.
    ASSERT_NE(group->MakeTag(ID_VARKO_NEWNULL_TAG), nullptr);
    ASSERT_NE(root->MakeTag(ID_VARKO_NEWNULL_TAG), nullptr);

    cController controller;

    controller.optionsChooser = KeepTheOptions;
    controller.settings->importMode = IMPORTMODE::UPDATE;
    controller.settings->updateRoot = root;
    host::FailAllocationsAfter(successes);
    const Int32 result = controller.RunImport(document, true, Filename(path.c_str()));
    host::ClearAllocationFailure();
    EXPECT_FALSE(document->IsUndoGroupOpen());
    // After a success or a record-tag failure, no new-null tag may remain on the root or anywhere
    // below it.
    if (result == IMPORTRESULT::OK || result == IMPORTRESULT::RECORD_TAG_FAILED)
    {
      EXPECT_EQ(CountTagsBelow(root, ID_VARKO_NEWNULL_TAG), 0) << result;
    }
    sawTagFailure = result == IMPORTRESULT::RECORD_TAG_FAILED;
  }
  EXPECT_TRUE(sawTagFailure);
}

// ---- Status bar ----

// Each phase shows its own text: the reader's two passes 10900 and 10901, clearing 10909,
// hierarchy 10903, clean-up 10902, optimising 10907, sorting 10910, refresh 10908.
TEST_F(ControllerTest, EachPhaseShowsItsOwnStatusText)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  cController controller;
  controller.optionsChooser = KeepTheOptions;
  controller.settings->importMode = IMPORTMODE::UPDATE;
  controller.settings->updateRoot = InsertEarlierRoot(document, false, Vector());
  ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);

  std::vector<Int32> shown;
  for (const host::StatusEvent& event : host::StatusEvents())
  {
    // Only text events are compared, each against the ids 10900 to 10910. An event matching two
    // ids would be pushed twice.
    for (Int32 id = 10900; id <= 10910 && event.kind == host::StatusEvent::Text; ++id)
    {
      if (event.text == GeLoadString(id).ToUtf8())
        shown.push_back(id);
    }
  }
  // Each phase appears once, in run order: the reader's two passes, then clearing, hierarchy,
  // clean-up, optimising, sorting and refresh.
  EXPECT_EQ(shown, (std::vector<Int32>{10900, 10901, 10909, 10903, 10902, 10907, 10910, 10908}));
}

// ---- Refresh ----

// After building, the document gets message 5; an import into a document (not an update)
// also redraws its active view, frames the scene (host command 12148) and tells the view,
// unless the view looks through a camera of the scene.
TEST_F(ControllerTest, TheViewIsRefreshedAfterAnImportUnlessItLooksThroughACamera)
{
  const struct
  {
    const char* name;
    Int32 importMode;
    Bool cameraLinked;
    Bool viewRefreshed;
  } cases[] = {
      {"into the active document", IMPORTMODE::ACTIVE_DOCUMENT, false, true},
      {"view linked to a camera", IMPORTMODE::ACTIVE_DOCUMENT, true, false},
      {"update", IMPORTMODE::UPDATE, false, false},
  };
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    BaseDocument* document = NewActiveDocument();
    // This makes sure the document has an active view to count redraws on.
    document->ForceCreateBaseDraw();
    BaseDraw* view = document->GetActiveBaseDraw();
    ASSERT_NE(view, nullptr);
    if (c.cameraLinked)
    {
      BaseObject* camera = BaseObject::Alloc(Ocamera);
      document->InsertObject(camera, nullptr, nullptr);
      // With the view linked to a camera of the scene, the import must not frame the scene.
      view->SetSceneCamera(camera);
    }
    cController controller;
    controller.optionsChooser = KeepTheOptions;
    if (c.importMode == IMPORTMODE::UPDATE)
    {
      controller.settings->importMode = IMPORTMODE::UPDATE;
      controller.settings->updateRoot = InsertEarlierRoot(document, false, Vector());
    }
    // The counts before the import, so only the import's own updates are compared.
    const Int32 documentUpdates = document->GetUpdateCount();
    const Int32 viewUpdates = view->GetUpdateCount();

    ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);
    EXPECT_GT(document->GetUpdateCount(), documentUpdates);
    // In the refreshed case there is one redraw, host command 12148 and one view update. Otherwise
    // there is none of these.
    EXPECT_EQ(host::DrawViewsCount(), c.viewRefreshed ? 1 : 0);
    EXPECT_EQ(host::CalledHostCommands(), c.viewRefreshed ? std::vector<Int32>{12148} : std::vector<Int32>{});
    EXPECT_EQ(view->GetUpdateCount(), viewUpdates + (c.viewRefreshed ? 1 : 0));
  }
}

// ---- Console ----

TEST_F(ControllerTest, TheTimingLogListsTwelvePhasesInSeconds)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  cController controller;
  controller.optionsChooser = KeepTheOptions;
  ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);

  const std::vector<std::string> labels = {
      "File Load Time:         ", "Prepare File Time:      ", "Matrix Create Time:     ",
      "Polygons Create Time:   ", "Objects Create Time:    ", "Lights Create Time:     ",
      "Cameras Create Time:    ", "Hierarchy Clean Time:   ", "Optimizing Time:        ",
      "Sort Time:              ", "Refresh Time:           ", "Total Run Time:         ",
  };
  const std::vector<std::string>& lines = host::ConsoleLines();
  // The twelve labels plus the rules before and after them.
  ASSERT_GE(lines.size(), labels.size() + 2);
  const size_t first = lines.size() - labels.size() - 1;
  EXPECT_EQ(lines[first - 1], RULE_37);
  for (size_t i = 0; i < labels.size(); ++i)
  {
    // Whole seconds, a point, then exactly three digits, as FormatSeconds writes them.
    const std::regex line(labels[i] + "[0-9]+\\.[0-9]{3} seconds");
    EXPECT_TRUE(std::regex_match(lines[first + i], line)) << lines[first + i];
  }
  EXPECT_EQ(lines.back(), RULE_37);
  // Sorting is on unless turned off; AnUpdateLogsTheObjectsItDeleted turns it off and expects this
  // line to be absent.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Sorting...."), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Loader: Polygon cnt:              1"), lines.end());
}

TEST(ControllerFormat, SecondsHaveThreeDecimals)
{
  // Milliseconds shown as seconds with three decimals: 5 gives "0.005" and 60000 gives "60.000".
  const std::vector<std::pair<Int32, std::string>> table = {
      {0, "0.000"}, {5, "0.005"}, {1234, "1.234"}, {60000, "60.000"},
  };
  for (const auto& [milliseconds, text] : table)
    EXPECT_EQ(FormatSeconds(milliseconds).ToUtf8(), text) << milliseconds;
}

TEST_F(ControllerTest, AnUpdateLogsTheObjectsItDeleted)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  cController controller;
  controller.optionsChooser = KeepTheOptions;
  controller.settings->importMode = IMPORTMODE::UPDATE;
  controller.settings->updateRoot = InsertEarlierRoot(document, false, Vector());
  controller.settings->sortObjects = false;
  ASSERT_EQ(controller.RunImport(document, true, Filename(path.c_str())), 0);
  const std::vector<std::string>& lines = host::ConsoleLines();
  // The earlier root had nothing under it, so the update deletes 0 objects.
  const auto deleted = std::find(lines.begin(), lines.end(), "0 Object Deleted");
  ASSERT_NE(deleted, lines.end());
  EXPECT_EQ(*(deleted + 1), RULE_37);
  // With sortObjects off, the sorting line is never printed.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Sorting...."), lines.end());
}

// ---- The commands ----

class ImportCommandTest : public ControllerTest
{
protected:
  static CommandData* Command(Int32 id)
  {
    // Null when no command of that id is registered, which the tests assert against.
    BasePlugin* plugin = FindPlugin(id, PLUGINTYPE::COMMAND);
    return plugin ? plugin->GetCommandData() : nullptr;
  }
};

TEST_F(ImportCommandTest, VisibleCommandAsksForTheFileAndAnswersTheResult)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  CommandData* command = Command(ID_VARKO_IMPORT_COMMAND);
  ASSERT_NE(command, nullptr);

  // The scripted file dialog answers this path once. The second Execute below has no script, so
  // its dialog is cancelled.
  host::ScriptFileSelect(path);
  EXPECT_TRUE(command->Execute(document, nullptr));
  ASSERT_EQ(host::ShownFileSelects().size(), 1u);
  // The dialog's title is string 16002, the same one whose absence gives 10022.
  EXPECT_EQ(host::ShownFileSelects()[0].title, GeLoadString(16002).ToUtf8());
  const std::vector<std::string>& lines = host::ConsoleLines();
  ASSERT_GE(lines.size(), 3u);
  // The visible command opens the console with this three-line header.
  EXPECT_EQ(lines[0], RULE_37);
  EXPECT_EQ(lines[1], "File Opened from Plugins Menu");
  EXPECT_EQ(lines[2], RULE_37);
  // Threads are stopped once, before the import.
  EXPECT_EQ(host::StopAllThreadsCount(), 1);
  EXPECT_TRUE(host::ShownBoxes().empty());
  EXPECT_EQ(document->GetFirstObject()->GetName().ToUtf8(), "house");

  EXPECT_FALSE(command->Execute(document, nullptr)) << "the dialog is cancelled without a script";
  ASSERT_EQ(host::ShownBoxes().size(), 1u);
  // The cancelled dialog's 14001 is the only box.
  EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(14001).ToUtf8());
  EXPECT_EQ(host::LastMousePointer(), MOUSE_NORMAL);
}

TEST_F(ImportCommandTest, HiddenCommandImportsTheHandedFileAndRefusesWithoutOne)
{
  const std::string path = WriteScene("house.VARKO", TriangleScene());
  BaseDocument* document = NewActiveDocument();
  CommandData* command = Command(ID_VARKO_IMPORT_HIDDEN);
  ASSERT_NE(command, nullptr);

  EXPECT_FALSE(command->Execute(document, nullptr)) << "no hand-off container";
  BaseContainer handoff;
  // A hand-off container without a file name.
  handoff.SetBool(1003, false);
  SetWorldPluginData(ID_VARKO_LOADER_DIRECT, handoff, false);
  // A hand-off without a file name is refused quietly, with no box and no objects.
  EXPECT_FALSE(command->Execute(document, nullptr)) << "no file name in it";
  EXPECT_TRUE(host::ShownBoxes().empty());
  EXPECT_EQ(document->GetFirstObject(), nullptr);

  handoff.SetFilename(LOADER_HANDOFF_FILENAME, Filename(path.c_str()));
  SetWorldPluginData(ID_VARKO_LOADER_DIRECT, handoff, false);
  // Neither refusal stopped the threads.
  EXPECT_EQ(host::StopAllThreadsCount(), 0) << "nothing to import, nothing stopped";
  EXPECT_TRUE(command->Execute(document, nullptr));
  EXPECT_EQ(host::StopAllThreadsCount(), 1);
  EXPECT_TRUE(host::ShownFileSelects().empty());
  EXPECT_EQ(document->GetFirstObject()->GetName().ToUtf8(), "house");
  // The hidden command writes none of the visible command's header.
  EXPECT_EQ(std::find(host::ConsoleLines().begin(), host::ConsoleLines().end(), "File Opened from Plugins Menu"),
            host::ConsoleLines().end());

  // A file name that does not exist: the command answers false and shows the missing-file message
  // 10800.
  handoff.SetFilename(LOADER_HANDOFF_FILENAME, Filename((folder_ / "gone.VARKO").string().c_str()));
  SetWorldPluginData(ID_VARKO_LOADER_DIRECT, handoff, false);
  EXPECT_FALSE(command->Execute(document, nullptr));
  ASSERT_EQ(host::ShownBoxes().size(), 1u);
  EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(10800).ToUtf8());
}
}  // namespace
