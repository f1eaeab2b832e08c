// Dialog state of the stand-in, shared by the dialog, layout, list-view and scripted-user
// modules; never included by the plug-in.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "c4d.h"
#include "host_testing.h"

namespace host::detail
{
struct ListRow
{
  Int32 id = 0;
  BaseContainer data;
  Bool selected = false;
};

struct Gadget
{
  Int32 id = 0;
  DIALOGGADGET kind = DIALOGGADGET::STATIC;
  Int32 parent = 0;  // the enclosing group's id (0: none or an unnamed group)
  Bool enabled = true;
  GeData value;
  String text;  // the label of the layout
  // Numbers.
  Float min = -1.0e300;
  Float max = 1.0e300;
  Float step = 1.0;
  Int32 format = FORMAT_FLOAT;
  // Combo and popup children.
  std::vector<std::pair<Int32, String>> children;
  // User areas.
  Int32 minWidth = 0;
  Int32 minHeight = 0;
  GeUserArea* userArea = nullptr;
  // List views.
  std::vector<ListRow> rows;
  BaseContainer columns;
  Int32 dataChanges = 0;
  // Custom gadgets.
  Int32 guiType = 0;
};

// A gadget of a layout file before it is added to a dialog.
struct LayoutGadget
{
  Gadget gadget;
  Bool hasId = false;
};

struct DialogLayout
{
  Int32 id = 0;
  std::string name;
  std::string title;
  std::vector<LayoutGadget> gadgets;  // depth first, parents before children
};

// Reads <resourceFolder>/dialogs/<id>.json; nothing (with a reason) when it cannot be read.
std::optional<DialogLayout> ReadDialogLayout(const std::string& path, std::string& error);
// The resource folder the plug-in's resources were initialised from (empty when none).
std::string DialogResourceFolder();

struct DialogAccess
{
  static Gadget* Find(GeDialog& dialog, Int32 id);
  static const Gadget* Find(const GeDialog& dialog, Int32 id);
  static Bool Enabled(const GeDialog& dialog, const Gadget& gadget);
  static std::vector<Gadget*> GroupMembers(GeDialog& dialog, Int32 groupId);
  static void DrawUserArea(GeUserArea& area);
  static void LayOutUserAreas(GeDialog& dialog);
  static void DeliverCoreMessage(GeDialog& dialog, Int32 id, const BaseContainer& message);
  static Bool Result(const GeDialog& dialog) { return dialog.ModalResult(); }
  static std::vector<UserAreaDrawCall>& DrawCalls(GeUserArea& area) { return area.drawCalls_; }
  static const std::vector<UserAreaDrawCall>& DrawCalls(const GeUserArea& area) { return area.drawCalls_; }
};

// ---- The scripted user of dialogs (dialog_user.cpp) ----
// Runs the steps naming the open dialog until it closes or they run out, then confirms it.
void RunDialogScript(GeDialog& dialog, const std::string& name, const std::string& id);
// Open dialogs receive core messages with the message plug-ins (messages.cpp).
void DeliverCoreMessageToDialogs(Int32 id, const BaseContainer& message);
void RegisterOpenDialog(GeDialog* dialog);
void UnregisterOpenDialog(GeDialog* dialog);
void RecordShownDialog(ShownDialog shown);
// The answer of a "box" step at the front of the queue, taken off it.
std::optional<GEMB_R> TakeBoxStep();
// A modal dialog, the rename dialog or a file dialog could not be shown for want of memory
// (DialogLackedMemory). With StopScriptOnRefusal, while dialog steps are left, the script
// stops as on a refusal, but records none.
void NoteDialogLackedMemory();
// The stopped script's user cancels something (a dialog, a file dialog, a running import
// with Escape); boxes shown from then on follow from the stop (ShownBox::whileStopping).
void BeginCancelling();
Bool Cancelling();
void ResetDialogUser();
}  // namespace host::detail
