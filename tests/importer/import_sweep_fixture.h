// The fixture of the allocation sweeps over whole imports: the plug-in started from its own
// folder with a scene file beside it, the user's document the import goes into, one run of the
// visible import command, and one run with a failed allocation injected, checked for what
// every such run keeps: a success shows no box and gives the document of the clean run; a
// failure shows one box and leaves the document as it was (after the one undo of the import's
// group when undo is on); no undo group stays open, the user's document stays active and no
// host block is left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "VARKO_import_c4d_Parameters.h"
#include "c4d.h"
#include "host_testing.h"
#include "plugin_folder.h"
#include "varko_writer.h"

namespace import_sweep
{
constexpr Int32 IMPORT_COMMAND_ID = 1027288;

enum class Injection { FromIndexOn, AtIndexOnly };

inline const char* InjectionName(Injection injection)
{
  return injection == Injection::FromIndexOn ? "from k on" : "at k only";
}

// How one run with a failed allocation ended.
struct RunOutcome
{
  bool succeeded = false;
  std::string message;  // the text of the box a failed run showed
};

class ImportSweepFixture : public ::testing::Test
{
protected:
  void TearDown() override
  {
    host::ClearAllocationFailure();
    host::Reset();
  }

  // A fresh host with the plug-in started and the scene written as the file the imports take.
  void StartWithScene(const varko_fixture::SceneDesc& scene)
  {
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, folder_.string()));
    scenePath_ = (folder_ / "scene.VARKO").string();
    ASSERT_TRUE(varko_fixture::WriteSceneFile(scene, scenePath_));
  }

  // The options the import takes (the last used preset), with undo and the library parts'
  // instances as asked (instances are on in the options' defaults).
  static void StoreOptions(Bool useUndo, Bool useInstances = true)
  {
    cParameters options;
    options.useUndo = useUndo;
    options.useInstances = useInstances;
    ASSERT_TRUE(options.Store(PresetId::lastUsed, true, String("Last")));
    options.Free();
  }

  // The document the import goes into, already holding an object, a material and a layer of
  // the user's; active, so the import command takes it.
  static BaseDocument* UsersDocument()
  {
    BaseDocument* document = BaseDocument::Alloc();
    document->SetDocumentName(Filename("Site"));
    InsertBaseDocument(document);
    SetActiveDocument(document);
    BaseObject* object = BaseObject::Alloc(Onull);
    object->SetName(String("Survey"));
    document->InsertObject(object, nullptr, nullptr);
    BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
    material->SetName(String("Concrete"));
    document->InsertMaterial(material);
    LayerObject* layer = LayerObject::Alloc();
    layer->SetName(String("Survey layer"));
    document->GetLayerObjectRoot()->InsertFirst(layer);
    object->SetLayerObject(layer);
    return document;
  }

  // One import through the visible command, the file dialog answered with the scene; true
  // when it succeeded.
  bool RunImport(BaseDocument* document)
  {
    std::error_code ignored;
    std::filesystem::remove_all(folder_ / "tex", ignored);
    host::ScriptFileSelect(scenePath_);
    BasePlugin* plugin = FindPlugin(IMPORT_COMMAND_ID, PLUGINTYPE::COMMAND);
    return plugin && plugin->GetCommandData()->Execute(document, nullptr);
  }

  // One import into a fresh document of the user's with the failure injected at k; checks
  // what every run keeps (see the head of this file), `where` naming the run.
  RunOutcome FaultyRun(Int64 k, Injection injection, Bool useUndo, const std::string& cleanDocument,
                       const std::string& where)
  {
    const Int64 blocksBefore = host::LiveAllocations();
    BaseDocument* document = UsersDocument();
    const std::string before = host::DocumentToJson(document);
    const Int32 groupsBefore = document->GetUndoGroupCount();
    const size_t boxesBefore = host::ShownBoxes().size();

    if (injection == Injection::FromIndexOn)
      host::FailAllocationsAfter(k);
    else
      host::FailOneAllocationAfter(k);
    RunOutcome outcome;
    outcome.succeeded = RunImport(document);
    host::ClearAllocationFailure();

    EXPECT_FALSE(document->IsUndoGroupOpen()) << where;
    if (outcome.succeeded)
    {
      EXPECT_EQ(host::ShownBoxes().size(), boxesBefore) << where;
      ExpectSameDocument(host::DocumentToJson(document), cleanDocument, where + ": a success unlike the clean run");
    }
    else
    {
      EXPECT_EQ(host::ShownBoxes().size(), boxesBefore + 1) << where;
      if (host::ShownBoxes().size() > boxesBefore)
        outcome.message = host::ShownBoxes()[boxesBefore].text;
      EXPECT_FALSE(outcome.message.empty()) << where;
      if (document->GetUndoGroupCount() > groupsBefore)
      {
        EXPECT_TRUE(useUndo) << where << ": an undo group without undo";
        EXPECT_TRUE(document->DoUndo()) << where;
      }
      ExpectSameDocument(host::DocumentToJson(document), before, where + ": the document changed");
    }
    EXPECT_EQ(GetActiveDocument(), document) << where;
    KillDocument(document);
    EXPECT_EQ(host::LiveAllocations(), blocksBefore) << where << ": host blocks left";
    return outcome;
  }

  // Two documents in the host's JSON form. The text diff that a failed comparison prints takes
  // memory in the product of the lengths, so large documents only say that they differ.
  static void ExpectSameDocument(const std::string& got, const std::string& want, const std::string& what)
  {
    constexpr size_t DIFF_LIMIT = 64 * 1024;
    if (got.size() <= DIFF_LIMIT && want.size() <= DIFF_LIMIT)
    {
      EXPECT_EQ(got, want) << what;
      return;
    }
    EXPECT_TRUE(got == want) << what << " (documents of " << got.size() << " and " << want.size() << " bytes)";
  }

  PluginFolder plugin_;
  const std::filesystem::path folder_{plugin_.Path()};
  std::string scenePath_;
};
}  // namespace import_sweep
