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
// The file is written as a stream, record by record: compact JSON (no blanks between tokens)
// with a line for each top-level key, each record of the lists (indented by its level), each
// container entry, and each point, polygon and UVW entry (without indentation: they are the
// bulk of a large file). Floats are written in their shortest form that reads back as the same
// double (a whole number as an integer, -0.0 with its fraction). Any spelling of the same JSON
// reads the same (document_reader.cpp); the lists come in the order above.
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

#include "atomic_file.h"
#include "container_json.h"
#include "document_format.h"
#include "host_internal.h"
#include "json_output.h"
#include "node_access.h"

using json = nlohmann::ordered_json;
using host::detail::HostAllocator;
using host::detail::LayoutWriter;
using host::detail::NodeAccess;

namespace
{
using host::detail::kDocumentFormat;
using host::detail::kDocumentVersion;

// Thrown by the output of a save when a write failed: the writing stops there.
struct WriteFailure
{
};

// ---- Writing ----

using IndexMap = std::unordered_map<const GeListNode*, Int64, std::hash<const GeListNode*>, std::equal_to<const GeListNode*>,
                                    HostAllocator<std::pair<const GeListNode* const, Int64>>>;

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
  IndexMap layers;
  IndexMap materials;
  IndexMap objects;
  IndexMap tags;
  IndexMap shaders;
  std::vector<ShaderPlace, HostAllocator<ShaderPlace>> shaderOrder;
};

// The indentation of the lines of the file: the top-level keys, the records of its lists, and
// the tags of an object.
constexpr int kTopIndent = 2;
constexpr int kRecordIndent = 4;
constexpr int kTagIndent = 6;

template <typename Visit>
void ForEachInPreOrder(const GeListNode* first, Visit visit)
{
  for (const GeListNode* node = first; node; node = host::detail::NextInSubtree(node, nullptr))
    visit(node);
}

Int64 IndexIn(const IndexMap& index, const GeListNode* node)
{
  auto found = node ? index.find(node) : index.end();
  return found != index.end() ? found->second : -1;
}

json LinkTargetToJson(const BaseList2D* target, const NodeIndex& index)
{
  if (!target)
    return nullptr;
  const std::pair<const char*, const IndexMap*> lists[] = {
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

json OwnerToJson(const BaseList2D* owner, const NodeIndex& index)
{
  const std::pair<const char*, const IndexMap*> lists[] = {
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

// Numbers the shaders of every listed owner, and of those shaders in turn: each list in
// pre-order, a shader always after the node that owns it, without recursion.
void IndexShaders(std::vector<const BaseList2D*, HostAllocator<const BaseList2D*>> owners, NodeIndex& index)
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

void BuildIndex(const BaseDocument* document, NodeIndex& index)
{
  ForEachInPreOrder(document->GetFirstLayer(), [&](const GeListNode* node) {
    index.layers.emplace(node, Int64(index.layers.size()));
  });
  for (const BaseMaterial* material = document->GetFirstMaterial(); material; material = material->GetNext())
    index.materials.emplace(material, Int64(index.materials.size()));
  ForEachInPreOrder(document->GetFirstObject(), [&](const GeListNode* node) {
    index.objects.emplace(node, Int64(index.objects.size()));
  });
  std::vector<const BaseList2D*, HostAllocator<const BaseList2D*>> owners;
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
}

// Writes the document record by record: only the containers of one node at a time are held
// as JSON trees, geometry goes straight from the nodes to the output.
class DocumentWriter
{
public:
  DocumentWriter(const BaseDocument* document, LayoutWriter& out) : document_(document), out_(out) {}

  void Write()
  {
    BuildIndex(document_, index_);
    out_.StartObject();
    TopKey("format");
    out_.String(kDocumentFormat);
    TopKey("version");
    out_.Int64(kDocumentVersion);
    TopKey("name");
    out_.Text(document_->GetDocumentName().GetString().ToUtf8());
    TopKey("path");
    out_.Text(document_->GetDocumentPath().GetString().ToUtf8());
    TopKey("container");
    Container(*document_->GetDataInstance(), kTopIndent);
    TopKey("layers");
    out_.StartArray();
    ForEachInPreOrder(document_->GetFirstLayer(), [&](const GeListNode* node) { Layer(static_cast<const BaseList2D*>(node)); });
    out_.EndArray();
    TopKey("materials");
    out_.StartArray();
    for (const BaseMaterial* material = document_->GetFirstMaterial(); material; material = material->GetNext())
      Material(material);
    out_.EndArray();
    TopKey("objects");
    out_.StartArray();
    ForEachInPreOrder(document_->GetFirstObject(), [&](const GeListNode* node) { Object(static_cast<const BaseObject*>(node)); });
    out_.EndArray();
    TopKey("shaders");
    out_.StartArray();
    for (const ShaderPlace& place : index_.shaderOrder)
      Shader(place);
    out_.EndArray();
    out_.PutIndentedLineBreak(0);
    out_.EndObject();
  }

private:
  void TopKey(const char* name)
  {
    out_.BreakLine(kTopIndent);
    out_.Key(name);
  }

  void Container(const BaseContainer& container, int indent) { out_.Tree(ContainerToJson(container, index_), indent); }

  void NodeBase(const BaseList2D* node)
  {
    out_.Key("name");
    out_.Text(node->GetName().ToUtf8());
    out_.Key("bits");
    out_.Int64(NodeAccess::BitsOf(node));
  }

  void Layer(const BaseList2D* layer)
  {
    out_.BreakLine(kRecordIndent);
    out_.StartObject();
    out_.Key("parent");
    out_.Int64(IndexIn(index_.layers, layer->GetUp()));
    NodeBase(layer);
    out_.Key("container");
    Container(*layer->GetDataInstance(), kRecordIndent);
    out_.EndObject();
  }

  void Material(const BaseMaterial* material)
  {
    out_.BreakLine(kRecordIndent);
    out_.StartObject();
    out_.Key("type");
    out_.Int64(material->GetType());
    NodeBase(material);
    out_.Key("layer");
    out_.Int64(IndexIn(index_.layers, material->GetLayerObject()));
    out_.Key("container");
    Container(*material->GetDataInstance(), kRecordIndent);
    out_.EndObject();
  }

  void Vector(const ::Vector& value) { out_.Vector3(value.x, value.y, value.z); }

  void Object(const BaseObject* object)
  {
    out_.BreakLine(kRecordIndent);
    out_.StartObject();
    out_.Key("parent");
    out_.Int64(IndexIn(index_.objects, object->GetUp()));
    out_.Key("type");
    out_.Int64(object->GetType());
    NodeBase(object);
    out_.Key("layer");
    out_.Int64(IndexIn(index_.layers, object->GetLayerObject()));
    out_.Key("position");
    Vector(object->GetRelPos());
    out_.Key("rotation");
    Vector(object->GetRelRot());
    out_.Key("scale");
    Vector(object->GetRelScale());
    out_.Key("container");
    Container(*object->GetDataInstance(), kRecordIndent);
    out_.Key("tags");
    out_.StartArray();
    for (const BaseTag* tag = object->GetFirstTag(); tag; tag = tag->GetNext())
      Tag(tag);
    out_.EndArray();
    if (const auto* polygons = dynamic_cast<const PolygonObject*>(object))
      Geometry(polygons);
    out_.EndObject();
  }

  // Points and polygons one a line, without indentation: the bulk of a large file.
  void Geometry(const PolygonObject* object)
  {
    host::detail::NumberLine line;
    out_.Key("points");
    out_.StartArray();
    const ::Vector* points = object->GetPointR();
    for (Int32 i = 0; i < object->GetPointCount(); ++i)
    {
      line.Clear();
      line.Vector3(points[i].x, points[i].y, points[i].z);
      out_.Line(line);
    }
    out_.EndArray();
    out_.Key("polygons");
    out_.StartArray();
    const CPolygon* polygons = object->GetPolygonR();
    for (Int32 i = 0; i < object->GetPolygonCount(); ++i)
    {
      line.Clear();
      line.Open();
      line.Int(polygons[i].a);
      line.Int(polygons[i].b);
      line.Int(polygons[i].c);
      line.Int(polygons[i].d);
      line.Close();
      out_.Line(line);
    }
    out_.EndArray();
  }

  void Tag(const BaseTag* tag)
  {
    out_.BreakLine(kTagIndent);
    out_.StartObject();
    out_.Key("type");
    out_.Int64(tag->GetType());
    NodeBase(tag);
    out_.Key("container");
    Container(*tag->GetDataInstance(), kTagIndent);
    if (const auto* uvw = dynamic_cast<const UVWTag*>(tag))
      Uvw(uvw);
    out_.EndObject();
  }

  void Uvw(const UVWTag* tag)
  {
    host::detail::NumberLine line;
    out_.Key("uvw");
    out_.StartArray();
    for (Int32 i = 0; i < tag->GetDataCount(); ++i)
    {
      const UVWStruct uvw = tag->GetSlow(i);
      line.Clear();
      line.Open();
      for (const ::Vector* corner : {&uvw.a, &uvw.b, &uvw.c, &uvw.d})
        line.Vector3(corner->x, corner->y, corner->z);
      line.Close();
      out_.Line(line);
    }
    out_.EndArray();
  }

  void Shader(const ShaderPlace& place)
  {
    out_.BreakLine(kRecordIndent);
    out_.StartObject();
    out_.Key("owner");
    out_.Tree(OwnerToJson(place.owner, index_), kRecordIndent);
    out_.Key("parent");
    out_.Int64(IndexIn(index_.shaders, place.shader->GetUp()));
    out_.Key("type");
    out_.Int64(place.shader->GetType());
    NodeBase(place.shader);
    out_.Key("container");
    Container(*place.shader->GetDataInstance(), kRecordIndent);
    out_.EndObject();
  }

  const BaseDocument* document_;
  LayoutWriter& out_;
  NodeIndex index_;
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

// The name in double quotes, backslashes and quotes escaped, control characters shown as
// the console shows them: a name read from a file can neither break the tree's line nor
// reach the terminal as a control sequence.
std::string QuotedName(const String& name)
{
  std::string quoted = "\"";
  for (char character : host::MaskControlCharacters(name.ToUtf8()))
  {
    if (character == '"' || character == '\\')
      quoted += '\\';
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
  std::string text;
  detail::BlockOutput output([&text](const char* data, size_t size) { text.append(data, size); });
  detail::LayoutWriter writer(output);
  DocumentWriter(document, writer).Write();
  return text;
}

Bool SaveDocument(const BaseDocument* document, const std::string& path)
{
  std::string ignored;
  return SaveDocument(document, path, ignored);
}

Bool SaveDocument(const BaseDocument* document, const std::string& path, std::string& reason)
{
  if (!document || path.empty())
  {
    reason = "no document or no file name";
    return false;
  }
  detail::AtomicFileWriter file;
  try
  {
    if (!file.Open(path))
    {
      reason = file.Reason();
      return false;
    }
    try
    {
      // The output stops at the first failed write: the rest of the document is not written.
      detail::BlockOutput output([&file](const char* data, size_t size) {
        if (!file.Write(data, size))
          throw WriteFailure();
      });
      detail::LayoutWriter writer(output);
      DocumentWriter(document, writer).Write();
      output.Put('\n');
      output.Flush();
    }
    catch (const WriteFailure&)
    {
    }
    if (!file.Failed() && file.Commit())
      return true;
    reason = file.Reason();
    return false;
  }
  catch (const std::bad_alloc&)
  {
    file.Abandon();
    reason = "not enough memory";
    return false;
  }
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
