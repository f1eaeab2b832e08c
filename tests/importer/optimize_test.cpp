// Modeling commands of the polygon builder and the optimisation phase: the parameters each
// command is sent with (seen in what the command did to the object), refused commands, the
// walk order, progress, cancel and the console lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Optimize.h"
#include "VARKO_import_c4d_Parameters.h"
#include "fresh_host.h"
#include "host_testing.h"

namespace
{
// The console rules of the optimiser: RULE_37 frames the phase heading, and RULE_40 comes before
// each optimised object's name.
const std::string RULE_37(37, '=');
const std::string RULE_40(40, '-');

struct Mesh
{
  std::vector<Vector> points;
  std::vector<CPolygon> polygons;
};

// Allocates exactly as many points and polygons as the mesh holds, then copies both arrays in
// order. It returns null if the allocation fails.
PolygonObject* MakePolygonObject(const std::string& name, const Mesh& mesh)
{
  PolygonObject* object = PolygonObject::Alloc(Int32(mesh.points.size()), Int32(mesh.polygons.size()));
  if (!object)
    return nullptr;
  for (size_t i = 0; i < mesh.points.size(); ++i)
    object->GetPointW()[i] = mesh.points[i];
  for (size_t i = 0; i < mesh.polygons.size(); ++i)
    object->GetPolygonW()[i] = mesh.polygons[i];
  object->SetName(String(name));
  return object;
}

// A corner point twice (0 and 3), a point 0.001 away from point 0 (4), an unused point (5),
// and a polygon that becomes degenerate when points 0 and 3 are joined.
Mesh OptimizeMesh()
{
  // With tolerance 0.001, points 0, 3 and 4 all merge and unused point 5 goes, leaving 3 points.
  // Polygon (3,1,4) then becomes (0,1,0) and (0,3,1) becomes (0,0,1). Both are degenerate, so only
  // (0,1,2) remains when degenerate polygons are removed.
  return {{Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 0), Vector(0.001, 0, 0), Vector(5, 5, 5)},
          {CPolygon(0, 1, 2), CPolygon(3, 1, 4), CPolygon(0, 3, 1)}};
}

// Two triangles of a unit square folded by 90 degrees along their shared edge 0-2.
Mesh FoldedPair()
{
  // The first triangle's normal is (0,0,1) and the second's is (1,-1,1). The angle between them is
  // about 0.96 radians (cos = 1/√3), which lies between the 0.1 and 2.0 limits of the
  // untriangulate cases.
  return {{Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 1)}, {CPolygon(0, 1, 2), CPolygon(0, 2, 3)}};
}

class OptimizeTest : public FreshHost
{
protected:
  void SetUp() override { Fresh(); }
  // The document is freed before the base teardown, while the host it belongs to still exists.
  void TearDown() override
  {
    BaseDocument::Free(document);
    FreshHost::TearDown();
  }

  // A fresh host, document and settings record: every test, and every case of a table.
  void Fresh()
  {
    // Fresh frees the previous document, so table cases that call it again neither leak nor see
    // objects from an earlier case.
    BaseDocument::Free(document);
    host::Reset();
    // The phase's status text, checked as the first status event in the progress test.
    host::SetStringResource(IDS_STATUS_OPTIMIZE, "optimizing");
    host::SetStringResource(14000, "Stop the import?");
    document = BaseDocument::Alloc();
    // The defaults of cParameters are taken first, then all four command switches are turned off.
    settings = cParameters();
    settings.document = document;
    // Each test switches on the commands it is about.
    settings.normalsCommand = false;
    settings.phongCommand = false;
    settings.command222 = false;
    settings.optimize = false;
  }

  // An object inserted as the last child of parent (top level when null).
  PolygonObject* Add(const std::string& name, const Mesh& mesh, BaseObject* parent = nullptr)
  {
    PolygonObject* object = MakePolygonObject(name, mesh);
    InsertLast(object, parent);
    return object;
  }
  BaseObject* AddNull(const std::string& name, BaseObject* parent = nullptr)
  {
    BaseObject* object = BaseObject::Alloc(Onull);
    object->SetName(String(name));
    InsertLast(object, parent);
    return object;
  }
  // With a parent, pred is its last child. At top level the document's list is walked to its last
  // object. Inserting after pred keeps the objects in the order they were added, which the
  // walk-order test relies on.
  void InsertLast(BaseObject* object, BaseObject* parent)
  {
    BaseObject* pred = parent ? parent->GetDownLast() : nullptr;
    if (!parent)
      for (BaseObject* o = document->GetFirstObject(); o; o = o->GetNext())
        pred = o;
    document->InsertObject(object, parent, pred);
  }

  std::vector<std::string> ConsoleLinesStartingWith(const std::string& prefix) const
  {
    std::vector<std::string> found;
    for (const std::string& line : host::ConsoleLines())
      if (line.rfind(prefix, 0) == 0)
        found.push_back(line);
    return found;
  }
  std::vector<Int32> BarPercents() const
  {
    std::vector<Int32> percents;
    // Only Bar events are kept, in the order they were sent.
    for (const host::StatusEvent& event : host::StatusEvents())
      if (event.kind == host::StatusEvent::Bar)
        percents.push_back(event.percent);
    return percents;
  }

  cParameters settings;
  BaseDocument* document = nullptr;
};

TEST_F(OptimizeTest, FixedOptimizeRunJoinsOnlyCoincidentPointsAndKeepsDegeneratePolygons)
{
  PolygonObject* object = Add("Wall", OptimizeMesh());
  cOptimize optimize(&settings, nullptr, nullptr);

  ASSERT_TRUE(optimize.RunOptimizeCommand(object));

  // The fixed run sends only the optimise command, with tolerance 0. Point 3 sits exactly on point
  // 0 and joins it, while point 4 is 0.001 away and stays. That turns 6 points into 4, 5 being
  // unused, and leaves all 3 polygons.
  EXPECT_EQ(host::SentModelingCommands(), std::vector<Int32>{MCOMMAND_OPTIMIZE});
  // Point 3 joins point 0 (tolerance 0), point 4 stays apart, the unused point 5 goes; the
  // polygon made degenerate by the join stays.
  EXPECT_EQ(object->GetPointCount(), 4);
  EXPECT_EQ(object->GetPolygonCount(), 3);
  // The host is told of a change at least once, and the fixed run writes nothing to the console.
  EXPECT_GE(host::EventAddCount(), 1);
  EXPECT_TRUE(host::ConsoleLines().empty());
}

TEST_F(OptimizeTest, PhaseOptimizeTakesItsParametersFromTheSettings)
{
  struct Case
  {
    const char* what;
    Bool points, unusedPoints, polygons;
    Float tolerance;
    Int32 pointCount, polygonCount;
    Bool unusedPointKept;  // the point (5, 5, 5) that no polygon uses
  };
  // Worked counts: with nothing on, 6 points and 3 polygons stay. Joining alone leaves 5 points,
  // because point 3 merges and point 5 stays. Dropping alone leaves 5 points, because point 5
  // goes. Both at tolerance 0 leave 4 points. Tolerance 0.001 with degenerate polygons removed
  // gives 3 points and 1 polygon.
  const Case cases[] = {
    {"join coincident, drop unused", true, true, false, 0.0, 4, 3, false},
    {"tolerance is inclusive and degenerate polygons go", true, true, true, 0.001, 3, 1, false},
    {"nothing switched on", false, false, false, 0.5, 6, 3, true},
    {"join without dropping unused points", true, false, false, 0.0, 5, 3, true},
    {"drop unused points without joining", false, true, false, 0.0, 5, 3, false},
  };
  for (const Case& c : cases)
  {
    Fresh();
    settings.optimize = true;
    settings.optimizeParam2077 = c.points;
    settings.optimizeParam2079 = c.unusedPoints;
    settings.optimizeParam2078 = c.polygons;
    settings.optimizeTolerance = c.tolerance;
    PolygonObject* object = Add("Slab", OptimizeMesh());
    cOptimize optimize(&settings, nullptr, nullptr);

    EXPECT_EQ(optimize.OptimizeObject(object), 0) << c.what;

    EXPECT_EQ(host::SentModelingCommands(), std::vector<Int32>{MCOMMAND_OPTIMIZE}) << c.what;
    EXPECT_EQ(object->GetPointCount(), c.pointCount) << c.what;
    EXPECT_EQ(object->GetPolygonCount(), c.polygonCount) << c.what;
    const Vector* points = object->GetPointR();
    EXPECT_EQ(std::count(points, points + object->GetPointCount(), Vector(5, 5, 5)) == 1, c.unusedPointKept) << c.what;
    // Per object: a rule, the name, and the counts before and after, with three blanks after the
    // colon.
    const std::vector<std::string> expected = {
      RULE_40, "Slab", "Original:  Point / Polygon Number:   6 / 3",
      "Optimized: Point / Polygon Number:   " + std::to_string(c.pointCount) + " / " + std::to_string(c.polygonCount)};
    EXPECT_EQ(host::ConsoleLines(), expected) << c.what;
  }
}

TEST_F(OptimizeTest, UntriangulateTakesItsParametersFromTheSettings)
{
  struct Case
  {
    const char* what;
    Bool angleLimit;
    Float angle;
    Int32 polygonCount;
  };
  // The angle is in radians. 0.1 is below the fold of about 0.96 and 2.0 above it.
  const Case cases[] = {
    {"no angle limit joins the folded pair", false, 0.1, 1},
    {"a limit below the fold keeps both triangles", true, 0.1, 2},
    {"a limit above the fold joins them", true, 2.0, 1},
  };
  for (const Case& c : cases)
  {
    Fresh();
    settings.command222 = true;
    settings.command222Param2121 = c.angleLimit;
    settings.command222Angle = c.angle;
    PolygonObject* object = Add("Roof", FoldedPair());
    cOptimize optimize(&settings, nullptr, nullptr);

    EXPECT_EQ(optimize.OptimizeObject(object), 0) << c.what;

    // Only command222 is on: command 227 of the phase is not sent.
    EXPECT_EQ(host::SentModelingCommands(), std::vector<Int32>{MCOMMAND_UNTRIANGULATE}) << c.what;
    EXPECT_EQ(object->GetPolygonCount(), c.polygonCount) << c.what;
    // Each optimised object writes exactly one "Optimized:" line.
    EXPECT_EQ(ConsoleLinesStartingWith("Optimized: ").size(), 1u) << c.what;
  }
}

TEST_F(OptimizeTest, NormalsStepReversesTheWindingOnlyWhenAsked)
{
  for (Bool normalsCommand : {false, true})
  {
    Fresh();
    settings.normalsCommand = normalsCommand;
    PolygonObject* object = Add("Wall", {{Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)}, {CPolygon(0, 1, 2)}});
    cOptimize optimize(&settings, nullptr, nullptr);

    EXPECT_EQ(optimize.ProcessNormals(object), 0);

    const CPolygon& polygon = object->GetPolygonR()[0];
    // Reversing changes the triangle's index order but keeps it a triangle. Without the switch no
    // command is sent and the order stays 0, 1, 2.
    if (normalsCommand)
    {
      EXPECT_EQ(host::SentModelingCommands(), std::vector<Int32>{MCOMMAND_REVERSENORMALS});
      EXPECT_NE(polygon, CPolygon(0, 1, 2));
      EXPECT_TRUE(polygon.IsTriangle());
    }
    else
    {
      EXPECT_TRUE(host::SentModelingCommands().empty());
      EXPECT_EQ(polygon, CPolygon(0, 1, 2));
    }
  }
}

TEST_F(OptimizeTest, PhongStepSetsTheAngleAndBreaksEdgesOnlyWithTheCommand)
{
  for (Bool phongCommand : {false, true})
  {
    Fresh();
    settings.phongAngle = 0.5;
    settings.phongCommand = phongCommand;
    PolygonObject* object = Add("Wall", FoldedPair());
    object->MakeTag(Tphong);  // an older phong tag is replaced
    cOptimize optimize(&settings, nullptr, nullptr);

    EXPECT_TRUE(optimize.ApplyPhong(object));

    // Only one phong tag remains: the one made beforehand is replaced, not joined by a second. Its
    // angle limit is on and its angle comes from settings.phongAngle. The edge-breaking command is
    // sent only with phongCommand.
    ASSERT_NE(object->GetTag(Tphong), nullptr);
    EXPECT_EQ(object->GetTag(Tphong, 1), nullptr);
    const BaseContainer* phong = object->GetTag(Tphong)->GetDataInstance();
    EXPECT_TRUE(phong->GetBool(PHONGTAG_PHONG_ANGLELIMIT));
    EXPECT_DOUBLE_EQ(phong->GetFloat(PHONGTAG_PHONG_ANGLE), 0.5);
    const std::vector<Int32> expected = phongCommand ? std::vector<Int32>{MCOMMAND_BREAKPHONG} : std::vector<Int32>{};
    EXPECT_EQ(host::SentModelingCommands(), expected);
  }
}

// A refused command fails its operation at once; the polygon builder turns the false answers
// into 10036, 10026 and 10030, the optimisation phase answers 10040 itself.
TEST_F(OptimizeTest, RefusedCommandsFailTheirOperation)
{
  enum Operation { Normals, FixedOptimize, Phong, PhaseObject };
  struct Case
  {
    const char* what;
    Operation operation;
    Int32 refused;
    Int32 expected;  // the caller's result
    std::vector<Int32> sent;
    Bool optimizedLine;
  };
  // sent lists what reached the host, in order, and a refused command still counts as sent. In the
  // phase, a refused untriangulate keeps the optimise from being sent. The phase object sends
  // neither normals nor phong commands, although both switches are on.
  const Case cases[] = {
    {"normals", Normals, MCOMMAND_REVERSENORMALS, OPTIMIZERESULT::NORMALS_FAILED, {217}, false},
    {"fixed optimise", FixedOptimize, MCOMMAND_OPTIMIZE, OPTIMIZERESULT::FIXED_OPTIMIZE_FAILED, {227}, false},
    {"phong edges", Phong, MCOMMAND_BREAKPHONG, OPTIMIZERESULT::PHONG_FAILED, {255}, false},
    {"untriangulate skips the optimise", PhaseObject, MCOMMAND_UNTRIANGULATE, OPTIMIZERESULT::PHASE_COMMAND_FAILED,
     {222}, false},
    {"phase optimise", PhaseObject, MCOMMAND_OPTIMIZE, OPTIMIZERESULT::PHASE_COMMAND_FAILED, {222, 227}, false},
    {"nothing refused", PhaseObject, 0, 0, {222, 227}, true},
  };
  for (const Case& c : cases)
  {
    Fresh();
    settings.normalsCommand = true;
    settings.phongCommand = true;
    settings.command222 = true;
    settings.optimize = true;
    if (c.refused != 0)
      host::RefuseModelingCommand(c.refused);
    PolygonObject* object = Add("Wall", OptimizeMesh());
    cOptimize optimize(&settings, nullptr, nullptr);

    Int32 result = 0;
    switch (c.operation)
    {
      case Normals: result = optimize.ProcessNormals(object); break;
      case FixedOptimize:
        // The boolean answers are mapped to the codes the polygon builder gives, so every row
        // compares one Int32 result.
        result = optimize.RunOptimizeCommand(object) ? 0 : OPTIMIZERESULT::FIXED_OPTIMIZE_FAILED;
        break;
      case Phong: result = optimize.ApplyPhong(object) ? 0 : OPTIMIZERESULT::PHONG_FAILED; break;
      case PhaseObject: result = optimize.OptimizeObject(object); break;
    }

    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(host::SentModelingCommands(), c.sent) << c.what;
    EXPECT_EQ(ConsoleLinesStartingWith("Optimized: ").size(), c.optimizedLine ? 1u : 0u) << c.what;
  }
}

TEST_F(OptimizeTest, PhongStepFailsWhenThePhongTagCannotBeMade)
{
  PolygonObject* object = Add("Wall", FoldedPair());
  cOptimize optimize(&settings, nullptr, nullptr);
  // From here every allocation fails, so no phong tag can be made. The failure is lifted right
  // after the call, so the checks and the teardown allocate normally.
  host::FailAllocationsAfter(0);

  EXPECT_FALSE(optimize.ApplyPhong(object));

  host::ClearAllocationFailure();
  EXPECT_EQ(object->GetTag(Tphong), nullptr);
  EXPECT_TRUE(host::SentModelingCommands().empty());
}

// root (a polygon object itself)
//   A (polygon)         B (polygon)
//     A1 (polygon)
//     N (null)
//       N1 (polygon)
TEST_F(OptimizeTest, PhaseWalksChildrenBeforeParentsAndNeverTheRoot)
{
  settings.command222 = true;
  PolygonObject* root = Add("Root", FoldedPair());
  PolygonObject* a = Add("A", FoldedPair(), root);
  Add("A1", FoldedPair(), a);
  BaseObject* n = AddNull("N", a);
  Add("N1", FoldedPair(), n);
  Add("B", FoldedPair(), root);
  cOptimize optimize(&settings, nullptr, nullptr);

  // The total passed is 3, while four objects are optimised. processed counts polygon objects
  // only, so null N adds nothing and gets no rule. total keeps the value given.
  EXPECT_EQ(optimize.OptimizeAll(root, 3), 0);

  std::vector<std::string> names;
  const std::vector<std::string>& lines = host::ConsoleLines();
  // Each object's name is the line that follows its rule.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == RULE_40)
      names.push_back(lines[i + 1]);
  EXPECT_EQ(names, (std::vector<std::string>{"A1", "N1", "A", "B"}));
  ASSERT_GE(lines.size(), 3u);
  // The phase heading comes before any object's lines.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{RULE_37, "Optimizing", RULE_37}));
  EXPECT_EQ(root->GetPolygonCount(), 2);  // the root was not untriangulated
  EXPECT_EQ(optimize.processed, 4);
  EXPECT_EQ(optimize.total, 3);
}

// An object name with control characters (a name from the file) is shown with '?' for each of
// them, so it can neither break the optimiser's lines nor forge one.
TEST_F(OptimizeTest, ObjectNamesWithControlCharactersShowThemAsQuestionMarks)
{
  settings.command222 = true;
  PolygonObject* root = Add("Root", FoldedPair());
  Add("Wall\r\nOptimized: Point / Polygon Number:   0 / 0", FoldedPair(), root);
  Add("Lamp\x1b]0;title\x07\t\x7f", FoldedPair(), root);
  cOptimize optimize(&settings, nullptr, nullptr);

  EXPECT_EQ(optimize.OptimizeAll(root, 2), 0);

  const std::vector<std::string>& lines = host::ConsoleLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Wall??Optimized: Point / Polygon Number:   0 / 0"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Lamp?]0;title???"), lines.end());
  // Exactly two lines start with "Optimized:", one per object, so the text inside the first name
  // never begins a line of its own.
  EXPECT_EQ(ConsoleLinesStartingWith("Optimized: ").size(), 2u) << "no forged line";
  for (const std::string& line : lines)
    for (const char c : line)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
}

// 25 polygon objects: the bar is set and the question can come at the 1st, 11th and 21st.
TEST_F(OptimizeTest, ProgressAndCancelComeAtEveryTenthObject)
{
  struct Case
  {
    const char* what;
    Int32 total;
    std::vector<GEMB_R> answers;  // one Escape per answer
    Int32 result;
    Int32 processed;
    size_t optimizedObjects;
    std::vector<Int32> bar;
  };
  // With total 20, the checks at objects 1, 11 and 21 have processed 0, 10 and 20, which gives
  // bars of 0, 50 and 100. Total 0 shows 0 instead. The object where the answer is yes still gets
  // its "Optimized:" line but is not counted in processed.
  const Case cases[] = {
    {"no cancel", 20, {}, 0, 25, 25, {0, 50, 100}},
    {"total 0 shows 0", 0, {}, 0, 25, 25, {0, 0, 0}},
    {"cancel at the 1st", 20, {GEMB_R::V_YES}, RESULT_CANCELLED, 0, 1, {0}},
    {"cancel at the 11th", 20, {GEMB_R::V_NO, GEMB_R::V_YES}, RESULT_CANCELLED, 10, 11, {0, 50}},
    {"cancel at the 21st", 20, {GEMB_R::V_NO, GEMB_R::V_NO, GEMB_R::V_YES}, RESULT_CANCELLED, 20, 21, {0, 50, 100}},
  };
  for (const Case& c : cases)
  {
    Fresh();
    settings.command222 = true;
    BaseObject* root = AddNull("Root");
    for (Int32 i = 0; i < 25; ++i)
      Add("P" + std::to_string(i), FoldedPair(), root);
    for (GEMB_R answer : c.answers)
    {
      // Each answer is paired with one queued Escape, so each check that finds an Escape shows one
      // box and takes the next answer. V_NO lets the walk go on.
      host::PushInputEvent(BFM_INPUT_KEYBOARD, KEY_ESC);
      host::ScriptBoxAnswer(answer);
    }
    cOptimize optimize(&settings, nullptr, nullptr);

    EXPECT_EQ(optimize.OptimizeAll(root, c.total), c.result) << c.what;

    EXPECT_EQ(optimize.processed, c.processed) << c.what;
    EXPECT_EQ(host::ShownBoxes().size(), c.answers.size()) << c.what;
    EXPECT_EQ(ConsoleLinesStartingWith("Optimized: ").size(), c.optimizedObjects) << c.what;
    EXPECT_EQ(BarPercents(), c.bar) << c.what;
    // The status bar shows the phase text first and is cleared and set busy at the end.
    const std::vector<host::StatusEvent>& status = host::StatusEvents();
    ASSERT_GE(status.size(), 3u) << c.what;
    EXPECT_EQ(status.front().kind, host::StatusEvent::Text) << c.what;
    EXPECT_EQ(status.front().text, "optimizing") << c.what;
    EXPECT_EQ(status[status.size() - 2].kind, host::StatusEvent::Clear) << c.what;
    EXPECT_EQ(status.back().kind, host::StatusEvent::Spin) << c.what;
  }
}

TEST_F(OptimizeTest, PhaseStopsAtTheFirstRefusedCommand)
{
  settings.optimize = true;
  settings.optimizeParam2077 = true;
  BaseObject* root = AddNull("Root");
  for (const char* name : {"P0", "P1", "P2"})
    Add(name, OptimizeMesh(), root);
  // Only one optimise is sent and only P0's "Original" line is written. The refusal on P0 ends the
  // walk: P1 and P2 are never tried, processed stays 0, and the status bar still ends busy.
  host::RefuseModelingCommand(MCOMMAND_OPTIMIZE, 1);
  cOptimize optimize(&settings, nullptr, nullptr);

  EXPECT_EQ(optimize.OptimizeAll(root, 3), OPTIMIZERESULT::PHASE_COMMAND_FAILED);

  EXPECT_EQ(host::SentModelingCommands(), std::vector<Int32>{MCOMMAND_OPTIMIZE});
  EXPECT_EQ(ConsoleLinesStartingWith("Original:  ").size(), 1u);
  EXPECT_EQ(optimize.processed, 0);
  EXPECT_EQ(host::StatusEvents().back().kind, host::StatusEvent::Spin);
}
}  // namespace
