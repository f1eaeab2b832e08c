// Materials with their channels, shaders, and the shader lists of nodes.
//
// A standard material keeps the data of its channels as sub-containers of its own data
// container, channel n under the id kChannelDataBase + n (20000 ... 20013), so channels are
// cloned, saved and undone with the material like every other value. A BaseChannel is only
// a view on that sub-container; the material makes its views on first request and frees
// them with itself.
//
// Any node can own shaders: they hang in the node's shader list (made on the first insert)
// and are freed and cloned with the node. A shader's own shaders (the inputs of a layer or
// filter shader) hang in the shader's list the same way.
#include "c4d_material.h"

#include <new>

#include "host_internal.h"
#include "node_access.h"

using host::detail::NodeAccess;

namespace
{
constexpr Int32 kChannelDataBase = 20000;
// The host's second material type, the hair material: it has no channels.
constexpr Int32 kHairMaterial = 1017730;
constexpr Float kDefaultColorChannel = 0.8;

Int32 materialUpdates = 0;

Bool IsKnownMaterialType(Int32 type)
{
  return type == Mmaterial || type == kHairMaterial;
}

Bool IsChannelId(Int32 id)
{
  return id >= 0 && id < CHANNEL_COUNT;
}

BaseContainer DefaultChannelData(Int32 id)
{
  BaseContainer data(id);
  if (id == CHANNEL_COLOR)
    data.SetVector(BASECHANNEL_COLOR_EX, Vector(kDefaultColorChannel));
  return data;
}

// The channel views of one standard material, each made on first request.
class ChannelViews : public host::detail::HostNodeState
{
public:
  ~ChannelViews() override
  {
    for (BaseChannel*& channel : channels)
      DeleteObj(channel);
  }
  BaseChannel* channels[CHANNEL_COUNT] = {};
};

// Constructs a node of a class whose constructor only the class itself may call; the caller
// (a static member of that class) passes the construction. A construction that throws
// (std::bad_alloc) gives the block back before the exception goes on.
template <typename Node, typename Construct>
Node* NewNode(Construct construct)
{
  void* block = HostAlloc(Int(sizeof(Node)), false);
  if (!block)
    return nullptr;
  try
  {
    return construct(block);
  }
  catch (...)
  {
    HostFree(block);
    throw;
  }
}
}  // namespace

// ---- BaseMaterial ----

BaseMaterial* BaseMaterial::Alloc(Int32 type)
{
  if (!IsKnownMaterialType(type))
    return nullptr;
  BaseMaterial* material = NewNode<BaseMaterial>([type](void* block) { return new (block) BaseMaterial(type); });
  if (!material || type != Mmaterial)
    return material;
  try
  {
    BaseContainer* data = material->GetDataInstance();
    for (Int32 id = 0; id < CHANNEL_COUNT; ++id)
      data->SetContainer(kChannelDataBase + id, DefaultChannelData(id));
  }
  catch (...)
  {
    host::detail::DestroyAndClear(material);
    throw;
  }
  return material;
}

void BaseMaterial::Free(BaseMaterial*& material)
{
  if (material)
    material->Remove();
  host::detail::DestroyAndClear(material);
}

void BaseMaterial::Update(Bool, Bool)
{
  ++materialUpdates;
  NodeAccess::CountUpdate(this);
}

BaseChannel* BaseMaterial::GetChannel(Int32 id)
{
  if (GetType() != Mmaterial || !IsChannelId(id))
    return nullptr;
  auto* views = dynamic_cast<ChannelViews*>(GetNodeData());
  if (!views)
  {
    views = NewObj<ChannelViews>();
    if (!views)
      return nullptr;
    NodeAccess::SetNodeData(this, views);
  }
  BaseChannel*& channel = views->channels[id];
  if (!channel)
    channel = NewNode<BaseChannel>([this, id](void* block) { return new (block) BaseChannel(this, id); });
  return channel;
}

// The copy makes its own channel views when asked; the channel data come with the container.
C4DAtom* BaseMaterial::CloneNode(COPYFLAGS flags) const
{
  const Int32 type = GetType();
  BaseMaterial* copy = NewNode<BaseMaterial>([type](void* block) { return new (block) BaseMaterial(type); });
  if (copy)
    CopyBaseTo(copy, flags);
  return copy;
}

// ---- BaseChannel ----

BaseContainer BaseChannel::GetData() const
{
  const BaseContainer* stored = material_->GetDataInstance()->GetContainerInstance(kChannelDataBase + id_);
  return stored ? *stored : DefaultChannelData(id_);
}

// Sets the entries of `data`; the channel's other entries stay.
void BaseChannel::SetData(const BaseContainer& data)
{
  BaseContainer merged = GetData();
  for (Int32 index = 0; index < data.GetCount(); ++index)
    merged.SetData(data.GetIndexId(index), *data.GetIndexData(index));
  material_->GetDataInstance()->SetContainer(kChannelDataBase + id_, merged);
}

// ---- BaseShader ----

BaseShader* BaseShader::Alloc(Int32 type)
{
  if (type <= 0)
    return nullptr;
  return NewNode<BaseShader>([type](void* block) { return new (block) BaseShader(type); });
}

void BaseShader::Free(BaseShader*& shader)
{
  if (shader)
    shader->Remove();
  host::detail::DestroyAndClear(shader);
}

C4DAtom* BaseShader::CloneNode(COPYFLAGS flags) const
{
  BaseShader* copy = Alloc(GetType());
  if (copy)
    CopyBaseTo(copy, flags);
  return copy;
}

// ---- Shader lists ----

GeListHead* host::detail::NodeAccess::EnsureShaders(BaseList2D* node)
{
  if (!node->shaders_)
  {
    node->shaders_ = NewObj<GeListHead>(static_cast<BaseDocument*>(nullptr));
    if (node->shaders_)
      SetOwner(node->shaders_, node);
  }
  return node->shaders_;
}

BaseShader* BaseList2D::GetFirstShader() const
{
  GeListHead* shaders = NodeAccess::ShadersOf(this);
  return shaders ? static_cast<BaseShader*>(shaders->GetFirst()) : nullptr;
}

// A shader that owns this node (directly or further up) is refused: it would end up in its
// own shader list, unreachable and freed twice.
Bool BaseList2D::InsertShader(BaseShader* shader, BaseShader* pred)
{
  if (!shader)
    return false;
  for (const GeListNode* owner = this; owner; owner = host::detail::OwnerOfNode(owner))
  {
    if (owner == shader)
      return false;
  }
  GeListHead* shaders = NodeAccess::EnsureShaders(this);
  if (!shaders)
    return false;
  if (pred && pred != shader && !pred->GetUp() && NodeAccess::HeadOf(pred) == shaders)
    shader->InsertAfter(pred);
  else
    shaders->InsertFirst(shader);
  return true;
}

namespace host::detail
{
GeListNode* OwnerOfNode(const GeListNode* node)
{
  if (GeListNode* up = node->GetUp())
    return up;
  GeListHead* head = NodeAccess::HeadOf(node);
  return head ? NodeAccess::OwnerOf(head) : nullptr;
}

Bool CloneShaders(const BaseList2D* source, BaseList2D* target, COPYFLAGS flags)
{
  BaseShader* shader = source->GetFirstShader();
  if (!shader)
    return true;
  GeListHead* copies = NodeAccess::EnsureShaders(target);
  if (!copies)
    return false;
  const COPYFLAGS withChildren = COPYFLAGS(Int32(flags) & ~Int32(COPYFLAGS::NO_HIERARCHY));
  for (; shader; shader = shader->GetNext())
  {
    auto* copy = static_cast<BaseShader*>(shader->GetClone(withChildren));
    if (!copy)
      return false;
    copies->InsertLast(copy);
  }
  return true;
}

void ResetMaterialUpdates()
{
  materialUpdates = 0;
}
}  // namespace host::detail

namespace host
{
Int32 MaterialUpdateCount()
{
  return materialUpdates;
}
}  // namespace host
