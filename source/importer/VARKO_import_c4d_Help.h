// The help button of the options dialog: opens the plug-in's manual with the system. Run by
// the dialog itself; it is never registered as a command.
#pragma once

#include "c4d.h"

// The manual in the plug-in's folder.
constexpr const char* MANUAL_FILE_NAME = "ArchiCAD-C4D_Manual.htm";
// Message shown when the manual cannot be opened.
constexpr Int32 IDS_MANUAL_MISSING = 17002;

class cOpenHelp : public CommandData
{
public:
  // Opens the manual, or shows string 17002 when it cannot be read or opened. Always true.
  Bool Execute(BaseDocument* document, GeDialog* parentManager) override;
};
