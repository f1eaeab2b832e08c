/*
 * Checks three dialog and parameter helpers against the test host. The hyperlink setter writes
 * text and link only to an existing hyperlink gadget. The gradient and spline setters store their
 * own copy of the caller's data under one parameter id and leave the other entries of the
 * container alone.
 */
#include "fresh_host.h"
#include "pravik_Helper.h"

namespace
{
using HelperTest = FreshHost;

TEST_F(HelperTest, HyperLinkIsSetOnlyOnAnExistingHyperLinkGadget)
{
  GeDialog dialog;
  auto* link = static_cast<HyperLinkCustomGui*>(dialog.AddCustomGui(1001, CUSTOMGUI_HYPER_LINK_STATIC));
  ASSERT_NE(link, nullptr);
  // Id 1000 asks for a custom gadget that is not a hyperlink, so the setter must skip id 1002 even
  // though a gadget exists there.
  dialog.AddCustomGui(1002, 1000);  // a gadget of another kind

  SetHyperLink(&dialog, 1001, String("Download"), String("https://example.com/varko"));
  EXPECT_EQ(link->GetText().ToUtf8(), "Download");
  EXPECT_EQ(link->GetLink().ToUtf8(), "https://example.com/varko");

  // A gadget of another kind, an unknown id and a null dialog are each ignored, so the first text
  // and link must still be in place.
  SetHyperLink(&dialog, 1002, String("x"), String("y"));
  SetHyperLink(&dialog, 1003, String("x"), String("y"));
  SetHyperLink(nullptr, 1001, String("x"), String("y"));
  EXPECT_EQ(link->GetText().ToUtf8(), "Download");
  EXPECT_EQ(link->GetLink().ToUtf8(), "https://example.com/varko");
}

TEST_F(HelperTest, GradientParameterChangesOnlyItsEntryAndLeavesTheCallersGradient)
{
  BaseList2D node(5102);
  BaseContainer* data = node.GetDataInstance();
  data->SetInt32(10, 7);
  data->SetString(20, String("old"));
  data->SetFloat(30, 0.5);

  Gradient gradient;
  GradientKnot knot;
  knot.col = Vector(1.0, 0.0, 0.0);
  gradient.InsertKnot(knot);
  knot.pos = 1.0;
  gradient.InsertKnot(knot);

  // Id 20 already holds a string, and the gradient takes its place at the same index, so the count
  // stays 3 and the entries before and after it keep their values.
  EXPECT_TRUE(SetGradientParameter(&node, 20, &gradient));

  EXPECT_EQ(data->GetCount(), 3);
  EXPECT_EQ(data->GetIndexId(1), 20);
  EXPECT_EQ(data->GetInt32(10), 7);
  EXPECT_EQ(data->GetFloat(30), 0.5);
  const auto* stored = static_cast<const Gradient*>(data->GetCustomDataType(20, CUSTOMDATATYPE::GRADIENT));
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->IsEqual(gradient));

  // The caller's gradient stays usable and is not shared with the stored copy.
  knot.pos = 0.5;
  EXPECT_GE(gradient.InsertKnot(knot), 0);
  EXPECT_EQ(gradient.GetKnotCount(), 3);
  EXPECT_EQ(stored->GetKnotCount(), 2);

  EXPECT_FALSE(SetGradientParameter(&node, 40, nullptr));
  EXPECT_FALSE(SetGradientParameter(nullptr, 40, &gradient));
  EXPECT_EQ(data->GetCount(), 3);
}

TEST_F(HelperTest, SplineParameterStoresACopyUnderTheId)
{
  BaseList2D node(1011);
  SplineData spline;
  spline.InsertKnot(0.0, 0.0);
  spline.InsertKnot(1.0, 1.0);

  EXPECT_TRUE(SetSplineParameter(&node, 1000, &spline));

  const auto* stored = static_cast<const SplineData*>(
      node.GetDataInstance()->GetCustomDataType(1000, CUSTOMDATATYPE::SPLINE));
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->IsEqual(spline));
  spline.DeleteAllPoints();
  EXPECT_EQ(stored->GetKnotCount(), 2);
}
}  // namespace
