// The two import commands: the visible one of the plug-in's menu and the hidden one that the
// File-menu road runs with the file name it handed over.
#pragma once

#include "c4d.h"

// Key of the file name in the hand-off world container of the File-menu scene loader.
constexpr Int32 LOADER_HANDOFF_FILENAME = 1000;

// Imports a file that the user chooses in the file dialog, into the active document.
class cCommandPluginVARKO : public CommandData
{
public:
  Bool Execute(BaseDocument* document, GeDialog* parentManager) override;
};

// Imports the file named in the hand-off container of the File-menu scene loader.
class cCommandPluginHideVARKO : public CommandData
{
public:
  Bool Execute(BaseDocument* document, GeDialog* parentManager) override;
};
