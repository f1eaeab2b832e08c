// The hyperlink gadget keeps its link and text for inspection (nothing is shown).
#include "c4d_gui.h"

void HyperLinkCustomGui::SetLinkString(const String* link, const String* text)
{
  if (link)
    link_ = *link;
  if (text)
    text_ = *text;
}
