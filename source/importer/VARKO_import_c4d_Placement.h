// The placement of an element in the scene as the builders apply it: position, heading and
// the scale of its size against its base size. Values from the file that are no finite
// numbers, and scale factors that leave the finite range, are replaced by the neutral ones
// (position 0, heading 0, factor 1) and marked; a zero base size (an element without size
// information) gives the factor 1 unmarked. So an element never turns the objects it places
// into infinities or NaN.
#pragma once

#include "c4d.h"

struct ElementRecord;

struct ElementPlacement
{
  Vector position;         // the element's position (point axis order)
  Float heading = 0.0;     // radians
  Vector scale{1, 1, 1};   // size / baseSize per point axis: x, y = the file's third, z = its second
  Vector inverse{1, 1, 1}; // baseSize / size per point axis
  Bool replaced = false;   // a value of the element was no finite number and was replaced
};

ElementPlacement PlacementOf(const ElementRecord& element);
