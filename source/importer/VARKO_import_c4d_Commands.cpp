#include "VARKO_import_c4d_Commands.h"

#include "VARKO_import_c4d_Controller.h"
#include "VARKO_import_c4d_Ids.h"
#include "pravik_Console.h"

namespace
{
// One import with a controller of its own, which frees every part when it goes; a failure
// is shown to the user. True only for a successful import.
Bool RunImportCommand(BaseDocument* document, Bool fromLoader, const Filename& fileName)
{
  cController controller;
  const Int32 result = controller.RunImport(document, fromLoader, fileName);
  if (result != IMPORTRESULT::OK)
    controller.ShowImportError(result);
  return result == IMPORTRESULT::OK;
}
}  // namespace

Bool cCommandPluginVARKO::Execute(BaseDocument* document, GeDialog*)
{
  PrintConsole("=====================================");
  PrintConsole("File Opened from Plugins Menu");
  PrintConsole("=====================================");
  StopAllThreads();
  return RunImportCommand(document, false, Filename());
}

Bool cCommandPluginHideVARKO::Execute(BaseDocument* document, GeDialog*)
{
  const BaseContainer* handoff = GetWorldPluginData(ID_VARKO_LOADER_DIRECT);
  if (!handoff)
    return false;
  const Filename fileName = handoff->GetFilename(LOADER_HANDOFF_FILENAME);
  if (fileName.IsEmpty())
    return false;
  StopAllThreads();
  return RunImportCommand(document, true, fileName);
}
