// Modeling commands: reverse normals (217), untriangulate (222), optimize (227) and break
// phong (255), as real geometry operations on polygon objects.
//
// Every command first checks the object: it must be a polygon object whose polygons name
// existing points. The commands that change the number of points or polygons build their
// whole result (points, polygons, texture coordinates) in new host-allocator arrays and only
// then commit it, with steps that cannot fail. A refused command, a bad object or an
// allocation that fails therefore leave the object exactly as it was.
//
// Texture coordinates: every UVW tag of the object holds one UVWStruct per polygon and
// follows its polygon (moved, re-ordered, removed, its corners permuted as the polygon's).
// The fourth UVW corner of a triangle is unused; commands keep it as it is, except where a
// quadrangle becomes a triangle, whose fourth corner then repeats its third (as d == c).
//
// Time: every command is linear in the points and polygons (expected, through hash tables).
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <vector>

#include "host_internal.h"
#include "node_access.h"

namespace
{
// Container entry of a polygon object that command 255 writes: the number of edges of the
// object marked as phong breaks (every distinct edge of its polygons). Saved with the
// document like every container entry.
constexpr Int32 BREAKPHONG_EDGECOUNT = 440000255;

// ---- Recording and refusing ----

struct ModelingState
{
  std::vector<Int32> sent;
  std::map<Int32, Int32> refusals;  // command -> calls still to refuse
};

ModelingState& Modeling()
{
  static ModelingState state;
  return state;
}

// True when the host was told to refuse this call of the command; uses up one refusal.
Bool TakeRefusal(Int32 command)
{
  auto found = Modeling().refusals.find(command);
  if (found == Modeling().refusals.end() || found->second <= 0)
    return false;
  if (--found->second == 0)
    Modeling().refusals.erase(found);
  return true;
}

// ---- Host-allocator arrays ----

// A zero-filled array from the host allocator, freed when it goes out of scope unless its
// block was handed over with Release.
template <typename T>
class HostArray
{
public:
  HostArray() = default;
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;
  ~HostArray() { DeleteMem(data_); }

  // False when out of memory (the array is then empty).
  [[nodiscard]] Bool Allocate(Int count)
  {
    DeleteMem(data_);
    if (count <= 0)
      return count == 0;
    data_ = NewMemClear<T>(count);
    return data_ != nullptr;
  }
  // The same without clearing: for arrays whose every entry is written before it is read.
  [[nodiscard]] Bool AllocateForWriting(Int count)
  {
    DeleteMem(data_);
    if (count <= 0)
      return count == 0;
    data_ = NewMem<T>(count);
    return data_ != nullptr;
  }
  T* Get() { return data_; }
  T& operator[](Int index) { return data_[index]; }
  const T& operator[](Int index) const { return data_[index]; }
  T* Release()
  {
    T* block = data_;
    data_ = nullptr;
    return block;
  }
  void Swap(HostArray& other) { std::swap(data_, other.data_); }

private:
  T* data_ = nullptr;
};

UInt64 MixBits(UInt64 h)
{
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

// The smallest power of two that is at least `count` (and at least 16).
Int TableCapacityFor(Int count)
{
  return Int(std::bit_ceil(UInt64(std::max<Int>(count, 16))));
}

// ---- Polygons and their corners ----

Int32 Corner(const CPolygon& polygon, Int32 index)
{
  const Int32 corners[4] = {polygon.a, polygon.b, polygon.c, polygon.d};
  return corners[index];
}

Vector UvwCorner(const UVWStruct& uvw, Int32 index)
{
  const Vector corners[4] = {uvw.a, uvw.b, uvw.c, uvw.d};
  return corners[index];
}

PolygonObject* AsPolygonObject(BaseObject* object)
{
  if (!object || object->GetType() != Opolygon)
    return nullptr;
  return dynamic_cast<PolygonObject*>(object);
}

// False for a corrupted object: a polygon naming a point that does not exist.
Bool PolygonsAreValid(const PolygonObject& object)
{
  // As unsigned numbers, negative indices are beyond every point count: one comparison per
  // corner, and no early exit, so that the polygons are checked side by side.
  const UInt32 pointCount = UInt32(std::max(object.GetPointCount(), 0));
  const CPolygon* polygons = object.GetPolygonR();
  const Int32 polygonCount = object.GetPolygonCount();
  UInt32 valid = 1;
  for (Int32 i = 0; i < polygonCount; ++i)
  {
    const CPolygon& polygon = polygons[i];
    valid &= UInt32(UInt32(polygon.a) < pointCount) & UInt32(UInt32(polygon.b) < pointCount) &
             UInt32(UInt32(polygon.c) < pointCount) & UInt32(UInt32(polygon.d) < pointCount);
  }
  return valid != 0;
}

std::vector<UVWTag*> UvwTagsOf(const PolygonObject& object)
{
  std::vector<UVWTag*> tags;
  for (BaseTag* tag = object.GetFirstTag(); tag; tag = tag->GetNext())
  {
    if (tag->GetType() != Tuvw)
      continue;
    if (auto* uvw = dynamic_cast<UVWTag*>(tag))
      tags.push_back(uvw);
  }
  return tags;
}

// ---- New geometry, built aside and committed at the end ----

struct NewGeometry
{
  HostArray<Vector> points;
  Int32 pointCount = 0;
  HostArray<CPolygon> polygons;
  Int32 polygonCount = 0;
  // One block of polygonCount entries per UVW tag, in the order of the tags (none when the
  // tags are changed in place).
  HostArray<UVWStruct> uvw;

  Bool Allocate(Int32 newPointCount, Int32 newPolygonCount, Int tagCount)
  {
    pointCount = newPointCount;
    polygonCount = newPolygonCount;
    // Every entry is written by the command before the geometry is committed.
    return points.AllocateForWriting(pointCount) && polygons.AllocateForWriting(polygonCount) &&
           uvw.AllocateForWriting(Int(polygonCount) * tagCount);
  }
  UVWStruct* UvwOfTag(Int tag) { return uvw.Get() + tag * Int(polygonCount); }
};

// Gives the object its new geometry. The UVW tags are resized first (all or none), because
// that is the only step that can fail; then writeUvw fills them and the arrays are exchanged.
template <typename WriteUvw>
Bool CommitGeometry(PolygonObject& object, NewGeometry& geometry, WriteUvw writeUvw)
{
  if (!host::detail::ResizeUvwTags(&object, geometry.polygonCount))
    return false;
  writeUvw();
  Vector* points = geometry.points.Release();
  CPolygon* polygons = geometry.polygons.Release();
  Int32 pointCount = geometry.pointCount;
  Int32 polygonCount = geometry.polygonCount;
  host::detail::NodeAccess::ExchangeGeometry(&object, points, pointCount, polygons, polygonCount);
  DeleteMem(points);
  DeleteMem(polygons);
  return true;
}

// Writes an entry made of the tag's own values back into it. The tag already holds values
// like these, so the write needs no more space and cannot fail.
void PutBack(UVWTag* tag, Int32 index, const UVWStruct& entry)
{
  host::detail::PutUvwOfSameTag(tag, index, entry);
}

void CopyUvwInto(const std::vector<UVWTag*>& tags, NewGeometry& geometry)
{
  for (size_t t = 0; t < tags.size(); ++t)
  {
    const UVWStruct* uvw = geometry.UvwOfTag(Int(t));
    for (Int32 i = 0; i < geometry.polygonCount; ++i)
      PutBack(tags[t], i, uvw[i]);
  }
}

// ---- 217: reverse normals ----

// The first corner stays, the others run backwards: a quadrangle (a, b, c, d) becomes
// (a, d, c, b) and a triangle (a, b, c) becomes (a, c, b), still with d == c. Applied twice
// it gives the polygon back.
CPolygon ReversedPolygon(const CPolygon& polygon)
{
  if (polygon.IsTriangle())
    return CPolygon(polygon.a, polygon.c, polygon.b);
  return CPolygon(polygon.a, polygon.d, polygon.c, polygon.b);
}

UVWStruct ReversedUvw(const UVWStruct& uvw, Bool triangle)
{
  if (triangle)
    return {uvw.a, uvw.c, uvw.b, uvw.d};
  return {uvw.a, uvw.d, uvw.c, uvw.b};
}

// Works in place and allocates nothing, so it cannot fail half-way.
Bool ReverseNormals(PolygonObject& object)
{
  const std::vector<UVWTag*> tags = UvwTagsOf(object);
  CPolygon* polygons = object.GetPolygonW();
  for (Int32 i = 0; i < object.GetPolygonCount(); ++i)
  {
    const Bool triangle = polygons[i].IsTriangle();
    for (UVWTag* tag : tags)
    {
      if (i < tag->GetDataCount())
        PutBack(tag, i, ReversedUvw(tag->GetSlow(i), triangle));
    }
    polygons[i] = ReversedPolygon(polygons[i]);
  }
  return true;
}

// ---- Edges of polygons: a hash table keyed by the sorted point pair ----

struct EdgeSlot
{
  UInt64 key;               // 0: empty (an edge never joins a point to itself)
  Int32 firstPlusOne;       // first polygon on the edge + 1
  Int32 secondPlusOne;      // second polygon + 1; 0 none yet, -1 three or more polygons
};

UInt64 EdgeKey(Int32 p, Int32 q)
{
  return (UInt64(UInt32(std::min(p, q))) << 32) | UInt64(UInt32(std::max(p, q)));
}

class EdgeTable
{
public:
  // Room for at least `edgeCapacity` edges, filled at most three quarters.
  Bool Allocate(Int edgeCapacity)
  {
    capacity_ = TableCapacityFor(edgeCapacity + edgeCapacity / 3);
    return slots_.Allocate(capacity_);
  }

  // Records that the polygon has the edge p-q (p != q); true when the edge is new.
  Bool Add(Int32 p, Int32 q, Int32 polygon)
  {
    EdgeSlot& slot = SlotOf(EdgeKey(p, q));
    if (slot.key == 0)
    {
      slot.key = EdgeKey(p, q);
      slot.firstPlusOne = polygon + 1;
      return true;
    }
    if (slot.secondPlusOne == 0)
      slot.secondPlusOne = polygon + 1;
    else
      slot.secondPlusOne = -1;
    return false;
  }

  // The other polygon on the edge p-q when exactly two polygons share it, else -1.
  Int32 OtherPolygon(Int32 p, Int32 q, Int32 polygon) const
  {
    const EdgeSlot& slot = slots_[IndexOf(EdgeKey(p, q))];
    if (slot.key == 0 || slot.secondPlusOne <= 0)
      return -1;
    const Int32 other = slot.firstPlusOne == polygon + 1 ? slot.secondPlusOne : slot.firstPlusOne;
    return other - 1 == polygon ? -1 : other - 1;
  }

private:
  // The slot holding the key, or the empty slot where it belongs (linear probing).
  Int IndexOf(UInt64 key) const
  {
    const UInt64 mask = UInt64(capacity_ - 1);
    for (UInt64 i = MixBits(key) & mask;; i = (i + 1) & mask)
    {
      if (slots_[Int(i)].key == key || slots_[Int(i)].key == 0)
        return Int(i);
    }
  }

  EdgeSlot& SlotOf(UInt64 key) { return slots_[IndexOf(key)]; }

  HostArray<EdgeSlot> slots_;
  Int capacity_ = 0;
};

// ---- 255: break phong ----

// Counts every distinct edge of the polygons. The edges are put into buckets by their lower
// point (one pass counts them, one places their higher points), and a mark per point finds the
// repeats inside each bucket: linear in points and polygons, with no hashing.
Bool BreakPhong(PolygonObject& object)
{
  const Int32 pointCount = object.GetPointCount();
  const Int32 polygonCount = object.GetPolygonCount();
  const CPolygon* polygons = object.GetPolygonR();
  HostArray<Int32> bucketStart;  // pointCount + 1 entries: where each lower point's bucket begins
  HostArray<Int32> higherPoints; // the higher point of every edge, bucket by bucket
  HostArray<Int32> perPoint;     // first the fill position of each bucket, then the marks
  if (!bucketStart.Allocate(Int(pointCount) + 1) || !higherPoints.AllocateForWriting(Int(polygonCount) * 4) ||
      !perPoint.AllocateForWriting(pointCount))
    return false;
  const auto forEachEdge = [polygons, polygonCount](auto visit) {
    for (Int32 i = 0; i < polygonCount; ++i)
    {
      const Int32 corners = polygons[i].IsTriangle() ? 3 : 4;
      for (Int32 k = 0; k < corners; ++k)
      {
        const Int32 p = Corner(polygons[i], k);
        const Int32 q = Corner(polygons[i], (k + 1) % corners);
        if (p != q)
          visit(std::min(p, q), std::max(p, q));
      }
    }
  };
  forEachEdge([&bucketStart](Int32 lower, Int32) { ++bucketStart[lower + 1]; });
  for (Int32 p = 0; p < pointCount; ++p)
  {
    bucketStart[p + 1] += bucketStart[p];
    perPoint[p] = bucketStart[p];
  }
  forEachEdge([&higherPoints, &perPoint](Int32 lower, Int32 higher) { higherPoints[perPoint[lower]++] = higher; });

  // perPoint now marks the points seen in the bucket of lower point p with p + 1.
  std::fill_n(perPoint.Get(), pointCount, 0);
  Int32 edgeCount = 0;
  for (Int32 p = 0; p < pointCount; ++p)
  {
    for (Int32 e = bucketStart[p]; e < bucketStart[p + 1]; ++e)
    {
      Int32& mark = perPoint[higherPoints[e]];
      if (mark == p + 1)
        continue;
      mark = p + 1;
      ++edgeCount;
    }
  }
  object.GetDataInstance()->SetInt32(BREAKPHONG_EDGECOUNT, edgeCount);
  return true;
}

// ---- 222: untriangulate ----

struct UntriangulateOptions
{
  Bool evaluateAngle = false;
  Float maxAngle = 0.0;  // radians, inclusive
};

UntriangulateOptions UntriangulateOptionsFrom(const BaseContainer* bc)
{
  UntriangulateOptions options;
  if (!bc)
    return options;
  options.evaluateAngle = bc->GetBool(MDATA_UNTRIANGULATE_ANGLE, false);
  options.maxAngle = bc->GetFloat(MDATA_UNTRIANGULATE_ANGLE_RAD, 0.0);
  return options;
}

// The unit normal of the triangle (a, b, c); zero length for a degenerate triangle.
Vector TriangleNormal(const Vector* points, const CPolygon& triangle)
{
  const Vector n = Cross(points[triangle.b] - points[triangle.a], points[triangle.c] - points[triangle.a]);
  const Float length = n.GetLength();
  if (!(length > 0.0) || !std::isfinite(length))
    return Vector();
  return n / length;
}

// The angle between two unit normals; atan2 keeps it accurate for nearly parallel normals.
Float AngleBetween(const Vector& n1, const Vector& n2)
{
  return std::atan2(Cross(n1, n2).GetLength(), Dot(n1, n2));
}

// True when the quadrangle turns the same way at all four corners about `normal`.
Bool IsConvexAbout(const Vector* points, const CPolygon& quad, const Vector& normal)
{
  for (Int32 k = 0; k < 4; ++k)
  {
    const Vector& p0 = points[Corner(quad, k)];
    const Vector& p1 = points[Corner(quad, (k + 1) % 4)];
    const Vector& p2 = points[Corner(quad, (k + 2) % 4)];
    if (!(Dot(Cross(p1 - p0, p2 - p1), normal) > 0.0))
      return false;
  }
  return true;
}

// One way to merge triangle t with its neighbour over t's edge k (corner k to corner k+1).
struct TriangleMerge
{
  Int32 partner = -1;
  Int32 edge = 0;            // k of t
  Int32 partnerOpposite = 0; // the partner's corner that is not on the shared edge
  Float angle = 0.0;
};

// The quadrangle of a merge: t's corner opposite the edge, the edge's first point, the
// partner's opposite corner, the edge's second point. The shared edge is its diagonal.
CPolygon MergedQuad(const CPolygon& t, const CPolygon& partner, const TriangleMerge& merge)
{
  const Int32 k = merge.edge;
  return CPolygon(Corner(t, (k + 2) % 3), Corner(t, k), Corner(partner, merge.partnerOpposite), Corner(t, (k + 1) % 3));
}

UVWStruct MergedUvw(const UVWStruct& t, const UVWStruct& partner, const TriangleMerge& merge)
{
  const Int32 k = merge.edge;
  return {UvwCorner(t, (k + 2) % 3), UvwCorner(t, k), UvwCorner(partner, merge.partnerOpposite), UvwCorner(t, (k + 1) % 3)};
}

// The corner of triangle u opposite its directed edge q -> p, or -1 when u runs the edge
// the same way as its neighbour (opposite facing: the pair cannot form one quadrangle).
Int32 OppositeCornerOfReversedEdge(const CPolygon& u, Int32 p, Int32 q)
{
  for (Int32 j = 0; j < 3; ++j)
  {
    if (Corner(u, j) == q && Corner(u, (j + 1) % 3) == p)
      return (j + 2) % 3;
  }
  return -1;
}

class Untriangulator
{
public:
  Untriangulator(const PolygonObject& object, const UntriangulateOptions& options)
    : points_(object.GetPointR()), polygons_(object.GetPolygonR()), count_(object.GetPolygonCount()), options_(options)
  {
  }

  // Pairs the triangles; false when out of memory.
  Bool Match()
  {
    if (!partnerPlusOne_.Allocate(count_) || !edgeOf_.Allocate(count_) || !opposite_.Allocate(count_) ||
        !normals_.AllocateForWriting(count_))
      return false;
    // Each triangle's normal is worked out once; the matching asks for it again and again.
    Int triangles = 0;
    for (Int32 t = 0; t < count_; ++t)
    {
      const Bool triangle = polygons_[t].IsTriangle();
      triangles += triangle ? 1 : 0;
      normals_[t] = triangle ? TriangleNormal(points_, polygons_[t]) : Vector();
    }
    if (!edges_.Allocate(triangles * 3))
      return false;
    for (Int32 t = 0; t < count_; ++t)
    {
      if (!IsMergeableTriangle(t))
        continue;
      for (Int32 k = 0; k < 3; ++k)
        edges_.Add(Corner(polygons_[t], k), Corner(polygons_[t], (k + 1) % 3), t);
    }
    for (Int32 t = 0; t < count_; ++t)
      MatchTriangle(t);
    return true;
  }

  Int32 MergedCount() const { return merged_; }

  // Writes the polygons and the texture coordinates of every tag, in the polygon order of
  // the object, each merged quadrangle in the place of its first triangle.
  void Write(const std::vector<UVWTag*>& tags, NewGeometry& geometry)
  {
    Int32 out = 0;
    for (Int32 t = 0; t < count_; ++t)
    {
      if (partnerPlusOne_[t] < 0)
        continue;  // absorbed into the quadrangle of its partner
      const Int32 partner = partnerPlusOne_[t] - 1;
      const TriangleMerge merge{partner, edgeOf_[t], opposite_[t], 0.0};
      geometry.polygons[out] = partner >= 0 ? MergedQuad(polygons_[t], polygons_[partner], merge) : polygons_[t];
      for (size_t tag = 0; tag < tags.size(); ++tag)
      {
        const UVWStruct own = tags[tag]->GetSlow(t);
        geometry.UvwOfTag(Int(tag))[out] = partner >= 0 ? MergedUvw(own, tags[tag]->GetSlow(partner), merge) : own;
      }
      ++out;
    }
  }

private:
  Bool IsMergeableTriangle(Int32 t) const
  {
    return polygons_[t].IsTriangle() && normals_[t].GetSquaredLength() > 0.0;
  }

  Bool IsFree(Int32 t) const { return partnerPlusOne_[t] == 0; }

  // Merges t with the free neighbour that forms a valid quadrangle at the smallest angle
  // (the first edge on a tie). Triangles are visited in index order, so the result is
  // deterministic.
  void MatchTriangle(Int32 t)
  {
    if (!IsFree(t) || !IsMergeableTriangle(t))
      return;
    TriangleMerge best;
    for (Int32 k = 0; k < 3; ++k)
    {
      TriangleMerge candidate;
      if (CandidateOverEdge(t, k, candidate) && (best.partner < 0 || candidate.angle < best.angle))
        best = candidate;
    }
    if (best.partner < 0)
      return;
    partnerPlusOne_[t] = best.partner + 1;
    partnerPlusOne_[best.partner] = -(t + 1);
    edgeOf_[t] = UChar(best.edge);
    opposite_[t] = UChar(best.partnerOpposite);
    ++merged_;
  }

  Bool CandidateOverEdge(Int32 t, Int32 k, TriangleMerge& candidate) const
  {
    const CPolygon& triangle = polygons_[t];
    const Int32 p = Corner(triangle, k);
    const Int32 q = Corner(triangle, (k + 1) % 3);
    const Int32 u = edges_.OtherPolygon(p, q, t);
    if (u < 0 || !IsFree(u) || !IsMergeableTriangle(u))
      return false;
    const Int32 opposite = OppositeCornerOfReversedEdge(polygons_[u], p, q);
    if (opposite < 0)
      return false;
    candidate = {u, k, opposite, 0.0};
    const CPolygon quad = MergedQuad(triangle, polygons_[u], candidate);
    if (quad.a == quad.c)
      return false;
    const Vector& nt = normals_[t];
    const Vector& nu = normals_[u];
    if (!IsConvexAbout(points_, quad, nt + nu))
      return false;
    candidate.angle = AngleBetween(nt, nu);
    return !options_.evaluateAngle || candidate.angle <= options_.maxAngle;
  }

  const Vector* points_;
  const CPolygon* polygons_;
  Int32 count_;
  UntriangulateOptions options_;
  EdgeTable edges_;
  HostArray<Int32> partnerPlusOne_;  // 0: no partner; > 0 first of a pair; < 0 absorbed
  HostArray<UChar> edgeOf_;          // of the first triangle of a pair
  HostArray<UChar> opposite_;        // of the first triangle of a pair
  HostArray<Vector> normals_;        // unit normal of each triangle (zero when degenerate)
  Int32 merged_ = 0;
};

// N-gons: this host stores only triangles and quadrangles, so with 2143 set the command
// still merges pairs of triangles into quadrangles and nothing larger.
Bool Untriangulate(PolygonObject& object, const BaseContainer* bc)
{
  Untriangulator untriangulator(object, UntriangulateOptionsFrom(bc));
  if (!untriangulator.Match())
    return false;
  if (untriangulator.MergedCount() == 0)
    return true;
  const std::vector<UVWTag*> tags = UvwTagsOf(object);
  NewGeometry geometry;
  const Int32 polygonCount = object.GetPolygonCount() - untriangulator.MergedCount();
  if (!geometry.Allocate(object.GetPointCount(), polygonCount, Int(tags.size())))
    return false;
  if (object.GetPointCount() > 0)
    std::copy_n(object.GetPointR(), object.GetPointCount(), geometry.points.Get());
  untriangulator.Write(tags, geometry);
  return CommitGeometry(object, geometry, [&] { CopyUvwInto(tags, geometry); });
}

// ---- 227: optimize ----

struct OptimizeOptions
{
  Bool mergePoints = true;
  Bool removeDegenerate = true;
  Bool removeUnused = true;
  Float tolerance = 0.01;
};

// Missing entries (and a missing container) take the defaults. A tolerance that is negative
// or not a number counts as 0: only coincident points merge.
OptimizeOptions OptimizeOptionsFrom(const BaseContainer* bc)
{
  OptimizeOptions options;
  if (!bc)
    return options;
  options.mergePoints = bc->GetBool(MDATA_OPTIMIZE_POINTS, options.mergePoints);
  options.removeDegenerate = bc->GetBool(MDATA_OPTIMIZE_POLYGONS, options.removeDegenerate);
  options.removeUnused = bc->GetBool(MDATA_OPTIMIZE_UNUSEDPOINTS, options.removeUnused);
  const Float tolerance = bc->GetFloat(MDATA_OPTIMIZE_TOLERANCE, options.tolerance);
  options.tolerance = tolerance > 0.0 ? tolerance : 0.0;
  return options;
}

Bool IsFinite(const Vector& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

struct CellKey
{
  Int64 x, y, z;
  bool operator==(const CellKey&) const = default;
};

// Where a coordinate lies on one axis of the grid and which neighbouring cells may hold a
// point within the tolerance.
struct AxisCell
{
  Int64 cell;
  Bool lower;
  Bool upper;
};

// Finds, for every point, the point it merges into.
//
// Points are taken in index order. A point within the tolerance (inclusive) of a
// representative merges into the representative with the lowest index among those;
// otherwise it becomes a representative itself. Only representatives are looked for, so
// merging does not chain: with A-B and B-C within the tolerance but A-C not, B merges into
// A and C stays (B is no representative). Tolerance 0 merges exactly coincident points.
// Points with a coordinate that is not finite never merge.
//
// Representatives are kept in a hash grid of cells five times the tolerance wide. A point
// within the tolerance of the query lies in the query's own cell, or, on an axis where the
// query is within a fifth of a cell of a side, in the neighbour on that side; so a query at a
// random place looks at 2.7 cells on average and none at more than 8 (27 where rounding could
// decide). Wider cells would hold more representatives each, narrower ones send more queries
// across their sides; with five, coordinates on a round multiple of five tolerances (whole
// numbers and tenths for a tolerance of 0.01) lie in the middle of their cell. The grid is
// shifted by 7/16 of a cell so that round coordinates (the usual case of coinciding points)
// fall inside cells rather than on their sides. Representatives are more than the tolerance
// apart, so a cell holds a bounded number of them and the pass takes expected linear time.
class PointWelder
{
public:
  // links: count zeroed entries the welder may use while it runs.
  PointWelder(const Vector* points, Int32 count, Float tolerance, Int32* links)
    : points_(points), count_(count), tolerance2_(tolerance * tolerance),
      inverseCellSize_(1.0 / (kCellTolerances * tolerance)), next_(links)
  {
    // A tolerance too small to give a grid (1 / tolerance overflows) merges coincident
    // points only, as 0 does.
    exact_ = !(tolerance > 0.0) || !std::isfinite(inverseCellSize_);
  }

  // Fills target[i] with the representative of point i; false when out of memory.
  Bool Run(Int32* target)
  {
    // Room for as many cells as points without growing: points that are far apart (the
    // usual case once the corners of a mesh share their points) each take a cell.
    if (!Rehash(TableCapacityFor(Int(count_) * 2)))
      return false;
    for (Int32 i = 0; i < std::min(count_, kLookAhead); ++i)
      Prepare(i);
    for (Int32 i = 0; i < count_; ++i)
    {
      // The query's slot is prepared anew for the point kLookAhead further on once this one
      // is placed.
      const Query& query = ahead_[i % kLookAhead];
      const Bool finite = IsFinite(points_[i]);
      target[i] = finite ? FindRepresentative(i, query) : i;
      if (target[i] == i && finite && !Insert(i, query))
        return false;
      if (i + kLookAhead < count_)
        Prepare(i + kLookAhead);
    }
    return true;
  }

private:
  struct Slot
  {
    UInt32 headPlusOne;  // first representative of the cell + 1; 0: empty slot
    UInt32 hash;
  };

  // Where a point lies in the grid, worked out ahead of its query.
  struct Query
  {
    AxisCell axes[3];
    CellKey cell;
    UInt32 hash;
  };

  // The cells asked for last, by their hash. Neighbouring polygons share corners, so a
  // query often asks for a cell that one shortly before asked for; this small table keeps
  // such queries out of the large one, whose slots lie far apart in memory.
  struct RecentCell
  {
    CellKey key;
    Int32 head;
    Bool known;
  };
  static constexpr UInt32 kRecentCells = 256;

  // Points are located this many queries ahead and the table slot of their cell is fetched
  // into the cache then, so that the trips to memory overlap.
  static constexpr Int32 kLookAhead = 32;

  // Cells as far out as this are merged into one at each end; beyond them the tolerance is
  // below the precision of the coordinates anyway.
  static constexpr Float kOutermostCell = 35184372088832.0;  // 2^45
  // From here on the position inside a cell is too coarse to choose a side: look at both.
  static constexpr Float kCoarseCell = 1099511627776.0;  // 2^40
  // Cell width in tolerances, and the part of a cell next to each side from which a point
  // within the tolerance can lie in the neighbour.
  static constexpr Float kCellTolerances = 5.0;
  static constexpr Float kSideBand = 1.0 / kCellTolerances;
  // A query this much further than kSideBand of a cell from a side still looks across it, for
  // the rounding of the cell positions.
  static constexpr Float kSideSlack = 1e-3;
  static constexpr Float kGridShift = 0.4375;

  AxisCell LocateOnAxis(Float coordinate) const
  {
    if (exact_)
      return {std::bit_cast<Int64>(coordinate + 0.0), false, false};  // + 0.0 turns -0 into 0
    const Float c = coordinate * inverseCellSize_ + kGridShift;
    if (!(std::fabs(c) < kOutermostCell))
      return {c > 0.0 ? Int64(kOutermostCell) : -Int64(kOutermostCell), true, true};
    const Float cell = std::floor(c);
    const Float offset = c - cell;
    if (std::fabs(c) >= kCoarseCell)
      return {Int64(cell), true, true};
    return {Int64(cell), offset <= kSideBand + kSideSlack, offset >= 1.0 - kSideBand - kSideSlack};
  }

  CellKey CellOf(const Vector& p) const
  {
    return {LocateOnAxis(p.x).cell, LocateOnAxis(p.y).cell, LocateOnAxis(p.z).cell};
  }

  static UInt32 HashOf(const CellKey& key)
  {
    const UInt64 h = UInt64(key.x) * 0x9e3779b97f4a7c15ULL + UInt64(key.y) * 0xc2b2ae3d27d4eb4fULL +
                     UInt64(key.z) * 0x165667b19e3779f9ULL;
    return UInt32(MixBits(h) >> 32);
  }

  // A cell's home slot comes from the top bits of its hash, so that growing the table
  // keeps the slots in order and the move into the larger table runs through memory once.
  UInt64 HomeSlot(UInt32 hash) const { return UInt64(hash) >> shift_; }

  void Prepare(Int32 index)
  {
    const Vector& p = points_[index];
    Query& query = ahead_[index % kLookAhead];
    query.axes[0] = LocateOnAxis(p.x);
    query.axes[1] = LocateOnAxis(p.y);
    query.axes[2] = LocateOnAxis(p.z);
    query.cell = {query.axes[0].cell, query.axes[1].cell, query.axes[2].cell};
    query.hash = HashOf(query.cell);
    __builtin_prefetch(&slots_[Int(HomeSlot(query.hash))]);
  }

  Bool Within(const Vector& a, const Vector& b) const
  {
    if (exact_)
      return a == b;
    return (a - b).GetSquaredLength() <= tolerance2_;
  }

  // The first representative of the cell, or -1.
  Int32 HeadOf(const CellKey& key, UInt32 hash)
  {
    RecentCell& recent = recent_[hash % kRecentCells];
    if (recent.known && recent.key == key)
      return recent.head;
    recent = {key, HeadInTable(key, hash), true};
    return recent.head;
  }

  Int32 HeadInTable(const CellKey& key, UInt32 hash) const
  {
    for (UInt64 i = HomeSlot(hash);; i = (i + 1) & mask_)
    {
      const Slot& slot = slots_[Int(i)];
      if (slot.headPlusOne == 0)
        return -1;
      if (slot.hash == hash && CellOf(points_[slot.headPlusOne - 1]) == key)
        return Int32(slot.headPlusOne - 1);
    }
  }

  Int32 FindRepresentative(Int32 index, const Query& query)
  {
    const Vector& p = points_[index];
    const AxisCell* axes = query.axes;
    Int32 best = -1;
    for (Int64 dx = axes[0].lower ? -1 : 0; dx <= (axes[0].upper ? 1 : 0); ++dx)
    {
      for (Int64 dy = axes[1].lower ? -1 : 0; dy <= (axes[1].upper ? 1 : 0); ++dy)
      {
        for (Int64 dz = axes[2].lower ? -1 : 0; dz <= (axes[2].upper ? 1 : 0); ++dz)
        {
          const Bool own = dx == 0 && dy == 0 && dz == 0;
          const CellKey key{axes[0].cell + dx, axes[1].cell + dy, axes[2].cell + dz};
          for (Int32 r = HeadOf(key, own ? query.hash : HashOf(key)); r >= 0; r = next_[r] - 1)
          {
            if ((best < 0 || r < best) && Within(points_[r], p))
              best = r;
          }
        }
      }
    }
    return best >= 0 ? best : index;
  }

  // Adds a representative to its cell; false when the table could not grow.
  Bool Insert(Int32 index, const Query& query)
  {
    for (UInt64 i = HomeSlot(query.hash);; i = (i + 1) & mask_)
    {
      Slot& slot = slots_[Int(i)];
      if (slot.headPlusOne != 0 && !(slot.hash == query.hash && CellOf(points_[slot.headPlusOne - 1]) == query.cell))
        continue;
      const Bool newCell = slot.headPlusOne == 0;
      next_[index] = Int32(slot.headPlusOne);
      slot = {UInt32(index) + 1, query.hash};
      recent_[query.hash % kRecentCells] = {query.cell, index, true};
      if (!newCell)
        return true;
      ++cells_;
      return cells_ * 2 <= Int(mask_ + 1) || Rehash(Int(mask_ + 1) * 2);
    }
  }

  Bool Rehash(Int capacity)
  {
    HostArray<Slot> slots;
    if (!slots.Allocate(capacity))
      return false;
    const UInt64 mask = UInt64(capacity - 1);
    const Int32 shift = 32 - std::countr_zero(UInt64(capacity));
    for (Int i = 0; cells_ > 0 && i <= Int(mask_); ++i)
    {
      const Slot& slot = slots_[i];
      if (slot.headPlusOne == 0)
        continue;
      UInt64 j = UInt64(slot.hash) >> shift;
      while (slots[Int(j)].headPlusOne != 0)
        j = (j + 1) & mask;
      slots[Int(j)] = slot;
    }
    slots_.Swap(slots);
    mask_ = mask;
    shift_ = shift;
    return true;
  }

  const Vector* points_;
  Int32 count_;
  Float tolerance2_;
  Float inverseCellSize_;
  Bool exact_ = true;
  Int32* next_;  // next representative of the same cell + 1; 0: none
  HostArray<Slot> slots_;
  UInt64 mask_ = 0;
  Int32 shift_ = 32;
  Int cells_ = 0;
  Query ahead_[kLookAhead] = {};
  RecentCell recent_[kRecentCells] = {};
};

// What becomes of one polygon in the optimized object.
enum class PolygonFate : UChar
{
  Keep = 0,            // as it is (its points renumbered)
  TriangleWithout1,    // a quadrangle whose b coincides with a: (a, c, d)
  TriangleWithout2,    // a quadrangle whose c coincides with b: (a, b, d)
  TriangleWithout3,    // a quadrangle whose d coincides with c or a: (a, b, c)
  Remove,              // degenerate: fewer than three distinct points, or no area
};

// A polygon is degenerate with fewer than three distinct points. A quadrangle whose
// opposite corners coincide (a == c or b == d) encloses no area and counts as degenerate
// too; one with exactly one pair of neighbouring corners coinciding becomes a triangle.
PolygonFate FateOf(const CPolygon& original, const CPolygon& merged)
{
  const Int32 a = merged.a, b = merged.b, c = merged.c, d = merged.d;
  if (original.IsTriangle())
    return (a == b || b == c || c == a) ? PolygonFate::Remove : PolygonFate::Keep;
  if (a == c || b == d)
    return PolygonFate::Remove;
  const Int32 coinciding = Int32(a == b) + Int32(b == c) + Int32(c == d) + Int32(d == a);
  if (coinciding == 0)
    return PolygonFate::Keep;
  if (coinciding > 1)
    return PolygonFate::Remove;
  if (a == b)
    return PolygonFate::TriangleWithout1;
  if (b == c)
    return PolygonFate::TriangleWithout2;
  return PolygonFate::TriangleWithout3;
}

// The corners of the source polygon that make the corners a, b, c, d of the result.
struct CornerPick
{
  Int32 corners[4];
};

CornerPick PickFor(PolygonFate fate)
{
  switch (fate)
  {
    case PolygonFate::TriangleWithout1:
      return {{0, 2, 3, 3}};
    case PolygonFate::TriangleWithout2:
      return {{0, 1, 3, 3}};
    case PolygonFate::TriangleWithout3:
      return {{0, 1, 2, 2}};
    default:
      return {{0, 1, 2, 3}};
  }
}

CPolygon Remapped(const CPolygon& polygon, const Int32* map)
{
  return CPolygon(map[polygon.a], map[polygon.b], map[polygon.c], map[polygon.d]);
}

class Optimizer
{
public:
  Optimizer(const PolygonObject& object, const OptimizeOptions& options)
    : points_(object.GetPointR()), polygons_(object.GetPolygonR()), pointCount_(object.GetPointCount()),
      polygonCount_(object.GetPolygonCount()), options_(options)
  {
  }

  // Works out the new points and polygons; false when out of memory.
  Bool Plan()
  {
    // Every entry of the three is written before it is read (newIndex_ links the welder's
    // cells only through points already placed in them).
    if (!representative_.AllocateForWriting(pointCount_) || !fate_.AllocateForWriting(polygonCount_) ||
        !newIndex_.AllocateForWriting(pointCount_))
      return false;
    if (!MergePoints())
      return false;
    DecidePolygonFates();
    NumberKeptPoints();
    return true;
  }

  // True when no polygon goes: the texture coordinates then stay where they are and only
  // those of quadrangles turned triangles change, in place.
  Bool KeepsEveryPolygon() const { return keptPolygons_ == polygonCount_; }

  // True when the result is the object as it is: every point kept in its place (points are
  // numbered in their order, so all kept means each keeps its index) and every polygon kept
  // unchanged.
  Bool ChangesNothing() const { return keptPoints_ == pointCount_ && unchangedPolygons_ == polygonCount_; }

  Bool Build(const std::vector<UVWTag*>& tags, NewGeometry& geometry)
  {
    const Int uvwTags = KeepsEveryPolygon() ? 0 : Int(tags.size());
    if (!geometry.Allocate(keptPoints_, keptPolygons_, uvwTags))
      return false;
    for (Int32 i = 0; i < pointCount_; ++i)
    {
      if (newIndex_[i] >= 0)
        geometry.points[newIndex_[i]] = points_[i];
    }
    Int32 out = 0;
    for (Int32 i = 0; i < polygonCount_; ++i)
    {
      const auto fate = PolygonFate(fate_[i]);
      if (fate == PolygonFate::Remove)
        continue;
      WritePolygon(i, fate, out, geometry);
      if (uvwTags > 0)
        WriteUvw(i, fate, out, tags, geometry);
      ++out;
    }
    return true;
  }

  void PickUvwCornersInPlace(const std::vector<UVWTag*>& tags) const
  {
    for (Int32 i = 0; i < polygonCount_; ++i)
    {
      const auto fate = PolygonFate(fate_[i]);
      if (fate == PolygonFate::Keep)
        continue;
      for (UVWTag* tag : tags)
        PutBack(tag, i, Picked(tag->GetSlow(i), PickFor(fate)));
    }
  }

private:
  Bool MergePoints()
  {
    if (!options_.mergePoints)
    {
      for (Int32 i = 0; i < pointCount_; ++i)
        representative_[i] = i;
      return true;
    }
    // newIndex_ is not needed before the points are numbered; the welder links its cells
    // through it meanwhile.
    PointWelder welder(points_, pointCount_, options_.tolerance, newIndex_.Get());
    return welder.Run(representative_.Get());
  }

  void DecidePolygonFates()
  {
    keptPolygons_ = 0;
    unchangedPolygons_ = 0;
    for (Int32 i = 0; i < polygonCount_; ++i)
    {
      PolygonFate fate = PolygonFate::Keep;
      if (options_.removeDegenerate)
        fate = FateOf(polygons_[i], Remapped(polygons_[i], representative_.Get()));
      fate_[i] = UChar(fate);
      if (fate != PolygonFate::Remove)
        ++keptPolygons_;
      if (fate == PolygonFate::Keep)
        ++unchangedPolygons_;
    }
  }

  // A point stays when it was not merged into another and, with unused points removed, a
  // kept polygon uses it. Kept points stay in their order. newIndex_ is -1 for points that
  // go; a merged point takes the new index of its representative.
  void NumberKeptPoints()
  {
    for (Int32 i = 0; i < pointCount_; ++i)
      newIndex_[i] = (representative_[i] == i && !options_.removeUnused) ? 1 : 0;
    if (options_.removeUnused)
      MarkUsedPoints();
    keptPoints_ = 0;
    for (Int32 i = 0; i < pointCount_; ++i)
      newIndex_[i] = newIndex_[i] != 0 ? keptPoints_++ : -1;
  }

  void MarkUsedPoints()
  {
    for (Int32 i = 0; i < polygonCount_; ++i)
    {
      if (PolygonFate(fate_[i]) == PolygonFate::Remove)
        continue;
      for (Int32 k = 0; k < 4; ++k)
        newIndex_[representative_[Corner(polygons_[i], k)]] = 1;
    }
  }

  Int32 NewPointOf(Int32 oldPoint) const { return newIndex_[representative_[oldPoint]]; }

  void WritePolygon(Int32 source, PolygonFate fate, Int32 out, NewGeometry& geometry) const
  {
    const CornerPick pick = PickFor(fate);
    const CPolygon& polygon = polygons_[source];
    geometry.polygons[out] = CPolygon(NewPointOf(Corner(polygon, pick.corners[0])), NewPointOf(Corner(polygon, pick.corners[1])),
                                      NewPointOf(Corner(polygon, pick.corners[2])), NewPointOf(Corner(polygon, pick.corners[3])));
  }

  static UVWStruct Picked(const UVWStruct& uvw, const CornerPick& pick)
  {
    return {UvwCorner(uvw, pick.corners[0]), UvwCorner(uvw, pick.corners[1]), UvwCorner(uvw, pick.corners[2]),
            UvwCorner(uvw, pick.corners[3])};
  }

  static void WriteUvw(Int32 source, PolygonFate fate, Int32 out, const std::vector<UVWTag*>& tags, NewGeometry& geometry)
  {
    for (size_t tag = 0; tag < tags.size(); ++tag)
      geometry.UvwOfTag(Int(tag))[out] = Picked(tags[tag]->GetSlow(source), PickFor(fate));
  }

  const Vector* points_;
  const CPolygon* polygons_;
  Int32 pointCount_;
  Int32 polygonCount_;
  OptimizeOptions options_;
  HostArray<Int32> representative_;
  HostArray<UChar> fate_;
  HostArray<Int32> newIndex_;
  Int32 keptPoints_ = 0;
  Int32 keptPolygons_ = 0;
  Int32 unchangedPolygons_ = 0;
};

// Merged points go with the merge (2077); 2079 also removes the points no polygon uses.
Bool Optimize(PolygonObject& object, const BaseContainer* bc)
{
  Optimizer optimizer(object, OptimizeOptionsFrom(bc));
  if (!optimizer.Plan())
    return false;
  // Nothing merged, removed or turned into a triangle: the object stays as it is, and its
  // geometry is not copied into new arrays only to be the same.
  if (optimizer.ChangesNothing())
    return true;
  const std::vector<UVWTag*> tags = UvwTagsOf(object);
  NewGeometry geometry;
  if (!optimizer.Build(tags, geometry))
    return false;
  return CommitGeometry(object, geometry, [&] {
    if (optimizer.KeepsEveryPolygon())
      optimizer.PickUvwCornersInPlace(tags);
    else
      CopyUvwInto(tags, geometry);
  });
}

Bool RunCommand(Int32 command, PolygonObject& object, const BaseContainer* bc)
{
  switch (command)
  {
    case MCOMMAND_REVERSENORMALS:
      return ReverseNormals(object);
    case MCOMMAND_UNTRIANGULATE:
      return Untriangulate(object, bc);
    case MCOMMAND_OPTIMIZE:
      return Optimize(object, bc);
    case MCOMMAND_BREAKPHONG:
      return BreakPhong(object);
    default:
      return false;
  }
}
}  // namespace

// The mode (selections) and flags (undo) are not used: the commands work on the whole
// object and record no undo step.
Bool SendModelingCommand(Int32 command, ModelingCommandData& data)
{
  Modeling().sent.push_back(command);
  if (TakeRefusal(command))
    return false;
  PolygonObject* object = AsPolygonObject(data.op);
  if (!object || !PolygonsAreValid(*object))
    return false;
  if (!RunCommand(command, *object, data.bc))
    return false;
  object->Message(MSG_MODELINGCOMMAND_DONE);
  return true;
}

namespace host
{
void RefuseModelingCommand(Int32 command, Int32 count)
{
  if (count > 0)
    Modeling().refusals[command] += count;
}

const std::vector<Int32>& SentModelingCommands()
{
  return Modeling().sent;
}

namespace detail
{
void ResetModeling()
{
  Modeling().sent.clear();
  Modeling().refusals.clear();
}
}  // namespace detail
}  // namespace host
