// The no-sort tag: a parent whose tag is switched on keeps the order of its children, and a
// child carrying the tag is never moved by a sort.
#pragma once

#include "c4d.h"

// The tag's switch: on keeps the children of the tagged object in their order.
constexpr Int32 NOSORT_TAG_KEEP_ORDER = 1000;

class cTagSortPlugin : public TagData
{
public:
  // A new instance for the host; null when out of memory.
  static NodeData* Alloc();

  // Switches the tag on.
  Bool Init(GeListNode* node) override;
  Bool GetDDescription(GeListNode* node, Description* description, DESCFLAGS_DESC& flags) override;
  // The tag only marks its object; evaluation does nothing.
  EXECUTIONRESULT Execute(BaseTag* tag, BaseDocument* document, BaseObject* object, BaseThread* thread,
                          Int32 priority, Int32 flags) override;
};
