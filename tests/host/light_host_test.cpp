// The host's light objects, target tags and gradients as the light builder uses them: a new
// light answers its type and photometric switch as Int32 values, a gradient copies its knots,
// data entries and alpha gradient deeply, and a saved document keeps lights, target links and
// gradients with their alpha.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "c4d.h"
#include "host_testing.h"

namespace
{
TEST(LightHostTest, ANewLightAnswersItsDescriptionDefaults)
{
  // These tests use no fixture, so each one resets the host itself.
  host::Reset();
  BaseObject* light = BaseObject::Alloc(Olight);
  ASSERT_NE(light, nullptr);
  GeData value;
  // A fresh Olight answers its defaults without any set-up: LIGHT_TYPE as DA_LONG omni,
  // photometric 0, and white color.
  EXPECT_TRUE(light->GetParameter(DescID(LIGHT_TYPE), value));
  EXPECT_EQ(value.GetType(), DA_LONG);
  EXPECT_EQ(value.GetInt32(), LIGHT_TYPE_OMNI);
  EXPECT_TRUE(light->GetParameter(DescID(LIGHT_PHOTOMETRIC_DATA), value));
  // Comparing with GeData(Int32(0)) also checks the kind, since GeData equality fails across
  // number kinds.
  EXPECT_EQ(value, GeData(Int32(0)));
  EXPECT_TRUE(light->GetParameter(DescID(LIGHT_COLOR), value));
  EXPECT_EQ(value, GeData(Vector(1, 1, 1)));
  // The value is set through the DescLevel form and read back through the plain DescID form; both
  // reach the same parameter.
  EXPECT_TRUE(light->SetParameter(DescID(DescLevel(LIGHT_TYPE)), GeData(Int32(LIGHT_TYPE_SPOT))));
  EXPECT_TRUE(light->GetParameter(DescID(LIGHT_TYPE), value));
  EXPECT_EQ(value, GeData(Int32(LIGHT_TYPE_SPOT)));
  // Other object types have no light defaults.
  BaseObject* null = BaseObject::Alloc(Onull);
  // Only lights carry these defaults, so a null object's read fails.
  EXPECT_FALSE(null->GetParameter(DescID(LIGHT_TYPE), value));
  BaseObject::Free(null);
  BaseObject::Free(light);
}

TEST(LightHostTest, GradientsCopyTheirDataAndAlphaDeeply)
{
  host::Reset();
  Gradient* gradient = Gradient::Alloc();
  ASSERT_NE(gradient, nullptr);
  // A default knot is white with smooth-knot interpolation.
  EXPECT_EQ(GradientKnot().col, Vector(1, 1, 1));
  EXPECT_EQ(GradientKnot().interpolation, GRADIENT_INTERPOLATION_SMOOTHKNOT);
  gradient->InsertKnot(GradientKnot());
  // GRADIENT_MODE takes only an Int32, so the Float write is refused, while an id other than the
  // mode stores a Float.
  EXPECT_TRUE(gradient->SetData(GRADIENT_MODE, GeData(Int32(GRADIENTMODE_ALPHA))));
  EXPECT_FALSE(gradient->SetData(GRADIENT_MODE, GeData(1.0)));
  EXPECT_TRUE(gradient->SetData(77, GeData(0.5)));
  Gradient* alpha = gradient->AllocAlphaGradient();
  ASSERT_NE(alpha, nullptr);
  // AllocAlphaGradient creates the alpha gradient once; later calls return the same object.
  EXPECT_EQ(gradient->AllocAlphaGradient(), alpha);
  alpha->InsertKnot(GradientKnot());

  {
    // The copy lives in its own scope, so it is destroyed before the allocation count is checked
    // at the end.
    Gradient copy(*gradient);
    EXPECT_TRUE(copy.IsEqual(*gradient));
    EXPECT_NE(copy.GetAlphaGradient(), alpha);
    copy.GetAlphaGradient()->InsertKnot(GradientKnot());
    copy.SetData(77, GeData(0.25));
    // Edits to the copy, its alpha knot and data 77, do not reach the original, whose alpha still
    // has one knot, whose 77 is still 0.5 and whose mode is kept.
    EXPECT_EQ(alpha->GetKnotCount(), 1);
    EXPECT_EQ(gradient->GetData(77), GeData(0.5));
    EXPECT_EQ(gradient->GetMode(), GRADIENTMODE_ALPHA);
    EXPECT_FALSE(copy.IsEqual(*gradient));
  }

  // With allocation failing from the first attempt, both the alpha-gradient path and
  // Gradient::Alloc answer null instead of throwing.
  host::FailAllocationsAfter(0);
  Gradient fresh;
  EXPECT_EQ(fresh.AllocAlphaGradient(), nullptr);
  EXPECT_EQ(Gradient::Alloc(), nullptr);
  host::ClearAllocationFailure();
  Gradient::Free(gradient);
  // Free nulls the caller's pointer.
  EXPECT_EQ(gradient, nullptr);
  // Zero live blocks shows that freeing the gradient also released its alpha gradient, and that
  // the stack copies hold none.
  EXPECT_EQ(host::LiveAllocations(), 0);
}

TEST(LightHostTest, ASavedDocumentKeepsLightsTargetLinksAndAlphaGradients)
{
  host::Reset();
  BaseDocument* document = BaseDocument::Alloc();
  BaseObject* target = BaseObject::Alloc(Onull);
  target->SetName(String("Target"));
  // Each InsertObject call with no parent or predecessor puts the object first. Inserting the
  // light after the target therefore gives the order light, target, which the checks after loading
  // rely on.
  document->InsertObject(target, nullptr, nullptr);
  BaseObject* light = BaseObject::Alloc(Olight);
  light->SetName(String("Spot"));
  document->InsertObject(light, nullptr, nullptr);
  light->SetParameter(DescID(DescLevel(LIGHT_TYPE)), GeData(Int32(LIGHT_TYPE_SPOT)));
  BaseTag* tag = light->MakeTag(Ttargetexpression);
  ASSERT_NE(tag, nullptr);
  // After loading, the link must lead to the loaded target, found as loadedLight->GetNext(), not
  // to the object in the first document.
  tag->GetDataInstance()->SetLink(TARGETEXPRESSIONTAG_LINK, target);
  Gradient gradient;
  gradient.InsertKnot(GradientKnot());
  gradient.AllocAlphaGradient()->InsertKnot(GradientKnot());
  light->GetDataInstance()->SetData(100025, GeData(gradient));

  // The file goes under the test temp folder and is removed at the end.
  const std::string path = ::testing::TempDir() + "light_host_test.json";
  ASSERT_TRUE(host::SaveDocument(document, path));
  BaseDocument* loaded = host::LoadDocument(path);
  ASSERT_NE(loaded, nullptr);
  BaseObject* loadedLight = loaded->GetFirstObject();
  ASSERT_NE(loadedLight, nullptr);
  EXPECT_EQ(loadedLight->GetType(), Olight);
  BaseTag* loadedTag = loadedLight->GetTag(Ttargetexpression);
  ASSERT_NE(loadedTag, nullptr);
  EXPECT_EQ(loadedTag->GetDataInstance()->GetLink(TARGETEXPRESSIONTAG_LINK), loadedLight->GetNext());
  const auto* loadedGradient =
      static_cast<const Gradient*>(loadedLight->GetDataInstance()->GetCustomDataType(100025, CUSTOMDATATYPE::GRADIENT));
  ASSERT_NE(loadedGradient, nullptr);
  // IsEqual against the in-memory gradient covers the alpha gradient too, since an extra alpha
  // knot makes gradients unequal.
  EXPECT_TRUE(loadedGradient->IsEqual(gradient));
  BaseDocument::Free(loaded);
  BaseDocument::Free(document);
  std::filesystem::remove(path);
}
}  // namespace
