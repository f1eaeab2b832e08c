/*
 * Creates the new-null tag's instances; evaluation does nothing, since only the tag's presence
 * matters.
 */
#include "VARKO_import_c4d_Tag_Null.h"

NodeData* cTagNewNullPlugin::Alloc()
{
  return NewObj<cTagNewNullPlugin>();
}

EXECUTIONRESULT cTagNewNullPlugin::Execute(BaseTag*, BaseDocument*, BaseObject*, BaseThread*, Int32, Int32)
{
  return EXECUTIONRESULT::OK;
}
