// Fuzz target of the whole import: arbitrary bytes as a scene file go through the import
// driver (reader, attribute support, index tables, hierarchy, polygon objects, clean-up,
// optimisation) into a document of the host stand-in, with undo on or off as the first byte
// says. Every input must end with a result code, a model that keeps its promises when the
// load succeeded, the document as it was when the import failed (after the one undo of its
// group), and every block of the host allocator returned once the document is closed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "host_testing.h"
#include "varko_model_check.h"
#include "work_folder.h"

namespace
{
namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what)
{
  std::fprintf(stderr, "import_fuzz: %s\n", what.c_str());
  std::abort();
}

// A folder of its own with the plug-in's resources and the scene file of the current input,
// removed when the process ends.
struct Workspace
{
  fs::path folder;
  fs::path scene;
  int fd = -1;

  Workspace()
  {
    folder = fuzz_support::MakeWorkFolder("varko_import_fuzz");
    if (folder.empty())
      Fail("cannot make a work folder");
    fs::create_directory_symlink(fs::path(VARKO_SOURCE_DIR) / "res", folder / "res");
    scene = folder / "input.VARKO";
    fd = ::open(scene.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
      Fail("cannot make the scene file");
  }

  void Fill(const uint8_t* data, size_t size) const
  {
    if (::ftruncate(fd, 0) != 0 || (size > 0 && ::pwrite(fd, data, size, 0) != ssize_t(size)))
      Fail("cannot write the scene file");
    std::error_code ignored;
    fs::remove_all(folder / "tex", ignored);
  }
};

Int32 ImportInto(BaseDocument* document, const Workspace& workspace);

// Host state that is made once, on first use, and kept for the process (caches of the stand-in
// and the plug-in) would count as blocks left by the first input that reaches it: one import of
// every seed before the first input makes it.
void WarmUp(Workspace& workspace)
{
  const fs::path seeds = fs::path(VARKO_SOURCE_DIR) / "fuzz" / "corpus" / "loader";
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(seeds, ignored))
  {
    std::error_code copyError;
    fs::copy_file(entry.path(), workspace.scene, fs::copy_options::overwrite_existing, copyError);
    if (copyError)
      continue;
    BaseDocument* document = BaseDocument::Alloc();
    InsertBaseDocument(document);
    SetActiveDocument(document);
    ImportInto(document, workspace);
    KillDocument(document);
  }
}

// The plug-in is started once: its registrations and strings stay for every input.
Workspace& StartedWorkspace()
{
  static Workspace* workspace = [] {
    auto* made = new Workspace;
    host::Reset();
    if (!host::StartPlugin(&c4d_main, made->folder.string()))
      Fail("the plug-in does not start");
    // The plug-in ends with the process, before the leak checker looks.
    std::atexit([] { host::Reset(); });
    WarmUp(*made);
    return made;
  }();
  return *workspace;
}

// The stored options, without the options dialog: confirming the dialog would write the
// last-used presets into the world container, which outlive the import by design.
void UseStoredOptions(cController& controller)
{
  controller.optionsChooser = [](cParameters& settings, cLoader& reader) {
    settings.FinishScale(reader.fileUnitFactor);
    return true;
  };
}

Int32 ImportInto(BaseDocument* document, const Workspace& workspace)
{
  cController controller;
  UseStoredOptions(controller);
  return controller.RunImport(document, true, Filename(workspace.scene.c_str()));
}

void StoreOptions(Bool useUndo)
{
  cParameters options;
  options.useUndo = useUndo;
  options.Store(PresetId::lastUsed, true, String("Last"));
  options.Free();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const Workspace& workspace = StartedWorkspace();
  const Bool useUndo = size == 0 || (data[0] & 1) == 0;
  StoreOptions(useUndo);
  workspace.Fill(data, size);
  host::ClearConsole();

  // The host keeps a document of its own in its list (made on first request): not this input's.
  GetFirstDocument();
  const Int64 blocksBefore = host::LiveAllocations();
  BaseDocument* document = BaseDocument::Alloc();
  InsertBaseDocument(document);
  SetActiveDocument(document);
  const std::string before = host::DocumentToJson(document);
  Int32 result = 0;
  {
    cController controller;
    UseStoredOptions(controller);
    result = controller.RunImport(document, true, Filename(workspace.scene.c_str()));
    if (result == 0)
    {
      const std::string broken = varko_fixture::CheckSceneModel(*controller.reader);
      if (!broken.empty())
        Fail("the model breaks a promise: " + broken);
    }
  }
  if (document->IsUndoGroupOpen())
    Fail("an undo group was left open");
  if (result != 0)
  {
    if (document->GetUndoGroupCount() > 0)
      document->DoUndo();
    if (host::DocumentToJson(document) != before)
      Fail("a failed import changed the document (result " + std::to_string(result) + ")");
  }
  KillDocument(document);
  if (host::LiveAllocations() != blocksBefore)
    Fail(std::to_string(host::LiveAllocations() - blocksBefore) + " host blocks left");
  return 0;
}
