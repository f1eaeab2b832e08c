#include "VARKO_import_c4d_Cancel.h"

#include <cmath>

#include "pravik_Console.h"

namespace
{
constexpr Int32 IDS_CANCEL_QUESTION = 14000;
constexpr const char* RULE_37 = "=====================================";
}  // namespace

Bool CheckCancel()
{
  // The host takes the event off its queue, so an answered Escape is not asked again.
  BaseContainer event;
  if (!GetInputEvent(BFM_INPUT_KEYBOARD, event))
    return false;
  if (event.GetInt32(BFM_INPUT_CHANNEL, 0) != KEY_ESC)
    return false;

  PrintConsole("%s", RULE_37);
  PrintConsole("CANCELED");
  PrintConsole("%s", RULE_37);
  if (GeOutString(GeLoadString(IDS_CANCEL_QUESTION), GEMB::YESNO | GEMB::ICONQUESTION) != GEMB_R::V_YES)
    return false;
  EventAdd();
  return true;
}

void SetProgress(Int32 position, Int32 total)
{
  // A total of 0 (an empty phase) or below has no percentage: the bar shows 0.
  if (total <= 0)
  {
    StatusSetBar(0);
    return;
  }
  // Multiplying first keeps whole percentages exact (29 of 100 is 29, not 28.999...).
  const Float percent = std::trunc(Float(position) * 100.0 / Float(total));
  if (percent >= Float(LIMIT_MAX_INT32))
    StatusSetBar(LIMIT_MAX_INT32);
  else if (percent <= Float(LIMIT_MIN_INT32))
    StatusSetBar(LIMIT_MIN_INT32);
  else
    StatusSetBar(Int32(percent));
}
