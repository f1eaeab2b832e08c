#include "VARKO_import_c4d_Attrib.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Melange.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
#include "VARKO_import_c4d_UpdateUndo.h"
#include "pravik_Console.h"
#include "pravik_Util.h"

namespace
{
// 1e-6 in single precision, the threshold the exporter's values are compared with.
constexpr Float SINGLE_PRECISION_1E6 = Float(1e-6f);
constexpr Float DEGREES_TO_RADIANS = 0.017453292519943295;

// Object visibility in the editor and the renderer, and its "off" state.
constexpr Int32 OBJECT_VISIBILITY_EDITOR = 901;
constexpr Int32 OBJECT_VISIBILITY_RENDER = 902;
constexpr Int32 VISIBILITY_OFF = 1;

// Material parameters (P: switched on with Int32 1) and data entries (C) the plug-in writes.
constexpr Int32 MAT_PREVIEW_MODE = 1134;          // Int32 0
constexpr Int32 MAT_SURFACE_SWITCH_A = 1000;      // P when value8 > 0
constexpr Int32 MAT_SURFACE_SWITCH_B = 1001;      // P when value9 > 0
constexpr Int32 MAT_SURFACE_SWITCH_C = 1002;      // P when value7 > 0
constexpr Int32 MAT_USE_LUMINANCE = 2002;
constexpr Int32 MAT_USE_TRANSPARENCY = 2003;
constexpr Int32 MAT_USE_REFLECTION = 2004;
constexpr Int32 MAT_USE_BUMP = 2007;
constexpr Int32 MAT_USE_ALPHA = 2008;
constexpr Int32 MAT_USE_SPECULAR = 2009;
constexpr Int32 MAT_USE_SPECULAR_COLOUR = 2010;
constexpr Int32 MAT_REFRACTION = 1005;            // Real
constexpr Int32 MAT_BUMP_STRENGTH = 1009;         // Real
constexpr Int32 MAT_ALPHA_FROM_IMAGE = 1014;      // Int32
constexpr Int32 MAT_SPECULAR_WIDTH = 1016;        // Real
constexpr Int32 MAT_SPECULAR_HEIGHT = 1017;       // Real
constexpr Int32 MAT_LUMINANCE_COLOUR = 2300;      // Vector
constexpr Int32 MAT_LUMINANCE_BRIGHTNESS = 2301;  // Real
constexpr Int32 MAT_TRANSPARENCY_COLOUR = 2400;   // Vector
constexpr Int32 MAT_TRANSPARENCY_BRIGHTNESS = 2401;
constexpr Int32 MAT_REFLECTION_COLOUR = 2500;     // Vector
constexpr Int32 MAT_REFLECTION_BRIGHTNESS = 2501;
constexpr Int32 MAT_SPECULAR_COLOUR = 3100;       // Vector
constexpr Int32 MAT_BUMP_SHADER = 8006;           // link
constexpr Float REFRACTION_INDEX = 1.45;

// The shader that carries the texture bitmap in the bump channel.
constexpr Int32 BUMP_WRAPPER_SHADER = 1011128;
constexpr Int32 BUMP_WRAPPER_MODE = 1005;    // Int32 1
constexpr Int32 BUMP_WRAPPER_BITMAP = 1001;  // link to the bitmap shader

// Keys of a material parameter block that ExtractTexture reads.
constexpr std::string_view KEY_IMAGE_FILE = "C4D_SHIMAGE_FILE";
constexpr std::string_view KEY_GRASS_STATE = "C4D_CHGRA_STATE";
constexpr std::string_view KEY_VERSION_MAIN = "C4D_VER_MAIN";
constexpr std::string_view KEY_VERSION_SUB = "C4D_VER_SUB";
constexpr std::string_view KEY_HORIZONTAL_SIZE = "C4D_CHSIZE_HORSIZE";
constexpr std::string_view KEY_VERTICAL_SIZE = "C4D_CHSIZE_VERSIZE";
constexpr std::string_view KEY_DEPTH_SIZE = "C4D_CHSIZE_DEPSIZE";
constexpr std::string_view KEY_SIZE_ANGLE = "C4D_CHSIZE_ANGLE";
constexpr std::string_view KEY_KEEP_PROPORTIONS = "C4D_CHSIZE_KEEPPROP";
constexpr std::string_view KEY_RANDOM_ORIGIN = "C4D_CHSIZE_RANDORIG";
// Size and version keys a block needs (of eight) before its sizes are used.
constexpr Int32 SIZE_KEYS_NEEDED = 7;

// A constant, not a std::string: nothing of the plug-in allocates while the host loads it.
constexpr const char* RULE_55 = "-------------------------------------------------------";
static_assert(std::string_view(RULE_55).size() == 55);

GeData LinkTo(BaseList2D* node)
{
  return GeData(node);
}

std::string Utf8(const String& text)
{
  return text.ToUtf8();
}

std::string Utf8(const Filename& name)
{
  return name.GetString().ToUtf8();
}

// Text of a fixed-size field of a parameter block, which need not hold a terminating zero.
std::string_view FieldText(const Char* field, Int size)
{
  return std::string_view(field, strnlen(field, size_t(size)));
}

// The real cut towards zero into the Int32 range; NaN gives 0.
Int32 ClampToInt32(Float value)
{
  if (std::isnan(value))
    return 0;
  if (value >= Float(LIMIT_MAX_INT32))
    return LIMIT_MAX_INT32;
  if (value <= Float(LIMIT_MIN_INT32))
    return LIMIT_MIN_INT32;
  return Int32(value);
}

Bool IsSet(Float value)
{
  return std::fabs(value) > SINGLE_PRECISION_1E6;
}

Bool IsControlCharacter(Utf32Char c)
{
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

void SwitchOn(BaseList2D* node, Int32 id)
{
  node->SetParameter(DescID(id), GeData(Int32(1)));
}

void InsertAfterLastTag(BaseObject* object, BaseTag* tag)
{
  object->InsertTag(tag, object->GetLastTag());
  EventAdd();
}
}  // namespace

Bool CleanTextureFileName(const String& path, String& fileName)
{
  fileName = String();
  const std::u32string& text = path.CodePoints();
  const size_t separator = text.find_last_of(U"/\\");
  const std::u32string part = separator == std::u32string::npos ? text : text.substr(separator + 1);
  if (part.empty() || part == U"." || part == U"..")
    return false;
  for (Utf32Char c : part)
  {
    if (c == U':' || IsControlCharacter(c))
      return false;
  }
  fileName = String(part);
  return true;
}

// ---- Construction ----

cAttrib::cAttrib(cLoader* readerIn, cParameters* settingsIn) : reader(readerIn), settings(settingsIn)
{
  grassTagAvailable = FindPlugin(ID_GRASS_TAG, PLUGINTYPE::TAG) != nullptr;
  materialLibrary = NewObj<cMelange>(settings, reader);
}

cAttrib::~cAttrib()
{
  Free();
}

void cAttrib::Free()
{
  for (MaterialSlot& slot : materialSlots)
    BaseMaterial::Free(slot.libraryClone);
  materialSlots.clear();
  childIndexes.clear();
  layerIndex = ListNameIndex();
  materialIndex = ListNameIndex();
  texturesByPath.clear();
  texturesByFileName.clear();
  texturesIndexed = false;
  FreeMaterialLibrary();
  baseFolder = Filename();
}

BaseDocument* cAttrib::Document() const
{
  return settings ? settings->document : nullptr;
}

// ---- Records of the scene model ----

const ShaderRecord* cAttrib::ShaderAt(Int32 index) const
{
  if (!reader || !reader->shaders || index < 0 || index >= reader->shadersRead)
    return nullptr;
  return &reader->shaders[index];
}

const ShaderInternalRecord* cAttrib::InternalShaderAt(Int32 index) const
{
  if (!reader || !reader->internalShaders || index < 0 || index >= reader->internalShadersRead)
    return nullptr;
  return &reader->internalShaders[index];
}

ShaderC4DRecord* cAttrib::C4DShaderAt(Int32 index) const
{
  if (!reader || !reader->c4dShaders || index < 0 || index >= reader->c4dShadersRead)
    return nullptr;
  return &reader->c4dShaders[index];
}

const AcParamBlock* cAttrib::C4DBlockAt(Int32 index) const
{
  if (!reader || !reader->c4dBlocks || index < 0 || index >= reader->c4dShadersRead)
    return nullptr;
  return &reader->c4dBlocks[index];
}

Bool cAttrib::HasValidLibraryParameters(Int32 index) const
{
  const AcParamBlock* block = C4DBlockAt(index);
  return block && C4DShaderAt(index) && block->validCount != 0;
}

cAttrib::MaterialSlot* cAttrib::SlotAt(Int32 index)
{
  if (!ShaderAt(index))
    return nullptr;
  try
  {
    if (materialSlots.size() < size_t(reader->shadersRead))
      materialSlots.resize(size_t(reader->shadersRead));
  }
  catch (const std::bad_alloc&)
  {
    CreateOutOfMemoryError();
    return nullptr;
  }
  return &materialSlots[size_t(index)];
}

// ---- Named nulls and objects ----

size_t cAttrib::ChildKeyHash::operator()(const ChildKey& key) const
{
  return std::hash<std::u32string>()(key.name) ^ (size_t(UInt32(key.type)) * 0x9E3779B97F4A7C15ull);
}

namespace
{
// The child a link names while it still lives under that parent, else null.
BaseObject* ChildOf(const GeData& link, const BaseObject* parent)
{
  BaseObject* child = static_cast<BaseObject*>(link.GetLink());
  return child && child->GetUp() == parent ? child : nullptr;
}
}  // namespace

BaseObject* cAttrib::FindChildNull(BaseObject* parent, const String& name)
{
  return FindChild(parent, Onull, name);
}

BaseObject* cAttrib::FindChild(BaseObject* parent, Int32 type, const String& name)
{
  if (!parent)
    return nullptr;
  // The index only saves time: when the host allocator refuses it, the children are read
  // one by one, which gives the same child.
  try
  {
    return FindIndexedChild(parent, type, name);
  }
  catch (const std::bad_alloc&)
  {
    childIndexes.erase(parent);
  }
  for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
  {
    if (child->GetType() == type && child->GetName() == name)
      return child;
  }
  return nullptr;
}

BaseObject* cAttrib::FindIndexedChild(BaseObject* parent, Int32 type, const String& name)
{
  ChildIndex& index = IndexOf(parent);
  const ChildKey key{type, name.CodePoints()};
  auto found = index.children.find(key);
  if (found == index.children.end())
    return nullptr;
  BaseObject* child = ChildOf(found->second, parent);
  if (child && child->GetType() == type && child->GetName() == name)
    return child;
  // The indexed child was deleted, moved or renamed: read the children again.
  RebuildIndex(index, parent);
  found = index.children.find(key);
  return found != index.children.end() ? ChildOf(found->second, parent) : nullptr;
}

cAttrib::ChildIndex& cAttrib::IndexOf(BaseObject* parent)
{
  ChildIndex& index = childIndexes[parent];
  if (index.parent.GetLink() != parent)
  {
    // First search under this parent, or another object now lives at the parent's address.
    index.parent = LinkTo(parent);
    RebuildIndex(index, parent);
    return index;
  }
  TakeInNewEnds(index, parent);
  return index;
}

void cAttrib::RebuildIndex(ChildIndex& index, BaseObject* parent)
{
  index.children.clear();
  for (BaseObject* child = parent->GetDown(); child; child = child->GetNext())
    index.children.try_emplace(ChildKey{child->GetType(), child->GetName().CodePoints()}, LinkTo(child));
  index.first = LinkTo(parent->GetDown());
  index.last = LinkTo(parent->GetDownLast());
}

void cAttrib::TakeInNewEnds(ChildIndex& index, BaseObject* parent)
{
  const BaseObject* knownFirst = ChildOf(index.first, parent);
  const BaseObject* knownLast = ChildOf(index.last, parent);
  const Bool frontChanged = parent->GetDown() != knownFirst;
  const Bool backChanged = parent->GetDownLast() != knownLast;
  if (!frontChanged && !backChanged)
    return;
  if (!knownFirst || !knownLast)
  {
    RebuildIndex(index, parent);
    return;
  }
  // Children in front of the known first one come before every indexed child: the first
  // of each name among them takes the entry.
  pravik_HostUnorderedMap<ChildKey, NodeLink, ChildKeyHash> front;
  for (BaseObject* child = parent->GetDown(); child && child != knownFirst; child = child->GetNext())
    front.try_emplace(ChildKey{child->GetType(), child->GetName().CodePoints()}, LinkTo(child));
  for (auto& [key, link] : front)
    index.children.insert_or_assign(key, std::move(link));
  // Children behind the known last one only fill names that no indexed child has; walking
  // backwards, the one nearest the front is written last.
  pravik_HostUnorderedMap<ChildKey, NodeLink, ChildKeyHash> back;
  for (BaseObject* child = parent->GetDownLast(); child && child != knownLast; child = child->GetPred())
    back.insert_or_assign(ChildKey{child->GetType(), child->GetName().CodePoints()}, LinkTo(child));
  for (auto& [key, link] : back)
    index.children.try_emplace(key, std::move(link));
  index.first = LinkTo(parent->GetDown());
  index.last = LinkTo(parent->GetDownLast());
}

BaseObject* cAttrib::NewChild(const String& name, BaseObject* parent, Int32 type)
{
  BaseDocument* document = Document();
  if (!document)
    return nullptr;
  BaseObject* object = BaseObject::Alloc(type);
  if (!object)
    return nullptr;
  object->SetName(name);
  document->InsertObject(object, parent, nullptr);
  if (!RecordNewObject(object))
  {
    BaseObject::Free(object);
    return nullptr;
  }
  EventAdd();
  return object;
}

Bool cAttrib::RecordNewObject(BaseObject* object)
{
  if (settings->importMode != 2 || !settings->useUndo)
    return true;
  return AddUndoNew(Document(), object);
}

Bool cAttrib::RecordChange(BaseObject* object)
{
  if (!object || settings->importMode != 2 || !settings->useUndo)
    return true;
  if (updateUndo)
    return updateUndo->RecordChange(object);
  return AddUndoChange(Document(), object);
}

BaseObject* cAttrib::GetOrCreateNull(const String& name, BaseObject* parent)
{
  if (settings->importMode == 2 || settings->searchExisting)
    return FindOrCreateNull(name, parent);
  BaseObject* null = NewChild(name, parent, Onull);
  if (!null || !null->MakeTag(ID_VARKO_NEWNULL_TAG))
    return nullptr;
  return null;
}

BaseObject* cAttrib::FindOrCreateNull(const String& name, BaseObject* parent)
{
  if (BaseObject* found = FindChildNull(parent, name))
    return found;
  BaseObject* null = NewChild(name, parent, Onull);
  if (!null || !null->MakeTag(ID_VARKO_NEWNULL_TAG))
    return nullptr;
  return null;
}

BaseObject* cAttrib::GetOrCreateObject(const String& name, BaseObject* parent, Int32 type, Bool addNewNullTag)
{
  if (settings->importMode == 2)
  {
    if (BaseObject* found = FindChild(parent, type, name))
      return found;
  }
  BaseObject* object = NewChild(name, parent, type);
  if (!object)
    return nullptr;
  if (addNewNullTag && !object->MakeTag(ID_VARKO_NEWNULL_TAG))
    return nullptr;
  return object;
}

BaseObject* cAttrib::GetOrCreatePlacedNull(const String& name, BaseObject* parent, const Vector& position)
{
  BaseObject* null = settings->importMode == 2 ? FindChildNull(parent, name) : nullptr;
  if (null && !RecordChange(null))
    return nullptr;
  if (!null)
    null = NewChild(name, parent, Onull);
  if (!null)
    return nullptr;
  const Vector shift = settings->moveToOrigin && reader ? reader->centre : Vector();
  null->SetRelPos(position - shift);
  return null;
}

// ---- Marker tags ----

Bool cAttrib::IsUnderNoUpdate(BaseObject* object) const
{
  if (settings->importMode != 2)
    return false;
  for (const BaseObject* current = object; current; current = current->GetUp())
  {
    if (current->GetTag(ID_VARKO_TAG))
      return false;
    if (current->GetTag(ID_VARKO_NOUPDATE_TAG))
      return true;
  }
  return false;
}

Bool cAttrib::HasNoUpdateTag(BaseObject* object) const
{
  return object && object->GetTag(ID_VARKO_NOUPDATE_TAG) != nullptr;
}

Int32 cAttrib::SetNoSortTag(BaseObject* object, Bool on)
{
  if (!object || object->GetTag(ID_VARKO_NOSORT_TAG))
    return ATTRIBRESULT::OK;
  if (!RecordChange(object))
    return ATTRIBRESULT::OUT_OF_MEMORY;
  BaseTag* tag = object->MakeTag(ID_VARKO_NOSORT_TAG);
  if (!tag)
    return ATTRIBRESULT::OUT_OF_MEMORY;
  tag->GetDataInstance()->SetBool(NOSORT_TAG_KEEP_ORDER, on);
  return ATTRIBRESULT::OK;
}

Int32 cAttrib::AddNoUpdateTag(BaseObject* object)
{
  if (!object || object->GetTag(ID_VARKO_NOUPDATE_TAG))
    return ATTRIBRESULT::OK;
  if (!RecordChange(object))
    return ATTRIBRESULT::OUT_OF_MEMORY;
  return object->MakeTag(ID_VARKO_NOUPDATE_TAG) ? ATTRIBRESULT::OK : ATTRIBRESULT::OUT_OF_MEMORY;
}

Bool cAttrib::HideObject(BaseObject* object, Bool editor, Bool render)
{
  if (!object)
    return true;
  const auto switchOff = [this, object](Int32 id) {
    GeData mode;
    object->GetParameter(DescID(id), mode);
    if (mode.GetInt32() == VISIBILITY_OFF)
      return true;
    if (!RecordChange(object))
      return false;
    object->SetParameter(DescID(id), GeData(Int32(VISIBILITY_OFF)));
    return true;
  };
  if (editor && !switchOff(OBJECT_VISIBILITY_EDITOR))
    return false;
  return !render || switchOff(OBJECT_VISIBILITY_RENDER);
}

// ---- Layers ----

Int32 cAttrib::GetOrCreateLayer(BaseObject* object, String name)
{
  BaseDocument* document = Document();
  GeListHead* root = document ? document->GetLayerObjectRoot() : nullptr;
  if (!root)
    return ATTRIBRESULT::NO_LAYER_ROOT;
  LayerObject* layer = FindLayer(root, name);
  if (!layer)
  {
    layer = LayerObject::Alloc();
    if (!layer)
      return ATTRIBRESULT::LAYER_FAILED;
    layer->SetName(name);
    root->InsertFirst(layer);
    NoteInsertedFirst(layerIndex, layer);
    root->Message(MSG_UPDATE);
    EventAdd();
    // A layer the undo cannot take back again is not left in the document.
    if (settings->useUndo && !AddUndoNew(document, layer))
    {
      LayerObject::Free(layer);
      return ATTRIBRESULT::LAYER_FAILED;
    }
  }
  if (!object || object->GetLayerObject() == layer)
    return ATTRIBRESULT::OK;
  if (!RecordChange(object) || !object->SetLayerObject(layer))
    return ATTRIBRESULT::LAYER_FAILED;
  return ATTRIBRESULT::OK;
}

// ---- Name indexes of host lists ----

cAttrib::NameKey cAttrib::KeyOf(const String& name)
{
  const std::u32string& codePoints = name.CodePoints();
  return NameKey(codePoints.data(), codePoints.size());
}

template <typename Node, typename Listed>
Node* cAttrib::FindInList(ListNameIndex& index, Node* firstNode, const String& name, Listed stillListed)
{
  if ((!index.built || index.first.GetLink() != firstNode) && !RebuildListIndex(index, firstNode))
    return WalkList(firstNode, name);
  const std::u32string_view key = name.CodePoints();
  for (Int32 attempt = 0; attempt < 2; ++attempt)
  {
    const auto found = index.byName.find(key);
    if (found == index.byName.end())
      return nullptr;
    Node* node = static_cast<Node*>(found->second.GetLink());
    if (node && stillListed(node) && node->GetName() == name)
      return node;
    if (!RebuildListIndex(index, firstNode))
      return WalkList(firstNode, name);
  }
  return nullptr;
}

// Without memory for the index the list is walked, as it would be without an index.
template <typename Node>
Bool cAttrib::RebuildListIndex(ListNameIndex& index, Node* firstNode)
{
  index.built = false;
  index.byName.clear();
  try
  {
    for (Node* node = firstNode; node; node = node->GetNext())
      index.byName.try_emplace(KeyOf(node->GetName()), LinkTo(node));
  }
  catch (const std::bad_alloc&)
  {
    index.byName.clear();
    return false;
  }
  index.first = LinkTo(firstNode);
  index.built = true;
  return true;
}

template <typename Node>
Node* cAttrib::WalkList(Node* firstNode, const String& name)
{
  Node* node = firstNode;
  while (node && node->GetName() != name)
    node = node->GetNext();
  return node;
}

void cAttrib::NoteInsertedFirst(ListNameIndex& index, BaseList2D* node)
{
  if (!index.built || !node)
    return;
  try
  {
    index.byName.insert_or_assign(KeyOf(node->GetName()), LinkTo(node));
    index.first = LinkTo(node);
  }
  catch (const std::bad_alloc&)
  {
    // Read again at the next look-up.
    index.built = false;
  }
}

// The first top-level layer of that name, as a walk over the layers from the first would find it.
LayerObject* cAttrib::FindLayer(GeListHead* root, const String& name)
{
  return FindInList(layerIndex, static_cast<LayerObject*>(root->GetFirst()), name,
                    [](const LayerObject* layer) { return layer->GetUp() == nullptr; });
}

// The first material of that name in the document, as the host's search by name finds it.
BaseMaterial* cAttrib::FindDocumentMaterial(const String& name)
{
  BaseDocument* document = Document();
  return FindInList(materialIndex, document->GetFirstMaterial(), name,
                    [document](const BaseMaterial* material) { return material->GetDocument() == document; });
}


// ---- Materials and texture tags ----

Int32 cAttrib::ApplyMaterial(BaseObject* object, Int32 index)
{
  if (!object || object->GetTag(Ttexture))
    return ATTRIBRESULT::OK;
  BaseMaterial* material = GetOrCreateMaterial(index);
  if (!material)
    return ATTRIBRESULT::NO_MATERIAL;
  const ShaderC4DRecord* record = C4DShaderAt(index);
  if (materialMode == MATERIALMODE::LIBRARY && materialLibrary && grassTagAvailable &&
      HasValidLibraryParameters(index) && record->state)
  {
    if (BaseMaterial* grass = GrassMaterial(index))
    {
      const Int32 result = AddGrassTag(object, grass);
      if (result != ATTRIBRESULT::OK)
        return result;
      material = grass;
    }
  }
  return CreateTextureTag(object, index, material);
}

BaseMaterial* cAttrib::GrassMaterial(Int32 index)
{
  MaterialSlot* slot = SlotAt(index);
  if (!slot)
    return nullptr;
  if (slot->grassAsked)
    return static_cast<BaseMaterial*>(slot->grass.GetLink());
  slot->grassAsked = true;
  BaseMaterial* grass = LibraryFindMaterial(String::IntToString(index) + String("_grass"));
  if (!grass)
    return nullptr;
  grass->SetName(ShaderAt(index)->name);
  if (!InsertFinishedMaterial(grass))
    return nullptr;
  slot->grass = LinkTo(grass);
  return grass;
}

Int32 cAttrib::AddGrassTag(BaseObject* object, BaseMaterial* grass)
{
  BaseTag* tag = BaseTag::Alloc(ID_GRASS_TAG);
  if (!tag)
    return ATTRIBRESULT::GRASS_TAG_FAILED;
  tag->GetDataInstance()->SetLink(GRASS_TAG_MATERIAL, grass);
  InsertAfterLastTag(object, tag);
  return ATTRIBRESULT::OK;
}

Int32 cAttrib::CreateTextureTag(BaseObject* object, Int32 index, BaseMaterial* material)
{
  if (!object)
    return ATTRIBRESULT::OK;
  TextureTag* tag = TextureTag::Alloc();
  if (!tag)
    return ATTRIBRESULT::TEXTURE_TAG_FAILED;
  if (settings->createMaterials)
  {
    tag->SetMaterial(material);
    const ShaderC4DRecord* library = C4DShaderAt(index);
    const Bool fromLibrary = library && library->fromLibrary;
    const ShaderInternalRecord* internal = InternalShaderAt(index);
    const Bool internalSizes = materialMode == MATERIALMODE::INTERNAL ||
                               (materialMode == MATERIALMODE::LIBRARY && !fromLibrary);
    if (internalSizes && internal && internal->hasTexture)
      SizeInternalTexture(tag, *internal);
    else if (materialMode == MATERIALMODE::LIBRARY && fromLibrary && library->hasSize)
      SizeLibraryTexture(tag, *library);
  }
  tag->SetParameter(DescID(TEXTURETAG_PROJECTION), GeData(Int32(settings->textureProjection)));
  InsertAfterLastTag(object, tag);
  return ATTRIBRESULT::OK;
}

void cAttrib::SizeInternalTexture(TextureTag* tag, const ShaderInternalRecord& record) const
{
  const Float mirrorX = record.mirrorX ? -1.0 : 1.0;
  const Float mirrorY = record.mirrorY ? -1.0 : 1.0;
  const Float across = mirrorX * record.width * settings->scale;
  const Float down = mirrorY * record.height * settings->scale;
  // A zero width, height or scale has no size to give; the tag keeps its own.
  if (across != 0.0 && down != 0.0)
  {
    tag->SetParameter(DescID(TEXTURETAG_OFFSETX), GeData(mirrorX * record.width));
    tag->SetParameter(DescID(TEXTURETAG_OFFSETY), GeData(mirrorY * record.height));
    const Vector scale = tag->GetScale();
    tag->SetScale(Vector(scale.x / across, scale.y / across, scale.z / down));
  }
  tag->SetRot(Vector(0.0, 0.0, -record.angle));
}

void cAttrib::SizeLibraryTexture(TextureTag* tag, const ShaderC4DRecord& record) const
{
  const Vector scale = tag->GetScale();
  if (scale.x != 0.0 && scale.z != 0.0)
  {
    tag->SetParameter(DescID(TEXTURETAG_OFFSETX), GeData(record.horSize / scale.x));
    tag->SetParameter(DescID(TEXTURETAG_OFFSETY), GeData(record.verSize / scale.z));
  }
  tag->SetRot(Vector(0.0, 0.0, record.angle));
}

BaseMaterial* cAttrib::GetOrCreateMaterial(Int32 index)
{
  if (!settings->createMaterials || !Document())
    return nullptr;
  const ShaderRecord* shader = ShaderAt(index);
  if (!shader)
    return nullptr;
  if (BaseMaterial* found = FindMaterialByName(index, shader->name))
    return found;
  if (materialMode == MATERIALMODE::LIBRARY && materialLibrary && HasValidLibraryParameters(index))
  {
    if (BaseMaterial* cloned = InsertLibraryMaterial(index, shader->name))
      return cloned;
    PrintConsole("Warning: Import C4D material failed, use internal material");
  }
  return BuildInternalMaterial(index);
}

BaseMaterial* cAttrib::FindMaterialByName(Int32 index, const String& name)
{
  MaterialSlot* slot = SlotAt(index);
  BaseDocument* document = Document();
  BaseMaterial* cached = slot ? static_cast<BaseMaterial*>(slot->material.GetLink()) : nullptr;
  if (cached && cached->GetDocument() == document && cached->GetName() == name)
    return cached;
  BaseMaterial* found = FindDocumentMaterial(name);
  if (found && slot)
    slot->material = LinkTo(found);
  return found;
}

BaseMaterial* cAttrib::InsertLibraryMaterial(Int32 index, const String& name)
{
  MaterialSlot* slot = SlotAt(index);
  if (!slot)
    return nullptr;
  if (!slot->librarySettled)
    SettleLibraryMaterial(index);
  BaseMaterial* material = slot->libraryClone;
  if (!material)
    return nullptr;
  slot->libraryClone = nullptr;
  material->SetName(name);
  if (!InsertFinishedMaterial(material))
    return nullptr;
  slot->material = LinkTo(material);
  return material;
}

BaseMaterial* cAttrib::BuildInternalMaterial(Int32 index)
{
  const ShaderRecord& shader = *ShaderAt(index);
  BaseMaterial* material = BaseMaterial::Alloc(Mmaterial);
  if (!material)
    return nullptr;
  // Built apart and inserted once complete: a material that fails half-way is freed and
  // never reaches the document.
  material->SetName(shader.name);
  if (!BuildInternalChannels(material, index))
  {
    BaseMaterial::Free(material);
    return nullptr;
  }
  if (!InsertFinishedMaterial(material))
    return nullptr;
  if (MaterialSlot* slot = SlotAt(index))
    slot->material = LinkTo(material);
  return material;
}

Bool cAttrib::BuildInternalChannels(BaseMaterial* material, Int32 index)
{
  BaseChannel* colour = material->GetChannel(CHANNEL_COLOR);
  if (!colour)
    return false;
  BaseContainer colourData = colour->GetData();
  colourData.SetVector(BASECHANNEL_COLOR_EX, ShaderAt(index)->colour);
  colour->SetData(colourData);
  material->SetParameter(DescID(MAT_PREVIEW_MODE), GeData(Int32(0)));

  const ShaderInternalRecord* internal = InternalShaderAt(index);
  if (materialMode == MATERIALMODE::COLOUR_ONLY || !internal)
    return true;
  if (internal->hasTexture && settings->useTextures && !SetMaterialTexture(material, index))
    return false;
  return !internal->hasValues || SetMaterialChannels(material, index);
}

Bool cAttrib::InsertFinishedMaterial(BaseMaterial* material)
{
  BaseDocument* document = Document();
  document->InsertMaterial(material);
  EventAdd();
  material->Update(true, true);
  material->Message(MSG_UPDATE);
  if (!settings->useUndo || AddUndoNew(document, material))
  {
    // Materials go in as the document's first material: the new one is the first of its name.
    NoteInsertedFirst(materialIndex, material);
    return true;
  }
  BaseMaterial::Free(material);
  return false;
}

Bool cAttrib::SetMaterialTexture(BaseMaterial* material, Int32 index)
{
  const ShaderInternalRecord* record = InternalShaderAt(index);
  if (!material)
    return false;
  if (!record)
    return true;
  PrintConsole("Material Use texture: %s", Utf8(record->textureName).c_str());
  Filename file;
  textureOutOfMemory = false;
  if (!ResolveTextureFile(record->textureName, file))
  {
    // A texture that is missing from the file is left out; one that only lacked memory
    // fails the material, which is then not made at all.
    if (textureOutOfMemory)
      return false;
    PrintConsole("Warning: Texture %s is not available, the material is made without it",
                 Utf8(record->textureName).c_str());
    return true;
  }
  BaseChannel* colour = material->GetChannel(CHANNEL_COLOR);
  if (!colour)
    return false;
  BaseContainer colourData = colour->GetData();
  colourData.SetString(BASECHANNEL_TEXTURE, file.GetString());
  colourData.SetFilename(BASECHANNEL_SUGGESTEDFOLDER, settings->textureFolder);
  colour->SetData(colourData);
  if (record->useBump && !SetBumpChannel(material, *record, file))
    return false;
  if (record->useAlpha && !SetAlphaChannel(material, *record, file))
    return false;
  return true;
}

Bool cAttrib::SetBumpChannel(BaseMaterial* material, const ShaderInternalRecord& record, const Filename& file)
{
  if (!material->GetChannel(CHANNEL_BUMP))
    return false;
  SwitchOn(material, MAT_USE_BUMP);
  BaseShader* wrapper = BaseShader::Alloc(BUMP_WRAPPER_SHADER);
  BaseShader* bitmap = BaseShader::Alloc(Xbitmap);
  if (!wrapper || !bitmap)
  {
    BaseShader::Free(wrapper);
    BaseShader::Free(bitmap);
    return false;
  }
  bitmap->GetDataInstance()->SetFilename(BITMAPSHADER_FILENAME, settings->textureFolder + file);
  wrapper->SetParameter(DescID(BUMP_WRAPPER_MODE), GeData(Int32(1)));
  wrapper->GetDataInstance()->SetLink(BUMP_WRAPPER_BITMAP, bitmap);
  if (!wrapper->InsertShader(bitmap))
  {
    BaseShader::Free(wrapper);
    BaseShader::Free(bitmap);
    return false;
  }
  EventAdd();
  // The wrapper owns the bitmap shader from here on.
  if (!material->InsertShader(wrapper))
  {
    BaseShader::Free(wrapper);
    return false;
  }
  material->GetDataInstance()->SetLink(MAT_BUMP_SHADER, wrapper);
  EventAdd();
  const Float* values = record.values3to13;
  const Float reflection = values[8] + values[9] + values[10];  // value11 + value12 + value13
  material->SetParameter(DescID(MAT_BUMP_STRENGTH), GeData(reflection > 0.5 ? -0.4 : 0.4));
  return true;
}

Bool cAttrib::SetAlphaChannel(BaseMaterial* material, const ShaderInternalRecord& record, const Filename& file)
{
  BaseChannel* alpha = material->GetChannel(CHANNEL_ALPHA);
  if (!alpha)
    return false;
  material->SetParameter(DescID(MAT_USE_ALPHA), GeData(Int32(record.value1 > SINGLE_PRECISION_1E6 ? 1 : 0)));
  BaseContainer alphaData = alpha->GetData();
  alphaData.SetString(BASECHANNEL_TEXTURE, file.GetString());
  alphaData.SetFilename(BASECHANNEL_SUGGESTEDFOLDER, settings->textureFolder);
  alpha->SetData(alphaData);
  SwitchOn(material, MAT_ALPHA_FROM_IMAGE);
  return true;
}

Bool cAttrib::SetMaterialChannels(BaseMaterial* material, Int32 index)
{
  const ShaderInternalRecord* record = InternalShaderAt(index);
  const ShaderRecord* shader = ShaderAt(index);
  if (!material || !record || !shader)
    return true;
  // value3 .. value13 of the surface record.
  const auto value = [record](Int32 n) { return record->values3to13[n - 3]; };
  BaseContainer* data = material->GetDataInstance();

  if (value(7) > 0.0)
    SwitchOn(material, MAT_SURFACE_SWITCH_C);
  if (value(8) > 0.0)
    SwitchOn(material, MAT_SURFACE_SWITCH_A);
  if (value(9) > 0.0)
    SwitchOn(material, MAT_SURFACE_SWITCH_B);
  if (value(3) > 0.0)
    SwitchOn(material, MAT_USE_LUMINANCE);
  data->SetVector(MAT_LUMINANCE_COLOUR, Vector(value(4), value(5), value(6)));
  data->SetFloat(MAT_LUMINANCE_BRIGHTNESS, value(3));

  if (record->value1 > 0.0)
  {
    SwitchOn(material, MAT_USE_TRANSPARENCY);
    data->SetFloat(MAT_REFRACTION, REFRACTION_INDEX);
  }
  data->SetVector(MAT_TRANSPARENCY_COLOUR, shader->colour);
  data->SetFloat(MAT_TRANSPARENCY_BRIGHTNESS, record->value1);

  const Bool reflects = value(10) > 0.0 && value(9) > 0.0 && (value(10) >= value(9) || value(10) > 0.5);
  if (reflects)
    SwitchOn(material, MAT_USE_REFLECTION);
  data->SetFloat(MAT_REFLECTION_BRIGHTNESS, value(10) / 3.0);
  const Vector reflectionColour(value(11), value(12), value(13));
  data->SetVector(MAT_REFLECTION_COLOUR, reflectionColour);

  SwitchOn(material, MAT_USE_SPECULAR);
  data->SetFloat(MAT_SPECULAR_WIDTH, 1.0 - std::tan(value(10)));
  data->SetFloat(MAT_SPECULAR_HEIGHT, value(10));
  if (!reflects)
    SwitchOn(material, MAT_USE_SPECULAR_COLOUR);
  data->SetVector(MAT_SPECULAR_COLOUR, reflectionColour);
  return true;
}

Bool cAttrib::ExtractTexture(Int32 index)
{
  ShaderC4DRecord* record = C4DShaderAt(index);
  const AcParamBlock* block = C4DBlockAt(index);
  if (!record || !block)
    return true;
  record->state = false;
  record->hasSize = false;
  Int32 sizeKeys = 0;
  for (AcInt i = 0; block->params && i < block->paramCount; ++i)
  {
    const AcParam& param = block->params[i];
    if (param.type == ACPARAMTYPE::NONE || !param.valid)
      continue;
    const std::string_view key = FieldText(param.key, ACPARAM_NAME_SIZE);
    if (param.index != 0)
    {
      if (key != KEY_IMAGE_FILE || param.type != ACPARAMTYPE::TEXT)
        continue;
      const String file(FieldText(param.text, ACPARAM_TEXT_SIZE));
      Filename ignored;
      if (!ResolveTextureFile(file, ignored))
        PrintConsole("Warning: Extract texture failed: %s", Utf8(file).c_str());
      continue;
    }
    const Float value = param.value;
    if (key == KEY_GRASS_STATE)
    {
      if (param.type == ACPARAMTYPE::REAL)
        record->state = IsSet(value);
      continue;
    }
    if (key == KEY_VERSION_MAIN)
      record->verMain = ClampToInt32(value);
    else if (key == KEY_VERSION_SUB)
      record->verSub = ClampToInt32(value);
    else if (key == KEY_HORIZONTAL_SIZE)
      record->horSize = value * settings->effectiveScale / settings->scale;
    else if (key == KEY_VERTICAL_SIZE)
      record->verSize = value * settings->effectiveScale / settings->scale;
    else if (key == KEY_DEPTH_SIZE)
      record->depSize = value * settings->effectiveScale / settings->scale;
    else if (key == KEY_SIZE_ANGLE)
      record->angle = value * DEGREES_TO_RADIANS;
    else if (key == KEY_KEEP_PROPORTIONS)
      record->keepProportions = IsSet(value);
    else if (key == KEY_RANDOM_ORIGIN)
      record->randomOrigin = IsSet(value);
    else
      continue;
    ++sizeKeys;
  }
  record->hasSize = sizeKeys >= SIZE_KEYS_NEEDED;
  return true;
}

// ---- Texture files ----

const TextureRecord* cAttrib::FindTexture(const String& textureName)
{
  if (!reader || !reader->textures)
    return nullptr;
  const String upper = textureName.ToUpper();
  if (!IndexTextures())
    return SearchTexture(upper);
  const std::u32string_view wanted = upper.CodePoints();
  if (const auto byPath = texturesByPath.find(wanted); byPath != texturesByPath.end())
    return &reader->textures[byPath->second];
  if (const auto byFileName = texturesByFileName.find(wanted); byFileName != texturesByFileName.end())
    return &reader->textures[byFileName->second];
  return nullptr;
}

// The first record of each name wins, as a search from the first record finds it. False
// without memory for the index.
Bool cAttrib::IndexTextures()
{
  if (texturesIndexed)
    return true;
  try
  {
    for (Int32 i = 0; i < reader->texturesRead; ++i)
    {
      texturesByPath.try_emplace(KeyOf(reader->textures[i].path.ToUpper()), i);
      texturesByFileName.try_emplace(KeyOf(reader->textures[i].fileName.ToUpper()), i);
    }
  }
  catch (const std::bad_alloc&)
  {
    texturesByPath.clear();
    texturesByFileName.clear();
    return false;
  }
  texturesIndexed = true;
  return true;
}

const TextureRecord* cAttrib::SearchTexture(const String& upperName) const
{
  for (Int32 i = 0; i < reader->texturesRead; ++i)
  {
    if (reader->textures[i].path.ToUpper() == upperName)
      return &reader->textures[i];
  }
  for (Int32 i = 0; i < reader->texturesRead; ++i)
  {
    if (reader->textures[i].fileName.ToUpper() == upperName)
      return &reader->textures[i];
  }
  return nullptr;
}

Bool cAttrib::ResolveTextureFile(const String& textureName, Filename& fileName)
{
  const TextureRecord* texture = FindTexture(textureName);
  if (!texture)
    return false;
  // Only the file part of the exporter's path names the file, so a stored path can never
  // place a file outside the texture folder.
  String cleanName;
  if (!CleanTextureFileName(texture->path, cleanName))
  {
    PrintConsole("Warning: Texture file name refused: %s", Utf8(texture->path).c_str());
    return false;
  }
  fileName = Filename(cleanName);
  if (settings->textureFolder.IsPopulated() && GeFExist(settings->textureFolder + fileName))
    return true;
  if (!ChangeTextureFolder())
    return false;
  // The folder may have changed: a file already there is kept as well.
  const Filename target = settings->textureFolder + fileName;
  if (GeFExist(target))
    return true;
  if (!WriteTextureFile(Int32(texture - reader->textures), target))
  {
    PrintConsole("Warning: Texture file not written: %s", Utf8(target).c_str());
    return false;
  }
  return true;
}

namespace
{
// Makes a part file of this run's own in the folder and opens it in file: a random name that
// no file has, tried again when taken. False when none could be made; part then names nothing
// of this run's.
Bool OpenTexturePart(BaseFile* file, const Filename& folder, Filename& part)
{
  part = FreeFileName(folder, ".", TEXTURE_TEMP_SUFFIX);
  return part.IsPopulated() && OpenFileWrite(file, part);
}
}  // namespace

Bool cAttrib::WriteTextureFile(Int32 textureIndex, const Filename& target)
{
  const UInt32 size = reader->textures[textureIndex].size;
  const UChar* data = reader->textureBlocks ? reader->textureBlocks[textureIndex] : nullptr;
  if (!data && size > 0)
    return false;
  BaseFile* file = BaseFile::Alloc();
  if (!file)
  {
    textureOutOfMemory = true;
    return false;
  }
  // Written under a part name of this run's own and renamed when complete, so a file that was
  // cut short never counts as an existing texture and two runs that write a texture of one
  // name at once never write into one file. The host removes the part file when a signal
  // ends the run before the rename.
  Filename part;
  const Bool opened = OpenTexturePart(file, target.GetDirectory(), part);
  Bool written = opened && (size == 0 || file->WriteBytes(data, Int(size)));
  textureOutOfMemory = textureOutOfMemory || GetFileError(file) == Int32(FILEERROR::OUTOFMEMORY);
  written = file->Close() && written;
  BaseFile::Free(file);
  if (written)
    written = GeFRename(part, target);
  if (opened && !written)
    GeFKill(part);
  return written;
}

// ---- Texture folder and material mode ----

Bool cAttrib::ChangeTextureFolder()
{
  if (folderReady)
    return true;
  const Filename& folder = settings->textureFolder;
  if (folder.IsPopulated() && (GeFExist(folder, true) || GeFCreateDirRec(folder)))
  {
    folderReady = true;
    return true;
  }
  settings->textureFolder = baseFolder + Filename("tex");
  PrintConsole("Texture Location Changed:%s", Utf8(settings->textureFolder).c_str());
  if (!GeFCreateDirRec(settings->textureFolder))
    return false;
  folderReady = true;
  return true;
}

Int32 cAttrib::SetupTextureFolder()
{
  BaseDocument* document = Document();
  const Filename documentPath = document ? document->GetDocumentPath() : Filename();
  if (documentPath.IsEmpty())
  {
    PrintConsole("Not found previous texture path");
    baseFolder = settings->fileName.GetDirectory();
  }
  else
  {
    baseFolder = documentPath;
  }
  const String folder = settings->textureFolder.GetString();
  if (folder.IsEmpty() || folder == String("tex"))
    settings->textureFolder = baseFolder + Filename("tex");

  materialMode = ChooseMaterialMode();
  if (materialMode == MATERIALMODE::INTERNAL || materialMode == MATERIALMODE::LIBRARY)
  {
    PrintConsole("%s", RULE_55);
    PrintConsole("%s", materialMode == MATERIALMODE::INTERNAL ? "Internal Engine Material Mode!"
                                                              : "C4D Engine Material Mode!");
    PrintConsole("%s", RULE_55);
  }
  PrintConsole("Project texture path:%s", Utf8(settings->textureFolder).c_str());
  if (materialMode == MATERIALMODE::LIBRARY)
    SettleLibraryMaterials();
  return ATTRIBRESULT::OK;
}

Int32 cAttrib::ChooseMaterialMode()
{
  const Bool internalComplete = reader->shadersRead == reader->internalShadersRead;
  if (reader->version < SCENEVERSION::V2_20)
    return internalComplete ? MATERIALMODE::INTERNAL : MATERIALMODE::COLOUR_ONLY;
  if (reader->materialLevel <= 1)
    return MATERIALMODE::COLOUR_ONLY;
  // The library is only called when every other condition holds.
  if (reader->materialLevel == 3 && reader->shadersRead == reader->c4dShadersRead && materialLibrary &&
      LibraryCreateMaterialFile() && LibraryLoadMaterialFiles())
    return MATERIALMODE::LIBRARY;
  return internalComplete ? MATERIALMODE::INTERNAL : MATERIALMODE::COLOUR_ONLY;
}

Bool cAttrib::BuildsLibraryMaterial(Int32 index) const
{
  const ShaderRecord* shader = ShaderAt(index);
  return settings->createMaterials && shader && shader->polygonCount > 0 && HasValidLibraryParameters(index);
}

// Every library material the import will apply is looked up once, before any object is
// built, so the polygon builder and the texture tags of the first object see the same sizes
// as those of the later ones, and so does a material that an update finds in the document by
// name. Materials no polygon uses, and every material when none are created, are left alone:
// settling writes their texture files. A material asked for later is settled then.
void cAttrib::SettleLibraryMaterials()
{
  for (Int32 index = 0; index < reader->shadersRead; ++index)
  {
    if (BuildsLibraryMaterial(index))
      SettleLibraryMaterial(index);
  }
}

// The texture and size values of the index's parameter block, and its clone from the
// library, kept until the material is inserted.
void cAttrib::SettleLibraryMaterial(Int32 index)
{
  MaterialSlot* slot = SlotAt(index);
  ShaderC4DRecord* record = C4DShaderAt(index);
  if (!slot || !record)
    return;
  slot->librarySettled = true;
  record->fromLibrary = false;
  ExtractTexture(index);
  BaseMaterial* clone = LibraryFindMaterial(String::IntToString(index));
  if (!clone)
    return;
  record->fromLibrary = true;
  BaseMaterial::Free(slot->libraryClone);
  slot->libraryClone = clone;
}

// ---- The material library bridge ----
// These are the only calls into the bridge. Without a bridge (its allocation failed) material
// mode 3 is never chosen and none of them is reached.

Bool cAttrib::LibraryCreateMaterialFile()
{
  return materialLibrary && materialLibrary->CreateMaterialFile();
}

Bool cAttrib::LibraryLoadMaterialFiles()
{
  return materialLibrary && materialLibrary->LoadMaterialFiles();
}

BaseMaterial* cAttrib::LibraryFindMaterial(const String& name)
{
  return materialLibrary ? materialLibrary->FindMaterial(name) : nullptr;
}

void cAttrib::FreeMaterialLibrary()
{
  if (materialLibrary)
    materialLibrary->Free();
  DeleteObj(materialLibrary);
}
