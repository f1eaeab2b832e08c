// The index tables of one import: polygon indices per element and per material, polygon
// counts per story and material and per class and material, the group list the hierarchy
// builder fills, and the library parts with the instance groups the user chose from them.
//
// Everything is computed from the scene model, lives for one import and is released by Free.
// Every table is built in one pass over the polygon records (or the elements): lists are
// filled bucket by bucket in record order, so each list keeps the order of the records.
#pragma once

#include "c4d.h"

class cAttrib;
class cLoader;
class cParameters;

// Results of the index tables besides 0.
namespace MEMORYRESULT
{
constexpr Int32 OK = 0;
constexpr Int32 OUT_OF_MEMORY = 10005;
constexpr Int32 GROUPS_MISMATCH = 10025;  // the chosen parts and the groups made do not agree
}  // namespace MEMORYRESULT

// Names of the grouping nulls that an earlier import left under its root.
namespace MEMORYSTRING
{
constexpr Int32 OBJECTS_NULL = 13002;  // the object copies of library parts
constexpr Int32 LIBRARY_NULL = 13004;  // the base objects of instanced library parts
}  // namespace MEMORYSTRING

// Kinds of an instance group.
namespace INSTANCEKIND
{
constexpr Int32 OBJECTS = 1;    // object copies
constexpr Int32 INSTANCES = 2;  // instances of one base object
}  // namespace INSTANCEKIND

// One distinct library-part name of the scene, in the order of its first element.
struct LibraryPart
{
  String name;
  Int32 classIndex = 0;   // of the first element with the name
  Int32 occurrences = 0;  // library-part elements with the name
  Bool asObjects = false;
  Bool asInstances = false;
  Bool keep = false;  // the objects of the earlier import stay as they are
};

// One library part the user chose to build as object copies or as instances.
struct InstanceGroup
{
  String name;
  Int32 filled = 0;  // entries written into elements
  Int32 count = 0;   // the part's occurrences: the room in elements
  Int32* elements = nullptr;
  Int32 kind = 0;  // INSTANCEKIND
  Bool keep = false;
};

class cMemory
{
public:
  // None of the pointers is owned; attrib may be null (no search for earlier nulls then).
  cMemory(cLoader* reader, cParameters* settings, cAttrib* attrib);
  ~cMemory();
  cMemory(const cMemory&) = delete;
  cMemory& operator=(const cMemory&) = delete;

  // ---- Polygon tables (0 or 10005; a failed build keeps what it allocated until Free) ----
  Int32 BuildElementPolygonLists();
  Int32 BuildMaterialPolygonLists();
  Int32 CountStoryMaterialPolygons();
  Int32 CountClassMaterialPolygons();
  // The stories (or classes) whose cell of the material is not zero, ascending: their count,
  // and rows pointing at them (null with 0). Made with the counts.
  Int32 StoriesOfMaterial(Int32 material, const Int32*& rows) const;
  Int32 ClassesOfMaterial(Int32 material, const Int32*& rows) const;

  // ---- The group list of the group being built ----
  // Drops the old list; room for `capacity` indices when it is above 0. 0 or 10005.
  Int32 AllocGroupList(Int32 capacity);
  // Appends one polygon index; false (nothing written) when the list is full.
  Bool AppendGroupPolygon(Int32 polygonIndex);
  void FreeGroupList();

  // ---- Library parts and instance groups ----
  // One LibraryPart per distinct library-part name; on an update the parts found under the
  // earlier import's library or objects null are offered as instances or objects. 0 or 10005.
  Int32 CollectLibraryParts();
  // One InstanceGroup per part chosen as objects or instances, with the elements of the part
  // and the group index written into those elements and their lights. 0, 10005 or 10025.
  Int32 BuildInstanceGroups();

  // Releases the element (or material) polygon lists once nothing reads them any more.
  void ReleaseElementPolygonLists() { ReleaseTable(elementPolygons, elementPolygonStore); }
  void ReleaseMaterialPolygonLists() { ReleaseTable(materialPolygons, materialPolygonStore); }
  // Releases every table; safe after any failure and more than once.
  void Free();

  // ---- Inputs (not owned) ----
  cLoader* reader = nullptr;
  cParameters* settings = nullptr;
  cAttrib* attrib = nullptr;

  // ---- Update mode: nulls of the earlier import, each searched at most once ----
  BaseObject* previousLibraryNull = nullptr;
  BaseObject* previousObjectsNull = nullptr;
  Bool libraryNullLookedUp = false;
  Bool objectsNullLookedUp = false;

  // ---- Tables ----
  // elementPolygons[e] holds the element's polygonCount record indices in record order;
  // null for an element without polygons. materialPolygons likewise per material.
  Int32** elementPolygons = nullptr;
  Int32** materialPolygons = nullptr;
  // [story][material] and [class][material]: polygon records of the material on the story or class.
  Int32** storyMaterialCounts = nullptr;
  Int32** classMaterialCounts = nullptr;
  Int32* groupList = nullptr;

  LibraryPart* parts = nullptr;     // room for one per element; partCount used
  InstanceGroup* groups = nullptr;  // chosenPartCount entries

  Int32 groupListCount = 0;
  Int32 groupListCapacity = 0;
  Int32 partCount = 0;
  Int32 partCapacity = 0;
  Int32 chosenPartCount = 0;  // written by the instance dialog
  Int32 groupCount = 0;       // groups constructed (equals chosenPartCount after success)
  Int32 objectGroupCount = 0;
  Int32 instanceGroupCount = 0;
  Int32 instancePolygonCount = 0;  // polygons of all elements placed in an instance group

private:
  // Shared form of the two list builds: keyCount lists, list k of sizes[k] entries, filled with
  // the record indices whose key is k. The lists point into one block (store).
  Int32 BuildPolygonLists(Int32 keyCount, const Int32* sizes, Bool byElement, Int32**& lists, Int32*& store);
  // Per material, the rows with a non-zero cell: rows[start[m]] to rows[start[m + 1] - 1].
  struct RowLists
  {
    Int32* start = nullptr;
    Int32* rows = nullptr;
  };
  // Shared form of the two count tables: rows x materials cells, counted per polygon record,
  // and the row lists of every material.
  Int32 CountRowMaterialPolygons(Int32 rowCount, Bool byStory, Int32**& table, Int32*& store, RowLists& lists);
  Int32 ListRowsOfMaterials(Int32 rowCount, Bool byStory, Int32* store, RowLists& lists);
  Int32 RowsOfMaterial(const RowLists& lists, Int32 material, const Int32*& rows) const;
  static void ReleaseRowLists(RowLists& lists);

  // Update mode: the flags that the earlier import suggests for a new part.
  void OfferEarlierChoice(LibraryPart& part);
  BaseObject* PreviousLibraryNull();
  BaseObject* PreviousObjectsNull();
  BaseObject* FindEarlierNull(Int32 nameId) const;
  BaseObject* FindPartNull(BaseObject* parent, const String& name) const;

  // Places the library-part elements into their groups; false when a group overflows.
  Bool FillGroups();
  // Gives every light of an element in a group that group's index.
  void MarkGroupLights();

  void ReleaseParts();
  void ReleaseGroups();
  static void ReleaseTable(Int32**& table, Int32*& store);

  Int32* elementPolygonStore = nullptr;
  Int32* materialPolygonStore = nullptr;
  Int32* storyMaterialStore = nullptr;
  Int32* classMaterialStore = nullptr;
  RowLists storiesOfMaterial;
  RowLists classesOfMaterial;
};
