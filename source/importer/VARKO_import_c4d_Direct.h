// The File-menu road: a scene loader that hands a scene file of this plug-in to the hidden
// import command on the host's main thread, and the messages that close the host's load
// target afterwards.
//
// The hand-off lives in the plug-in's world container 1027287 (LoaderHandoff). The documents
// in it are weak links, never raw pointers: a link reads null once its document is gone, so
// a late message can never reach a document that has been closed (or an unrelated one at the
// same address). Two flags mark what is pending: the import of the last load (taken by the
// load's own main-thread job, or by plug-in message 1027289) and the closing of its load
// target (taken by plug-in message 1054062). A message finds nothing to do unless its step
// is pending, so a repeated or late message changes nothing.
#pragma once

#include "c4d.h"

// Keys of the hand-off container.
constexpr Int32 LOADER_HANDOFF_ACTIVE_DOCUMENT = 1001;  // link: the active document at the load
constexpr Int32 LOADER_HANDOFF_TARGET_DOCUMENT = 1002;  // link: the host's load target
constexpr Int32 LOADER_HANDOFF_MERGE = 1003;            // Bool: the host merges
constexpr Int32 LOADER_HANDOFF_IMPORT_PENDING = 1004;   // Bool: the load's import has not run yet
constexpr Int32 LOADER_HANDOFF_CLOSE_PENDING = 1005;    // Bool: the load target waits to be closed

// Core message posted when a File-menu import went into another document than the host's
// load target (the message plug-in turns it into plug-in message 1054062).
constexpr Int32 VARKO_CORE_LOADER_DONE = 1027291;

// The File-menu scene loader for files with the suffix "VARKO".
class cDirectMethod : public SceneLoaderData
{
public:
  // A new instance for the host; null when out of memory.
  static NodeData* Alloc();

  // True exactly when the file name has the suffix "VARKO"; the bytes are not looked at (the
  // reader tests magic and version).
  Bool Identify(BaseList2D* node, const Filename& name, UChar* probe, Int32 size) override;
  // Writes the hand-off and runs the import on the main thread, waiting for it. NONE when
  // the import succeeded; USERBREAK when it failed or was cancelled (the import has shown
  // the reason to the user itself). The error text is left untouched.
  FILEERROR Load(BaseList2D* node, const Filename& name, BaseDocument* document, SCENEFILTER flags, String* error,
                 BaseThread* thread) override;
};

// Turns the core message of a finished File-menu import into the plug-in message that
// closes the host's load target.
class cMessage : public MessageData
{
public:
  Int32 GetTimer() override;
  Bool CoreMessage(Int32 id, const BaseContainer& message) override;
};

// The document a File-menu import goes into: the active document when the host merges or
// its load target is the active document; else the document active at the load when it is
// still open, or a new empty document; either is made active. With closeTarget the host's
// load target is closed first when it is still open. Null without a hand-off or when a new
// document cannot be made.
BaseDocument* GetTargetDocument(Bool closeTarget);
// The body of a load's main-thread job: runs the hidden import command on the chosen
// document and, when that is not the load target, posts the core message that has the
// target closed and makes the chosen document active. Answers the command's result.
Bool RunLoaderImport(BaseDocument* loadTarget);
// Plug-in message 1027289: runs the hidden import command for a load whose import is still
// pending. False when none is, or the command is missing or fails.
Bool OnImportMessage();
// Plug-in message 1054062: closes the host's load target of the last load when its closing
// is pending and it is still open, on the main thread after the host's threads were
// stopped. True when it closed it.
Bool CloseLoaderDocument();
