// Attribute support of one import: finds or creates grouping nulls, objects, marker tags,
// layers and materials in the target document by name, writes the scene file's embedded
// textures into the texture folder, and decides the material mode before the builders run.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "c4d.h"
#include "pravik_Allocator.h"

class cLoader;
class cParameters;
class cUpdateUndo;
class cMelange;  // the bridge to the external material library (its own module)
struct AcParamBlock;
struct ShaderC4DRecord;
struct ShaderInternalRecord;
struct ShaderRecord;
struct TextureRecord;

// Results of the attribute operations: 0 or the id of the string resource that describes
// the failure.
namespace ATTRIBRESULT
{
constexpr Int32 OK = 0;
constexpr Int32 TEXTURE_TAG_FAILED = 10028;  // a texture tag cannot be allocated
constexpr Int32 GRASS_TAG_FAILED = 10032;    // the grass tag cannot be allocated
constexpr Int32 NO_LAYER_ROOT = 10033;       // the document has no layer root
constexpr Int32 LAYER_FAILED = 10034;        // a layer cannot be allocated
constexpr Int32 NO_MATERIAL = 10035;         // no material for an object
constexpr Int32 OUT_OF_MEMORY = -7;          // the host's file error: a marker tag cannot be made
}  // namespace ATTRIBRESULT

// How the materials of an import are made.
namespace MATERIALMODE
{
constexpr Int32 COLOUR_ONLY = 1;  // the material colour only
constexpr Int32 INTERNAL = 2;     // colour, texture, bump, alpha and surface values of the file
constexpr Int32 LIBRARY = 3;      // cloned from the material library; internal as a fallback
}  // namespace MATERIALMODE

// The grass tag belongs to another plug-in of the host; only its id and its material link are
// used here.
constexpr Int32 ID_GRASS_TAG = 1028463;
constexpr Int32 GRASS_TAG_MATERIAL = 2000;

// A texture file is written in the texture folder under a part name of the run's own, "."
// followed by 16 random hexadecimal digits and this suffix, and renamed when complete.
constexpr const char* TEXTURE_TEMP_SUFFIX = ".varko-part";

// The name a texture file gets in the texture folder: the file part of the exporter's path
// (cut at "/" and "\"). False, with an empty name, when that part is empty, "." or "..", or
// holds a colon or a control character.
Bool CleanTextureFileName(const String& path, String& fileName);

class cAttrib
{
public:
  // Neither pointer is owned. Asks the host whether the grass tag exists.
  cAttrib(cLoader* reader, cParameters* settings);
  ~cAttrib();
  cAttrib(const cAttrib&) = delete;
  cAttrib& operator=(const cAttrib&) = delete;

  // Releases the material library, library materials never used and the lookup tables.
  // Safe to call more than once.
  void Free();

  // ---- Named nulls and objects ----
  // The first direct child of parent (in child order) that is a null named so, else null.
  BaseObject* FindChildNull(BaseObject* parent, const String& name);
  // The first direct child of parent of the type and name, else null; one hash look-up.
  BaseObject* FindChild(BaseObject* parent, Int32 type, const String& name);
  // On an update (or while searchExisting is set) an existing null of that name under parent;
  // otherwise a new null inserted as parent's first child with a new-null tag. Null when it
  // cannot be made.
  BaseObject* GetOrCreateNull(const String& name, BaseObject* parent);
  // As GetOrCreateNull, but searches the existing children in every import mode.
  BaseObject* FindOrCreateNull(const String& name, BaseObject* parent);
  // On an update an existing child of the type and name; otherwise a new object of the type
  // as parent's first child, with a new-null tag when addNewNullTag is set.
  BaseObject* GetOrCreateObject(const String& name, BaseObject* parent, Int32 type, Bool addNewNullTag);
  // A null named so under parent (an existing one on an update), placed at position (less
  // the scene centre when moveToOrigin is set).
  BaseObject* GetOrCreatePlacedNull(const String& name, BaseObject* parent, const Vector& position);

  // ---- Marker tags ----
  // On an update: true when the object or a parent below the import root carries a no-update tag.
  Bool IsUnderNoUpdate(BaseObject* object) const;
  Bool HasNoUpdateTag(BaseObject* object) const;
  // Gives the object a no-sort tag switched to `on` unless it has one already. 0, or
  // OUT_OF_MEMORY when the tag cannot be made.
  Int32 SetNoSortTag(BaseObject* object, Bool on);
  Int32 AddNoUpdateTag(BaseObject* object);
  // Switches the object off in the editor and/or the renderer. False when the update's undo
  // step for it was refused (the object then stays as it was).
  Bool HideObject(BaseObject* object, Bool editor, Bool render);

  // ---- Layers ----
  // Puts the object on the layer of that name, made when the document has none.
  Int32 GetOrCreateLayer(BaseObject* object, String name);

  // ---- Materials and texture tags ----
  // Gives the object the material of the shader index with a texture tag (nothing when it
  // has a texture tag already).
  Int32 ApplyMaterial(BaseObject* object, Int32 index);
  // The material of the shader index in the document: found by name or built. Null without
  // createMaterials, for a bad index, or when a material part cannot be allocated.
  BaseMaterial* GetOrCreateMaterial(Int32 index);
  // A texture tag carrying the material, sized for the index, after the object's last tag.
  Int32 CreateTextureTag(BaseObject* object, Int32 index, BaseMaterial* material);
  // The texture of the index in the colour channel, and its bump and alpha channels. A
  // texture file that cannot be provided is logged and left out; false only when a channel
  // or shader is missing.
  Bool SetMaterialTexture(BaseMaterial* material, Int32 index);
  // The surface values of the index in the material's channels. Always true.
  Bool SetMaterialChannels(BaseMaterial* material, Int32 index);
  // Reads texture, size and grass values of the index's material parameter block into its
  // ShaderC4DRecord and writes the texture files it names. Always true.
  Bool ExtractTexture(Int32 index);
  // Finds the texture of that name (case-insensitive, by path, then by file name) and makes
  // sure its file lies in the texture folder. fileName receives the file's name inside the
  // texture folder. False when there is no such texture or its file cannot be provided.
  Bool ResolveTextureFile(const String& textureName, Filename& fileName);

  // ---- Texture folder and material mode ----
  // Settles the base folder, the texture folder and the material mode. Always 0.
  Int32 SetupTextureFolder();
  // Whether the import asks the material library for the material of the index: materials
  // are created, some polygon uses the index, and its parameter block holds valid parameters.
  // Material mode 3 settles these, and only these, before the builders run.
  Bool BuildsLibraryMaterial(Int32 index) const;

  // ---- Undo of an update ----
  // On an update with undo: records a new-object step for an object the update just made,
  // so that one undo brings the earlier import back. A new import records none here: undoing
  // its new root takes all that lies below. False when the document refused the step.
  Bool RecordNewObject(BaseObject* object);
  // On an update with undo: to be called before an object is changed; an object of the
  // earlier import gets its change step (once, see cUpdateUndo), one the update made needs
  // none. True when nothing else is to be recorded; false when the document refused the step,
  // and then the object must stay as it is.
  Bool RecordChange(BaseObject* object);
  // Makes sure the texture folder exists, falling back to "tex" beside the base folder.
  Bool ChangeTextureFolder();

  // ---- State ----
  cMelange* materialLibrary = nullptr;  // owned; null when it could not be allocated
  cLoader* reader = nullptr;
  cParameters* settings = nullptr;
  Int32 materialMode = MATERIALMODE::COLOUR_ONLY;
  Filename baseFolder;
  Bool folderReady = false;
  Bool grassTagAvailable = false;
  Bool textureOutOfMemory = false;  // the last texture file could not be written for lack of memory
  // The update's change steps for the objects of the earlier import; not owned. Without one
  // every change of an update records a step of its own.
  cUpdateUndo* updateUndo = nullptr;

private:
  // Weak reference to a host node: reads null once the node no longer lives.
  using NodeLink = GeData;

  // A name as the key of an index, in memory of the host allocator.
  using NameKey = std::basic_string<char32_t, std::char_traits<char32_t>, pravik_HostAllocator<char32_t>>;
  // Looks up by the name's code points as they are, without making a key.
  struct NameKeyHash
  {
    using is_transparent = void;
    size_t operator()(std::u32string_view key) const { return std::hash<std::u32string_view>()(key); }
  };
  template <typename Value>
  using NameMap = pravik_HostUnorderedMap<NameKey, Value, NameKeyHash, std::equal_to<>>;
  static NameKey KeyOf(const String& name);

  struct ChildKey
  {
    Int32 type = 0;
    std::u32string name;
    bool operator==(const ChildKey&) const = default;
  };
  struct ChildKeyHash
  {
    size_t operator()(const ChildKey& key) const;
  };
  // The first child of each (type, name) under one parent. The ends of the child list seen
  // when the index was last brought up to date let it take in children inserted at either
  // end since then (the builders insert as first child) without scanning the others.
  struct ChildIndex
  {
    NodeLink parent;
    NodeLink first;
    NodeLink last;
    pravik_HostUnorderedMap<ChildKey, NodeLink, ChildKeyHash> children;
  };
  // The first node of each name in one host list (the document's materials, its top-level
  // layers), so that a search by name costs one hash look-up. The list is read once; the nodes
  // this import puts at its front are taken in as they come. When the list's first node changed
  // otherwise, or an entry names a node that was freed, moved or renamed, the list is read again.
  // A node renamed to a name that is looked up later is not noticed: nothing renames the
  // document's layers or materials while an import runs.
  struct ListNameIndex
  {
    NodeLink first;
    Bool built = false;
    NameMap<NodeLink> byName;
  };
  // Per shader index: the material in the document, the library clone not inserted yet, and
  // the grass material.
  struct MaterialSlot
  {
    NodeLink material;
    BaseMaterial* libraryClone = nullptr;  // owned until inserted
    Bool librarySettled = false;           // its block was read and the library asked
    NodeLink grass;
    Bool grassAsked = false;
  };

  BaseDocument* Document() const;
  // ---- Records of the scene model, null for an index outside what was read ----
  const ShaderRecord* ShaderAt(Int32 index) const;
  const ShaderInternalRecord* InternalShaderAt(Int32 index) const;
  ShaderC4DRecord* C4DShaderAt(Int32 index) const;
  const AcParamBlock* C4DBlockAt(Int32 index) const;
  Bool HasValidLibraryParameters(Int32 index) const;
  MaterialSlot* SlotAt(Int32 index);

  // ---- Child index ----
  BaseObject* FindIndexedChild(BaseObject* parent, Int32 type, const String& name);
  ChildIndex& IndexOf(BaseObject* parent);
  void RebuildIndex(ChildIndex& index, BaseObject* parent);
  void TakeInNewEnds(ChildIndex& index, BaseObject* parent);
  BaseObject* NewChild(const String& name, BaseObject* parent, Int32 type);

  // ---- Name indexes of host lists ----
  template <typename Node, typename Listed>
  Node* FindInList(ListNameIndex& index, Node* firstNode, const String& name, Listed stillListed);
  template <typename Node>
  Bool RebuildListIndex(ListNameIndex& index, Node* firstNode);
  template <typename Node>
  static Node* WalkList(Node* firstNode, const String& name);
  // Takes in a node just inserted at the front of an indexed list.
  void NoteInsertedFirst(ListNameIndex& index, BaseList2D* node);
  LayerObject* FindLayer(GeListHead* root, const String& name);
  BaseMaterial* FindDocumentMaterial(const String& name);

  // ---- Materials ----
  BaseMaterial* FindMaterialByName(Int32 index, const String& name);
  BaseMaterial* InsertLibraryMaterial(Int32 index, const String& name);
  BaseMaterial* BuildInternalMaterial(Int32 index);
  // Colour, texture, bump, alpha and surface values of the index on a material not yet in
  // the document; false when a part is missing.
  Bool BuildInternalChannels(BaseMaterial* material, Int32 index);
  // Inserts a complete material into the document and records it for undo; false, material
  // removed and freed, when the undo step cannot be recorded.
  Bool InsertFinishedMaterial(BaseMaterial* material);
  BaseMaterial* GrassMaterial(Int32 index);
  Int32 AddGrassTag(BaseObject* object, BaseMaterial* grass);
  void SizeInternalTexture(TextureTag* tag, const ShaderInternalRecord& record) const;
  void SizeLibraryTexture(TextureTag* tag, const ShaderC4DRecord& record) const;
  Bool SetBumpChannel(BaseMaterial* material, const ShaderInternalRecord& record, const Filename& file);
  Bool SetAlphaChannel(BaseMaterial* material, const ShaderInternalRecord& record, const Filename& file);

  // ---- Texture files ----
  const TextureRecord* FindTexture(const String& textureName);
  Bool IndexTextures();
  const TextureRecord* SearchTexture(const String& upperName) const;
  Bool WriteTextureFile(Int32 textureIndex, const Filename& target);

  // ---- Material mode ----
  Int32 ChooseMaterialMode();
  void SettleLibraryMaterials();
  void SettleLibraryMaterial(Int32 index);

  // ---- The material library bridge: the only places that reach it ----
  Bool LibraryCreateMaterialFile();
  Bool LibraryLoadMaterialFiles();
  BaseMaterial* LibraryFindMaterial(const String& name);
  void FreeMaterialLibrary();

  pravik_HostUnorderedMap<const BaseObject*, ChildIndex> childIndexes;
  pravik_HostVector<MaterialSlot> materialSlots;  // sized on first use to the shaders read
  ListNameIndex layerIndex;
  ListNameIndex materialIndex;
  // Texture records by their upper-cased path and file name (the first record of each).
  NameMap<Int32> texturesByPath;
  NameMap<Int32> texturesByFileName;
  Bool texturesIndexed = false;
};
