// The File-menu road: a scene loader that hands a scene file of this plug-in to the hidden
// import command, and the messages that close the host's load target afterwards.
#pragma once

#include "c4d.h"

// The File-menu scene loader. Registered now; until the hand-over is built it keeps the
// host's default behaviour (it accepts no file).
class cDirectMethod : public SceneLoaderData
{
public:
  // A new instance for the host; null when out of memory.
  static NodeData* Alloc();
};

// The message plug-in that turns the core message of a finished File-menu import into the
// plug-in message that closes the host's load target. Registered now; until then it keeps
// the host's default behaviour.
class cMessage : public MessageData
{
};

// Plug-in message 1027289: runs the hidden import command on the document of the hand-off.
// Answers false until the File-menu road is built.
Bool OnImportMessage();
// Plug-in message 1054062: closes the host's load target of a File-menu import. Answers
// false until the File-menu road is built.
Bool CloseLoaderDocument();
