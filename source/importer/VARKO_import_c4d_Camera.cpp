/*
 * Turns the loader's camera records into host camera objects during an import. CreateCameras finds
 * or makes one grouping null under the update root and walks the records. CreateCamera files each
 * record under the null of its camera set, when it has one, and adds a target null.
 * SetCameraParameters places the camera, sets its lens, inserts it into the settings document and
 * links a target tag to that null. The phase returns 0 or a CAMERARESULT code and stops at the
 * first failure or confirmed cancel.
 */
#include "VARKO_import_c4d_Camera.h"

#include <cmath>

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Cancel.h"
#include "VARKO_import_c4d_Loader.h"
#include "VARKO_import_c4d_Parameters.h"
#include "pravik_Console.h"
#include "pravik_Util.h"

namespace
{
constexpr Int32 IDS_STATUS_CAMERAS = 10906;
constexpr Int32 IDS_CAMERA_GROUP = 13001;
constexpr Int32 IDS_TARGET = 13005;
}  // namespace

// The focal length comes from half the field of view and the 36 mm film width: a field of view of
// pi/2 has tan(pi/4) = 1, so the length is 36 / 2 = 18 mm.
Bool FocalLengthOf(Float fieldOfView, Float& focalLength)
{
  const Float halfTangent = std::tan(fieldOfView / 2.0);
  // NaN, zero, negative and half-turn or wider angles all give false, with focalLength left
  // untouched.
  if (!std::isfinite(fieldOfView) || fieldOfView <= 0.0 || fieldOfView >= 3.14159265358979323846 ||
      !(halfTangent > 0.0))
    return false;
  const Float length = CAMERA_FILM_WIDTH / (2.0 * halfTangent);
  if (!std::isfinite(length) || length <= 0.0)
    return false;
  focalLength = length;
  return true;
}

cCamera::cCamera(cLoader* readerIn, cAttrib* attribIn, cParameters* settingsIn)
    : attrib(attribIn), settings(settingsIn), reader(readerIn)
{
}

Int32 cCamera::CreateCameras()
{
  // With the option off, no records or no record array, the phase does nothing and succeeds.
  if (!settings->importCameras || reader->camerasRead <= 0 || !reader->cameras)
    return CAMERARESULT::OK;
  StatusSetText(GeLoadString(IDS_STATUS_CAMERAS));
  const String groupName = GeLoadString(IDS_CAMERA_GROUP);
  if (groupName.IsEmpty())
    return CAMERARESULT::NO_GROUP_NAME;
  BaseObject* group = attrib->GetOrCreateNull(groupName, settings->updateRoot);
  if (!group)
    return CAMERARESULT::GROUP_NULL_FAILED;
  // A group carrying the no-update tag keeps its cameras as they are, so the whole phase is
  // skipped with success.
  if (attrib->HasNoUpdateTag(group))
    return CAMERARESULT::OK;
  if (attrib->SetNoSortTag(group, true) != 0)
    return CAMERARESULT::GROUP_NULL_FAILED;

  const Int32 n = reader->camerasRead;
  // Records go last to first, and each camera is inserted as its parent's first child, so siblings
  // end up in record order.
  for (Int32 i = 0; i < n; ++i)
  {
    const Int32 result = CreateCamera(group, n - 1 - i);
    if (result != CAMERARESULT::OK)
      return result;
    if (CheckCancel())
      return CAMERARESULT::CANCELLED;
    SetProgress(i, n);
  }
  StatusClear();
  StatusSetSpin();
  return CAMERARESULT::OK;
}

Int32 cCamera::CreateCamera(BaseObject* parent, Int32 index)
{
  if (index < 0 || index >= reader->camerasRead)
    return CAMERARESULT::CAMERA_FAILED;
  const CameraRecord& record = reader->cameras[index];
  const Int32 setIndex = record.cameraSetIndex;
  // A negative or out-of-range set index leaves the camera directly under the group.
  if (setIndex >= 0 && reader->cameraSets && setIndex < reader->cameraSetsRead)
  {
    parent = attrib->FindOrCreateNull(reader->cameraSets[setIndex], parent);
    if (!parent)
      return CAMERARESULT::SET_NULL_FAILED;
    // A set null with the no-update tag skips only this camera.
    if (attrib->HasNoUpdateTag(parent))
      return CAMERARESULT::OK;
  }

  BaseObject* camera = BaseObject::Alloc(Ocamera);
  if (!camera)
    return CAMERARESULT::CAMERA_FAILED;
  String name = record.name;
  // From version V2_20 a nonzero camera value is appended: "Cam" with value 3 and separator " :: "
  // becomes "Cam :: 3", and the target null's name builds on it.
  if (reader->version >= SCENEVERSION::V2_20 && record.cameraValue != 0)
    name += settings->nameSeparator + String::IntToString(record.cameraValue);
  camera->SetName(name);

  BaseObject* target =
      attrib->GetOrCreatePlacedNull(name + settings->nameSeparator + GeLoadString(IDS_TARGET), parent, record.target);
  if (!target)
  {
    // The camera is not in the document yet, so it is freed here.
    BaseObject::Free(camera);
    return CAMERARESULT::TARGET_NULL_FAILED;
  }
  const Int32 result = SetCameraParameters(camera, parent, target, index);
  if (result != CAMERARESULT::OK)
    return result;
  if (record.name == String(SCENE_CAMERA_NAME))
    BindToView(camera);
  return CAMERARESULT::OK;
}

// The view takes the camera only while it shows the editor camera.
void cCamera::BindToView(BaseObject* camera)
{
  BaseDocument* document = GetActiveDocument();
  BaseDraw* view = document ? document->GetActiveBaseDraw() : nullptr;
  if (!view || view->HasCameraLink())
    return;
  GeData mode;
  if (!view->GetParameter(DescID(BASEDRAW_DATA_CAMERA_MODE), mode) || mode.GetType() != DA_LONG || mode.GetInt32() != 0)
    return;
  view->SetSceneCamera(camera);
}

Int32 cCamera::SetCameraParameters(BaseObject* camera, BaseObject* parent, BaseObject* target, Int32 index)
{
  const CameraRecord& record = reader->cameras[index];
  // With move-to-origin the camera is shifted by the scene centre read by the loader.
  const Vector shift = settings->moveToOrigin ? reader->centre : Vector();
  camera->SetRelPos(record.position - shift);
  camera->SetRelRot(Vector(0.0, 0.0, -record.secondAngle));
  BaseContainer* data = camera->GetDataInstance();
  data->SetInt32(CAMERA_PROJECTION, 0);
  Float focalLength = 0.0;
  // A rejected field of view only warns and keeps the host's default focal length, and the import
  // goes on.
  if (FocalLengthOf(record.fieldOfView, focalLength))
    data->SetFloat(CAMERA_FOCUS, focalLength);
  else
    PrintConsole("Warning: the camera %s has a field of view of %g radians; its focal length stays the host's default",
                 camera->GetName().ToUtf8().c_str(), record.fieldOfView);
  data->SetFloat(CAMERA_APERTURE, CAMERA_FILM_WIDTH);

  BaseDocument* document = settings->document;
  document->InsertObject(camera, parent, nullptr);
  EventAdd();
  // An undo step is recorded only in import mode 2 with undo on.
  if (settings->importMode == 2 && settings->useUndo && !AddUndoNew(document, camera))
    return CAMERARESULT::CAMERA_FAILED;
  BaseTag* tag = camera->MakeTag(Ttargetexpression);
  if (!tag)
    return CAMERARESULT::TARGET_TAG_FAILED;
  tag->GetDataInstance()->SetLink(TARGETEXPRESSIONTAG_LINK, target);
  return CAMERARESULT::OK;
}
