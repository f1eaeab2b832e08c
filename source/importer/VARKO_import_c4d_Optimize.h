// The host modeling commands that an import runs on its polygon objects: the normals step and
// the fixed optimise run of every filled object, the phong step of new objects, and the
// optimisation phase that walks the finished tree below the import root.
#pragma once

#include "c4d.h"

class cAttrib;
class cParameters;
class cPolygonData;
struct cStatistics;

// Results of the building steps and of the optimisation phase.
namespace OPTIMIZERESULT
{
constexpr Int32 OK = 0;
constexpr Int32 FIXED_OPTIMIZE_FAILED = 10026;  // the optimise run of a filled object (227)
constexpr Int32 PHONG_FAILED = 10030;           // the phong step of a new object
constexpr Int32 NORMALS_FAILED = 10036;         // the normals command (217)
constexpr Int32 PHASE_COMMAND_FAILED = 10040;   // a command of the optimisation phase (222, 227)
constexpr Int32 OUT_OF_MEMORY = 10005;          // an update's change step of an object was refused
}  // namespace OPTIMIZERESULT

// Status bar text of the optimisation phase.
constexpr Int32 IDS_STATUS_OPTIMIZE = 10907;

class cOptimize
{
public:
  // None of the pointers is owned; data and statistics are kept for the polygon builder and
  // never read here, so either may be null.
  cOptimize(cParameters* settings, cPolygonData* data, cStatistics* statistics);

  // ---- Steps of the polygon builder ----
  // The normals step of a filled object: command 217 when normalsCommand is on. 0 or 10036.
  Int32 ProcessNormals(BaseObject* object);
  // Command 217 without parameters.
  Bool RunNormalsCommand(BaseObject* object);
  // Command 227 merging coincident points and dropping unused ones (degenerate polygons stay).
  Bool RunOptimizeCommand(BaseObject* object);
  // Phong shading with the angle limit phongAngle; with phongCommand also command 255.
  Bool ApplyPhong(BaseObject* object);

  // ---- The optimisation phase ----
  // Runs the phase over every object below root (never root itself), with the progress
  // counted against total. 0, 10005, 10040 or 14001.
  Int32 OptimizeAll(BaseObject* root, Int32 total);
  // The subtree of object, children before their parent. 0, 10005, 10040 or 14001.
  Int32 OptimizeTree(BaseObject* object);
  // Commands 222 and 227 of the phase as the settings choose, with the counts on the console.
  // 0, 10005 (the update's change step refused) or 10040.
  Int32 OptimizeObject(BaseObject* object);

  cPolygonData* data = nullptr;
  cParameters* settings = nullptr;
  cStatistics* statistics = nullptr;
  // Records an update's change step before the phase changes an object of the earlier
  // import (one the update kept, and so did not refill). Not owned; may be null.
  cAttrib* attrib = nullptr;
  Int32 total = 0;      // polygon objects the phase counts against
  Int32 processed = 0;  // polygon objects the phase has handled

private:
  // Every child of object in turn, each taken before the walk descends into the one before it.
  Int32 OptimizeChildren(BaseObject* object);
  // Progress and the cancel question at every tenth polygon object; false on a confirmed cancel.
  Bool CountProcessed();
  // Sends the command; on success the object hears of the change and the host updates.
  Bool SendCommand(Int32 command, BaseObject* object, BaseContainer* parameters);
};
