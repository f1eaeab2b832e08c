// Dialog custom gadgets: the dialog owns them by id; the hyperlink gadget keeps its link
// and text for inspection (nothing is shown).
#include "c4d_gui.h"

void HyperLinkCustomGui::SetLinkString(const String* link, const String* text)
{
  if (link)
    link_ = *link;
  if (text)
    text_ = *text;
}

// Null when the id already holds a gadget: replacing it would leave callers with a
// pointer to a freed gadget.
BaseCustomGui* GeDialog::AddCustomGui(Int32 id, Int32 guiType)
{
  if (customGuis_.count(id) != 0)
    return nullptr;
  std::unique_ptr<BaseCustomGui> gadget;
  if (guiType == CUSTOMGUI_HYPER_LINK_STATIC)
    gadget = std::make_unique<HyperLinkCustomGui>();
  else
    gadget = std::make_unique<BaseCustomGui>(guiType);
  BaseCustomGui* added = gadget.get();
  customGuis_.emplace(id, std::move(gadget));
  return added;
}

BaseCustomGui* GeDialog::FindCustomGui(Int32 id, Int32 guiType) const
{
  auto entry = customGuis_.find(id);
  if (entry == customGuis_.end() || entry->second->GetGuiType() != guiType)
    return nullptr;
  return entry->second.get();
}
