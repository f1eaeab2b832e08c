/*
 * Creates the no-update tag's instances; evaluation does nothing, as the tag only marks.
 */
#include "VARKO_import_c4d_Tag_NoUpdate.h"

NodeData* cTagUpdatePlugin::Alloc()
{
  return NewObj<cTagUpdatePlugin>();
}

EXECUTIONRESULT cTagUpdatePlugin::Execute(BaseTag*, BaseDocument*, BaseObject*, BaseThread*, Int32, Int32)
{
  return EXECUTIONRESULT::OK;
}
