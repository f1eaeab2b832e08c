// The plug-in's node type: plain host nodes whose data containers carry values. The instance
// dialog keeps one per row of its tree view (the root and one per library part), with the
// row's columns in the node's parameters. Every operation is the host's default.
#pragma once

#include "c4d.h"

class cObjectNode : public NodeData
{
public:
  // A new instance for the host; null when out of memory.
  static NodeData* Alloc();

  ~cObjectNode() override = default;
};
