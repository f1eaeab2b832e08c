// Modeling commands: real geometry operations on polygon objects.
#pragma once

#include "c4d_tags.h"

constexpr Int32 MCOMMAND_REVERSENORMALS = 217;
constexpr Int32 MCOMMAND_UNTRIANGULATE = 222;
constexpr Int32 MCOMMAND_OPTIMIZE = 227;
constexpr Int32 MCOMMAND_BREAKPHONG = 255;

constexpr Int32 MDATA_OPTIMIZE_TOLERANCE = 2076;      // Real: points this close (inclusive) merge
constexpr Int32 MDATA_OPTIMIZE_POINTS = 2077;         // Bool: merge points
constexpr Int32 MDATA_OPTIMIZE_POLYGONS = 2078;       // Bool: remove degenerate polygons
constexpr Int32 MDATA_OPTIMIZE_UNUSEDPOINTS = 2079;   // Bool: remove unused points
constexpr Int32 MDATA_UNTRIANGULATE_ANGLE = 2121;     // Bool: only pairs within the angle
constexpr Int32 MDATA_UNTRIANGULATE_NGONS = 2143;     // Bool: also build n-gons
constexpr Int32 MDATA_UNTRIANGULATE_ANGLE_RAD = 2161; // Real: the angle, radians

// The message a polygon object gets after a modeling command changed it.
constexpr Int32 MSG_MODELINGCOMMAND_DONE = 7;

enum class MODELINGCOMMANDMODE : Int32 { ALL = 0, POINTSELECTION = 1, POLYGONSELECTION = 2, EDGESELECTION = 3 };
enum class MODELINGCOMMANDFLAGS : Int32 { NONE = 0, CREATEUNDO = 1 };

struct ModelingCommandData
{
  BaseDocument* doc = nullptr;
  BaseObject* op = nullptr;
  BaseContainer* bc = nullptr;  // parameters, or null for the command's defaults
  MODELINGCOMMANDMODE mode = MODELINGCOMMANDMODE::ALL;
  MODELINGCOMMANDFLAGS flags = MODELINGCOMMANDFLAGS::NONE;
};

// Runs the command on data.op (a polygon object). False for an unknown command, an object
// that is not a polygon object, or a command refused by the host (host::RefuseModelingCommand).
Bool SendModelingCommand(Int32 command, ModelingCommandData& data);
