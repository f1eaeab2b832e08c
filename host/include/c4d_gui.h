// Dialogs of the host: modal dialogs laid out from the plug-in's res/dialogs folder, their
// gadgets (values, ranges, enabled state, children), user areas drawing on a recording
// surface, the simple list view with its selection, custom gadgets such as the hyperlink,
// the host's rename dialog and message boxes.
//
// How a plug-in uses it:
//   class cMyDialog : public GeModalDialog
//   {
//     Bool CreateLayout() override { return GeModalDialog::CreateLayout() && LoadDialogResource(11000); }
//     Bool InitValues() override { SetBool(12101, true); Enable(12102, false); return true; }
//     Bool Command(Int32 id, const BaseContainer& msg) override
//     {
//       if (id == IDC_OK) Close(true);            // the modal answer of Open
//       if (id == IDC_CANCEL) Close(false);
//       return true;
//     }
//   };
//   cMyDialog dialog; if (dialog.Open()) ...;
//
// Every setter and getter answers false, changing nothing, when the dialog has no gadget of
// that id or the gadget's kind does not hold that kind of value. Setting a number clamps it
// to the range given with it; NaN is refused. Combo and popup buttons hold the id of the
// chosen child (any Int32 may be set; the user can only choose an existing child).
//
// Layout file: <resource folder>/dialogs/<id>.json, read strictly (unknown keys, wrong
// types, duplicate ids make LoadDialogResource fail):
//   { "id": 11000, "name": "options", "title": "Default title",
//     "gadgets": [ GADGET, ... ] }
//   GADGET: { "id": Int32 (optional for group, static and separator; unique, above 0),
//             "kind": "group" | "radiogroup" | "radio" | "checkbox" | "number" | "static" |
//                     "edittext" | "filename" | "button" | "combo" | "popup" | "userarea" |
//                     "listview" | "custom" | "separator",
//             "text": label (optional),
//             "format": "float" | "int" | "degree" | "meter" | "percent" (number only),
//             "min", "max", "step": numbers (number only; degrees for "degree"),
//             "width", "height": minimum size of a user area,
//             "gui": custom gadget type (custom only, e.g. 1009180 the hyperlink),
//             "items": [ {"id": Int32, "text": "..."} ] (children of combo and popup),
//             "children": [ GADGET, ... ] (group and radiogroup; a radiogroup holds radios) }
//
// What the headless host does when a modal dialog opens: CreateLayout, InitValues, then
// every user area gets GetMinSize, Sized (its minimum size, at least the layout's) and one
// DrawMsg; then the scripted user (host_testing.h) runs the steps that name this dialog,
// delivering the queued core messages after each step to the message plug-ins, the dialog's
// CoreMessage and the user areas attached with USERAREAFLAGS::COREMESSAGE. A step on a
// disabled gadget (or one inside a disabled group), on a gadget the dialog lacks, or with
// a value the gadget cannot take is refused and recorded. When the steps for the dialog run
// out while it is open, the user presses OK (Command with IDC_OK); a dialog that still does
// not close is closed as by its close box (AskClose is not asked; the answer is false).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "c4d_basecontainer.h"
#include "c4d_bitmap.h"
#include "c4d_general.h"
#include "c4d_string.h"

namespace host::detail
{
struct DialogAccess;  // the stand-in's own access to dialog state
}

constexpr Int32 CUSTOMGUI_HYPER_LINK_STATIC = 1009180;

// Command ids of the dialog's OK and Cancel.
constexpr Int32 IDC_OK = 1;
constexpr Int32 IDC_CANCEL = 2;

// The message container of Command: BFM_ACTION with the gadget id and, for list views,
// the action value (LV_SIMPLE_SELECTIONCHANGED when the selection changed).
constexpr Int32 BFM_ACTION = FourCC('m', 'a', 'c', 't');
constexpr Int32 BFM_ACTION_ID = FourCC('m', 'e', 'i', 'd');
constexpr Int32 BFM_ACTION_VALUE = FourCC('m', 'e', 'v', 'a');
constexpr Int32 LV_SIMPLE_SELECTIONCHANGED = 100;

// Number formats of SetFloat.
constexpr Int32 FORMAT_FLOAT = FourCC('f', 'f', 'l', 't');
constexpr Int32 FORMAT_INT = FourCC('f', 'l', 'n', 'g');
constexpr Int32 FORMAT_PERCENT = FourCC('f', 'p', 'c', 't');
constexpr Int32 FORMAT_DEGREE = FourCC('f', 'd', 'g', 'r');
constexpr Int32 FORMAT_METER = FourCC('f', 'm', 't', 'r');

// Column kinds of the simple list view's layout.
constexpr Int32 LV_COLUMN_TEXT = FourCC(0, 't', 'x', 't');

// Host colours for DrawSetPen.
constexpr Int32 COLOR_BG = 1000;

enum class DIALOGGADGET : Int32
{
  GROUP,
  RADIOGROUP,
  RADIO,
  CHECKBOX,
  NUMBER,
  STATIC,
  EDITTEXT,
  FILENAME,
  BUTTON,
  COMBO,
  POPUP,
  USERAREA,
  LISTVIEW,
  CUSTOM,
  SEPARATOR,
};

enum class USERAREAFLAGS : Int32 { NONE = 0, TABSTOP = 1, HANDLEFOCUS = 2, COREMESSAGE = 4 };

class GeDialog;

// One drawing call of a user area, as the recording draw surface keeps it.
struct UserAreaDrawCall
{
  enum Kind { OffScreenOn, SetPenColor, SetPenVector, Rectangle, Bitmap, TextColor, Font, Text, Line } kind = OffScreenOn;
  // Rectangle: x1 y1 x2 y2; Bitmap: wx wy ww wh x y w h mode; SetPenColor: the id;
  // TextColor: foreground and background ids; Font: the id; Text: x y flags; Line: x1 y1 x2 y2 style
  Int32 values[10] = {};
  Vector color;           // SetPenVector
  Int32 bitmapWidth = 0;  // Bitmap: the size of the bitmap drawn (0 x 0 for an empty one)
  Int32 bitmapHeight = 0;
  Float lineWidth = 0.0;  // Line
  std::string text;       // Text, as UTF-8
};

// Metrics of the stand-in's fonts: every line is as high, every code point as wide.
constexpr Int32 STANDIN_FONT_HEIGHT = 13;
constexpr Int32 STANDIN_CHARACTER_WIDTH = 7;

// An area of a dialog that the plug-in draws itself.
class GeUserArea
{
public:
  GeUserArea() = default;
  virtual ~GeUserArea();
  GeUserArea(const GeUserArea&) = delete;
  GeUserArea& operator=(const GeUserArea&) = delete;

  // The host asks for the smallest size the area wants; false keeps the layout's.
  virtual Bool GetMinSize(Int32& w, Int32& h);
  // The size the host gave the area.
  virtual void Sized(Int32 w, Int32 h);
  // Draws the rectangle x1, y1 to x2, y2 (inclusive).
  virtual void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer& msg);
  virtual Bool CoreMessage(Int32 id, const BaseContainer& msg);

  // ---- Drawing (only inside DrawMsg; recorded) ----
  Bool OffScreenOn();
  void DrawSetPen(Int32 colorId);
  void DrawSetPen(const Vector& color);
  void DrawRectangle(Int32 x1, Int32 y1, Int32 x2, Int32 y2);
  // Draws the part (x, y, w, h) of the bitmap into (wx, wy, ww, wh) of the area.
  void DrawBitmap(BaseBitmap* bitmap, Int32 wx, Int32 wy, Int32 ww, Int32 wh, Int32 x, Int32 y, Int32 w, Int32 h,
                  Int32 mode);
  // A colour id (Int32) or a colour (Vector); any other value is ignored.
  void DrawSetPen(const GeData& color);
  void DrawSetTextCol(Int32 foregroundId, Int32 backgroundId);
  void DrawSetFont(Int32 fontId);
  // Text with its top-left corner at (x, y).
  void DrawText(const String& text, Int32 x, Int32 y, Int32 flags = 0);
  void DrawLine(Int32 x1, Int32 y1, Int32 x2, Int32 y2, Float width = 1.0, Int32 style = 0);
  // Font metrics (STANDIN_FONT_HEIGHT, STANDIN_CHARACTER_WIDTH per code point); also outside
  // DrawMsg.
  Int32 DrawGetFontHeight() const;
  Int32 DrawGetTextWidth(const String& text) const;
  // Asks the host to draw the area again (at once in the stand-in).
  void Redraw();

  GeDialog* GetDialog() const { return dialog_; }
  Int32 GetWidth() const { return width_; }
  Int32 GetHeight() const { return height_; }

private:
  friend class GeDialog;
  friend struct host::detail::DialogAccess;
  GeDialog* dialog_ = nullptr;
  Int32 gadgetId_ = 0;
  USERAREAFLAGS flags_ = USERAREAFLAGS::NONE;
  Int32 width_ = 0;
  Int32 height_ = 0;
  Bool drawing_ = false;
  std::vector<UserAreaDrawCall> drawCalls_;  // of the last DrawMsg
};

// Drawing modes of DrawBitmap.
constexpr Int32 BMP_NORMAL = 0;
constexpr Int32 BMP_ALLOWALPHA = 256;
constexpr Int32 BMP_NORMALSCALED = 1;

class BaseCustomGui
{
public:
  explicit BaseCustomGui(Int32 guiType) : guiType_(guiType) {}
  virtual ~BaseCustomGui() = default;
  Int32 GetGuiType() const { return guiType_; }

private:
  Int32 guiType_;
};

class HyperLinkCustomGui final : public BaseCustomGui
{
public:
  HyperLinkCustomGui() : BaseCustomGui(CUSTOMGUI_HYPER_LINK_STATIC) {}
  // Either pointer may be null to keep that part.
  void SetLinkString(const String* link, const String* text);
  String GetLink() const { return link_; }
  String GetText() const { return text_; }

private:
  String link_;
  String text_;
};

class GeDialog
{
public:
  GeDialog();
  virtual ~GeDialog();
  GeDialog(const GeDialog&) = delete;
  GeDialog& operator=(const GeDialog&) = delete;

  // ---- Called by the host ----
  virtual Bool CreateLayout();
  virtual Bool InitValues();
  // A gadget changed or was pressed; msg is a BFM_ACTION container.
  virtual Bool Command(Int32 id, const BaseContainer& msg);
  virtual Bool CoreMessage(Int32 id, const BaseContainer& msg);
  // True keeps the dialog open when the user closes its window.
  virtual Bool AskClose();

  // ---- Layout ----
  // Reads the layout <resource folder>/dialogs/<id>.json and adds its gadgets (the title
  // too, when the dialog has none yet). False when it cannot be read, the dialog holds a
  // gadget of one of its ids already, or the host has not the memory for the gadgets (then
  // with the host's out-of-memory error).
  Bool LoadDialogResource(Int32 id, void* localResource = nullptr, Int32 flags = 0);
  Bool SetTitle(const String& title);
  String GetTitle() const;
  // The id of the last layout loaded (0 for none), and its name.
  Int32 GetLayoutId() const;
  String GetLayoutName() const;

  // ---- Gadgets ----
  Bool HasGadget(Int32 id) const;
  // False for an unknown id.
  Bool GetGadgetKind(Int32 id, DIALOGGADGET& kind) const;
  Bool Enable(Int32 id, Bool enabled);
  // False for an unknown id; a gadget inside a disabled group is disabled too.
  Bool IsEnabled(Int32 id) const;

  Bool SetBool(Int32 id, Bool value);
  Bool GetBool(Int32 id, Bool& value) const;
  Bool SetInt32(Int32 id, Int32 value, Int32 min = LIMIT_MIN_INT32, Int32 max = LIMIT_MAX_INT32, Int32 step = 1);
  Bool GetInt32(Int32 id, Int32& value) const;
  Bool SetFloat(Int32 id, Float value, Float min = -1.0e300, Float max = 1.0e300, Float step = 1.0,
                Int32 format = FORMAT_FLOAT);
  // A length; the value is in the document's units.
  Bool SetMeter(Int32 id, Float value, Float min = -1.0e300, Float max = 1.0e300, Float step = 1.0);
  // An angle: the value in radians, min, max and step in degrees (what the gadget shows).
  Bool SetDegree(Int32 id, Float radians, Float minDegrees = -1.0e300, Float maxDegrees = 1.0e300,
                 Float stepDegrees = 1.0);
  // Numbers in their stored form: radians for an angle.
  Bool GetFloat(Int32 id, Float& value) const;
  Bool SetString(Int32 id, const String& text);
  Bool GetString(Int32 id, String& text) const;
  Bool SetFilename(Int32 id, const Filename& name);
  Bool GetFilename(Int32 id, Filename& name) const;
  // The range and format of a number gadget.
  Bool GetNumberRange(Int32 id, Float& min, Float& max, Float& step, Int32& format) const;

  // Children of combo and popup buttons: a line with its id and text.
  Bool AddChild(Int32 id, Int32 childId, const String& text);
  Bool FreeChildren(Int32 id);
  // The children in order; false for a gadget without children.
  Bool GetChildren(Int32 id, std::vector<std::pair<Int32, String>>& children) const;

  // Connects the user area to the user-area gadget of that id (the area stays the plug-in's).
  Bool AttachUserArea(GeUserArea& area, Int32 id, USERAREAFLAGS flags = USERAREAFLAGS::NONE);

  // ---- Custom gadgets (made by the layout's "custom" gadgets or here) ----
  // Adds a custom gadget of the given kind under the id; the dialog owns it. Null when the
  // id holds one already.
  BaseCustomGui* AddCustomGui(Int32 id, Int32 guiType);
  // The custom gadget of that id when it is of that kind, else null.
  BaseCustomGui* FindCustomGui(Int32 id, Int32 guiType) const;

  // ---- Open state ----
  Bool IsOpen() const;
  // Closes the dialog; for a modal dialog the answer of Open is false.
  virtual Bool Close();

protected:
  // The modal loop of the stand-in: layout, values, user areas, the scripted user.
  Bool RunModal();
  void MarkClosed(Bool result);
  Bool ModalResult() const;

private:
  friend class SimpleListView;
  friend struct host::detail::DialogAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class GeModalDialog : public GeDialog
{
public:
  // Shows the dialog and returns when it closes: true for a dialog closed with Close(true).
  // False at once when the layout or the values cannot be made, or when the host has not the
  // memory for the dialog's window (then with the host's out-of-memory error, see
  // c4d_memory.h).
  Bool Open(Int32 xpos = -1, Int32 ypos = -1, Int32 defaultw = 0, Int32 defaulth = 0);
  // Ends the modal dialog with this answer.
  Bool Close(Bool result);
  Bool Close() override { return Close(false); }
  Bool GetResult() const { return ModalResult(); }
  // Default handling of OK and Cancel: closes with true and false.
  Bool Command(Int32 id, const BaseContainer& msg) override;
};

// A set of Int32 elements (selected rows).
class BaseSelect
{
public:
  static BaseSelect* Alloc();
  static void Free(BaseSelect*& selection);

  Bool Select(Int32 element);
  Bool Deselect(Int32 element);
  Bool DeselectAll();
  Bool IsSelected(Int32 element) const;
  Int32 GetCount() const;
  // The element-th selected element in ascending order; false when there is none.
  Bool GetSelectedElement(Int32 index, Int32& element) const;
  // The seg-th run of consecutive selected elements, a to b; false past the last run.
  Bool GetRange(Int32 seg, Int32 maxElements, Int32* a, Int32* b) const;

private:
  std::vector<Int32> elements_;  // ascending, unique
};

// A list of rows with text columns on a list-view gadget of a dialog. The rows live in the
// gadget: this object is the plug-in's handle to it.
class SimpleListView
{
public:
  SimpleListView() = default;
  ~SimpleListView() = default;

  // False when the dialog has no list-view gadget of that id.
  Bool Attach(GeDialog* dialog, Int32 id);
  Bool IsAttached() const { return dialog_ != nullptr; }
  // The columns: `columns` entries of layout, each column id -> column kind (LV_COLUMN_TEXT).
  Bool SetLayout(Int32 columns, const BaseContainer& layout);
  // Adds the row of that id (at the end) or replaces its data.
  Bool SetItem(Int32 id, const BaseContainer& data);
  Bool GetItem(Int32 id, BaseContainer* data) const;
  Bool RemoveItem(Int32 id);
  Int32 GetItemCount() const;
  // The row at the line, counted from 0; false past the end.
  Bool GetItemLine(Int32 line, Int32* id, BaseContainer* data) const;
  // Fills the selection with the ids of the selected rows; the number of them (-1 when not
  // attached or selection is null).
  Int32 GetSelection(BaseSelect* selection) const;
  // Selects exactly the rows whose ids are in the selection (ids without a row are ignored).
  Bool SetSelection(const BaseSelect* selection);
  // The host shows the rows anew.
  Bool DataChanged();

private:
  GeDialog* dialog_ = nullptr;
  Int32 gadgetId_ = 0;
};

// The host's small dialog that asks for a name; text holds the name shown and, when the user
// confirms, the new one. False when cancelled (text unchanged), when text is null, and when
// the host has not the memory for the dialog's window (then with the host's out-of-memory
// error, see c4d_memory.h).
Bool RenameDialog(String* text);

// A modal message box of a text or of a string resource of the plug-in (see GeOutString).
GEMB_R MessageDialog(const String& text, GEMB flags = GEMB::OK);
GEMB_R MessageDialog(Int32 stringId, GEMB flags = GEMB::OK);
