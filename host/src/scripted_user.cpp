// The headless user: message boxes, the file selector and keyboard input answer from the
// script that tests and the headless host queue (host_testing.h), and every box and file
// dialog shown is recorded. A "box" step of the dialog script at the front of its queue
// answers a box before the box answers do (dialog_user.cpp). Once the script stopped
// (StopScriptOnRefusal: a refused step, or a dialog that lacked memory), boxes get their first
// button, file dialogs are cancelled and the keyboard answers Escape.
#include <algorithm>

#include "dialog_internal.h"
#include "host_internal.h"

namespace host::detail
{
ScriptedUserState& ScriptedUser()
{
  static ScriptedUserState state;
  return state;
}

void ResetScriptedUser()
{
  ScriptedUser() = ScriptedUserState();
  ResetDialogUser();
}
}  // namespace host::detail

namespace
{
// The first button of the box, which a user confirming with Return would press.
GEMB_R FirstButton(GEMB flags)
{
  switch (GEMB(Int32(flags) & 0xF))
  {
    case GEMB::ABORTRETRYIGNORE: return GEMB_R::V_ABORT;
    case GEMB::YESNOCANCEL:
    case GEMB::YESNO: return GEMB_R::V_YES;
    case GEMB::RETRYCANCEL: return GEMB_R::V_RETRY;
    default: return GEMB_R::V_OK;
  }
}
}  // namespace

// After the script stopped, boxes get their first button: the question that follows the
// user's Escape ("Stop the import?") is answered yes. A box the plug-in shows before the user
// cancels anything (its word on a dialog that lacked memory) is its own, not the stop's.
namespace
{
GEMB_R ShowBox(const String& text, GEMB flags)
{
  auto& user = host::detail::ScriptedUser();
  GEMB_R answer = FirstButton(flags);
  if (host::ScriptStopped())
  {
    user.shownBoxes.push_back({text.ToUtf8(), flags, answer, host::detail::Cancelling()});
    return answer;
  }
  // The record is made before an answer is taken, so a box that cannot be recorded uses up none.
  host::ShownBox shown{text.ToUtf8(), flags, answer, false};
  user.shownBoxes.reserve(user.shownBoxes.size() + 1);
  if (std::optional<GEMB_R> step = host::detail::TakeBoxStep())
    answer = *step;
  else if (!user.boxAnswers.empty())
  {
    answer = user.boxAnswers.front();
    user.boxAnswers.pop_front();
  }
  shown.answer = answer;
  user.shownBoxes.push_back(std::move(shown));
  return answer;
}
}  // namespace

// A box that cannot be recorded for want of memory is confirmed with its first button, as a
// user pressing Return would, and leaves the host's out-of-memory error behind.
GEMB_R GeOutString(const String& text, GEMB flags)
{
  return host::detail::AnswerOutOfMemory(FirstButton(flags), [&] { return ShowBox(text, flags); });
}

Bool Filename::FileSelect(Int32 type, Int32 flags, const String& title, const String&)
{
  const host::detail::WindowMemory window;
  if (!window)
  {
    host::detail::NoteDialogLackedMemory();
    return false;
  }
  auto& user = host::detail::ScriptedUser();
  user.shownFileSelects.push_back({title.ToUtf8(), type, flags});
  if (host::ScriptStopped())
  {
    host::detail::BeginCancelling();
    return false;
  }
  if (user.fileAnswers.empty())
    return false;
  std::optional<std::string> answer = std::move(user.fileAnswers.front());
  user.fileAnswers.pop_front();
  if (!answer)
    return false;
  *this = host::detail::FilenameOfPath(*answer);
  return true;
}

// A stopped script's user keeps pressing Escape, so a running import stops.
Bool GetInputEvent(Int32 device, BaseContainer& result)
{
  if (host::ScriptStopped() && device == BFM_INPUT_KEYBOARD)
  {
    host::detail::BeginCancelling();
    result.FlushAll();
    result.SetInt32(BFM_INPUT_DEVICE, device);
    result.SetInt32(BFM_INPUT_CHANNEL, KEY_ESC);
    return true;
  }
  auto& events = host::detail::ScriptedUser().inputEvents;
  auto event = std::find_if(events.begin(), events.end(), [device](const auto& e) { return e.device == device; });
  if (event == events.end())
    return false;
  result.FlushAll();
  result.SetInt32(BFM_INPUT_DEVICE, event->device);
  result.SetInt32(BFM_INPUT_CHANNEL, event->channel);
  events.erase(event);
  return true;
}
