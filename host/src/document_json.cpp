// The stand-in's document file and the printed object tree.
//
// File (JSON):
//   {"format": "c4dhost-document", "version": 1, "name": <document name>, "path": <document path>,
//    "container": <container>,
//    "layers":    [{"parent", "name", "bits", "container"}],
//    "materials": [{"type", "name", "bits", "layer", "container"}],
//    "objects":   [{"parent", "type", "name", "bits", "layer", "position", "rotation", "scale",
//                   "container", "tags": [{"type", "name", "bits", "container", "uvw"}],
//                   "points": [[x, y, z], ...], "polygons": [[a, b, c, d], ...]}],
//    "shaders":   [{"owner", "parent", "type", "name", "bits", "container"}]}
// Layers and objects are listed in pre-order and "parent" is the index of the parent in the
// same list (-1 at the top level), so trees of any depth are written and read without
// recursion. "layer" is an index into "layers" (-1: none). Points and polygons belong to
// polygon objects only, "uvw" (one [a, b, c, d] of vectors per polygon) to UVW tags only.
// Floats are numbers or "nan", "inf", "-inf".
// Shaders are the shader lists of layers, materials, objects, tags and shaders: "owner" is
// {"layer" | "material" | "object" | "tag" | "shader": index} ("tag" counts the tags of all
// objects in file order; an owning shader comes earlier in the list) and "parent" the index
// of the parent shader inside the same list (-1: top of the owner's list). A material's
// channels are sub-containers of its container and need nothing of their own. Files without
// "shaders" or without "uvw" (written before these were kept) read as having none.
// Containers are written as in the preferences file, except that links at their first level
// are kept as {"id", "type": "link", "value": {"object" | "material" | "layer" | "shader": index}
// or null}; a link to a node outside the document is written as null, links inside
// sub-containers are not written.
//
// Reading is strict: a malformed field, an index out of range, an unknown object or material
// type, or a tag type that is neither built in nor registered by a loaded plug-in rejects the
// whole file. Shader lists nest at most kMaxShaderNesting deep (freeing and copying a node
// descend through its shader lists).
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

#include "container_json.h"
#include "host_internal.h"
#include "node_access.h"

using json = nlohmann::ordered_json;
using host::detail::FloatToJson;
using host::detail::JsonField;
using host::detail::JsonToString;
using host::detail::JsonToVector;
using host::detail::NodeAccess;
using host::detail::VectorToJson;
using host::detail::WriteFileAtomically;

namespace
{
constexpr const char* kFormat = "c4dhost-document";
constexpr Int64 kVersion = 1;
constexpr std::uintmax_t kMaxDocumentBytes = std::uintmax_t(1) << 30;
constexpr Int64 kMaxShaderNesting = 64;

// ---- Writing ----

// A shader of the file and the node whose shader list holds it.
struct ShaderPlace
{
  const BaseList2D* shader;
  const BaseList2D* owner;
};

// Where every layer, material, object, tag and shader of the document stands in its list of
// the file.
struct NodeIndex
{
  std::unordered_map<const GeListNode*, Int64> layers;
  std::unordered_map<const GeListNode*, Int64> materials;
  std::unordered_map<const GeListNode*, Int64> objects;
  std::unordered_map<const GeListNode*, Int64> tags;
  std::unordered_map<const GeListNode*, Int64> shaders;
  std::vector<ShaderPlace> shaderOrder;
};

template <typename Visit>
void ForEachInPreOrder(const GeListNode* first, Visit visit)
{
  for (const GeListNode* node = first; node; node = host::detail::NextInSubtree(node, nullptr))
    visit(node);
}

Int64 IndexIn(const std::unordered_map<const GeListNode*, Int64>& index, const GeListNode* node)
{
  auto found = node ? index.find(node) : index.end();
  return found != index.end() ? found->second : -1;
}

json LinkTargetToJson(const BaseList2D* target, const NodeIndex& index)
{
  if (!target)
    return nullptr;
  const std::pair<const char*, const std::unordered_map<const GeListNode*, Int64>*> lists[] = {
      {"object", &index.objects}, {"material", &index.materials}, {"layer", &index.layers},
      {"shader", &index.shaders}};
  for (const auto& [kind, list] : lists)
  {
    const Int64 position = IndexIn(*list, target);
    if (position >= 0)
      return {{kind, position}};
  }
  return nullptr;
}

json ContainerToJson(const BaseContainer& container, const NodeIndex& index)
{
  json entries = json::array();
  for (Int32 position = 0; position < container.GetCount(); ++position)
  {
    const Int32 id = container.GetIndexId(position);
    const GeData& value = *container.GetIndexData(position);
    if (value.GetType() == DA_ALIASLINK)
    {
      entries.push_back({{"id", id}, {"type", "link"}, {"value", LinkTargetToJson(value.GetLink(), index)}});
      continue;
    }
    BaseContainer single;
    single.SetData(id, value);
    json written = host::detail::ContainerToJsonValue(single);
    for (json& entry : written["entries"])
      entries.push_back(std::move(entry));
  }
  return {{"id", container.GetId()}, {"entries", std::move(entries)}};
}

void WriteNodeBase(json& out, const BaseList2D* node)
{
  out["name"] = node->GetName().ToUtf8();
  out["bits"] = NodeAccess::BitsOf(node);
}

json UvwToJson(const UVWTag* tag)
{
  json entries = json::array();
  for (Int32 i = 0; i < tag->GetDataCount(); ++i)
  {
    const UVWStruct uvw = tag->GetSlow(i);
    entries.push_back(json::array({VectorToJson(uvw.a), VectorToJson(uvw.b), VectorToJson(uvw.c), VectorToJson(uvw.d)}));
  }
  return entries;
}

json TagToJson(const BaseTag* tag, const NodeIndex& index)
{
  json out = {{"type", tag->GetType()}};
  WriteNodeBase(out, tag);
  out["container"] = ContainerToJson(*tag->GetDataInstance(), index);
  if (const auto* uvw = dynamic_cast<const UVWTag*>(tag))
    out["uvw"] = UvwToJson(uvw);
  return out;
}

json OwnerToJson(const BaseList2D* owner, const NodeIndex& index)
{
  const std::pair<const char*, const std::unordered_map<const GeListNode*, Int64>*> lists[] = {
      {"layer", &index.layers}, {"material", &index.materials}, {"object", &index.objects},
      {"tag", &index.tags}, {"shader", &index.shaders}};
  for (const auto& [kind, list] : lists)
  {
    const Int64 position = IndexIn(*list, owner);
    if (position >= 0)
      return {{kind, position}};
  }
  return nullptr;
}

json ShaderToJson(const ShaderPlace& place, const NodeIndex& index)
{
  json out = {{"owner", OwnerToJson(place.owner, index)},
              {"parent", IndexIn(index.shaders, place.shader->GetUp())},
              {"type", place.shader->GetType()}};
  WriteNodeBase(out, place.shader);
  out["container"] = ContainerToJson(*place.shader->GetDataInstance(), index);
  return out;
}

// Numbers the shaders of every listed owner, and of those shaders in turn: each list in
// pre-order, a shader always after the node that owns it, without recursion.
void IndexShaders(std::vector<const BaseList2D*> owners, NodeIndex& index)
{
  for (size_t next = 0; next < owners.size(); ++next)
  {
    const BaseList2D* owner = owners[next];
    for (const GeListNode* node = owner->GetFirstShader(); node; node = host::detail::NextInSubtree(node, nullptr))
    {
      const auto* shader = static_cast<const BaseList2D*>(node);
      index.shaders.emplace(shader, Int64(index.shaderOrder.size()));
      index.shaderOrder.push_back({shader, owner});
      owners.push_back(shader);
    }
  }
}

json ObjectToJson(const BaseObject* object, const NodeIndex& index)
{
  json out = {{"parent", IndexIn(index.objects, object->GetUp())}, {"type", object->GetType()}};
  WriteNodeBase(out, object);
  out["layer"] = IndexIn(index.layers, object->GetLayerObject());
  out["position"] = VectorToJson(object->GetRelPos());
  out["rotation"] = VectorToJson(object->GetRelRot());
  out["scale"] = VectorToJson(object->GetRelScale());
  out["container"] = ContainerToJson(*object->GetDataInstance(), index);
  json tags = json::array();
  for (const BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
    tags.push_back(TagToJson(tag, index));
  out["tags"] = std::move(tags);
  if (const auto* polygons = dynamic_cast<const PolygonObject*>(object))
  {
    json points = json::array();
    for (Int32 i = 0; i < polygons->GetPointCount(); ++i)
      points.push_back(VectorToJson(polygons->GetPointR()[i]));
    json faces = json::array();
    for (Int32 i = 0; i < polygons->GetPolygonCount(); ++i)
    {
      const CPolygon& face = polygons->GetPolygonR()[i];
      faces.push_back(json::array({face.a, face.b, face.c, face.d}));
    }
    out["points"] = std::move(points);
    out["polygons"] = std::move(faces);
  }
  return out;
}

json DocumentToJsonValue(const BaseDocument* document)
{
  NodeIndex index;
  ForEachInPreOrder(document->GetFirstLayer(), [&](const GeListNode* node) {
    index.layers.emplace(node, Int64(index.layers.size()));
  });
  for (const BaseMaterial* material = document->GetFirstMaterial(); material; material = material->GetNext())
    index.materials.emplace(material, Int64(index.materials.size()));
  ForEachInPreOrder(document->GetFirstObject(), [&](const GeListNode* node) {
    index.objects.emplace(node, Int64(index.objects.size()));
  });
  std::vector<const BaseList2D*> owners;
  ForEachInPreOrder(document->GetFirstLayer(), [&](const GeListNode* node) {
    owners.push_back(static_cast<const BaseList2D*>(node));
  });
  for (const BaseMaterial* material = document->GetFirstMaterial(); material; material = material->GetNext())
    owners.push_back(material);
  ForEachInPreOrder(document->GetFirstObject(), [&](const GeListNode* node) {
    const auto* object = static_cast<const BaseObject*>(node);
    owners.push_back(object);
    for (const BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
    {
      index.tags.emplace(tag, Int64(index.tags.size()));
      owners.push_back(tag);
    }
  });
  IndexShaders(std::move(owners), index);

  json layers = json::array();
  ForEachInPreOrder(document->GetFirstLayer(), [&](const GeListNode* node) {
    const auto* layer = static_cast<const BaseList2D*>(node);
    json out = {{"parent", IndexIn(index.layers, node->GetUp())}};
    WriteNodeBase(out, layer);
    out["container"] = ContainerToJson(*layer->GetDataInstance(), index);
    layers.push_back(std::move(out));
  });
  json materials = json::array();
  for (const BaseMaterial* material = document->GetFirstMaterial(); material; material = material->GetNext())
  {
    json out = {{"type", material->GetType()}};
    WriteNodeBase(out, material);
    out["layer"] = IndexIn(index.layers, material->GetLayerObject());
    out["container"] = ContainerToJson(*material->GetDataInstance(), index);
    materials.push_back(std::move(out));
  }
  json objects = json::array();
  ForEachInPreOrder(document->GetFirstObject(), [&](const GeListNode* node) {
    objects.push_back(ObjectToJson(static_cast<const BaseObject*>(node), index));
  });
  json shaders = json::array();
  for (const ShaderPlace& place : index.shaderOrder)
    shaders.push_back(ShaderToJson(place, index));

  return {{"format", kFormat},
          {"version", kVersion},
          {"name", document->GetDocumentName().GetString().ToUtf8()},
          {"path", document->GetDocumentPath().GetString().ToUtf8()},
          {"container", ContainerToJson(*document->GetDataInstance(), index)},
          {"layers", std::move(layers)},
          {"materials", std::move(materials)},
          {"objects", std::move(objects)},
          {"shaders", std::move(shaders)}};
}


// ---- Reading ----

std::optional<Int64> ReadInteger(const json* value, Int64 lowest, Int64 highest)
{
  if (!value || !value->is_number_integer())
    return std::nullopt;
  if (value->is_number_unsigned())
  {
    const auto unsignedValue = value->get<std::uint64_t>();
    if (highest < 0 || unsignedValue > std::uint64_t(highest))
      return std::nullopt;
    return Int64(unsignedValue);
  }
  const Int64 number = value->get<std::int64_t>();
  if (number < lowest || number > highest)
    return std::nullopt;
  return number;
}

std::optional<Int32> ReadInt32(const json* value)
{
  std::optional<Int64> number = ReadInteger(value, LIMIT_MIN_INT32, LIMIT_MAX_INT32);
  return number ? std::optional<Int32>(Int32(*number)) : std::nullopt;
}

// An index into a list of `count` entries, or -1 for none.
std::optional<Int64> ReadIndex(const json* value, Int64 count)
{
  return ReadInteger(value, -1, count - 1);
}

struct PendingLink
{
  BaseList2D* owner;
  Int32 id;
  std::string kind;
  Int64 index;
};

class DocumentReader
{
public:
  explicit DocumentReader(BaseDocument* document) : document_(document) {}

  Bool Read(const json& root)
  {
    const std::optional<String> format = JsonToString(JsonField(root, "format"));
    if (!format || *format != String(kFormat) || ReadInteger(JsonField(root, "version"), kVersion, kVersion) != kVersion)
      return false;
    const std::optional<String> name = JsonToString(JsonField(root, "name"));
    const std::optional<String> path = JsonToString(JsonField(root, "path"));
    if (!name || !path || !ReadContainerOf(document_, JsonField(root, "container")))
      return false;
    document_->SetDocumentName(Filename(*name));
    document_->SetDocumentPath(Filename(*path));
    return ReadLayers(JsonField(root, "layers")) && ReadMaterials(JsonField(root, "materials")) &&
           ReadObjects(JsonField(root, "objects")) && ReadShaders(JsonField(root, "shaders")) && ResolveLinks();
  }

private:
  Bool ReadLayers(const json* list)
  {
    if (!list || !list->is_array())
      return false;
    for (const json& entry : *list)
    {
      const std::optional<Int64> parent = ReadIndex(JsonField(entry, "parent"), Int64(layers_.size()));
      LayerObject* layer = LayerObject::Alloc();
      if (!parent || !layer)
      {
        LayerObject::Free(layer);
        return false;
      }
      if (*parent < 0)
        document_->GetLayerObjectRoot()->InsertLast(layer);
      else
        layer->InsertUnderLast(layers_[size_t(*parent)]);
      layers_.push_back(layer);
      if (!ReadBase(layer, entry))
        return false;
    }
    return true;
  }

  Bool ReadMaterials(const json* list)
  {
    if (!list || !list->is_array())
      return false;
    BaseMaterial* last = nullptr;
    for (const json& entry : *list)
    {
      const std::optional<Int32> type = ReadInt32(JsonField(entry, "type"));
      BaseMaterial* material = type ? BaseMaterial::Alloc(*type) : nullptr;
      if (!material)
        return false;
      document_->InsertMaterial(material, last);
      last = material;
      materials_.push_back(material);
      if (!ReadBase(material, entry) || !ReadLayer(material, entry))
        return false;
    }
    return true;
  }

  Bool ReadObjects(const json* list)
  {
    if (!list || !list->is_array())
      return false;
    BaseObject* lastTopLevel = nullptr;
    for (const json& entry : *list)
    {
      const std::optional<Int64> parent = ReadIndex(JsonField(entry, "parent"), Int64(objects_.size()));
      const std::optional<Int32> type = ReadInt32(JsonField(entry, "type"));
      BaseObject* object = parent && type ? BaseObject::Alloc(*type) : nullptr;
      if (!object)
        return false;
      if (*parent < 0)
      {
        document_->InsertObject(object, nullptr, lastTopLevel);
        lastTopLevel = object;
      }
      else
        object->InsertUnderLast(objects_[size_t(*parent)]);
      objects_.push_back(object);
      // Geometry before tags: resizing the geometry resizes UVW tags, whose count is the file's.
      if (!ReadBase(object, entry) || !ReadLayer(object, entry) || !ReadTransform(object, entry) ||
          !ReadGeometry(object, entry) || !ReadTags(object, JsonField(entry, "tags")))
        return false;
    }
    return true;
  }

  Bool ReadBase(BaseList2D* node, const json& entry)
  {
    const std::optional<String> name = JsonToString(JsonField(entry, "name"));
    const std::optional<Int32> bits = ReadInt32(JsonField(entry, "bits"));
    if (!name || !bits)
      return false;
    node->SetName(*name);
    NodeAccess::SetBits(node, *bits);
    return ReadContainerOf(node, JsonField(entry, "container"));
  }

  Bool ReadLayer(BaseList2D* node, const json& entry)
  {
    const std::optional<Int64> layer = ReadIndex(JsonField(entry, "layer"), Int64(layers_.size()));
    if (!layer)
      return false;
    if (*layer >= 0)
      node->SetLayerObject(layers_[size_t(*layer)]);
    return true;
  }

  static Bool ReadTransform(BaseObject* object, const json& entry)
  {
    const std::optional<Vector> position = JsonToVector(JsonField(entry, "position"));
    const std::optional<Vector> rotation = JsonToVector(JsonField(entry, "rotation"));
    const std::optional<Vector> scale = JsonToVector(JsonField(entry, "scale"));
    if (!position || !rotation || !scale)
      return false;
    object->SetRelPos(*position);
    object->SetRelRot(*rotation);
    object->SetRelScale(*scale);
    return true;
  }

  Bool ReadTags(BaseObject* object, const json* list)
  {
    if (!list || !list->is_array())
      return false;
    for (const json& entry : *list)
    {
      const std::optional<Int32> type = ReadInt32(JsonField(entry, "type"));
      BaseTag* tag = type ? BaseTag::Alloc(*type) : nullptr;
      if (!tag)
        return false;
      object->InsertTag(tag, object->GetLastTag());
      tags_.push_back(tag);
      if (!ReadBase(tag, entry) || !ReadUvw(tag, JsonField(entry, "uvw")))
        return false;
    }
    return true;
  }

  static Bool ReadUvw(BaseTag* tag, const json* list)
  {
    auto* uvw = dynamic_cast<UVWTag*>(tag);
    if (!uvw || !list)
      return !list;
    if (!list->is_array() || list->size() > size_t(LIMIT_MAX_INT32) || !uvw->Resize(Int32(list->size())))
      return false;
    for (size_t i = 0; i < list->size(); ++i)
    {
      const json& corners = (*list)[i];
      if (!corners.is_array() || corners.size() != 4)
        return false;
      const std::optional<Vector> a = JsonToVector(&corners[0]);
      const std::optional<Vector> b = JsonToVector(&corners[1]);
      const std::optional<Vector> c = JsonToVector(&corners[2]);
      const std::optional<Vector> d = JsonToVector(&corners[3]);
      if (!a || !b || !c || !d)
        return false;
      if (!uvw->SetSlow(Int32(i), UVWStruct{*a, *b, *c, *d}))
        return false;
    }
    return true;
  }

  Bool ReadShaders(const json* list)
  {
    if (!list)
      return true;
    if (!list->is_array())
      return false;
    for (const json& entry : *list)
    {
      const std::optional<ShaderOwner> owner = ReadOwner(JsonField(entry, "owner"));
      const std::optional<Int64> parent = ReadIndex(JsonField(entry, "parent"), Int64(shaders_.size()));
      const std::optional<Int32> type = ReadInt32(JsonField(entry, "type"));
      if (!owner || !parent || !type || owner->depth > kMaxShaderNesting ||
          (*parent >= 0 && shaderOwners_[size_t(*parent)] != owner->node))
        return false;
      BaseShader* shader = BaseShader::Alloc(*type);
      GeListHead* list = owner->node ? NodeAccess::EnsureShaders(owner->node) : nullptr;
      if (!shader || !list)
      {
        BaseShader::Free(shader);
        return false;
      }
      if (*parent >= 0)
        shader->InsertUnderLast(shaders_[size_t(*parent)]);
      else
        list->InsertLast(shader);
      shaders_.push_back(shader);
      shaderOwners_.push_back(owner->node);
      shaderDepths_.push_back(owner->depth);
      if (!ReadBase(shader, entry))
        return false;
    }
    return true;
  }

  struct ShaderOwner
  {
    BaseList2D* node;
    Int64 depth;  // how deep the shader's list lies: 1 below a node that is no shader
  };

  std::optional<ShaderOwner> ReadOwner(const json* value) const
  {
    if (!value || !value->is_object() || value->size() != 1)
      return std::nullopt;
    const std::string& kind = value->begin().key();
    const std::optional<Int64> index = ReadInteger(&value->begin().value(), 0, LIMIT_MAX_INT32);
    if (!index)
      return std::nullopt;
    BaseList2D* node = kind == "tag" ? Pick(tags_, *index) : Target(kind, *index);
    if (!node)
      return std::nullopt;
    const Int64 depth = kind == "shader" ? shaderDepths_[size_t(*index)] + 1 : 1;
    return ShaderOwner{node, depth};
  }

  static Bool ReadGeometry(BaseObject* object, const json& entry)
  {
    const json* points = JsonField(entry, "points");
    const json* polygons = JsonField(entry, "polygons");
    auto* polygonObject = dynamic_cast<PolygonObject*>(object);
    if (!polygonObject)
      return !points && !polygons;
    if (!points || !points->is_array() || !polygons || !polygons->is_array() ||
        points->size() > size_t(LIMIT_MAX_INT32) || polygons->size() > size_t(LIMIT_MAX_INT32) ||
        !polygonObject->ResizeObject(Int32(points->size()), Int32(polygons->size())))
      return false;
    Vector* pointData = polygonObject->GetPointW();
    for (size_t i = 0; i < points->size(); ++i)
    {
      const std::optional<Vector> point = JsonToVector(&(*points)[i]);
      if (!point)
        return false;
      pointData[i] = *point;
    }
    const Int32 pointCount = polygonObject->GetPointCount();
    CPolygon* polygonData = polygonObject->GetPolygonW();
    for (size_t i = 0; i < polygons->size(); ++i)
    {
      const json& corners = (*polygons)[i];
      if (!corners.is_array() || corners.size() != 4)
        return false;
      Int32 index[4];
      for (size_t corner = 0; corner < 4; ++corner)
      {
        const std::optional<Int64> value = ReadInteger(&corners[corner], 0, Int64(pointCount) - 1);
        if (!value)
          return false;
        index[corner] = Int32(*value);
      }
      polygonData[i] = CPolygon(index[0], index[1], index[2], index[3]);
    }
    return true;
  }

  // Replaces the node's container. Links get an empty link in their place, set once every
  // node of the document exists.
  Bool ReadContainerOf(BaseList2D* node, const json* value)
  {
    const json* entries = value ? JsonField(*value, "entries") : nullptr;
    const std::optional<Int32> id = value ? ReadInt32(JsonField(*value, "id")) : std::nullopt;
    if (!entries || !entries->is_array() || !id)
      return false;
    BaseContainer& container = *node->GetDataInstance();
    container = BaseContainer(*id);
    std::unordered_set<Int32> seen;
    for (const json& entry : *entries)
    {
      const std::optional<Int32> entryId = ReadInt32(JsonField(entry, "id"));
      if (!entryId || !seen.insert(*entryId).second)
        return false;
      const std::optional<String> kind = JsonToString(JsonField(entry, "type"));
      if (kind && *kind == String("link"))
      {
        if (!ReadLink(node, *entryId, JsonField(entry, "value")))
          return false;
        container.SetData(*entryId, GeData(static_cast<BaseList2D*>(nullptr)));
        continue;
      }
      BaseContainer single;
      if (!host::detail::ContainerFromJsonValue(json{{"id", 0}, {"entries", json::array({entry})}}, single) ||
          single.GetCount() != 1)
        return false;
      container.SetData(*entryId, *single.GetIndexData(0));
    }
    return true;
  }

  Bool ReadLink(BaseList2D* node, Int32 id, const json* value)
  {
    if (!value)
      return false;
    if (value->is_null())
      return true;
    if (!value->is_object() || value->size() != 1)
      return false;
    const std::string& kind = value->begin().key();
    const std::optional<Int64> index = ReadInteger(&value->begin().value(), 0, LIMIT_MAX_INT32);
    if (!index || (kind != "object" && kind != "material" && kind != "layer" && kind != "shader"))
      return false;
    pendingLinks_.push_back({node, id, kind, *index});
    return true;
  }

  Bool ResolveLinks()
  {
    for (const PendingLink& link : pendingLinks_)
    {
      BaseList2D* target = Target(link.kind, link.index);
      if (!target)
        return false;
      link.owner->GetDataInstance()->SetLink(link.id, target);
    }
    return true;
  }

  template <typename Node>
  static BaseList2D* Pick(const std::vector<Node*>& list, Int64 index)
  {
    return index < Int64(list.size()) ? list[size_t(index)] : nullptr;
  }

  // The node of a link or shader owner kind; null for an index out of range or another kind.
  BaseList2D* Target(const std::string& kind, Int64 index) const
  {
    if (kind == "object")
      return Pick(objects_, index);
    if (kind == "material")
      return Pick(materials_, index);
    if (kind == "layer")
      return Pick(layers_, index);
    if (kind == "shader")
      return Pick(shaders_, index);
    return nullptr;
  }

  BaseDocument* document_;
  std::vector<LayerObject*> layers_;
  std::vector<BaseMaterial*> materials_;
  std::vector<BaseObject*> objects_;
  std::vector<BaseTag*> tags_;
  std::vector<BaseShader*> shaders_;
  std::vector<const BaseList2D*> shaderOwners_;
  std::vector<Int64> shaderDepths_;
  std::vector<PendingLink> pendingLinks_;
};

// ---- Tree text ----

std::string TypeName(Int32 type)
{
  switch (type)
  {
    case Onull: return "Onull";
    case Opolygon: return "Opolygon";
    case Olight: return "Olight";
    case Ocamera: return "Ocamera";
    case Oinstance: return "Oinstance";
    default: return std::to_string(type);
  }
}

// The name in double quotes; backslashes, quotes and line breaks are escaped.
std::string QuotedName(const String& name)
{
  std::string quoted = "\"";
  for (char character : name.ToUtf8())
  {
    if (character == '"' || character == '\\')
      quoted += '\\';
    if (character == '\n')
      quoted += "\\n";
    else if (character == '\r')
      quoted += "\\r";
    else
      quoted += character;
  }
  return quoted + "\"";
}

std::string ObjectLine(const BaseObject* object, size_t depth)
{
  std::string line(depth * 2, ' ');
  line += TypeName(object->GetType()) + " " + QuotedName(object->GetName());
  if (const auto* polygons = dynamic_cast<const PolygonObject*>(object))
  {
    line += " points=" + std::to_string(polygons->GetPointCount());
    line += " polys=" + std::to_string(polygons->GetPolygonCount());
  }
  if (const BaseTag* tag = object->GetFirstTag())
  {
    line += " tags[";
    for (; tag; tag = tag->GetNext())
      line += std::to_string(tag->GetType()) + (tag->GetNext() ? "," : "");
    line += "]";
  }
  return line;
}
}  // namespace

namespace host
{
std::string DocumentToJson(const BaseDocument* document)
{
  if (!document)
    return std::string();
  return DocumentToJsonValue(document).dump(2);
}

Bool SaveDocument(const BaseDocument* document, const std::string& path)
{
  if (!document || path.empty())
    return false;
  return WriteFileAtomically(path, DocumentToJson(document) + "\n");
}

BaseDocument* LoadDocument(const std::string& path)
{
  std::string ignored;
  return LoadDocument(path, ignored);
}

BaseDocument* LoadDocument(const std::string& path, std::string& reason)
{
  std::optional<std::string> text = detail::ReadFileText(path, kMaxDocumentBytes);
  if (!text)
  {
    reason = "the file cannot be read";
    return nullptr;
  }
  const json root = json::parse(*text, nullptr, false);
  if (root.is_discarded())
  {
    reason = "the file is not JSON";
    return nullptr;
  }
  BaseDocument* document = BaseDocument::Alloc();
  if (!document)
  {
    reason = "out of memory";
    return nullptr;
  }
  if (!DocumentReader(document).Read(root))
  {
    reason = "the file is not a valid document";
    BaseDocument::Free(document);
  }
  return document;
}

// One line per object in pre-order, indented by two spaces per level.
std::string TreeText(const BaseDocument* document)
{
  std::string text;
  if (!document)
    return text;
  const BaseObject* object = document->GetFirstObject();
  size_t depth = 0;
  while (object)
  {
    text += ObjectLine(object, depth) + "\n";
    if (object->GetDown())
    {
      object = object->GetDown();
      ++depth;
      continue;
    }
    while (object && !object->GetNext())
    {
      object = object->GetUp();
      depth = object ? depth - 1 : 0;
    }
    if (object)
      object = object->GetNext();
  }
  return text;
}
}  // namespace host
