/*
 * Host hooks for the no-sort tag: Init switches the keep-order setting on in each new tag, and the
 * description is loaded under the tag's id.
 */
#include "VARKO_import_c4d_Tag_NoSort.h"

#include "VARKO_import_c4d_Ids.h"

NodeData* cTagSortPlugin::Alloc()
{
  return NewObj<cTagSortPlugin>();
}

Bool cTagSortPlugin::Init(GeListNode* node)
{
  BaseList2D* tag = dynamic_cast<BaseList2D*>(node);
  BaseContainer* data = tag ? tag->GetDataInstance() : nullptr;
  if (!data)
    return false;
  // A new tag keeps child order from the start; KeepsChildOrder reads this switch.
  data->SetBool(NOSORT_TAG_KEEP_ORDER, true);
  return true;
}

Bool cTagSortPlugin::GetDDescription(GeListNode*, Description* description, DESCFLAGS_DESC& flags)
{
  // Loaded under the tag's own type, the id its description was registered with.
  if (!description || !description->LoadDescription(ID_VARKO_NOSORT_TAG))
    return false;
  // Marked loaded, so the host does not load it again.
  flags = flags | DESCFLAGS_DESC::LOADED;
  return true;
}

EXECUTIONRESULT cTagSortPlugin::Execute(BaseTag*, BaseDocument*, BaseObject*, BaseThread*, Int32, Int32)
{
  return EXECUTIONRESULT::OK;
}
