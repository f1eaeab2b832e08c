// The host's default behaviour of the plug-in base classes: what a plug-in gets for every
// operation it does not override.
#include "c4d_plugin.h"

Bool NodeData::Init(GeListNode*)
{
  return true;
}

void NodeData::Free(GeListNode*) {}

Bool NodeData::Message(GeListNode*, Int32, void*)
{
  return true;
}

// Loads the description registered for the node's type and marks it loaded.
Bool NodeData::GetDDescription(GeListNode* node, Description* description, DESCFLAGS_DESC& flags)
{
  if (!node || !description)
    return false;
  if (!description->LoadDescription(node->GetType()))
    return false;
  flags = flags | DESCFLAGS_DESC::LOADED;
  return true;
}

Bool NodeData::GetDEnabling(GeListNode*, const DescID&, const GeData&, DESCFLAGS_ENABLE, const BaseContainer*)
{
  return true;
}

EXECUTIONRESULT TagData::Execute(BaseTag*, BaseDocument*, BaseObject*, BaseThread*, Int32, Int32)
{
  return EXECUTIONRESULT::OK;
}

Bool SceneLoaderData::Identify(BaseList2D*, const Filename&, UChar*, Int32)
{
  return false;
}

FILEERROR SceneLoaderData::Load(BaseList2D*, const Filename&, BaseDocument*, SCENEFILTER, String*, BaseThread*)
{
  return FILEERROR::NONE;
}

Bool CommandData::Execute(BaseDocument*, GeDialog*)
{
  return false;
}

Int32 CommandData::GetState(BaseDocument*, GeDialog*)
{
  return CMD_ENABLED;
}

Int32 MessageData::GetTimer()
{
  return 0;
}

Bool MessageData::CoreMessage(Int32, const BaseContainer&)
{
  return true;
}
