/*
 * Runs the host's modeling commands on the import's polygon objects. Every command goes through
 * SendCommand, which takes the document from the settings and, after a success, tells the object
 * and the host of the change. The builder's steps (normals, fixed optimise, phong) act on one
 * object each. OptimizeAll walks the tree below the root depth first, children before parents.
 * Each polygon object it handles is counted in processed against total for the progress bar and
 * the cancel question, so total has to be set before the walk begins.
 */
#include "VARKO_import_c4d_Optimize.h"

#include "VARKO_import_c4d_Attrib.h"
#include "VARKO_import_c4d_Cancel.h"
#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Parameters.h"
#include "pravik_Console.h"

namespace
{
constexpr const char* RULE_37 = "=====================================";
constexpr const char* RULE_40 = "----------------------------------------";
constexpr Int32 PROGRESS_STEP = 10;

// Callers pass only objects whose type is Opolygon, which is what makes this cast hold.
void PrintCounts(const char* label, BaseObject* object)
{
  const PolygonObject* polygonObject = static_cast<const PolygonObject*>(object);
  PrintConsole("%s%d / %d", label, int(polygonObject->GetPointCount()), int(polygonObject->GetPolygonCount()));
}
}  // namespace

cOptimize::cOptimize(cParameters* settingsIn, cPolygonData* dataIn, cStatistics* statisticsIn)
    : data(dataIn), settings(settingsIn), statistics(statisticsIn)
{
}

Bool cOptimize::SendCommand(Int32 command, BaseObject* object, BaseContainer* parameters)
{
  // Settings is needed for the document that the command acts in.
  if (!object || !settings)
    return false;
  ModelingCommandData commandData;
  commandData.doc = settings->document;
  commandData.op = object;
  commandData.bc = parameters;
  commandData.mode = MODELINGCOMMANDMODE::ALL;
  commandData.flags = MODELINGCOMMANDFLAGS::NONE;
  if (!SendModelingCommand(command, commandData))
    return false;
  object->Message(MSG_MODELINGCOMMAND_DONE);
  EventAdd();
  return true;
}

// ---- Steps of the polygon builder ----

Int32 cOptimize::ProcessNormals(BaseObject* object)
{
  // With the option off the step counts as done, so the builder goes on with the object.
  if (!settings || !settings->normalsCommand)
    return OPTIMIZERESULT::OK;
  return RunNormalsCommand(object) ? OPTIMIZERESULT::OK : OPTIMIZERESULT::NORMALS_FAILED;
}

Bool cOptimize::RunNormalsCommand(BaseObject* object)
{
  return SendCommand(MCOMMAND_REVERSENORMALS, object, nullptr);
}

// Every corner of a freshly filled object has a point of its own: this run joins the points
// that lie on each other again, whatever the user's optimise options are.
Bool cOptimize::RunOptimizeCommand(BaseObject* object)
{
  BaseContainer parameters;
  // A tolerance of 0 joins only points that lie exactly on each other; polygons are left as they
  // are.
  parameters.SetBool(MDATA_OPTIMIZE_POINTS, true);
  parameters.SetBool(MDATA_OPTIMIZE_UNUSEDPOINTS, true);
  parameters.SetBool(MDATA_OPTIMIZE_POLYGONS, false);
  parameters.SetFloat(MDATA_OPTIMIZE_TOLERANCE, 0.0);
  return SendCommand(MCOMMAND_OPTIMIZE, object, &parameters);
}

// A phong tag that cannot be made is a failed step, not a silent success.
Bool cOptimize::ApplyPhong(BaseObject* object)
{
  if (!object || !settings)
    return false;
  // The phong tag comes first, and the break-phong command runs only on an object that got it.
  if (!SetPhong(object, true, true, settings->phongAngle))
    return false;
  if (!settings->phongCommand)
    return true;
  return SendCommand(MCOMMAND_BREAKPHONG, object, nullptr);
}

// ---- The optimisation phase ----

Int32 cOptimize::OptimizeAll(BaseObject* root, Int32 totalIn)
{
  total = totalIn;
  PrintConsole("%s", RULE_37);
  PrintConsole("Optimizing");
  PrintConsole("%s", RULE_37);
  StatusSetText(GeLoadString(IDS_STATUS_OPTIMIZE));
  // Without a root nothing is walked and the phase succeeds; the status bar is cleared either way.
  const Int32 result = root ? OptimizeChildren(root) : OPTIMIZERESULT::OK;
  StatusClear();
  StatusSetSpin();
  return result;
}

Int32 cOptimize::OptimizeTree(BaseObject* object)
{
  if (!object)
    return OPTIMIZERESULT::OK;
  // Children are done first, so a failure or cancel below stops the walk before the parent is
  // touched.
  const Int32 childResult = OptimizeChildren(object);
  if (childResult != OPTIMIZERESULT::OK)
    return childResult;
  if (object->GetType() != Opolygon)
    return OPTIMIZERESULT::OK;
  const Int32 result = OptimizeObject(object);
  if (result != OPTIMIZERESULT::OK)
    return result;
  // A cancel confirmed here comes after this object was already optimised.
  return CountProcessed() ? OPTIMIZERESULT::OK : RESULT_CANCELLED;
}

Int32 cOptimize::OptimizeChildren(BaseObject* object)
{
  for (BaseObject* child = object->GetDown(); child;)
  {
    // The next sibling is taken before the child's subtree is handled, so the walk does not lean
    // on the child's links afterwards.
    BaseObject* next = child->GetNext();
    const Int32 result = OptimizeTree(child);
    if (result != OPTIMIZERESULT::OK)
      return result;
    child = next;
  }
  return OPTIMIZERESULT::OK;
}

// The progress bar moves and the cancel question can come at the 1st, 11th, 21st ... object.
Bool cOptimize::CountProcessed()
{
  if (processed % PROGRESS_STEP == 0)
  {
    // Example: processed 0 asks, 1 to 9 skip, 10 asks; it is raised only after the check, so a
    // cancel leaves it at the asking object.
    SetProgress(processed, total);
    if (CheckCancel())
      return false;
  }
  ++processed;
  return true;
}

Int32 cOptimize::OptimizeObject(BaseObject* object)
{
  if (!object || !settings || object->GetType() != Opolygon)
    return OPTIMIZERESULT::OK;
  PrintConsole("%s", RULE_40);
  PrintConsole("%s", object->GetName().ToUtf8().c_str());
  PrintCounts("Original:  Point / Polygon Number:   ", object);
  // The change is recorded once, before either command, and only when a command will run; without
  // attrib nothing is recorded.
  if ((settings->command222 || settings->optimize) && attrib && !attrib->RecordChange(object))
    return OPTIMIZERESULT::OUT_OF_MEMORY;

  if (settings->command222)
  {
    BaseContainer parameters;
    parameters.SetBool(MDATA_UNTRIANGULATE_NGONS, settings->command222Param2143);
    parameters.SetBool(MDATA_UNTRIANGULATE_ANGLE, settings->command222Param2121);
    parameters.SetFloat(MDATA_UNTRIANGULATE_ANGLE_RAD, settings->command222Angle);
    // A failed untriangulate ends the object before the optimise run.
    if (!SendCommand(MCOMMAND_UNTRIANGULATE, object, &parameters))
      return OPTIMIZERESULT::PHASE_COMMAND_FAILED;
  }
  if (settings->optimize)
  {
    BaseContainer parameters;
    parameters.SetBool(MDATA_OPTIMIZE_POINTS, settings->optimizeParam2077);
    parameters.SetBool(MDATA_OPTIMIZE_UNUSEDPOINTS, settings->optimizeParam2079);
    parameters.SetBool(MDATA_OPTIMIZE_POLYGONS, settings->optimizeParam2078);
    parameters.SetFloat(MDATA_OPTIMIZE_TOLERANCE, settings->optimizeTolerance);
    if (!SendCommand(MCOMMAND_OPTIMIZE, object, &parameters))
      return OPTIMIZERESULT::PHASE_COMMAND_FAILED;
  }
  // These counts show both commands together, set against the original counts printed above.
  PrintCounts("Optimized: Point / Polygon Number:   ", object);
  return OPTIMIZERESULT::OK;
}
