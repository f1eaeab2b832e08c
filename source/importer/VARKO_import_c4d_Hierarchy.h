// The hierarchy builder: turns the scene model of one import into the object tree below the
// import root. Grouping nulls by material, story, class, layer and element as the settings
// choose, and at the leaves of that tree polygon objects (one per material of a group, one per
// group, or one per element), built by the polygon builder it owns.
//
// Every leaf group is a list of polygon indices in element order (and, within an element, in
// the order of its polygon list). Instead of scanning every element at every leaf, the builder
// orders the polygons of the scene once and splits that order level by level into buckets with
// a stable counting sort, so a pass costs time linear in the polygons plus the grouping nulls
// it makes.
#pragma once

#include <vector>

#include "c4d.h"
#include "pravik_Allocator.h"

class cAttrib;
class cLight;
class cLoader;
class cMemory;
class cParameters;
class cPolygon;
class cPolygonData;
struct cStatistics;

// Results raised by the hierarchy builder itself (others are passed on unchanged).
namespace HIERARCHYRESULT
{
constexpr Int32 OK = 0;
constexpr Int32 OUT_OF_MEMORY = 10005;  // the group list or a sorting buffer cannot be allocated
constexpr Int32 NO_NULL = 10019;        // a grouping null cannot be made
constexpr Int32 NO_NAME = 10022;        // the name resource of an instance-pass null is empty
constexpr Int32 NO_BASE = 10041;        // the base part null of an instance group is missing
constexpr Int32 NO_INSTANCE = 10042;    // an instance object cannot be made
}  // namespace HIERARCHYRESULT

// Names of the grouping nulls of the instance pass (string resources).
namespace INSTANCESTRING
{
constexpr Int32 STATUS = 10904;
constexpr Int32 OBJECTS_NULL = 13002;    // object copies, one part null per library part
constexpr Int32 INSTANCES_NULL = 13003;  // instance objects, one part null per library part
constexpr Int32 LIBRARY_NULL = 13004;    // the hidden base geometry of instanced parts
}  // namespace INSTANCESTRING

// The link of an instance object to the object it shows.
constexpr Int32 INSTANCEOBJECT_LINK = 1001;

class cHierarchy
{
public:
  // No pointer is owned; light may be null. Makes the polygon builder from the same parts; when
  // that allocation fails the passes answer 10005.
  cHierarchy(cLoader* reader, cParameters* settings, cAttrib* attrib, cMemory* memory, cStatistics* statistics,
             cLight* light);
  ~cHierarchy();
  cHierarchy(const cHierarchy&) = delete;
  cHierarchy& operator=(const cHierarchy&) = delete;

  // The hierarchy pass below settings->updateRoot: moves the root by the origin shift when
  // originMoved is set, then builds the grouping the settings choose. Needs the element polygon
  // lists of cMemory and, when grouping by material, its material lists and the story and class
  // counts of the levels that are set. 0, or the first failure.
  Int32 BuildHierarchy();
  // The instance pass (the driver has set searchExisting, cleared materialGroupPass and set
  // materialTarget 1): the chosen library parts as object copies under the objects null, or
  // as instance objects under the instances null linked to one base geometry in the hidden
  // library null. Objects found again by name are reused; an object with a no-update tag is
  // left as it is (and kept where it was in the world when the origin moved). 0, or the first
  // failure.
  Int32 BuildInstances();
  // Occurrence `occurrence` of group `group` under parent (part null, then an occurrence null
  // or, with one object per group, the polygon object itself), or with isBase the base
  // geometry of an instance group in the element's own space. 0, or the first failure.
  Int32 CreateObjectCopy(BaseObject* parent, Int32 group, Int32 occurrence, Bool isBase);
  // The base of the group under the library null and one instance object per occurrence in
  // the group's part null under the instances null. 0, or the first failure.
  Int32 CreateInstances(BaseObject* libraryNull, BaseObject* instancesNull, Int32 group);
  // Position (less the scene centre when the origin moves), heading and scale of the element;
  // with mirror a mirrored element gets a negative x scale. Values that are no finite numbers
  // are replaced by the neutral ones (logged once per element). An object found again by an
  // update records its change step first: 0, or OUT_OF_MEMORY when the step is refused.
  Int32 PlaceInstance(BaseObject* object, Int32 elementIndex, Bool mirror);
  // Takes back the move of the import root by the origin shift on an object that the update
  // keeps (no-update tag), so it stays where it was in the world. Nothing unless originMoved.
  // The move is recorded for undo first (an update with undo), so that a failure later in
  // the import is undone with it; 0, or OUT_OF_MEMORY when the undo step is refused.
  Int32 AddOriginDelta(BaseObject* object);
  // The optimisation phase of the polygon builder over the tree below root.
  Int32 OptimizeObjects(BaseObject* root, Int32 total);
  // Destroys the polygon builder, its spare build buffers and the sorting buffers; safe more
  // than once.
  void Free();

  // Builds the objects of the group in cMemory's group list under parent: one object for the
  // group when oneObjectPerGroup or materialGroupPass is set, else one per material of the
  // group (in material order, named name::material). Every object is sized exactly for the
  // polygons it receives. In the per-material mode the group list is rewritten (the caller
  // frees it afterwards). 0, or the first failure.
  Int32 BuildGroupObjects(const String& name, const String& layerName, BaseObject* parent, Int32 elementIndex,
                          Int32 materialIndex, Bool isBase);
  // name alone when prefix is empty, else prefix + nameSeparator + name.
  String JoinNames(const String& prefix, const String& name) const;

  // ---- Parts ----
  cLoader* reader = nullptr;
  cMemory* memory = nullptr;
  cAttrib* attrib = nullptr;
  cParameters* settings = nullptr;
  cStatistics* statistics = nullptr;
  cLight* light = nullptr;
  cPolygonData* polygonData = nullptr;  // owned; a spare build buffer, never filled here
  cPolygon* polygon = nullptr;          // owned
  // Set by the driver when no step after the hierarchy pass reads the element and material
  // polygon lists or the texture coordinates (no instance pass follows). The pass then releases
  // each of them once it has read it for the last time: the lists it does not need once the
  // polygons are ordered, and with the material tree the texture coordinates of every material
  // once that material's objects are built.
  Bool releaseAsBuilt = false;

private:
  // A range [begin, end) of positions in a polygon index array.
  struct Span
  {
    Int32 begin = 0;
    Int32 end = 0;
    Bool Empty() const { return begin >= end; }
    Int32 Size() const { return end - begin; }
  };
  // The positions of one key after a split, keys in ascending order.
  struct Bucket
  {
    Int32 key = 0;
    Span span;
  };
  using Buckets = pravik_HostVector<Bucket>;

  enum class Level { Material, Story, Class, Layer, Element, None };
  enum class Key { Material, Story, Class, Layer };

  // The next grouping option that is set below `level`, in the order story, class, layer, element.
  Level NextLevel(Level level) const;
  // The first grouping level that is set, over the ordered polygons.
  Int32 BuildLevels(BaseObject* root, Span ordered);
  // True when the pass builds the material tree with a material null per material.
  Bool BuildsMaterialTree() const;
  // With releaseAsBuilt, once the polygons are ordered: what the rest of the pass never reads
  // is released, and the texture coordinates are laid out by material for their release.
  void ReleaseUnreadLists();
  // With releaseAsBuilt, after the objects of material m: its texture coordinates (and those
  // of the materials before it) are released.
  void ReleaseMaterialDone(Int32 material);

  // ---- Sorting buffers ----
  Int32 EnsureBuffers();
  void FreeBuffers();
  // The polygons of elements outside every instance group, in element order, into `order`.
  Span OrderPolygons();
  Int32 KeyOf(Int32 polygonIndex, Key key) const;
  // Asks the cache for the records that the keys of the items ahead of i are read from.
  void FetchKeyAhead(const Int32* items, Int32 i, Int32 end, Key key) const;
  // Splits items[span] stably by key; the buckets of the keys present, in ascending key order.
  void Split(Int32* items, Span span, Key key, Buckets& buckets);
  // The span of `key` among buckets (walked with cursor in ascending key order), or an empty one.
  static Span SpanOf(const Buckets& buckets, size_t& cursor, Int32 key);

  // ---- Group list ----
  // The group list holding items[span]. 0 or 10005.
  Int32 LoadGroupList(const Int32* items, Span span);
  // Corners the polygon builder makes for the group list entries [0, count).
  Int32 GroupCorners(Int32 count) const;
  // One leaf: items[span] as the group list, its objects, the list freed.
  Int32 BuildLeaf(Span span, const String& name, const String& layerName, BaseObject* parent, Int32 materialIndex);

  // ---- The tree without material grouping ----
  // Each level receives the polygons that the levels above selected (a span of `order`, in
  // element order) and splits them by its own key.
  Int32 BuildByStory(BaseObject* parent, Bool makeNulls, Span span);
  Int32 BuildByClass(BaseObject* parent, Bool makeNulls, const String& prefix, Span span);
  Int32 BuildByLayer(BaseObject* parent, const String& prefix, Span span);
  Int32 BuildByElement(BaseObject* parent, const String& prefix, Int32 layer, Span span);
  Int32 BuildFlat(Span ordered);
  Int32 Descend(Level level, BaseObject* parent, Bool makeNulls, const String& prefix, Span span);

  // ---- The material tree ----
  Int32 BuildByMaterial(BaseObject* parent, Span ordered);
  // The material null as the leaf: the material's polygons in the order of its polygon list.
  Int32 BuildMaterialLeaf(BaseObject* materialNull, Int32 material);
  Int32 BuildMaterialByStory(BaseObject* materialNull, Int32 material, Span span);
  Int32 BuildMaterialByClass(BaseObject* parent, const String& prefix, Int32 material, Span span);
  Int32 BuildMaterialByLayer(BaseObject* parent, const String& prefix, Int32 material, Span span);
  Int32 BuildMaterialByElement(BaseObject* parent, const String& prefix, Int32 material, Int32 layer, Span span);
  Int32 DescendMaterial(Level level, BaseObject* parent, const String& prefix, Int32 material, Span span);
  // A grouping null of the material tree made only for a non-empty leaf, with the leaf's objects.
  Int32 BuildMaterialNullLeaf(BaseObject* parent, const String& nullName, const String& objectName, Int32 material,
                              Span span);
  // The run of one element's polygons starting at `begin` within span (span is in element order).
  Int32 ElementRunEnd(Span span, Int32 begin) const;

  String LayerName(Int32 layer) const;
  String MaterialName(Int32 material) const;

  // ---- The instance pass ----
  // The null of a name resource under the import root, with a no-sort tag switched off.
  Int32 MakePassNull(Int32 nameId, BaseObject*& null);
  // The group's element `occurrence`, or -1 outside the group or the scene.
  Int32 GroupElement(Int32 group, Int32 occurrence) const;
  // The geometry of the element (and its lights) under the parent given.
  Int32 BuildOccurrenceGeometry(const String& name, BaseObject* partNull, Int32 elementIndex, Bool isBase);
  // The name of the element's layer; empty for an index outside the layers read.
  String ElementLayerName(Int32 elementIndex) const;
  // One instance object of the group under the part null.
  Int32 CreateInstanceObject(BaseObject* partNull, BaseObject* base, Int32 group, Int32 occurrence);
  // True once per group: the kept part null of the group is moved back by the origin shift
  // only the first time an occurrence finds it.
  Bool TakeKeptPartMove(Int32 group);

  // ---- Sorting buffers (host allocator), sized by the scene ----
  Int32* order = nullptr;    // polygon indices, split in place level by level
  Int32* scratch = nullptr;  // target of one split
  Int32* stamp = nullptr;    // per key: its bucket while a split runs, else -1
  Int32 orderCapacity = 0;
  Int32 stampCapacity = 0;
  Int32 keptPartMovedGroup = -1;  // the group whose kept part null was moved back last
};
