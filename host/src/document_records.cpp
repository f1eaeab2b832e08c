/*
 * Builds a document's node tree from the records of a file, one JSON record at a time: layers,
 * materials, objects with their transform, geometry and tags, and shaders. Each node is appended
 * to a per-kind list, and later records refer to it by its position there. A parent, layer or
 * shader owner must already be in its list, so each index is checked against that list's current
 * size. Container entries of type link are inserted as empty links and queued in pendingLinks_,
 * because their targets may come later in the file; ResolveLinks must run after every record to
 * set them. DocumentBuilder forwards each call to the private Nodes class, which holds all this
 * state.
 */
#include "document_records.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "container_json.h"
#include "json_limits.h"
#include "node_access.h"

using json = nlohmann::ordered_json;
using host::detail::JsonField;
using host::detail::JsonToString;
using host::detail::JsonToVector;
using host::detail::NodeAccess;
using host::detail::ReadInteger;

namespace
{
constexpr Int64 kMaxShaderNesting = 64;

// Narrows ReadInteger to the Int32 range, so the cast below cannot truncate; a non-integer or
// out-of-range value gives nothing.
std::optional<Int32> ReadInt32(const json* value)
{
  std::optional<Int64> number = ReadInteger(value, LIMIT_MIN_INT32, LIMIT_MAX_INT32);
  return number ? std::optional<Int32>(Int32(*number)) : std::nullopt;
}

// An index into a list of `count` entries, or -1 for none.
std::optional<Int64> ReadIndex(const json* value, Int64 count)
{
  // With count 3, the values -1 to 2 pass. With count 0 only -1 passes, so the first record of a
  // list can only be top level.
  return ReadInteger(value, -1, count - 1);
}

}  // namespace

namespace host::detail
{
// Tries from_chars on the whole text first. When it fails or stops before the end, strtod reads
// the text, and only a finite result is accepted.
bool ParseDoubleInFull(std::string_view text, double& value)
{
  const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc() && result.ptr == text.data() + text.size())
    return true;
  // Values below the smallest double read as zero, those above the largest are refused.
  const std::string copy(text);
  // The copy supplies the terminating null that strtod needs and a string_view does not promise.
  value = std::strtod(copy.c_str(), nullptr);
  return std::isfinite(value);
}

std::optional<Int64> ReadInteger(const json* value, Int64 lowest, Int64 highest)
{
  if (!value || !value->is_number_integer())
    return std::nullopt;
  // A non-negative integer may be stored as unsigned. Reading it apart keeps a value above the
  // largest Int64 from wrapping to a negative number.
  if (value->is_number_unsigned())
  {
    const auto unsignedValue = value->get<std::uint64_t>();
    // No unsigned value fits a negative upper bound, and the comparison is done in uint64 so it
    // stays exact.
    if (highest < 0 || unsignedValue > std::uint64_t(highest))
      return std::nullopt;
    return Int64(unsignedValue);
  }
  const Int64 number = value->get<std::int64_t>();
  if (number < lowest || number > highest)
    return std::nullopt;
  return number;
}

// A link entry of a container, set once every node exists: the entry stands at `position`
// of the owner's container, as an empty link until then.
struct PendingLink
{
  // The node whose container holds the link.
  BaseList2D* owner;
  Int32 id;
  // The entry's index in that container when it was read, which lets ResolveLinks reach it without
  // a search.
  Int32 position;
  std::string kind;
  // Position in the list named by kind. Target checks it against the list size only at resolve
  // time.
  Int64 index;
};

// The nodes made so far, by their index in the lists of the file.
class DocumentBuilder::Nodes
{
public:
  explicit Nodes(BaseDocument* document) : document_(document) {}

  // The parent index must name an earlier layer, or -1 for the layer root.
  Bool Layer(const json& entry)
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
    return ReadBase(layer, entry);
  }

  Bool Material(const json& entry)
  {
    const std::optional<Int32> type = ReadInt32(JsonField(entry, "type"));
    BaseMaterial* material = type ? BaseMaterial::Alloc(*type) : nullptr;
    if (!material)
      return false;
    // Inserting after the previously built material keeps the materials in file order; the first
    // one goes in after null.
    document_->InsertMaterial(material, lastMaterial_);
    lastMaterial_ = material;
    materials_.push_back(material);
    return ReadBase(material, entry) && ReadLayer(material, entry);
  }

  Bool Object(const Record& record)
  {
    const json& entry = record.tree;
    const std::optional<Int64> parent = ReadIndex(JsonField(entry, "parent"), Int64(objects_.size()));
    const std::optional<Int32> type = ReadInt32(JsonField(entry, "type"));
    BaseObject* object = parent && type ? BaseObject::Alloc(*type) : nullptr;
    if (!object)
      return false;
    if (*parent < 0)
    {
      // Top-level objects are chained after the previous top-level one, and children are added
      // last under their parent, so both keep file order.
      document_->InsertObject(object, nullptr, lastTopLevel_);
      lastTopLevel_ = object;
    }
    else
      object->InsertUnderLast(objects_[size_t(*parent)]);
    objects_.push_back(object);
    // Geometry before tags: resizing the geometry resizes UVW tags, whose count is the file's.
    return ReadBase(object, entry) && ReadLayer(object, entry) && ReadTransform(object, entry) &&
           ReadGeometry(object, record) && ReadTags(object, JsonField(entry, "tags"), record);
  }

  Bool Shader(const json& entry)
  {
    const std::optional<ShaderOwner> owner = ReadOwner(JsonField(entry, "owner"));
    const std::optional<Int64> parent = ReadIndex(JsonField(entry, "parent"), Int64(shaders_.size()));
    const std::optional<Int32> type = ReadInt32(JsonField(entry, "type"));
    // A parent shader must belong to the same owner, since a nested shader sits under a shader of
    // that owner's list. For example, a shader owned by a material has depth 1, and one owned by
    // that shader has depth 2; beyond kMaxShaderNesting the record is refused.
    if (!owner || !parent || !type || owner->depth > kMaxShaderNesting ||
        (*parent >= 0 && shaderOwners_[size_t(*parent)] != owner->node))
      return false;
    BaseShader* shader = BaseShader::Alloc(*type);
    // The owner's shader list, which EnsureShaders provides.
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
    // shaderOwners_ and shaderDepths_ run parallel to shaders_, one entry per shader.
    shaderOwners_.push_back(owner->node);
    shaderDepths_.push_back(owner->depth);
    return ReadBase(shader, entry);
  }

  Bool DocumentContainer(const json& value) { return ReadContainerOf(document_, &value); }

  Bool ResolveLinks()
  {
    for (const PendingLink& link : pendingLinks_)
    {
      BaseList2D* target = Target(link.kind, link.index);
      if (!target)
        return false;
      BaseContainer* data = link.owner->GetDataInstance();
      // When the entry at the recorded position still carries the link's id, its data is replaced
      // in place, which keeps the entry order. Otherwise SetLink sets the link by its id.
      if (data->GetIndexId(link.position) == link.id)
        *data->GetIndexData(link.position) = GeData(target);
      else
        data->SetLink(link.id, target);
    }
    return true;
  }

private:
  // Name and bits are both required. The container is read last, and ReadContainerOf replaces the
  // node's container as a whole.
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

  // All three vectors are checked before any is set, so a malformed record changes none of them.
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

  // tags_ collects the tags of every object in file order; a shader owner of kind "tag" indexes
  // into it.
  Bool ReadTags(BaseObject* object, const json* list, const Record& record)
  {
    if (!list || !list->is_array())
      return false;
    for (size_t i = 0; i < list->size(); ++i)
    {
      const json& entry = (*list)[i];
      const std::optional<Int32> type = ReadInt32(JsonField(entry, "type"));
      BaseTag* tag = type ? BaseTag::Alloc(*type) : nullptr;
      if (!tag)
        return false;
      object->InsertTag(tag, object->GetLastTag());
      tags_.push_back(tag);
      // UVW coordinates are matched by the tag's position in "tags". A tag beyond the end of
      // tagUvw has none.
      const GeometryList* uvw = i < record.tagUvw.size() ? record.tagUvw[i].get() : nullptr;
      if (!ReadBase(tag, entry) || !ReadUvw(tag, uvw))
        return false;
    }
    return true;
  }

  static Bool ReadUvw(BaseTag* tag, const GeometryList* list)
  {
    auto* uvw = dynamic_cast<UVWTag*>(tag);
    // A UVW tag with no coordinates, or any other tag without them, passes. Coordinates given for
    // a tag that is not a UVW tag reject the record.
    if (!uvw || !list)
      return !list;
    if (list->Count() > size_t(LIMIT_MAX_INT32) || !uvw->Resize(Int32(list->Count())))
      return false;
    const double* value = list->Floats().data();
    // Each entry holds 4 corners of 3 floats, so the pointer steps by 12.
    for (size_t i = 0; i < list->Count(); ++i, value += 12)
    {
      const UVWStruct corners{Vector(value[0], value[1], value[2]), Vector(value[3], value[4], value[5]),
                              Vector(value[6], value[7], value[8]), Vector(value[9], value[10], value[11])};
      if (!uvw->SetSlow(Int32(i), corners))
        return false;
    }
    return true;
  }

  static Bool ReadGeometry(BaseObject* object, const Record& record)
  {
    const GeometryList* points = record.points.get();
    const GeometryList* polygons = record.polygons.get();
    auto* polygonObject = dynamic_cast<PolygonObject*>(object);
    // An object that is not a polygon object must come with neither points nor polygons; a polygon
    // object needs both.
    if (!polygonObject)
      return !points && !polygons;
    if (!points || !polygons || points->Count() > size_t(LIMIT_MAX_INT32) ||
        polygons->Count() > size_t(LIMIT_MAX_INT32) ||
        !polygonObject->ResizeObject(Int32(points->Count()), Int32(polygons->Count())))
      return false;
    Vector* pointData = polygonObject->GetPointW();
    const double* coordinate = points->Floats().data();
    for (size_t i = 0; i < points->Count(); ++i, coordinate += 3)
      pointData[i] = Vector(coordinate[0], coordinate[1], coordinate[2]);
    const Int32 pointCount = polygonObject->GetPointCount();
    CPolygon* polygonData = polygonObject->GetPolygonW();
    const Int32* index = polygons->Indices().data();
    for (size_t i = 0; i < polygons->Count(); ++i, index += 4)
    {
      for (int corner = 0; corner < 4; ++corner)
      {
        // GeometryList already refuses negative indices, so only the upper bound is checked here.
        // With 3 points, index 3 is rejected.
        if (index[corner] >= pointCount)
          return false;
      }
      polygonData[i] = CPolygon(index[0], index[1], index[2], index[3]);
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
    // An owner is a single-key object such as {"material": 2}. Unlike a link, it may name a tag.
    const std::optional<Int64> index = ReadInteger(&value->begin().value(), 0, LIMIT_MAX_INT32);
    if (!index)
      return std::nullopt;
    BaseList2D* node = kind == "tag" ? Pick(tags_, *index) : Target(kind, *index);
    if (!node)
      return std::nullopt;
    // Target has already refused an out-of-range shader index, so this lookup stays inside
    // shaderDepths_.
    const Int64 depth = kind == "shader" ? shaderDepths_[size_t(*index)] + 1 : 1;
    return ShaderOwner{node, depth};
  }

  // Replaces the node's container. Links get an empty link in their place, set once every
  // node of the document exists. The ids are checked unique, so each entry is appended without
  // a search: a container of any size is read in linear time.
  Bool ReadContainerOf(BaseList2D* node, const json* value)
  {
    const json* entries = value ? JsonField(*value, "entries") : nullptr;
    const std::optional<Int32> id = value ? ReadInt32(JsonField(*value, "id")) : std::nullopt;
    // The entry count is bounded by the largest Int32 so that GetCount, and with it each link's
    // recorded position, fits an Int32.
    if (!entries || !entries->is_array() || !id || entries->size() > size_t(LIMIT_MAX_INT32))
      return false;
    BaseContainer container(*id);
    std::unordered_set<Int32> seen;
    seen.reserve(entries->size());
    for (const json& entry : *entries)
    {
      const std::optional<Int32> entryId = ReadInt32(JsonField(entry, "id"));
      // A repeated entry id rejects the container.
      if (!entryId || !seen.insert(*entryId).second)
        return false;
      const json* kind = JsonField(entry, "type");
      if (kind && kind->is_string() && kind->get_ref<const std::string&>() == "link")
      {
        // GetCount before InsData is the index the link entry is about to take.
        if (!ReadLink(node, *entryId, container.GetCount(), JsonField(entry, "value")))
          return false;
        container.InsData(*entryId, GeData(static_cast<BaseList2D*>(nullptr)));
        continue;
      }
      const std::optional<GeData> data = host::detail::ContainerEntryValueFromJson(entry);
      if (!data)
        return false;
      container.InsData(*entryId, *data);
    }
    *node->GetDataInstance() = std::move(container);
    return true;
  }

  Bool ReadLink(BaseList2D* node, Int32 id, Int32 position, const json* value)
  {
    if (!value)
      return false;
    // A null value leaves an empty link with nothing queued.
    if (value->is_null())
      return true;
    if (!value->is_object() || value->size() != 1)
      return false;
    const std::string& kind = value->begin().key();
    const std::optional<Int64> index = ReadInteger(&value->begin().value(), 0, LIMIT_MAX_INT32);
    // Only these four kinds can be link targets; "tag" is not one of them.
    if (!index || (kind != "object" && kind != "material" && kind != "layer" && kind != "shader"))
      return false;
    pendingLinks_.push_back({node, id, position, kind, *index});
    return true;
  }

  template <typename Node>
  static BaseList2D* Pick(const std::vector<Node*>& list, Int64 index)
  {
    // Callers pass only non-negative indices, so only the upper bound needs a check.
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
  // The material that the next one is inserted after.
  BaseMaterial* lastMaterial_ = nullptr;
  // The top-level object that the next one is inserted after.
  BaseObject* lastTopLevel_ = nullptr;
  std::vector<LayerObject*> layers_;
  std::vector<BaseMaterial*> materials_;
  std::vector<BaseObject*> objects_;
  std::vector<BaseTag*> tags_;
  std::vector<BaseShader*> shaders_;
  std::vector<const BaseList2D*> shaderOwners_;
  std::vector<Int64> shaderDepths_;
  std::vector<PendingLink> pendingLinks_;
};

// Each public method below forwards to Nodes, which holds the state between calls.
DocumentBuilder::DocumentBuilder(BaseDocument* document) : nodes_(std::make_unique<Nodes>(document)) {}
DocumentBuilder::~DocumentBuilder() = default;
Bool DocumentBuilder::Layer(const json& entry) { return nodes_->Layer(entry); }
Bool DocumentBuilder::Material(const json& entry) { return nodes_->Material(entry); }
Bool DocumentBuilder::Object(const Record& record) { return nodes_->Object(record); }
Bool DocumentBuilder::Shader(const json& entry) { return nodes_->Shader(entry); }
Bool DocumentBuilder::DocumentContainer(const json& value) { return nodes_->DocumentContainer(value); }
Bool DocumentBuilder::ResolveLinks() { return nodes_->ResolveLinks(); }
}  // namespace host::detail
