// The no-update tag: an update of an earlier import leaves the tagged object and everything
// below it as it is. Only the tag's presence counts.
#pragma once

#include "c4d.h"

class cTagUpdatePlugin : public TagData
{
public:
  // A new instance for the host; null when out of memory.
  static NodeData* Alloc();

  // The tag only marks its object; evaluation does nothing.
  EXECUTIONRESULT Execute(BaseTag* tag, BaseDocument* document, BaseObject* object, BaseThread* thread,
                          Int32 priority, Int32 flags) override;
};
