/*
 * Builds the imported object tree from the scene's polygons. OrderPolygons gathers the polygons
 * outside instance groups, element after element, into the shared `order` buffer. The levels
 * chosen in the settings (material, story, class, layer, element) then each split their span in
 * place into one sub-span per key and pass those sub-spans down, making or reusing nulls through
 * cAttrib on the way. At the bottom, a leaf loads its span into the memory's group list, and
 * cPolygon turns it into polygon objects. The buffers `order`, `scratch` and `stamp` are shared by
 * every level, and EnsureBuffers must set them up before any split. BuildHierarchy is the entry
 * point and frees the group list and the buffers whatever the result.
 */
#include "VARKO_import_c4d_Hierarchy.h"

#include <new>

#include <algorithm>
#include <cstring>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Memory.h"
#include "VARKO_import_c4d_Parameters.h"
#include "VARKO_import_c4d_Polygon.h"

cHierarchy::cHierarchy(cLoader* reader, cParameters* settings, cAttrib* attrib, cMemory* memory,
                       cStatistics* statistics, cLight* light)
    : reader(reader), memory(memory), attrib(attrib), settings(settings), statistics(statistics), light(light)
{
  // NewObj may return null. BuildHierarchy, OptimizeObjects and BuildGroupObjects check `polygon`
  // and answer OUT_OF_MEMORY when it is null, and Free checks both pointers before freeing.
  polygonData = NewObj<cPolygonData>();
  polygon = NewObj<cPolygon>(reader, settings, attrib, memory, statistics, light);
}

cHierarchy::~cHierarchy()
{
  Free();
}

// Also run by the destructor. Each helper is released before it is deleted, and the sorting
// buffers go last.
void cHierarchy::Free()
{
  if (polygonData)
  {
    polygonData->Release();
    DeleteObj(polygonData);
  }
  if (polygon)
  {
    polygon->Free();
    DeleteObj(polygon);
  }
  FreeBuffers();
}

Int32 cHierarchy::OptimizeObjects(BaseObject* root, Int32 total)
{
  if (!polygon)
    return HIERARCHYRESULT::OUT_OF_MEMORY;
  return polygon->Optimize(root, total);
}

// The top level passes an empty prefix, so names carry no leading separator. With separator "_",
// prefix "Floor 1" and name "Wall" give "Floor 1_Wall".
String cHierarchy::JoinNames(const String& prefix, const String& name) const
{
  if (prefix.IsEmpty())
    return name;
  return prefix + settings->nameSeparator + name;
}

// Callers pass -1 for "no layer", as BuildByElement does from the story and class levels; that
// gives an empty name.
String cHierarchy::LayerName(Int32 layer) const
{
  return layer >= 0 ? reader->layers[layer].name : String();
}

String cHierarchy::MaterialName(Int32 material) const
{
  return reader->shaders[material].name;
}

// ---------------------------------------------------------------------------------------------
// The pass

Int32 cHierarchy::BuildHierarchy()
{
  if (!polygon)
    return HIERARCHYRESULT::OUT_OF_MEMORY;
  BaseObject* root = settings->updateRoot;
  // The update root keeps its place relative to the new origin. With origin (10,0,0) and previous
  // origin (4,0,0), it moves by (6,0,0). The change is recorded first, and a failed recording
  // leaves the root unmoved.
  if (settings->originMoved && root)
  {
    if (!attrib->RecordChange(root))
      return HIERARCHYRESULT::OUT_OF_MEMORY;
    root->SetRelPos(root->GetRelPos() + (settings->origin - settings->previousOrigin));
  }

  // The buffers must exist before OrderPolygons fills `order`.
  Int32 result = EnsureBuffers();
  if (result == HIERARCHYRESULT::OK)
  {
    // The bucket lists come from the host allocator and throw when it refuses them.
    try
    {
      const Span ordered = OrderPolygons();
      // This must run after OrderPolygons, because it can release the element polygon lists that
      // OrderPolygons has just read.
      ReleaseUnreadLists();
      result = BuildLevels(root, ordered);
    }
    catch (const std::bad_alloc&)
    {
      // Bad_alloc is caught only here, so a refused bucket list at any depth of the tree ends the
      // whole pass as OUT_OF_MEMORY.
      CreateOutOfMemoryError();
      result = HIERARCHYRESULT::OUT_OF_MEMORY;
    }
  }
  // Runs on success, on failure and after an exception alike, so no level needs to clean up the
  // group list or the buffers on its own way out.
  memory->FreeGroupList();
  FreeBuffers();
  return result;
}

// The first grouping option that is set decides the top level, in the order material, story,
// class, layer, element. Each level then finds the next one below it with NextLevel.
Int32 cHierarchy::BuildLevels(BaseObject* root, Span ordered)
{
  if (settings->groupByMaterial)
    return BuildByMaterial(root, ordered);
  if (settings->groupByStory)
    return BuildByStory(root, false, ordered);
  if (settings->groupByClass)
    return BuildByClass(root, false, String(), ordered);
  if (settings->groupByLayer)
    return BuildByLayer(root, String(), ordered);
  if (settings->groupByElement)
    return BuildByElement(root, String(), -1, ordered);
  return BuildFlat(ordered);
}

// A material tree is built only when materials are used. Otherwise BuildByMaterial falls back to
// the other levels, with nulls.
Bool cHierarchy::BuildsMaterialTree() const
{
  return settings->groupByMaterial && settings->useMaterials;
}

// The element lists are read only to order the polygons (and by the instance pass); the
// material lists only by a material tree without a lower level. The texture coordinates are
// read material after material in the material tree, so they are laid out by material there;
// without the memory for that they stay as they are and go with the rest of the scene.
void cHierarchy::ReleaseUnreadLists()
{
  if (!releaseAsBuilt)
    return;
  memory->ReleaseElementPolygonLists();
  // The material lists are read only by BuildMaterialLeaf, which runs only in a material tree with
  // no level below the material.
  if (!BuildsMaterialTree() || NextLevel(Level::Material) != Level::None)
    memory->ReleaseMaterialPolygonLists();
  // A texture-coordinate record belongs to the polygon record of its index.
  const Bool pairedRecords = reader->uvws.Count() == reader->polygonRecords;
  if (!BuildsMaterialTree() || !settings->useUvw || !reader->uvws.HasRecords() || !pairedRecords)
    return;
  // The key function captures nothing; the scene reaches it through the context pointer given to
  // ArrangeByKey.
  const auto materialOf = [](const void* scene, Int32 index) {
    return static_cast<const cLoader*>(scene)->polygons[index].shaderIndex;
  };
  reader->uvws.ArrangeByKey(reader->shadersRead, materialOf, reader);
}

void cHierarchy::ReleaseMaterialDone(Int32 material)
{
  // Materials are finished in ascending order, so after material m the keys 0..m are no longer
  // read. For m = 2, keys 0, 1 and 2 are released.
  if (releaseAsBuilt)
    reader->uvws.ReleaseKeysBelow(material + 1);
}

// Answers the first level that is set below the given one, in the fixed order story, class, layer,
// element, compared by the enum's order. With class and element set, Story gives Class and Class
// gives Element.
cHierarchy::Level cHierarchy::NextLevel(Level level) const
{
  const Bool set[] = {settings->groupByStory, settings->groupByClass, settings->groupByLayer,
                      settings->groupByElement};
  const Level levels[] = {Level::Story, Level::Class, Level::Layer, Level::Element};
  for (Int32 i = 0; i < 4; ++i)
  {
    if (levels[i] > level && set[i])
      return levels[i];
  }
  return Level::None;
}

// ---------------------------------------------------------------------------------------------
// Sorting buffers

Int32 cHierarchy::EnsureBuffers()
{
  // Both sizes are at least 1, so an empty scene still gets non-null buffers, which the reuse
  // check below tests.
  const Int32 polygons = std::max(reader->polygonRecords, 1);
  const Int32 keys = std::max({reader->shadersRead, reader->storiesRead, reader->classesRead, reader->layersRead, 1});
  // BuildGroupObjects calls this again while spans of `order` are in use below it. Because the
  // capacities already fit by then, the buffers are kept rather than reallocated, and those spans
  // stay valid.
  if (order && orderCapacity >= polygons && stampCapacity >= keys)
    return HIERARCHYRESULT::OK;
  // The old buffers are dropped before the new allocation, and a partial allocation is freed
  // again, so the three buffers exist together or not at all.
  FreeBuffers();
  order = NewMemClear<Int32>(polygons);
  scratch = NewMemClear<Int32>(polygons);
  stamp = NewMemClear<Int32>(keys);
  if (!order || !scratch || !stamp)
  {
    FreeBuffers();
    CreateOutOfMemoryError();
    return HIERARCHYRESULT::OUT_OF_MEMORY;
  }
  // A stamp of -1 means "no bucket yet". Split relies on this on entry and restores it on exit.
  std::fill(stamp, stamp + keys, -1);
  orderCapacity = polygons;
  stampCapacity = keys;
  return HIERARCHYRESULT::OK;
}

void cHierarchy::FreeBuffers()
{
  DeleteMem(order);
  DeleteMem(scratch);
  DeleteMem(stamp);
  orderCapacity = 0;
  stampCapacity = 0;
}

// Each element's polygons end up contiguous in `order`. The stable splits keep them contiguous
// inside every bucket, and ElementRunEnd relies on that. Copies are clipped at the buffer's
// capacity.
cHierarchy::Span cHierarchy::OrderPolygons()
{
  Int32 filled = 0;
  for (Int32 e = 0; e < reader->elementsRead; ++e)
  {
    const ElementRecord& element = reader->elements[e];
    const Int32* list = memory->elementPolygons ? memory->elementPolygons[e] : nullptr;
    if (element.instanceGroup != -1 || element.polygonCount <= 0 || !list)
      continue;
    const Int32 count = std::min(element.polygonCount, orderCapacity - filled);
    std::memcpy(order + filled, list, size_t(count) * sizeof(Int32));
    filled += count;
  }
  return Span{0, filled};
}

// The material key comes from the polygon record. Story, class and layer come from its element, so
// all polygons of an element share those keys.
Int32 cHierarchy::KeyOf(Int32 polygonIndex, Key key) const
{
  const PolygonRecord& record = reader->polygons[polygonIndex];
  if (key == Key::Material)
    return record.shaderIndex;
  const ElementRecord& element = reader->elements[record.elementIndex];
  if (key == Key::Story)
    return element.storyIndex;
  if (key == Key::Class)
    return element.classIndex;
  return element.layerIndex;
}

// The polygons of a span lie scattered over the scene's arrays: the polygon record some items
// ahead, and the element record of one half as far ahead, are asked into the cache while the
// key of item i is read, so that the trips to memory overlap.
void cHierarchy::FetchKeyAhead(const Int32* items, Int32 i, Int32 end, Key key) const
{
  // Sixteen items ahead for the polygon record, eight for the element record. The element record
  // needs the polygon record first, so it is fetched closer to the item being read.
  constexpr Int32 AHEAD = 16;
  if (i + AHEAD < end)
    __builtin_prefetch(&reader->polygons[items[i + AHEAD]]);
  if (key != Key::Material && i + AHEAD / 2 < end)
    __builtin_prefetch(&reader->elements[reader->polygons[items[i + AHEAD / 2]].elementIndex]);
}

// A counting sort over the keys present only: the stamp of a key holds its bucket while the
// split runs, so the cost is the span plus the sort of the distinct keys, never the key range.
void cHierarchy::Split(Int32* items, Span span, Key key, Buckets& buckets)
{
  // First pass: the stamp maps a key to its bucket in order of first appearance, and span.end
  // counts the bucket's items for now.
  buckets.clear();
  for (Int32 i = span.begin; i < span.end; ++i)
  {
    FetchKeyAhead(items, i, span.end, key);
    const Int32 k = KeyOf(items[i], key);
    if (stamp[k] < 0)
    {
      stamp[k] = Int32(buckets.size());
      buckets.push_back(Bucket{k, Span{0, 0}});
    }
    ++buckets[size_t(stamp[k])].span.end;
  }
  // Buckets are ordered by ascending key, and SpanOf relies on that order.
  std::sort(buckets.begin(), buckets.end(), [](const Bucket& a, const Bucket& b) { return a.key < b.key; });

  pravik_HostVector<Int32> next(buckets.size());
  Int32 position = span.begin;
  // The counts become consecutive spans, and each stamp is redirected to the sorted bucket's
  // index. Example: keys [5,2,5,7] over {0,4} give buckets 2:{0,1}, 5:{1,3}, 7:{3,4}.
  for (size_t b = 0; b < buckets.size(); ++b)
  {
    const Int32 count = buckets[b].span.end;
    buckets[b].span = Span{position, position + count};
    next[b] = position;
    stamp[buckets[b].key] = Int32(b);
    position += count;
  }
  // The items are placed in scan order, so the split is stable; the two items of key 5 keep their
  // relative order.
  for (Int32 i = span.begin; i < span.end; ++i)
  {
    FetchKeyAhead(items, i, span.end, key);
    scratch[next[size_t(stamp[KeyOf(items[i], key)])]++] = items[i];
  }
  std::memcpy(items + span.begin, scratch + span.begin, size_t(span.Size()) * sizeof(Int32));
  // Only the keys that were used are reset, which keeps the cost free of the key range.
  for (const Bucket& bucket : buckets)
    stamp[bucket.key] = -1;
}

// The cursor only moves forward, so callers must ask for keys in ascending order. A key that is
// absent, or below the cursor, gets an empty span.
cHierarchy::Span cHierarchy::SpanOf(const Buckets& buckets, size_t& cursor, Int32 key)
{
  while (cursor < buckets.size() && buckets[cursor].key < key)
    ++cursor;
  if (cursor < buckets.size() && buckets[cursor].key == key)
    return buckets[cursor].span;
  return Span{};
}

// ---------------------------------------------------------------------------------------------
// Group list and group objects

Int32 cHierarchy::LoadGroupList(const Int32* items, Span span)
{
  // When AllocGroupList fails, its result is passed on and nothing is appended.
  const Int32 result = memory->AllocGroupList(span.Size());
  if (result != HIERARCHYRESULT::OK)
    return result;
  for (Int32 i = span.begin; i < span.end; ++i)
    memory->AppendGroupPolygon(items[i]);
  return HIERARCHYRESULT::OK;
}

// Triangles count 3 corners, larger polygons count 4, and polygons with fewer than 3 corners count
// 0. Corner counts 3, 4, 5 and 2 give 11.
Int32 cHierarchy::GroupCorners(Int32 count) const
{
  Int32 corners = 0;
  for (Int32 i = 0; i < count; ++i)
  {
    const Int32 n = reader->polygons[memory->groupList[i]].cornerCount;
    corners += n < 3 ? 0 : (n == 3 ? 3 : 4);
  }
  return corners;
}

// An empty span makes no object. The group list is freed after the build, whether the build
// succeeded or not.
Int32 cHierarchy::BuildLeaf(Span span, const String& name, const String& layerName, BaseObject* parent,
                            Int32 materialIndex)
{
  if (span.Empty())
    return HIERARCHYRESULT::OK;
  Int32 result = LoadGroupList(order, span);
  if (result == HIERARCHYRESULT::OK)
    result = BuildGroupObjects(name, layerName, parent, -1, materialIndex, false);
  memory->FreeGroupList();
  return result;
}

Int32 cHierarchy::BuildGroupObjects(const String& name, const String& layerName, BaseObject* parent,
                                    Int32 elementIndex, Int32 materialIndex, Bool isBase)
{
  if (!polygon)
    return HIERARCHYRESULT::OUT_OF_MEMORY;
  const Int32 count = memory->groupListCount;
  // With either option set, the whole group becomes one object, whatever its materials.
  if (settings->oneObjectPerGroup || settings->materialGroupPass)
    return polygon->BuildPolygonObject(name, layerName, parent, GroupCorners(count), count, materialIndex,
                                       elementIndex, isBase);

  // One object per material of the group. The group list is split by material once and each
  // material's part handed over alone, so neither the gathering nor the build buffers of an
  // object cost more than that object's own polygons; a material without polygons in the group
  // makes no object, so it is not asked for.
  Int32 result = EnsureBuffers();
  if (result != HIERARCHYRESULT::OK)
    return result;
  Buckets buckets;
  Int32* list = memory->groupList;
  // The group list itself is split, using the scratch buffer, and then copied to the scratch
  // buffer. Each bucket's part is copied back to the front of the list, which would otherwise
  // overwrite the buckets still to come. The list holds at most one span of `order`, so it fits
  // the scratch buffer.
  Split(list, Span{0, count}, Key::Material, buckets);
  std::memcpy(scratch, list, size_t(count) * sizeof(Int32));
  for (const Bucket& bucket : buckets)
  {
    const Int32 material = bucket.key;
    std::memcpy(list, scratch + bucket.span.begin, size_t(bucket.span.Size()) * sizeof(Int32));
    memory->groupListCount = bucket.span.Size();
    // Each object is named after the group and the material, for example "Wall" and "Concrete"
    // joined by the separator.
    result = polygon->BuildPolygonObject(JoinNames(name, MaterialName(material)), layerName, parent,
                                         GroupCorners(bucket.span.Size()), bucket.span.Size(), material,
                                         elementIndex, isBase);
    if (result != HIERARCHYRESULT::OK)
      return result;
  }
  return HIERARCHYRESULT::OK;
}

// ---------------------------------------------------------------------------------------------
// The tree without material grouping. Without grouping nulls a level whose span is empty cannot
// make anything, so only the keys present are visited there.

Int32 cHierarchy::ElementRunEnd(Span span, Int32 begin) const
{
  // Counts the items from begin on that share the element of order[begin]. This is one whole
  // element, because element runs stay contiguous through every split.
  const Int32 element = reader->polygons[order[begin]].elementIndex;
  Int32 end = begin + 1;
  while (end < span.end && reader->polygons[order[end]].elementIndex == element)
    ++end;
  return end;
}

// Story and Material are never below another level here, so they fall to the default and build
// nothing.
Int32 cHierarchy::Descend(Level level, BaseObject* parent, Bool makeNulls, const String& prefix, Span span)
{
  switch (level)
  {
    case Level::Class:
      return BuildByClass(parent, makeNulls, prefix, span);
    case Level::Layer:
      return BuildByLayer(parent, prefix, span);
    case Level::Element:
      return BuildByElement(parent, prefix, -1, span);
    default:
      return HIERARCHYRESULT::OK;
  }
}

Int32 cHierarchy::BuildByStory(BaseObject* parent, Bool makeNulls, Span span)
{
  Buckets buckets;
  Split(order, span, Key::Story, buckets);
  const Level lower = NextLevel(Level::Story);
  size_t cursor = 0;
  // All stories are walked, not only the buckets, so that with makeNulls a story gets its null
  // even when none of its polygons is in the span. Without nulls, empty sub-spans are skipped.
  for (Int32 s = 0; s < reader->storiesRead; ++s)
  {
    const StoryRecord& story = reader->stories[s];
    if (story.polygonCount == 0)
      continue;
    const Span sub = SpanOf(buckets, cursor, s);
    Int32 result = HIERARCHYRESULT::OK;
    if (lower == Level::None)
      result = BuildLeaf(sub, story.name, String(), parent, -1);
    else if (makeNulls)
    {
      // The null carries the story's name alone; the name also becomes the prefix of the object
      // names below it.
      BaseObject* null = attrib->GetOrCreateNull(story.name, parent);
      if (!null)
        return HIERARCHYRESULT::NO_NULL;
      result = Descend(lower, null, true, story.name, sub);
    }
    else if (!sub.Empty())
      result = Descend(lower, parent, false, story.name, sub);
    if (result != HIERARCHYRESULT::OK)
      return result;
  }
  return HIERARCHYRESULT::OK;
}

Int32 cHierarchy::BuildByClass(BaseObject* parent, Bool makeNulls, const String& prefix, Span span)
{
  Buckets buckets;
  Split(order, span, Key::Class, buckets);
  const Level lower = NextLevel(Level::Class);
  size_t cursor = 0;
  for (Int32 c = 0; c < reader->classesRead; ++c)
  {
    const ClassRecord& record = reader->classes[c];
    if (record.polygonCount == 0)
      continue;
    const Span sub = SpanOf(buckets, cursor, c);
    const String joined = JoinNames(prefix, record.name);
    Int32 result = HIERARCHYRESULT::OK;
    if (lower == Level::None)
      result = BuildLeaf(sub, joined, String(), parent, -1);
    else if (makeNulls)
    {
      // The null is named after the class alone, while the objects below it get the prefix joined
      // with the class name.
      BaseObject* null = attrib->GetOrCreateNull(record.name, parent);
      if (!null)
        return HIERARCHYRESULT::NO_NULL;
      result = Descend(lower, null, true, joined, sub);
    }
    else if (!sub.Empty())
      result = Descend(lower, parent, false, joined, sub);
    if (result != HIERARCHYRESULT::OK)
      return result;
  }
  return HIERARCHYRESULT::OK;
}

Int32 cHierarchy::BuildByLayer(BaseObject* parent, const String& prefix, Span span)
{
  Buckets buckets;
  Split(order, span, Key::Layer, buckets);
  const Bool leaf = NextLevel(Level::Layer) == Level::None;
  // Only the layers present in the span are visited, and no nulls are made at this level. The
  // bucket key is passed down as the layer of the element objects.
  for (const Bucket& bucket : buckets)
  {
    const String layerName = LayerName(bucket.key);
    const String joined = JoinNames(prefix, layerName);
    const Int32 result = leaf ? BuildLeaf(bucket.span, joined, layerName, parent, -1)
                              : BuildByElement(parent, joined, bucket.key, bucket.span);
    if (result != HIERARCHYRESULT::OK)
      return result;
  }
  return HIERARCHYRESULT::OK;
}

// Every element is a leaf of its own, named after the element, on the layer given (if any).
Int32 cHierarchy::BuildByElement(BaseObject* parent, const String& prefix, Int32 layer, Span span)
{
  const String layerName = LayerName(layer);
  for (Int32 begin = span.begin; begin < span.end;)
  {
    // Each run is one element's polygons within the span.
    const Int32 end = ElementRunEnd(span, begin);
    const ElementRecord& element = reader->elements[reader->polygons[order[begin]].elementIndex];
    const Int32 result = BuildLeaf(Span{begin, end}, JoinNames(prefix, element.elementName), layerName, parent, -1);
    if (result != HIERARCHYRESULT::OK)
      return result;
    begin = end;
  }
  return HIERARCHYRESULT::OK;
}

// Without instances every polygon in record order; with them the polygons outside every
// instance group in element order. Nothing else uses `order` by then.
Int32 cHierarchy::BuildFlat(Span ordered)
{
  if (!settings->useInstances)
  {
    // Without instances, the gathered order is replaced by every polygon record in index order,
    // clipped at the buffer's capacity.
    ordered = Span{0, std::min(reader->polygonRecords, orderCapacity)};
    for (Int32 p = 0; p < ordered.end; ++p)
      order[p] = p;
  }
  return BuildLeaf(ordered, String(), String(), settings->updateRoot, -1);
}

// ---------------------------------------------------------------------------------------------
// The material tree. Every level below the material null builds nothing under a no-update tag.

Int32 cHierarchy::BuildByMaterial(BaseObject* parent, Span ordered)
{
  // Nothing is built below a parent carrying a no-update tag.
  if (attrib->IsUnderNoUpdate(parent))
    return HIERARCHYRESULT::OK;
  if (!settings->useMaterials)
  {
    Int32 result = HIERARCHYRESULT::OK;
    if (settings->groupByStory)
      result = BuildByStory(parent, true, ordered);
    else if (settings->groupByClass)
      result = BuildByClass(parent, true, String(), ordered);
    else if (settings->groupByLayer)
      result = BuildByLayer(parent, String(), ordered);
    else if (settings->groupByElement)
      result = BuildByElement(parent, String(), -1, ordered);
    else
      result = BuildFlat(ordered);
    if (result == HIERARCHYRESULT::OK)
      memory->FreeGroupList();
    return result;
  }

  const Level lower = NextLevel(Level::Material);
  Buckets buckets;
  // A tree with no lower level reads the material's own list in BuildMaterialLeaf instead, so
  // `order` is split only when a lower level will use the buckets.
  if (lower != Level::None)
    Split(order, ordered, Key::Material, buckets);
  size_t cursor = 0;
  for (Int32 m = 0; m < reader->shadersRead; ++m)
  {
    const ShaderRecord& shader = reader->shaders[m];
    if (shader.polygonCount == 0)
      continue;
    BaseObject* materialNull = attrib->GetOrCreateNull(shader.name, parent);
    if (!materialNull)
      return HIERARCHYRESULT::NO_NULL;
    Int32 result = HIERARCHYRESULT::OK;
    // The material is put on the null only when the null was newly made (it has the new-null tag),
    // the target is 0 and materials are created.
    if (settings->materialTarget == 0 && settings->createMaterials && materialNull->GetTag(ID_VARKO_NEWNULL_TAG))
      result = attrib->ApplyMaterial(materialNull, m);
    if (result == HIERARCHYRESULT::OK)
    {
      result = lower == Level::None ? BuildMaterialLeaf(materialNull, m)
                                    : DescendMaterial(lower, materialNull, String(), m, SpanOf(buckets, cursor, m));
    }
    if (result != HIERARCHYRESULT::OK)
      return result;
    // Runs only after the material succeeds, so an early return leaves that material's keys
    // unreleased.
    ReleaseMaterialDone(m);
  }
  return HIERARCHYRESULT::OK;
}

// Without a lower level no buckets of `order` are in use, so the leaf list is gathered there.
Int32 cHierarchy::BuildMaterialLeaf(BaseObject* materialNull, Int32 material)
{
  // A material without a list builds nothing. `order` is overwritten from index 0, which is fine
  // because no buckets are in use here. With instances, the polygons of instance groups are
  // skipped.
  const Int32* list = memory->materialPolygons ? memory->materialPolygons[material] : nullptr;
  if (!list)
    return HIERARCHYRESULT::OK;
  Int32 count = 0;
  const Int32 total = std::min(reader->shaders[material].polygonCount, orderCapacity);
  for (Int32 i = 0; i < total; ++i)
  {
    const Int32 p = list[i];
    if (!settings->useInstances || reader->elements[reader->polygons[p].elementIndex].instanceGroup == -1)
      order[count++] = p;
  }
  return BuildLeaf(Span{0, count}, String(), String(), materialNull, material);
}

Int32 cHierarchy::DescendMaterial(Level level, BaseObject* parent, const String& prefix, Int32 material, Span span)
{
  switch (level)
  {
    case Level::Story:
      return BuildMaterialByStory(parent, material, span);
    case Level::Class:
      return BuildMaterialByClass(parent, prefix, material, span);
    case Level::Layer:
      return BuildMaterialByLayer(parent, prefix, material, span);
    case Level::Element:
      return BuildMaterialByElement(parent, prefix, material, -1, span);
    default:
      return HIERARCHYRESULT::OK;
  }
}

// The null is made only for a span that has polygons, so an empty leaf adds no null.
Int32 cHierarchy::BuildMaterialNullLeaf(BaseObject* parent, const String& nullName, const String& objectName,
                                        Int32 material, Span span)
{
  if (span.Empty())
    return HIERARCHYRESULT::OK;
  BaseObject* null = attrib->GetOrCreateNull(nullName, parent);
  if (!null)
    return HIERARCHYRESULT::NO_NULL;
  return BuildLeaf(span, objectName, String(), null, material);
}

// Stories with polygons of the material get a null each: before descending when a lower level
// is set (even when none of those polygons lies outside instance groups), for a leaf only when
// it has polygons.
Int32 cHierarchy::BuildMaterialByStory(BaseObject* materialNull, Int32 material, Span span)
{
  if (attrib->IsUnderNoUpdate(materialNull))
    return HIERARCHYRESULT::OK;
  Buckets buckets;
  Split(order, span, Key::Story, buckets);
  const Level lower = NextLevel(Level::Story);
  const String materialName = MaterialName(material);
  size_t cursor = 0;
  const Int32* stories = nullptr;
  // Only the stories that the memory lists for this material are visited. SpanOf needs that list
  // in ascending order.
  const Int32 storyCount = memory->StoriesOfMaterial(material, stories);
  for (Int32 k = 0; k < storyCount; ++k)
  {
    const Int32 s = stories[k];
    const String& storyName = reader->stories[s].name;
    const Span sub = SpanOf(buckets, cursor, s);
    Int32 result = HIERARCHYRESULT::OK;
    if (lower == Level::None)
      result = BuildMaterialNullLeaf(materialNull, storyName, JoinNames(storyName, materialName), material, sub);
    else
    {
      BaseObject* null = attrib->GetOrCreateNull(storyName, materialNull);
      if (!null)
        return HIERARCHYRESULT::NO_NULL;
      result = DescendMaterial(lower, null, storyName, material, sub);
    }
    if (result != HIERARCHYRESULT::OK)
      return result;
  }
  return HIERARCHYRESULT::OK;
}

Int32 cHierarchy::BuildMaterialByClass(BaseObject* parent, const String& prefix, Int32 material, Span span)
{
  if (attrib->IsUnderNoUpdate(parent))
    return HIERARCHYRESULT::OK;
  Buckets buckets;
  Split(order, span, Key::Class, buckets);
  const Level lower = NextLevel(Level::Class);
  const String materialName = MaterialName(material);
  size_t cursor = 0;
  const Int32* classes = nullptr;
  const Int32 classCount = memory->ClassesOfMaterial(material, classes);
  for (Int32 k = 0; k < classCount; ++k)
  {
    const Int32 c = classes[k];
    const String& className = reader->classes[c].name;
    const String joined = JoinNames(prefix, className);
    const Span sub = SpanOf(buckets, cursor, c);
    Int32 result = HIERARCHYRESULT::OK;
    if (lower == Level::None)
      result = BuildMaterialNullLeaf(parent, className, JoinNames(joined, materialName), material, sub);
    else
    {
      BaseObject* null = attrib->GetOrCreateNull(className, parent);
      if (!null)
        return HIERARCHYRESULT::NO_NULL;
      result = DescendMaterial(lower, null, joined, material, sub);
    }
    if (result != HIERARCHYRESULT::OK)
      return result;
  }
  return HIERARCHYRESULT::OK;
}

Int32 cHierarchy::BuildMaterialByLayer(BaseObject* parent, const String& prefix, Int32 material, Span span)
{
  if (attrib->IsUnderNoUpdate(parent))
    return HIERARCHYRESULT::OK;
  Buckets buckets;
  Split(order, span, Key::Layer, buckets);
  const Bool leaf = NextLevel(Level::Layer) == Level::None;
  const String materialName = MaterialName(material);
  for (const Bucket& bucket : buckets)
  {
    const String layerName = LayerName(bucket.key);
    const String joined = JoinNames(prefix, layerName);
    // There are no layer nulls. A leaf object takes the layer's name both in its own name and as
    // its layer.
    const Int32 result = leaf ? BuildLeaf(bucket.span, JoinNames(joined, materialName), layerName, parent, material)
                              : BuildMaterialByElement(parent, joined, material, bucket.key, bucket.span);
    if (result != HIERARCHYRESULT::OK)
      return result;
  }
  return HIERARCHYRESULT::OK;
}

// Every element with polygons of the material gets a null of its name (on its layer when a
// layer is given) holding one object with those polygons.
Int32 cHierarchy::BuildMaterialByElement(BaseObject* parent, const String& prefix, Int32 material, Int32 layer,
                                         Span span)
{
  if (attrib->IsUnderNoUpdate(parent))
    return HIERARCHYRESULT::OK;
  const String layerName = LayerName(layer);
  const String materialName = MaterialName(material);
  for (Int32 begin = span.begin; begin < span.end;)
  {
    const Int32 end = ElementRunEnd(span, begin);
    const String& elementName = reader->elements[reader->polygons[order[begin]].elementIndex].elementName;
    BaseObject* null = attrib->GetOrCreateNull(elementName, parent);
    if (!null)
      return HIERARCHYRESULT::NO_NULL;
    Int32 result = HIERARCHYRESULT::OK;
    // The layer is set on the element's null only when a real, non-empty layer was given.
    if (layer >= 0 && !layerName.IsEmpty())
      result = attrib->GetOrCreateLayer(null, layerName);
    if (result == HIERARCHYRESULT::OK)
      result = LoadGroupList(order, Span{begin, end});
    if (result == HIERARCHYRESULT::OK)
    {
      // The element's polygons always form a single object here, built directly rather than split
      // by material. The group list is freed whatever the result.
      const Int32 count = memory->groupListCount;
      result = polygon->BuildPolygonObject(JoinNames(JoinNames(prefix, elementName), materialName), layerName, null,
                                           GroupCorners(count), count, material, -1, false);
    }
    memory->FreeGroupList();
    if (result != HIERARCHYRESULT::OK)
      return result;
    begin = end;
  }
  return HIERARCHYRESULT::OK;
}
