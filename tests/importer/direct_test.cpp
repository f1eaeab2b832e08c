// The File-menu road through the host's File menu: which document a load imports into
// (target the active one or another, merge or not, the active document closed meanwhile),
// the closing of the host's load target through the core message, messages that come late,
// twice or without a load, a failed import, and a loader called on another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Commands.h"
#include "VARKO_import_c4d_Direct.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Main.h"
#include "host_testing.h"
#include "plugin_folder.h"
#include "varko_writer.h"

namespace
{
namespace fs = std::filesystem;
namespace vf = varko_fixture;

std::vector<BaseDocument*> ListedDocuments()
{
  std::vector<BaseDocument*> documents;
  for (BaseDocument* document = GetFirstDocument(); document; document = document->GetNext())
    documents.push_back(document);
  return documents;
}

Bool SendPluginMessage(Int32 id)
{
  return c4d_main(C4DPL_MESSAGE, reinterpret_cast<void*>(std::intptr_t(id)), nullptr, nullptr) == 1;
}

// The root null an import leaves at the top of the document, or null.
BaseObject* ImportRoot(BaseDocument* document, const char* name)
{
  BaseObject* first = document ? document->GetFirstObject() : nullptr;
  return first && first->GetName() == String(name) && first->GetTag(ID_VARKO_TAG) ? first : nullptr;
}

class DirectTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.Path()));
    scene_ = folder_.Path() + "/house.VARKO";
    ASSERT_TRUE(vf::WriteSceneFile(vf::MakeSampleScene(vf::SampleSize{}), scene_));
    host::ClearConsole();
  }
  void TearDown() override { host::Reset(); }

  BaseContainer* Handoff() { return GetWorldPluginData(ID_VARKO_LOADER_DIRECT); }

  PluginFolder folder_;
  std::string scene_;
};

TEST_F(DirectTest, OnlyTheSuffixVarkoIsIdentified)
{
  cDirectMethod loader;
  UChar probe[8] = {'V', 'R', 'K', 'O', 'B', 'I', 'N', 0};
  const struct
  {
    const char* name;
    Bool taken;
  } cases[] = {{"/x/house.VARKO", true},  {"/x/house.varko", true}, {"/x/house.VRK", false},
               {"/x/house", false},        {"/x/house.VARKO.txt", false}, {"/x/VARKO", false}};
  for (const auto& c : cases)
    EXPECT_EQ(loader.Identify(nullptr, Filename(c.name), probe, 8), c.taken) << c.name;
  EXPECT_FALSE(loader.Identify(nullptr, Filename("/x/house.obj"), nullptr, 0));
}

TEST_F(DirectTest, OpeningImportsIntoTheActiveDocumentAndClosesTheHostsTarget)
{
  BaseDocument* active = GetActiveDocument();
  // The false argument leaves merge off. This is a plain open, for which the host makes its own
  // document to load into.
  ASSERT_EQ(host::OpenSceneFile(scene_, false), FILEERROR::NONE);

  // The host's own document for the load is listed until the core message is delivered.
  std::vector<BaseDocument*> listed = ListedDocuments();
  ASSERT_EQ(listed.size(), 2u);
  // The host's load target is taken as the second listed document, after the one that was already
  // active, which is the one that receives the import.
  BaseDocument* target = listed[1];
  EXPECT_NE(ImportRoot(active, "house"), nullptr);
  EXPECT_EQ(target->GetFirstObject(), nullptr);
  // Exactly one core message is queued. Delivering it is what closes the target, so nothing is
  // closed while the host is still inside its load.
  EXPECT_EQ(host::PendingCoreMessages(), 1);
  EXPECT_EQ(Handoff()->GetFilename(LOADER_HANDOFF_FILENAME).GetString().ToUtf8(), scene_);
  // The second console line is checked, so the plug-in's start-up output in the first line does
  // not matter here.
  EXPECT_EQ(host::ConsoleLines()[1], "File Opened from File Menu: " + scene_);

  // The count is taken before delivery, so the test can require that delivering the close message
  // stops threads at least once more.
  const Int32 stops = host::StopAllThreadsCount();
  host::ProcessCoreMessages();
  EXPECT_EQ(ListedDocuments(), std::vector<BaseDocument*>{active});
  EXPECT_EQ(GetActiveDocument(), active);
  EXPECT_GT(host::StopAllThreadsCount(), stops);

  // A second close message, and one after an unrelated document was opened, close nothing.
  EXPECT_FALSE(SendPluginMessage(VARKO_MSG_CLOSE_LOADER_DOCUMENT));
  BaseDocument* unrelated = BaseDocument::Alloc();
  InsertBaseDocument(unrelated);
  EXPECT_FALSE(SendPluginMessage(VARKO_MSG_CLOSE_LOADER_DOCUMENT));
  // The unrelated document survives a close message. The message closes only the target the
  // hand-off named, not whatever document happens to be inactive.
  EXPECT_EQ(ListedDocuments(), (std::vector<BaseDocument*>{active, unrelated}));
}

TEST_F(DirectTest, MergingImportsIntoTheActiveDocumentAndClosesNothing)
{
  BaseDocument* active = GetActiveDocument();
  // With merge on, the host loads straight into the active document. No second document appears
  // and no close message is queued.
  ASSERT_EQ(host::OpenSceneFile(scene_, true), FILEERROR::NONE);
  EXPECT_EQ(ListedDocuments(), std::vector<BaseDocument*>{active});
  EXPECT_NE(ImportRoot(active, "house"), nullptr);
  EXPECT_EQ(host::PendingCoreMessages(), 0);
  // The hand-off keeps the merge flag the host passed to the load.
  EXPECT_TRUE(Handoff()->GetBool(LOADER_HANDOFF_MERGE));
  EXPECT_FALSE(SendPluginMessage(VARKO_MSG_CLOSE_LOADER_DOCUMENT));
  EXPECT_EQ(ListedDocuments(), std::vector<BaseDocument*>{active});
}

TEST_F(DirectTest, ALoadIntoTheActiveDocumentItselfClosesNothing)
{
  BaseDocument* active = GetActiveDocument();
  cDirectMethod loader;
  // Load is called directly with the active document as its target. The target and the active
  // document are the same, so nothing may be closed and no core message is posted.
  EXPECT_EQ(loader.Load(nullptr, Filename(scene_.c_str()), active, SCENEFILTER::OBJECTS, nullptr, nullptr),
            FILEERROR::NONE);
  EXPECT_NE(ImportRoot(active, "house"), nullptr);
  EXPECT_EQ(host::PendingCoreMessages(), 0);
  EXPECT_EQ(ListedDocuments(), std::vector<BaseDocument*>{active});
}

TEST_F(DirectTest, TheTargetDocumentFollowsTheHandoffTable)
{
  struct Case
  {
    const char* name;
    bool targetIsActive;
    bool merge;
    bool activeClosed;
    bool closeTarget;
    const char* result;  // "active", "earlier" (the document active at the load), "new"
    bool targetOpenAfter;
  };
  // Each row seeds a hand-off and states which document GetTargetDocument must pick. For example,
  // "earlier active still open, closing" records earlier as active with merge off, so earlier is
  // chosen, and closeTarget true removes the target from the list.
  const Case cases[] = {
      {"target is the active document", true, false, false, true, "active", true},
      {"merge", false, true, false, true, "active", true},
      {"earlier active still open", false, false, false, false, "earlier", true},
      {"earlier active still open, closing", false, false, false, true, "earlier", false},
      {"earlier active closed meanwhile", false, false, true, false, "new", true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case is reset to a single document, which becomes earlier, so cases cannot see each
    // other's documents.
    host::Reset();
    BaseDocument* earlier = GetActiveDocument();
    BaseDocument* target = BaseDocument::Alloc();
    InsertBaseDocument(target);
    BaseDocument* third = BaseDocument::Alloc();
    InsertBaseDocument(third);
    // Making third active keeps the currently active document apart from both the recorded
    // document and the target, so the result tells the three rules apart.
    SetActiveDocument(third);
    BaseContainer handoff;
    // When targetIsActive is set, the recorded active document is the target itself, as in a load
    // into the active document. That row then expects the currently active third.
    handoff.SetLink(LOADER_HANDOFF_ACTIVE_DOCUMENT, c.targetIsActive ? target : earlier);
    handoff.SetLink(LOADER_HANDOFF_TARGET_DOCUMENT, target);
    handoff.SetBool(LOADER_HANDOFF_MERGE, c.merge);
    ASSERT_TRUE(SetWorldPluginData(ID_VARKO_LOADER_DIRECT, handoff, false));
    // With earlier killed before the choice, neither recorded document is usable. The "new" result
    // must be a fresh, empty document that is neither third nor target.
    if (c.activeClosed)
      KillDocument(earlier);

    BaseDocument* chosen = GetTargetDocument(c.closeTarget);
    ASSERT_NE(chosen, nullptr);
    // Whichever document is chosen is also expected to become the active one.
    EXPECT_EQ(chosen, GetActiveDocument());
    const std::string result = c.result;
    if (result == "active")
      EXPECT_EQ(chosen, third);
    else if (result == "earlier")
      EXPECT_EQ(chosen, earlier);
    else
    {
      EXPECT_NE(chosen, third);
      EXPECT_NE(chosen, target);
      EXPECT_EQ(chosen->GetFirstObject(), nullptr);
    }
    const std::vector<BaseDocument*> listed = ListedDocuments();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), chosen) != listed.end(), true);
    // Requiring a count of exactly one also catches a target that was inserted twice.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), target) == 1, c.targetOpenAfter);
  }
  // Without a hand-off there is no document to import into.
  host::Reset();
  // Reset removes the world plug-in data, so there is nothing to pick from and the result is null.
  EXPECT_EQ(GetTargetDocument(false), nullptr);
}

TEST_F(DirectTest, MessagesWithoutAPendingLoadDoNothing)
{
  BaseDocument* active = GetActiveDocument();
  // With no hand-off stored, both messages return false and leave the single document alone.
  EXPECT_FALSE(SendPluginMessage(VARKO_MSG_RUN_HIDDEN_IMPORT));
  EXPECT_FALSE(SendPluginMessage(VARKO_MSG_CLOSE_LOADER_DOCUMENT));

  // A hand-off whose import is pending runs once through message 1027289, closing the
  // host's target first.
  BaseDocument* target = BaseDocument::Alloc();
  InsertBaseDocument(target);
  BaseContainer handoff;
  handoff.SetFilename(LOADER_HANDOFF_FILENAME, Filename(scene_.c_str()));
  handoff.SetLink(LOADER_HANDOFF_ACTIVE_DOCUMENT, active);
  handoff.SetLink(LOADER_HANDOFF_TARGET_DOCUMENT, target);
  handoff.SetBool(LOADER_HANDOFF_IMPORT_PENDING, true);
  ASSERT_TRUE(SetWorldPluginData(ID_VARKO_LOADER_DIRECT, handoff, false));
  // True means the message was handled. The import lands in the recorded active document, and the
  // target is closed directly, so no core message is queued.
  EXPECT_TRUE(SendPluginMessage(VARKO_MSG_RUN_HIDDEN_IMPORT));
  EXPECT_EQ(ListedDocuments(), std::vector<BaseDocument*>{active});
  EXPECT_NE(ImportRoot(active, "house"), nullptr);
  EXPECT_EQ(host::PendingCoreMessages(), 0);
  // The second send returns false because the first run cleared the pending state of the hand-off.
  EXPECT_FALSE(SendPluginMessage(VARKO_MSG_RUN_HIDDEN_IMPORT));
}

TEST_F(DirectTest, AFailedImportIsAFailedLoadAndLeavesTheDocumentsAsTheyWere)
{
  // The file has the accepted suffix, so the loader takes it, but its content is no scene, so the
  // import itself fails.
  const std::string bad = folder_.Path() + "/bad.VARKO";
  {
    std::FILE* out = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("no scene here", out);
    std::fclose(out);
  }
  BaseDocument* active = GetActiveDocument();
  // The failed import comes back to the host as a user break rather than success.
  EXPECT_EQ(host::OpenSceneFile(bad, false), FILEERROR::USERBREAK);
  host::ProcessCoreMessages();
  EXPECT_EQ(ListedDocuments(), std::vector<BaseDocument*>{active});
  EXPECT_EQ(active->GetFirstObject(), nullptr);
  // The user sees exactly one box, whose text is the plug-in's string resource 10008.
  ASSERT_EQ(host::ShownBoxes().size(), 1u);
  EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(10008).ToUtf8());
}

TEST_F(DirectTest, ALoaderOnAnotherThreadHandsTheImportToTheMainThreadAndWaits)
{
  BaseDocument* active = GetActiveDocument();
  // The third argument runs the loader on another thread. The import root is already in the active
  // document when the call returns, which shows the loader waited for the main thread.
  ASSERT_EQ(host::OpenSceneFile(scene_, false, true), FILEERROR::NONE);
  EXPECT_NE(ImportRoot(active, "house"), nullptr);
  host::ProcessCoreMessages();
  EXPECT_EQ(ListedDocuments(), std::vector<BaseDocument*>{active});
}

TEST_F(DirectTest, TheClosingMessageComesThroughTheMessagePlugin)
{
  // cMessage is the message plug-in that receives the core messages. A timer of 0 means it asks
  // for no periodic calls.
  cMessage receiver;
  EXPECT_EQ(receiver.GetTimer(), 0);
  BaseDocument* target = BaseDocument::Alloc();
  InsertBaseDocument(target);
  BaseContainer handoff;
  handoff.SetLink(LOADER_HANDOFF_TARGET_DOCUMENT, target);
  // Only the target and the close flag are set, without any import data, so this checks closing on
  // its own.
  handoff.SetBool(LOADER_HANDOFF_CLOSE_PENDING, true);
  ASSERT_TRUE(SetWorldPluginData(ID_VARKO_LOADER_DIRECT, handoff, false));
  // Other core messages are answered without closing anything.
  EXPECT_TRUE(receiver.CoreMessage(12345, BaseContainer(12345)));
  EXPECT_EQ(ListedDocuments().size(), 2u);
  // The loader-done core message is the one that closes the pending target.
  EXPECT_TRUE(receiver.CoreMessage(VARKO_CORE_LOADER_DONE, BaseContainer(VARKO_CORE_LOADER_DONE)));
  EXPECT_EQ(ListedDocuments().size(), 1u);
}
}  // namespace
