/*
 * Opens scene files of this plug-in from the host's File menu by passing the work to the hidden
 * import command on the main thread. Load stores a hand-off in the plug-in's world container: the
 * file, links to the active document and to the host's load target, the merge flag, and two
 * pending flags. It then waits for RunLoaderImport to finish. When the import lands in another
 * document, RunLoaderImport raises the close flag and posts a core message. cMessage turns that
 * core message into a plug-in message, and CloseLoaderDocument answers it. Each step first takes
 * its flag, so only the first taker of a pending step acts.
 */
#include "VARKO_import_c4d_Direct.h"

#include <cfloat>

#include "VARKO_import_c4d_Commands.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Main.h"
#include "pravik_Console.h"

namespace
{
const char* const RULE_37 = "=====================================";

BaseDocument* DocumentLink(const BaseContainer& handoff, Int32 key)
{
  // The dynamic_cast yields null when the link is unset, no longer resolves, or resolves to
  // something that is not a document.
  return dynamic_cast<BaseDocument*>(handoff.GetLink(key));
}

Bool IsInDocumentList(const BaseDocument* document)
{
  if (!document)
    return false;
  // Matches by address against the host's list of open documents, so a document that has been
  // closed answers false.
  for (BaseDocument* listed = GetFirstDocument(); listed; listed = listed->GetNext())
  {
    if (listed == document)
      return true;
  }
  return false;
}

// Runs the job on the host's main thread: at once when already there, else queued, with a
// wait that has no time limit.
void RunOnMainThread(std::function<void()> job)
{
  ExecuteOnMainThread(std::move(job), WAITMODE::DEFAULT, DBL_MAX);
}

// Takes a pending step of the hand-off: true (and the flag cleared) when it was pending.
Bool TakePending(Int32 key)
{
  BaseContainer* handoff = GetWorldPluginData(ID_VARKO_LOADER_DIRECT);
  // The flag is cleared in the stored container itself, so a second caller for the same step finds
  // it false and does nothing.
  if (!handoff || !handoff->GetBool(key))
    return false;
  handoff->SetBool(key, false);
  return true;
}

Bool ExecuteHiddenImport(BaseDocument* document)
{
  BasePlugin* plugin = FindPlugin(ID_VARKO_IMPORT_HIDDEN, PLUGINTYPE::COMMAND);
  CommandData* command = plugin ? plugin->GetCommandData() : nullptr;
  // False when the command is not registered or its Execute fails. The command gets no sub-id
  // container.
  return command && command->Execute(document, nullptr);
}

// Closes the load target when it is still open; the host's threads are stopped first.
Bool CloseTargetIfOpen(BaseDocument* target)
{
  if (!IsInDocumentList(target))
    return false;
  // The host's threads are stopped before the document is freed.
  StopAllThreads();
  KillDocument(target);
  return true;
}
}  // namespace

// ---- cDirectMethod ----

NodeData* cDirectMethod::Alloc()
{
  return NewObj<cDirectMethod>();
}

Bool cDirectMethod::Identify(BaseList2D*, const Filename& name, UChar*, Int32)
{
  // Only the suffix decides; the probe bytes are ignored.
  return name.CheckSuffix(String("VARKO"));
}

FILEERROR cDirectMethod::Load(BaseList2D*, const Filename& name, BaseDocument* document, SCENEFILTER flags, String*,
                              BaseThread*)
{
  PrintConsole("%s", RULE_37);
  PrintConsoleString(String("File Opened from File Menu: ") + name.GetString());
  PrintConsole("%s", RULE_37);
  StatusClear();

  BaseContainer handoff;
  // Starting from the stored container keeps any keys this loader does not set.
  if (const BaseContainer* stored = GetWorldPluginData(ID_VARKO_LOADER_DIRECT))
    handoff = *stored;
  else
  {
    PrintConsole("Not Found BaseContainer: Direct Loader");
    PrintConsole("%s", RULE_37);
  }
  handoff.SetFilename(LOADER_HANDOFF_FILENAME, name);
  // The active document is captured now, before the import can change which document is active.
  handoff.SetLink(LOADER_HANDOFF_ACTIVE_DOCUMENT, GetActiveDocument());
  handoff.SetLink(LOADER_HANDOFF_TARGET_DOCUMENT, document);
  handoff.SetBool(LOADER_HANDOFF_MERGE, (flags & SCENEFILTER::MERGESCENE) != SCENEFILTER::NONE);
  handoff.SetBool(LOADER_HANDOFF_IMPORT_PENDING, true);
  // Clears a close still pending from an earlier load, so that load's target is not closed on this
  // load's behalf.
  handoff.SetBool(LOADER_HANDOFF_CLOSE_PENDING, false);
  if (!SetWorldPluginData(ID_VARKO_LOADER_DIRECT, handoff, false))
  {
    PrintConsole("Varko failed to store the File Menu hand-off");
    // A failed store is reported as out of memory, and no import runs.
    return FILEERROR::OUTOFMEMORY;
  }

  Bool imported = false;
  // Load blocks until the job has run, so `imported` can be written through the reference. It
  // stays false if the pending flag was already taken.
  RunOnMainThread([document, &imported] { imported = RunLoaderImport(document); });
  return imported ? FILEERROR::NONE : FILEERROR::USERBREAK;
}

// ---- cMessage ----

Int32 cMessage::GetTimer()
{
  return 0;
}

Bool cMessage::CoreMessage(Int32 id, const BaseContainer&)
{
  // Every core message is answered true; only the loader's one is forwarded.
  if (id == VARKO_CORE_LOADER_DONE)
    GePluginMessage(VARKO_MSG_CLOSE_LOADER_DOCUMENT, nullptr);
  return true;
}

// ---- The hand-off ----

BaseDocument* GetTargetDocument(Bool closeTarget)
{
  const BaseContainer* handoff = GetWorldPluginData(ID_VARKO_LOADER_DIRECT);
  if (!handoff)
    return nullptr;
  BaseDocument* active = DocumentLink(*handoff, LOADER_HANDOFF_ACTIVE_DOCUMENT);
  BaseDocument* target = DocumentLink(*handoff, LOADER_HANDOFF_TARGET_DOCUMENT);
  const Bool merge = handoff->GetBool(LOADER_HANDOFF_MERGE);
  // When merging, or when the load target already is the active document, the import goes into the
  // active document. Nothing is closed then, even with closeTarget.
  if (target == active || merge)
    return GetActiveDocument();

  // Checked before the target is closed.
  const Bool activeIsOpen = IsInDocumentList(active);
  if (closeTarget)
    CloseTargetIfOpen(target);
  if (activeIsOpen)
  {
    SetActiveDocument(active);
    return GetActiveDocument();
  }
  // Neither the old active document nor a merge is available, so a new empty document is inserted
  // and made active.
  BaseDocument* fresh = BaseDocument::Alloc();
  if (!fresh)
    return nullptr;
  InsertBaseDocument(fresh);
  SetActiveDocument(fresh);
  return fresh;
}

Bool RunLoaderImport(BaseDocument* loadTarget)
{
  // False when OnImportMessage has already taken this load's import; Load then reports USERBREAK.
  if (!TakePending(LOADER_HANDOFF_IMPORT_PENDING))
    return false;
  // The load target is not closed here: the host is still loading into it. Its closing is deferred
  // to the message.
  BaseDocument* document = GetTargetDocument(false);
  if (!document)
    return false;
  // The import may close or replace documents; the link tells whether this one survived.
  const GeData documentLink(static_cast<BaseList2D*>(document));
  const Bool imported = ExecuteHiddenImport(document);
  document = dynamic_cast<BaseDocument*>(documentLink.GetLink());
  // When the import went into the host's load target itself, there is nothing to close.
  if (document && document != loadTarget)
  {
    // The flag is set before the core message is posted, so the message's handler finds the step
    // pending.
    if (BaseContainer* handoff = GetWorldPluginData(ID_VARKO_LOADER_DIRECT))
      handoff->SetBool(LOADER_HANDOFF_CLOSE_PENDING, true);
    SpecialEventAdd(VARKO_CORE_LOADER_DONE, 0, 0);
    SetActiveDocument(document);
  }
  return imported;
}

Bool OnImportMessage()
{
  Bool imported = false;
  RunOnMainThread([&imported] {
    if (!TakePending(LOADER_HANDOFF_IMPORT_PENDING))
      return;
    // No host load is waiting on the target here, so it is closed at once.
    BaseDocument* document = GetTargetDocument(true);
    imported = document && ExecuteHiddenImport(document);
  });
  return imported;
}

Bool CloseLoaderDocument()
{
  Bool closed = false;
  RunOnMainThread([&closed] {
    if (!TakePending(LOADER_HANDOFF_CLOSE_PENDING))
      return;
    const BaseContainer* handoff = GetWorldPluginData(ID_VARKO_LOADER_DIRECT);
    // The target link is read only after the close flag has been taken. It is null, and nothing is
    // closed, once that document is gone.
    closed = handoff && CloseTargetIfOpen(DocumentLink(*handoff, LOADER_HANDOFF_TARGET_DOCUMENT));
  });
  return closed;
}
