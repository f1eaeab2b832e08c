// The headless user of dialogs: takes the scripted steps (host_testing.h) that name the
// open dialog, acts on its gadgets as a person would (refusing what a person could not do),
// delivers the core messages queued meanwhile, and confirms what the script leaves open.
// With StopScriptOnRefusal a refused step cancels the dialog instead, and every dialog after;
// so does a dialog that could not be shown for want of memory while steps were left.
// Also the host's rename dialog, MessageDialog, GeExecuteFile and GeOpenHTML.
#include <algorithm>
#include <cmath>

#include "dialog_internal.h"
#include "host_internal.h"

namespace
{
using host::DialogStep;
using host::detail::DialogAccess;
using host::detail::Gadget;
using Action = DialogStep::Action;

constexpr Float kRadiansPerDegree = 3.14159265358979323846 / 180.0;

struct DialogUserState
{
  std::deque<DialogStep> steps;
  std::vector<host::DialogRefusal> refusals;
  std::vector<host::ShownDialog> shown;
  std::vector<GeDialog*> open;
  std::vector<std::string> launchedFiles;
  std::vector<std::string> openedWebAddresses;
  Int32 refusedWebOpens = 0;
  Bool stopOnRefusal = false;  // StopScriptOnRefusal
  Bool stopped = false;        // a refused step, or a dialog that lacked memory, stopped the script
  Bool cancelling = false;     // the stopped script's user has begun to cancel what follows
  Bool lackedMemory = false;   // a dialog could not be shown for want of memory
};

DialogUserState& State()
{
  static DialogUserState state;
  return state;
}

BaseContainer ActionMessage(Int32 id, Int32 value = 0)
{
  BaseContainer message(BFM_ACTION);
  message.SetInt32(BFM_ACTION_ID, id);
  message.SetInt32(BFM_ACTION_VALUE, value);
  return message;
}

// With StopScriptOnRefusal the refusal stops the script: the steps after it would act on a
// dialog that no longer holds what the script meant.
void Refuse(const DialogStep& step, const std::string& reason)
{
  DialogUserState& state = State();
  state.refusals.push_back({step.Describe(), reason, step.number});
  if (!state.stopOnRefusal)
    return;
  state.stopped = true;
  state.cancelling = true;
  state.steps.clear();
}

// The typed text or number as the gadget's value; nothing when it is no finite number.
std::optional<Float> NumberOf(const GeData& value)
{
  Float number = 0.0;
  if (value.GetType() == DA_LONG || value.GetType() == DA_REAL || value.GetType() == DA_LLONG)
    number = value.GetFloat();
  else if (value.GetType() == DA_STRING)
  {
    Bool error = true;
    number = value.GetString().ParseToFloat(&error);
    if (error)
      return std::nullopt;
  }
  else
    return std::nullopt;
  if (!std::isfinite(number))
    return std::nullopt;
  return number;
}

Bool SetNumberAsTyped(GeDialog& dialog, Gadget& gadget, const DialogStep& step)
{
  std::optional<Float> number = NumberOf(step.value);
  if (!number)
  {
    Refuse(step, "not a number");
    return false;
  }
  if (gadget.format == FORMAT_DEGREE)
    *number *= kRadiansPerDegree;
  if (gadget.format == FORMAT_INT)
    *number = std::round(*number);
  gadget.value = GeData(std::clamp(*number, gadget.min, gadget.max));
  dialog.Command(gadget.id, ActionMessage(gadget.id));
  return true;
}

// A radio button goes on, the others of its group off; the group reports the change.
Bool SetRadio(GeDialog& dialog, Gadget& gadget, const DialogStep& step)
{
  if (!step.value.GetBool())
  {
    Refuse(step, "a radio button is switched off by choosing another");
    return false;
  }
  for (Gadget* member : DialogAccess::GroupMembers(dialog, gadget.parent))
  {
    if (member->kind == DIALOGGADGET::RADIO)
      member->value = GeData(false);
  }
  gadget.value = GeData(true);
  const Int32 reported = gadget.parent != 0 ? gadget.parent : gadget.id;
  dialog.Command(reported, ActionMessage(reported));
  return true;
}

Bool SetChoice(GeDialog& dialog, Gadget& gadget, const DialogStep& step)
{
  const std::optional<Float> number = NumberOf(step.value);
  const Bool known = number && std::any_of(gadget.children.begin(), gadget.children.end(),
                                           [&](const auto& child) { return Float(child.first) == *number; });
  if (!known)
  {
    Refuse(step, "no such line");
    return false;
  }
  // The host reports the chosen line in the message's value as well as in the gadget.
  const Int32 line = Int32(*number);
  gadget.value = GeData(line);
  dialog.Command(gadget.id, ActionMessage(gadget.id, line));
  return true;
}

Bool SetText(GeDialog& dialog, Gadget& gadget, const DialogStep& step)
{
  if (step.value.GetType() != DA_STRING)
  {
    Refuse(step, "not a text");
    return false;
  }
  if (gadget.kind == DIALOGGADGET::FILENAME)
    gadget.value = GeData(Filename(step.value.GetString()));
  else
    gadget.value = step.value;
  dialog.Command(gadget.id, ActionMessage(gadget.id));
  return true;
}

Bool SetCheckBox(GeDialog& dialog, Gadget& gadget, const DialogStep& step)
{
  if (step.value.GetType() != DA_LONG)
  {
    Refuse(step, "a check box takes true or false");
    return false;
  }
  gadget.value = GeData(step.value.GetBool());
  dialog.Command(gadget.id, ActionMessage(gadget.id));
  return true;
}

// The gadget the step acts on, when a person could reach it.
Gadget* Reachable(GeDialog& dialog, const DialogStep& step)
{
  Gadget* gadget = DialogAccess::Find(dialog, step.gadget);
  if (!gadget)
  {
    Refuse(step, "the dialog has no such gadget");
    return nullptr;
  }
  if (!DialogAccess::Enabled(dialog, *gadget))
  {
    Refuse(step, "the gadget is disabled");
    return nullptr;
  }
  return gadget;
}

void PerformSet(GeDialog& dialog, const DialogStep& step)
{
  Gadget* gadget = Reachable(dialog, step);
  if (!gadget)
    return;
  switch (gadget->kind)
  {
    case DIALOGGADGET::CHECKBOX: SetCheckBox(dialog, *gadget, step); return;
    case DIALOGGADGET::RADIO: SetRadio(dialog, *gadget, step); return;
    case DIALOGGADGET::NUMBER: SetNumberAsTyped(dialog, *gadget, step); return;
    case DIALOGGADGET::EDITTEXT:
    case DIALOGGADGET::FILENAME: SetText(dialog, *gadget, step); return;
    case DIALOGGADGET::COMBO:
    case DIALOGGADGET::POPUP: SetChoice(dialog, *gadget, step); return;
    default: Refuse(step, "the gadget takes no value"); return;
  }
}

void PerformPress(GeDialog& dialog, const DialogStep& step)
{
  Gadget* gadget = Reachable(dialog, step);
  if (!gadget)
    return;
  if (gadget->kind == DIALOGGADGET::CHECKBOX)
  {
    gadget->value = GeData(!gadget->value.GetBool());
    dialog.Command(gadget->id, ActionMessage(gadget->id));
    return;
  }
  if (gadget->kind != DIALOGGADGET::BUTTON)
  {
    Refuse(step, "the gadget is not a button");
    return;
  }
  dialog.Command(gadget->id, ActionMessage(gadget->id));
}

void PerformSelectRows(GeDialog& dialog, const DialogStep& step)
{
  Gadget* gadget = Reachable(dialog, step);
  if (!gadget)
    return;
  if (gadget->kind != DIALOGGADGET::LISTVIEW)
  {
    Refuse(step, "the gadget is not a list");
    return;
  }
  for (Int32 id : step.rows)
  {
    if (std::none_of(gadget->rows.begin(), gadget->rows.end(), [id](const auto& row) { return row.id == id; }))
    {
      Refuse(step, "the list has no row " + std::to_string(id));
      return;
    }
  }
  for (auto& row : gadget->rows)
    row.selected = std::find(step.rows.begin(), step.rows.end(), row.id) != step.rows.end();
  dialog.Command(gadget->id, ActionMessage(gadget->id, LV_SIMPLE_SELECTIONCHANGED));
}

void Perform(GeDialog& dialog, const DialogStep& step)
{
  switch (step.action)
  {
    case Action::Set: PerformSet(dialog, step); return;
    case Action::Press: PerformPress(dialog, step); return;
    case Action::SelectRows: PerformSelectRows(dialog, step); return;
    case Action::Ok: dialog.Command(IDC_OK, ActionMessage(IDC_OK)); return;
    case Action::Cancel: dialog.Command(IDC_CANCEL, ActionMessage(IDC_CANCEL)); return;
    case Action::Close:
      if (!dialog.AskClose())
        dialog.Close();
      return;
    case Action::Inspect:
      if (step.inspect)
        step.inspect(dialog);
      return;
    case Action::Act:
      if (step.act)
      {
        const std::string reason = step.act(dialog);
        if (!reason.empty())
          Refuse(step, reason);
      }
      return;
    case Action::Answer: Refuse(step, "a message box answer given to a dialog"); return;
  }
}

Bool Names(const DialogStep& step, const std::string& name, const std::string& id)
{
  return (!name.empty() && step.dialog == name) || (!id.empty() && step.dialog == id);
}

std::optional<DialogStep> TakeStepFor(const std::string& dialog)
{
  auto& steps = State().steps;
  if (steps.empty() || steps.front().dialog != dialog)
    return std::nullopt;
  DialogStep step = std::move(steps.front());
  steps.pop_front();
  return step;
}

std::string ValueText(const GeData& value)
{
  switch (value.GetType())
  {
    case DA_LONG: return std::to_string(value.GetInt32());
    case DA_REAL: return String::FloatToString(value.GetFloat()).ToUtf8();
    case DA_STRING:
    {
      std::string text = value.GetString().ToUtf8();
      if (text.size() > 40)
        text = text.substr(0, 40) + "...";
      return "\"" + text + "\"";
    }
    default: return "?";
  }
}
}  // namespace

namespace host::detail
{
void RegisterOpenDialog(GeDialog* dialog)
{
  State().open.push_back(dialog);
}

void UnregisterOpenDialog(GeDialog* dialog)
{
  auto& open = State().open;
  open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
}

// A dialog closed by a handler of the message no longer gets the rest.
void DeliverCoreMessageToDialogs(Int32 id, const BaseContainer& message)
{
  const std::vector<GeDialog*> open = State().open;
  for (GeDialog* dialog : open)
  {
    const auto& current = State().open;
    if (std::find(current.begin(), current.end(), dialog) != current.end())
      DialogAccess::DeliverCoreMessage(*dialog, id, message);
  }
}

void RecordShownDialog(ShownDialog shown)
{
  State().shown.push_back(std::move(shown));
}

std::optional<GEMB_R> TakeBoxStep()
{
  std::optional<DialogStep> step = TakeStepFor("box");
  if (!step)
    return std::nullopt;
  if (step->action == Action::Answer)
    return step->answer;
  Refuse(*step, "a message box only takes a button");
  return std::nullopt;
}

void RunDialogScript(GeDialog& dialog, const std::string& name, const std::string& id)
{
  ShownDialog shown;
  shown.name = name;
  shown.title = dialog.GetTitle().ToUtf8();
  host::ProcessCoreMessages();
  auto& steps = State().steps;
  while (dialog.IsOpen() && !steps.empty() && Names(steps.front(), name, id))
  {
    const DialogStep step = std::move(steps.front());
    steps.pop_front();
    ++shown.stepsTaken;
    Perform(dialog, step);
    host::ProcessCoreMessages();
  }
  if (dialog.IsOpen() && State().stopped)
  {
    BeginCancelling();
    dialog.Command(IDC_CANCEL, ActionMessage(IDC_CANCEL));
  }
  else if (dialog.IsOpen())
  {
    shown.confirmedByDefault = true;
    dialog.Command(IDC_OK, ActionMessage(IDC_OK));
  }
  if (dialog.IsOpen())
    dialog.Close();
  shown.result = DialogAccess::Result(dialog);
  RecordShownDialog(std::move(shown));
}

// The steps left were meant for a dialog that never came, or for what the user would have
// seen after it: going on with them, or confirming the open dialogs as they are, would go on
// with values the script did not ask for. So the script stops as on a refusal, but without
// one: the script was not wrong. The plug-in's own answer to the failure (its box) comes
// before the user cancels anything.
void NoteDialogLackedMemory()
{
  DialogUserState& state = State();
  state.lackedMemory = true;
  if (!state.stopOnRefusal || state.stopped || state.steps.empty())
    return;
  state.stopped = true;
  state.steps.clear();
}

void BeginCancelling()
{
  State().cancelling = true;
}

Bool Cancelling()
{
  return State().cancelling;
}

void ResetDialogUser()
{
  State() = DialogUserState();
}
}  // namespace host::detail

// ---- The host's rename dialog and message dialogs ----

Bool RenameDialog(String* text)
{
  if (!text)
    return false;
  const host::detail::WindowMemory window;
  if (!window)
  {
    host::detail::NoteDialogLackedMemory();
    return false;
  }
  host::ShownDialog shown;
  shown.name = "rename";
  shown.title = text->ToUtf8();
  shown.result = true;
  shown.confirmedByDefault = true;
  if (std::optional<DialogStep> step = TakeStepFor("rename"))
  {
    shown.stepsTaken = 1;
    shown.confirmedByDefault = false;
    if (step->action == Action::Cancel || step->action == Action::Close)
      shown.result = false;
    else if ((step->action == Action::Set || step->action == Action::Ok) && step->value.GetType() == DA_STRING)
      *text = step->value.GetString();
    else if (step->action != Action::Ok)
      Refuse(*step, "the rename dialog takes a name, OK or Cancel");
  }
  // A stopped script cancels the dialog (also when its own step was the one refused).
  if (State().stopped)
  {
    host::detail::BeginCancelling();
    shown.result = false;
    shown.confirmedByDefault = false;
  }
  host::detail::RecordShownDialog(shown);
  return shown.result;
}

GEMB_R MessageDialog(const String& text, GEMB flags)
{
  return GeOutString(text, flags);
}

GEMB_R MessageDialog(Int32 stringId, GEMB flags)
{
  return GeOutString(GeLoadString(stringId), flags);
}

Bool GeExecuteFile(const Filename& path)
{
  State().launchedFiles.push_back(host::detail::PathOfFilename(path));
  return GeFExist(path);
}

Bool GeOpenHTML(const String& webAddress)
{
  if (webAddress.IsEmpty())
    return false;
  if (State().refusedWebOpens > 0)
  {
    --State().refusedWebOpens;
    return false;
  }
  State().openedWebAddresses.push_back(webAddress.ToUtf8());
  return true;
}

// ---- Test and headless controls ----

namespace host
{
DialogStep DialogStep::Set(std::string dialog, Int32 gadget, const GeData& value)
{
  DialogStep step;
  step.dialog = std::move(dialog);
  step.action = Action::Set;
  step.gadget = gadget;
  step.value = value;
  return step;
}

DialogStep DialogStep::Press(std::string dialog, Int32 gadget)
{
  DialogStep step;
  step.dialog = std::move(dialog);
  step.action = Action::Press;
  step.gadget = gadget;
  return step;
}

DialogStep DialogStep::SelectRows(std::string dialog, Int32 gadget, std::vector<Int32> rows)
{
  DialogStep step;
  step.dialog = std::move(dialog);
  step.action = Action::SelectRows;
  step.gadget = gadget;
  step.rows = std::move(rows);
  return step;
}

DialogStep DialogStep::Ok(std::string dialog)
{
  DialogStep step;
  step.dialog = std::move(dialog);
  step.action = Action::Ok;
  return step;
}

DialogStep DialogStep::Cancel(std::string dialog)
{
  DialogStep step = Ok(std::move(dialog));
  step.action = Action::Cancel;
  return step;
}

DialogStep DialogStep::Close(std::string dialog)
{
  DialogStep step = Ok(std::move(dialog));
  step.action = Action::Close;
  return step;
}

DialogStep DialogStep::Rename(const std::string& newName)
{
  DialogStep step = Ok("rename");
  step.value = GeData(String(newName));
  return step;
}

DialogStep DialogStep::Answer(GEMB_R answer)
{
  DialogStep step = Ok("box");
  step.action = Action::Answer;
  step.answer = answer;
  return step;
}

DialogStep DialogStep::Inspect(std::string dialog, std::function<void(GeDialog&)> inspect)
{
  DialogStep step = Ok(std::move(dialog));
  step.action = Action::Inspect;
  step.inspect = std::move(inspect);
  return step;
}

DialogStep DialogStep::Act(std::string dialog, std::string text, std::function<std::string(GeDialog&)> act)
{
  DialogStep step = Ok(std::move(dialog));
  step.action = Action::Act;
  step.text = std::move(text);
  step.act = std::move(act);
  return step;
}

std::string DialogStep::Describe() const
{
  if (!text.empty())
    return text;
  const std::string gadgetText = std::to_string(gadget);
  switch (action)
  {
    case Action::Set: return dialog + ": set " + gadgetText + " = " + ValueText(value);
    case Action::Press: return dialog + ": press " + gadgetText;
    case Action::SelectRows:
    {
      std::string text = dialog + ": select rows of " + gadgetText + ":";
      for (Int32 row : rows)
        text += " " + std::to_string(row);
      return text;
    }
    case Action::Ok: return dialog + ": ok" + (value.GetType() == DA_STRING ? " " + ValueText(value) : "");
    case Action::Cancel: return dialog + ": cancel";
    case Action::Close: return dialog + ": close";
    case Action::Answer: return dialog + ": answer " + std::to_string(Int32(answer));
    case Action::Inspect: return dialog + ": inspect";
    case Action::Act: return dialog + ": act";
  }
  return dialog;
}

void ScriptDialogStep(DialogStep step)
{
  State().steps.push_back(std::move(step));
}

std::vector<std::string> PendingDialogSteps()
{
  std::vector<std::string> pending;
  for (const DialogStep& step : State().steps)
    pending.push_back(step.Describe());
  return pending;
}

const std::deque<DialogStep>& QueuedDialogSteps()
{
  return State().steps;
}

void ClearDialogSteps()
{
  State().steps.clear();
}

const std::vector<DialogRefusal>& DialogRefusals()
{
  return State().refusals;
}

const std::vector<ShownDialog>& ShownDialogs()
{
  return State().shown;
}

const std::vector<UserAreaDrawCall>& UserAreaDrawing(const GeUserArea& area)
{
  return DialogAccess::DrawCalls(area);
}

const std::vector<std::string>& LaunchedFiles()
{
  return State().launchedFiles;
}

const std::vector<std::string>& OpenedWebAddresses()
{
  return State().openedWebAddresses;
}

void StopScriptOnRefusal(Bool stop)
{
  State().stopOnRefusal = stop;
  State().stopped = false;
  State().cancelling = false;
  State().lackedMemory = false;
}

Bool ScriptStopped()
{
  return State().stopped;
}

Bool DialogLackedMemory()
{
  return State().lackedMemory;
}

void RefuseOpenHTML(Int32 count)
{
  State().refusedWebOpens = count;
}
}  // namespace host
