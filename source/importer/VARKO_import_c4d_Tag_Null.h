// The hidden new-null tag: marks the grouping nulls and polygon objects that the running
// import made, so the clean-up and the sort can tell them from the user's objects. Every
// import removes its new-null tags when it ends. Only the tag's presence counts.
#pragma once

#include "c4d.h"

class cTagNewNullPlugin : public TagData
{
public:
  // A new instance for the host; null when out of memory.
  static NodeData* Alloc();

  // The tag only marks its object; evaluation does nothing.
  EXECUTIONRESULT Execute(BaseTag* tag, BaseDocument* document, BaseObject* object, BaseThread* thread,
                          Int32 priority, Int32 flags) override;
};
