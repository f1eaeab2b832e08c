// A failed update leaves the document as it was, without undo at once and with undo after
// the one undo of its group: the host allocator fails from every index on, and then only at
// every index, over the whole update of an earlier import that holds plain and mapped lights
// with target nulls, lights of library parts and cameras. Each run ends either as the clean
// update or with a failure whose document is byte for byte the one before the update, and
// leaves no host block behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "plugin_folder.h"
#include "varko_writer.h"

namespace
{
namespace vf = varko_fixture;

class UpdateRollback : public FreshHost
{
protected:
  void SetUp() override
  {
    FreshHost::SetUp();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
    scene_ = (std::filesystem::path(plugin_.Path()) / "house.VARKO").string();
    vf::SampleSize size;
    size.stories = 1;
    size.layers = 1;
    size.classes = 1;
    size.elements = 2;
    size.polysPerElement = 2;
    size.materials = 1;
    size.textures = 0;
    size.libraryParts = 1;
    size.lights = 3;
    size.cameras = 1;
    vf::SceneDesc scene = vf::MakeSampleScene(size);
    // A spot mapped with a gradient and a target, beside the plain lights of the sample.
    scene.lights[0].params.params = {vf::ParamDesc::String("C4D_GEN_Type", "Spot"),
                                     vf::ParamDesc::Real("C4D_DET_UseGradient", 1),
                                     vf::ParamDesc::String("C4D_DET_Color", "LightGRRGB")};
    ASSERT_TRUE(vf::WriteSceneFile(scene, scene_));
  }

  // The allocator fails as asked from the run of the import on (failAfter -1: never).
  Int32 Import(BaseDocument* document, BaseObject* root, Int64 failAfter = -1, bool once = false)
  {
    cController controller;
    controller.optionsChooser = [this](cParameters& options, cLoader& reader) {
      options.FinishScale(reader.fileUnitFactor);
      options.useUndo = useUndo_;
      return true;
    };
    controller.settings->importMode = root ? IMPORTMODE::UPDATE : IMPORTMODE::ACTIVE_DOCUMENT;
    controller.settings->updateRoot = root;
    if (failAfter >= 0)
      once ? host::FailOneAllocationAfter(failAfter) : host::FailAllocationsAfter(failAfter);
    const Int32 result = controller.RunImport(document, true, Filename(scene_.c_str()));
    host::ClearAllocationFailure();
    return result;
  }

  // A document holding the earlier import, active.
  BaseDocument* EarlierImport()
  {
    BaseDocument* document = BaseDocument::Alloc();
    InsertBaseDocument(document);
    SetActiveDocument(document);
    EXPECT_EQ(Import(document, nullptr), IMPORTRESULT::OK);
    return document;
  }

  // One failure from or at index k: the document as it was, or the clean update.
  void FaultyUpdate(Int64 k, bool once, const std::string& cleanDocument, int& failures)
  {
    const std::string where = std::string(useUndo_ ? "undo on, " : "undo off, ") + (once ? "only at " : "from ") +
                              std::to_string(k);
    const Int64 blocks = host::LiveAllocations();
    BaseDocument* document = EarlierImport();
    const std::string earlier = host::DocumentToJson(document);
    const Int32 groups = document->GetUndoGroupCount();
    const Int32 result = Import(document, document->GetFirstObject(), k, once);
    if (result == IMPORTRESULT::OK)
    {
      EXPECT_EQ(host::DocumentToJson(document), cleanDocument) << where;
    }
    else
    {
      ++failures;
      if (useUndo_ && document->GetUndoGroupCount() > groups)
      {
        EXPECT_TRUE(document->DoUndo()) << where;
      }
      EXPECT_EQ(document->GetUndoGroupCount(), groups) << where;
      EXPECT_EQ(host::DocumentToJson(document), earlier) << where << ": result " << result;
    }
    KillDocument(document);
    EXPECT_EQ(host::LiveAllocations(), blocks) << where << ": host blocks left";
  }

  PluginFolder plugin_;
  std::string scene_;
  bool useUndo_ = false;
};

TEST_F(UpdateRollback, AFailedUpdateLeavesTheDocumentAsItWasWithAndWithoutUndo)
{
  for (const bool useUndo : {false, true})
  {
    useUndo_ = useUndo;
    BaseDocument* clean = EarlierImport();
    const Int64 before = host::AllocationRequests();
    ASSERT_EQ(Import(clean, clean->GetFirstObject()), IMPORTRESULT::OK);
    const Int64 allocations = host::AllocationRequests() - before;
    const std::string cleanDocument = host::DocumentToJson(clean);
    KillDocument(clean);

    int failures = 0;
    for (const bool once : {false, true})
    {
      for (Int64 k = 0; k <= allocations && !HasFailure(); ++k)
        FaultyUpdate(k, once, cleanDocument, failures);
    }
    EXPECT_GT(failures, 0);
  }
}
}  // namespace
