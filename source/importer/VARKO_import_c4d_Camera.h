// Cameras of an import: one grouping null for every camera under the import root, a null
// per camera set, and per camera record a camera object looking at a target null through a
// target tag; the camera named "ACCamera_0" becomes the scene camera of the active view.
#pragma once

#include "c4d.h"

class cAttrib;
class cLoader;
class cParameters;

// Results of the camera phase: 0 or the id of the string that describes the failure.
namespace CAMERARESULT
{
constexpr Int32 OK = 0;
constexpr Int32 GROUP_NULL_FAILED = 10017;
constexpr Int32 SET_NULL_FAILED = 10019;
constexpr Int32 CAMERA_FAILED = 10021;
constexpr Int32 NO_GROUP_NAME = 10022;
constexpr Int32 TARGET_NULL_FAILED = 10023;
constexpr Int32 TARGET_TAG_FAILED = 10024;
constexpr Int32 CANCELLED = 14001;
}  // namespace CAMERARESULT

// Host parameters of cameras, target tags and views that the phase writes or reads.
constexpr Int32 CAMERA_PROJECTION = 1001;   // Int32: 0 perspective
constexpr Int32 CAMERA_FOCUS = 500;         // focal length in millimetres
constexpr Int32 CAMERA_APERTURE = 1006;     // film width in millimetres
constexpr Int32 BASEDRAW_DATA_CAMERA_MODE = 1018;  // Int32 0: the view shows the editor camera
constexpr Float CAMERA_FILM_WIDTH = 36.0;
// The exporter's name of the camera the user looked through in ArchiCAD.
constexpr const char* SCENE_CAMERA_NAME = "ACCamera_0";

// Focal length for a film width of 36 mm and a field of view in radians; false (value
// untouched) for a field of view that gives no finite positive length (0, pi and more, NaN).
Bool FocalLengthOf(Float fieldOfView, Float& focalLength);

class cCamera
{
public:
  // None of the pointers is owned.
  cCamera(cLoader* reader, cAttrib* attrib, cParameters* settings);

  Int32 CreateCameras();
  Int32 CreateCamera(BaseObject* parent, Int32 index);
  Int32 SetCameraParameters(BaseObject* camera, BaseObject* parent, BaseObject* target, Int32 index);

  cAttrib* attrib = nullptr;
  cParameters* settings = nullptr;
  cLoader* reader = nullptr;

private:
  void BindToView(BaseObject* camera);
};
