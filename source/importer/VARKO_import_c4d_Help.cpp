#include "VARKO_import_c4d_Help.h"

#include "pravik_Util.h"

Bool cOpenHelp::Execute(BaseDocument*, GeDialog*)
{
  const Filename manual = GeGetPluginPath() + Filename(MANUAL_FILE_NAME);
  BaseFile* file = BaseFile::Alloc();
  // A manual that cannot be read, or that the system cannot open, is reported alike.
  const Bool opened = file && OpenFileRead(file, manual) && GeExecuteFile(manual);
  BaseFile::Free(file);
  if (!opened)
    MessageDialog(IDS_MANUAL_MISSING, GEMB::ICONEXCLAMATION);
  return true;
}
