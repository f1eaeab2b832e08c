// Nodes of plug-in node types outside documents: a plain named node with a data container
// whose plug-in data comes from the registered allocator and is freed with the node.
#include "c4d_plugin.h"
#include "host_internal.h"
#include "node_access.h"

using host::detail::NodeAccess;

namespace
{
class PluginListNode final : public BaseList2D
{
public:
  explicit PluginListNode(Int32 type) : BaseList2D(type) {}
  ~PluginListNode() override
  {
    NodeData* data = GetNodeData();
    if (!data)
      return;
    data->Free(this);
    NodeAccess::SetNodeData(this, nullptr);
    DeleteObj(data);
  }
};
}  // namespace

BaseList2D* AllocListNode(Int32 type)
{
  const host::detail::RegisteredNodeType* registered = host::detail::FindNodeType(type);
  if (!registered || registered->kind != PLUGINTYPE::NODE || !registered->allocator)
    return nullptr;
  BaseList2D* node = NodeAccess::New<PluginListNode>(type);
  if (!node)
    return nullptr;
  NodeData* data = registered->allocator();
  if (!data)
  {
    host::detail::DestroyAndClear(node);
    return nullptr;
  }
  NodeAccess::SetNodeData(node, data);
  if (!data->Init(node))
    host::detail::DestroyAndClear(node);
  return node;
}

void FreeListNode(BaseList2D*& node)
{
  if (node)
    node->Remove();
  host::detail::DestroyAndClear(node);
}
