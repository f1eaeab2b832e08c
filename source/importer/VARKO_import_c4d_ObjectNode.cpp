/*
 * Hands the host a new cObjectNode instance made with its allocator.
 */
#include "VARKO_import_c4d_ObjectNode.h"

NodeData* cObjectNode::Alloc()
{
  return NewObj<cObjectNode>();
}
