// Host wrappers for dialogs and custom-data parameters.
#pragma once

#include "c4d.h"

// Sets link and shown text of the dialog's hyperlink gadget of that id; does nothing when
// the dialog has no such gadget.
void SetHyperLink(GeDialog* dialog, Int32 gadgetId, const String& text, const String& link);

// Stores a copy of the data under the parameter id in the node's own data container; the
// caller keeps its data. The host's success flag; false for a null node or data.
Bool SetGradientParameter(BaseList2D* node, Int32 parameterId, const Gradient* gradient);
Bool SetSplineParameter(BaseList2D* node, Int32 parameterId, const SplineData* spline);
