/*
 * Wraps two kinds of host calls. SetHyperLink finds the dialog's static hyperlink gadget and sets
 * its link and text. The gradient and spline setters share one helper that wraps the custom data
 * in a GeData and stores it in the node's data container.
 */
#include "pravik_Helper.h"

namespace
{
// The value holds a copy of the data; the temporary value goes when this returns.
Bool SetCustomDataParameter(BaseList2D* node, Int32 parameterId, const CustomDataType* data)
{
  if (!node || !data)
    return false;
  const GeData value(*data);
  return node->GetDataInstance()->SetParameter(parameterId, value);
}
}  // namespace

void SetHyperLink(GeDialog* dialog, Int32 gadgetId, const String& text, const String& link)
{
  if (!dialog)
    return;
  // A gadget of another custom GUI type fails the cast, so the call then changes nothing.
  auto* hyperLink = dynamic_cast<HyperLinkCustomGui*>(dialog->FindCustomGui(gadgetId, CUSTOMGUI_HYPER_LINK_STATIC));
  if (!hyperLink)
    return;
  hyperLink->SetLinkString(&link, &text);
}

Bool SetGradientParameter(BaseList2D* node, Int32 parameterId, const Gradient* gradient)
{
  return SetCustomDataParameter(node, parameterId, gradient);
}

Bool SetSplineParameter(BaseList2D* node, Int32 parameterId, const SplineData* spline)
{
  return SetCustomDataParameter(node, parameterId, spline);
}
