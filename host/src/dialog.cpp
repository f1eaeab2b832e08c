// Dialogs, their gadgets and user areas. A dialog keeps its gadgets by id in layout order;
// the plug-in's setters and getters work on them as the host's gadgets would (numbers
// clamped to their range, NaN refused), and the scripted user (dialog_user.cpp) acts on
// them as a person would.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "c4d_treeview.h"
#include "dialog_internal.h"
#include "host_allocator.h"
#include "host_internal.h"

// Keeps each dialog's gadgets, custom gadgets, title and modal state, and lets the plug-in and the
// scripted user work on them. Every setter and getter looks its gadget up by id with
// DialogAccess::Find, then checks the gadget's kind before it touches the value, range, label or
// children. LoadDialogResource appends a JSON layout's gadgets to the list, all or none. RunModal
// runs CreateLayout and InitValues, marks the dialog open, sizes and draws its user areas, and
// registers it for core messages. It then hands the dialog to the scripted user and returns the
// result that Close or MarkClosed left. User areas record drawing calls into drawCalls_ only while
// DrawUserArea has drawing_ set, so each draw leaves the calls of that draw alone.
struct GeDialog::Impl
{
  // The gadgets are host memory, as the host's own gadgets are: a failed allocation throws
  // std::bad_alloc, which LoadDialogResource turns into its false.
  std::vector<host::detail::Gadget, host::detail::HostAllocator<host::detail::Gadget>> gadgets;  // layout order
  // Owns the custom gadgets by gadget id; AddCustomGui never replaces an entry, so a pointer it
  // returned stays valid while the dialog lives.
  std::map<Int32, std::unique_ptr<BaseCustomGui>> customGuis;
  String title;
  // Stays 0 until a layout is loaded; RunModal then passes the script an empty id.
  Int32 layoutId = 0;
  std::string layoutName;
  // True only inside RunModal, from after InitValues until the script returns; Redraw and Close
  // check it.
  Bool open = false;
  // RunModal resets it to false, so a dialog closed without an answer reports false.
  Bool result = false;
};

namespace
{
using host::detail::Gadget;

// For example, 90 degrees times this is about 1.5708 radians.
constexpr Float kRadiansPerDegree = 3.14159265358979323846 / 180.0;

Bool IsNumberKind(DIALOGGADGET kind)
{
  return kind == DIALOGGADGET::NUMBER;
}

Bool HoldsChoice(DIALOGGADGET kind)
{
  return kind == DIALOGGADGET::COMBO || kind == DIALOGGADGET::POPUP;
}

Bool HoldsBool(DIALOGGADGET kind)
{
  return kind == DIALOGGADGET::CHECKBOX || kind == DIALOGGADGET::RADIO;
}

// Check boxes and radio buttons count as text kinds because their label is text, while their value
// stays a Bool.
Bool HoldsText(DIALOGGADGET kind)
{
  return kind == DIALOGGADGET::STATIC || kind == DIALOGGADGET::EDITTEXT || kind == DIALOGGADGET::FILENAME ||
         kind == DIALOGGADGET::BUTTON || kind == DIALOGGADGET::CHECKBOX || kind == DIALOGGADGET::RADIO;
}

// Sets a number gadget's range and value; NaN or a range upside down is refused.
Bool SetNumber(Gadget* gadget, Float value, Float min, Float max, Float step, Int32 format)
{
  // Step and format are not checked, and infinite bounds pass. A refused call leaves the gadget's
  // old range and value untouched.
  if (!gadget || !IsNumberKind(gadget->kind) || std::isnan(value) || std::isnan(min) || std::isnan(max) || min > max)
    return false;
  gadget->min = min;
  gadget->max = max;
  gadget->step = step;
  gadget->format = format;
  // The value is clamped, not refused: 150 with range 0 to 100 stores 100, and -5 stores 0.
  gadget->value = GeData(std::clamp(value, min, max));
  return true;
}

// Only the kind is set; each drawing method fills in the values, text or colour that its call
// needs.
UserAreaDrawCall Call(UserAreaDrawCall::Kind kind)
{
  UserAreaDrawCall call;
  call.kind = kind;
  return call;
}

Float DegreesToRadians(Float degrees)
{
  // The open ends of a range stay open.
  if (degrees <= -1.0e300 || degrees >= 1.0e300)
    return degrees;
  // For example, 180 degrees gives pi, about 3.1416.
  return degrees * kRadiansPerDegree;
}
}  // namespace

// ---- Access for the stand-in's other dialog modules ----

namespace host::detail
{
// A linear scan in layout order, so with duplicate ids the first gadget wins. Id 0 never matches,
// so unnamed gadgets cannot be looked up.
Gadget* DialogAccess::Find(GeDialog& dialog, Int32 id)
{
  for (Gadget& gadget : dialog.impl_->gadgets)
  {
    if (gadget.id == id && id != 0)
      return &gadget;
  }
  return nullptr;
}

const Gadget* DialogAccess::Find(const GeDialog& dialog, Int32 id)
{
  // The non-const overload changes nothing, so casting away const only reuses its search.
  return Find(const_cast<GeDialog&>(dialog), id);
}

// A gadget is usable when it and every enclosing group are enabled.
Bool DialogAccess::Enabled(const GeDialog& dialog, const Gadget& gadget)
{
  const Gadget* current = &gadget;
  // The cap of 64 ends the walk if parent ids form a loop; a chain deeper than that counts as
  // enabled.
  for (Int32 depth = 0; current && depth < 64; ++depth)
  {
    if (!current->enabled)
      return false;
    // The walk also stops when the parent id names no gadget, so a missing group does not disable
    // its members.
    current = current->parent != 0 ? Find(dialog, current->parent) : nullptr;
  }
  return true;
}

// Only direct members are collected, not those of nested groups. Group id 0 yields none, because
// members of unnamed groups cannot be told apart.
std::vector<Gadget*> DialogAccess::GroupMembers(GeDialog& dialog, Int32 groupId)
{
  std::vector<Gadget*> members;
  for (Gadget& gadget : dialog.impl_->gadgets)
  {
    if (gadget.parent == groupId && groupId != 0)
      members.push_back(&gadget);
  }
  return members;
}

void DialogAccess::DrawUserArea(GeUserArea& area)
{
  // Clearing first means drawCalls_ holds only this draw. Setting drawing_ lets the Draw methods
  // record, and they drop calls made outside it.
  area.drawCalls_.clear();
  area.drawing_ = true;
  const BaseContainer message(0);
  // The rectangle covers the whole area inclusively: an area 100 by 40 draws 0,0 to 99,39, and an
  // empty area gets -1,-1.
  area.DrawMsg(0, 0, area.width_ - 1, area.height_ - 1, message);
  area.drawing_ = false;
}

// Each area gets the larger of its minimum size and the layout's, then draws once.
void DialogAccess::LayOutUserAreas(GeDialog& dialog)
{
  for (Gadget& gadget : dialog.impl_->gadgets)
  {
    if (!gadget.userArea)
      continue;
    Int32 width = 0;
    Int32 height = 0;
    // The base GetMinSize returns false, so an area that does not override it takes the layout's
    // minimum alone.
    if (!gadget.userArea->GetMinSize(width, height))
      width = height = 0;
    // For example, an area wanting 50 with a layout minimum of 80 gets 80. A negative result
    // becomes 0, and anything above 65536 is capped.
    width = std::clamp(std::max(width, gadget.minWidth), 0, 65536);
    height = std::clamp(std::max(height, gadget.minHeight), 0, 65536);
    gadget.userArea->width_ = width;
    gadget.userArea->height_ = height;
    // Sized comes before the draw, so DrawMsg already sees the new width_ and height_.
    gadget.userArea->Sized(width, height);
    DrawUserArea(*gadget.userArea);
  }
}

void DialogAccess::DeliverCoreMessage(GeDialog& dialog, Int32 id, const BaseContainer& message)
{
  // The dialog hears the message first, then each user area attached with COREMESSAGE, in layout
  // order; their return values are ignored.
  dialog.CoreMessage(id, message);
  for (Gadget& gadget : dialog.impl_->gadgets)
  {
    if (gadget.userArea && (Int32(gadget.userArea->flags_) & Int32(USERAREAFLAGS::COREMESSAGE)) != 0)
      gadget.userArea->CoreMessage(id, message);
  }
}

std::string DialogResourceFolder()
{
  // An empty result makes LoadDialogResource refuse every id.
  return PathOfFilename(Resources().resourceFolder);
}
}  // namespace host::detail

using host::detail::DialogAccess;

// ---- User areas ----

GeUserArea::~GeUserArea()
{
  // A dialog that outlives its area must not keep a pointer to it.
  if (!dialog_)
    return;
  // The gadget is cleared only while it still points at this area; AttachUserArea may already have
  // given it another one.
  if (Gadget* gadget = DialogAccess::Find(*dialog_, gadgetId_))
  {
    if (gadget->userArea == this)
      gadget->userArea = nullptr;
  }
}

Bool GeUserArea::GetMinSize(Int32&, Int32&)
{
  // False means the area asks for no size of its own.
  return false;
}

void GeUserArea::Sized(Int32, Int32) {}

void GeUserArea::DrawMsg(Int32, Int32, Int32, Int32, const BaseContainer&) {}

Bool GeUserArea::CoreMessage(Int32, const BaseContainer&)
{
  return true;
}

Bool GeUserArea::OffScreenOn()
{
  // Outside DrawMsg no off-screen mode is recorded, and false tells the caller so.
  if (!drawing_)
    return false;
  drawCalls_.push_back(Call(UserAreaDrawCall::OffScreenOn));
  return true;
}

void GeUserArea::DrawSetPen(Int32 colorId)
{
  if (!drawing_)
    return;
  UserAreaDrawCall call = Call(UserAreaDrawCall::SetPenColor);
  call.values[0] = colorId;
  drawCalls_.push_back(call);
}

void GeUserArea::DrawSetPen(const Vector& color)
{
  if (!drawing_)
    return;
  UserAreaDrawCall call = Call(UserAreaDrawCall::SetPenVector);
  call.color = color;
  drawCalls_.push_back(call);
}

void GeUserArea::DrawRectangle(Int32 x1, Int32 y1, Int32 x2, Int32 y2)
{
  if (!drawing_)
    return;
  UserAreaDrawCall call = Call(UserAreaDrawCall::Rectangle);
  const Int32 values[] = {x1, y1, x2, y2};
  std::copy(std::begin(values), std::end(values), call.values);
  drawCalls_.push_back(call);
}

void GeUserArea::DrawBitmap(BaseBitmap* bitmap, Int32 wx, Int32 wy, Int32 ww, Int32 wh, Int32 x, Int32 y, Int32 w,
                            Int32 h, Int32 mode)
{
  // A call without a bitmap is dropped; otherwise the bitmap's own size is recorded with the call.
  if (!drawing_ || !bitmap)
    return;
  UserAreaDrawCall call = Call(UserAreaDrawCall::Bitmap);
  const Int32 values[] = {wx, wy, ww, wh, x, y, w, h, mode};
  std::copy(std::begin(values), std::end(values), call.values);
  call.bitmapWidth = bitmap->GetBw();
  call.bitmapHeight = bitmap->GetBh();
  drawCalls_.push_back(call);
}

void GeUserArea::DrawSetPen(const GeData& color)
{
  // Only Int32 colour ids and vectors set a pen; a GeData of any other type is ignored.
  if (color.GetType() == DA_LONG)
    DrawSetPen(color.GetInt32());
  else if (color.GetType() == DA_VECTOR)
    DrawSetPen(color.GetVector());
}

void GeUserArea::DrawSetTextCol(Int32 foregroundId, Int32 backgroundId)
{
  if (!drawing_)
    return;
  UserAreaDrawCall call = Call(UserAreaDrawCall::TextColor);
  call.values[0] = foregroundId;
  call.values[1] = backgroundId;
  drawCalls_.push_back(call);
}

void GeUserArea::DrawSetFont(Int32 fontId)
{
  if (!drawing_)
    return;
  UserAreaDrawCall call = Call(UserAreaDrawCall::Font);
  call.values[0] = fontId;
  drawCalls_.push_back(call);
}

void GeUserArea::DrawText(const String& text, Int32 x, Int32 y, Int32 flags)
{
  if (!drawing_)
    return;
  UserAreaDrawCall call = Call(UserAreaDrawCall::Text);
  call.values[0] = x;
  call.values[1] = y;
  call.values[2] = flags;
  call.text = text.ToUtf8();
  drawCalls_.push_back(call);
}

void GeUserArea::DrawLine(Int32 x1, Int32 y1, Int32 x2, Int32 y2, Float width, Int32 style)
{
  if (!drawing_)
    return;
  UserAreaDrawCall call = Call(UserAreaDrawCall::Line);
  const Int32 values[] = {x1, y1, x2, y2, style};
  std::copy(std::begin(values), std::end(values), call.values);
  call.lineWidth = width;
  drawCalls_.push_back(call);
}

Int32 GeUserArea::DrawGetFontHeight() const
{
  // A fixed height, so text layout does not depend on real fonts.
  return STANDIN_FONT_HEIGHT;
}

Int32 GeUserArea::DrawGetTextWidth(const String& text) const
{
  // Each character counts the same fixed width: five characters give five times
  // STANDIN_CHARACTER_WIDTH.
  return Int32(text.GetLength()) * STANDIN_CHARACTER_WIDTH;
}

void GeUserArea::Redraw()
{
  // The drawing_ check stops a Redraw called from inside DrawMsg from clearing the calls of the
  // draw that is running.
  if (dialog_ && dialog_->IsOpen() && !drawing_)
    DialogAccess::DrawUserArea(*this);
}

// ---- Dialogs ----

GeDialog::GeDialog() : impl_(std::make_unique<Impl>()) {}

// Unregistering first stops messages from reaching a dialog that is being destroyed. Detaching the
// areas keeps their destructors from looking this dialog up.
GeDialog::~GeDialog()
{
  host::detail::UnregisterOpenDialog(this);
  for (Gadget& gadget : impl_->gadgets)
  {
    if (gadget.userArea)
      gadget.userArea->dialog_ = nullptr;
  }
}

Bool GeDialog::CreateLayout()
{
  return true;
}

Bool GeDialog::InitValues()
{
  return true;
}

Bool GeDialog::Command(Int32, const BaseContainer&)
{
  // False reports the command as not handled.
  return false;
}

Bool GeDialog::CoreMessage(Int32, const BaseContainer&)
{
  return true;
}

Bool GeDialog::AskClose()
{
  return false;
}

// The file is <resource folder>/dialogs/<id>.json; id 1000 reads dialogs/1000.json. The last two
// arguments are ignored.
Bool GeDialog::LoadDialogResource(Int32 id, void*, Int32)
{
  const std::string folder = host::detail::DialogResourceFolder();
  if (folder.empty() || id <= 0)
    return false;
  const std::filesystem::path path = std::filesystem::path(folder) / "dialogs" / (std::to_string(id) + ".json");
  std::string error;
  std::optional<host::detail::DialogLayout> layout = host::detail::ReadDialogLayout(path.string(), error);
  // The id inside the file must match the requested one, so a misnamed file is refused.
  if (!layout || layout->id != id)
    return false;
  for (const host::detail::LayoutGadget& read : layout->gadgets)
  {
    // Every id is checked before anything is added, so a clash with an existing gadget or custom
    // gadget leaves the dialog unchanged.
    if (read.hasId && (HasGadget(read.gadget.id) || impl_->customGuis.count(read.gadget.id) != 0))
      return false;
  }
  // Room for every gadget first, so that a lack of memory adds none of them.
  try
  {
    // After this reserve the push_back calls below do not reallocate.
    impl_->gadgets.reserve(impl_->gadgets.size() + layout->gadgets.size());
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  for (const host::detail::LayoutGadget& read : layout->gadgets)
  {
    impl_->gadgets.push_back(read.gadget);
    // Custom gadgets with an id get their custom gadget object here. The check above keeps
    // AddCustomGui from finding the id already taken by an earlier gadget.
    if (read.gadget.kind == DIALOGGADGET::CUSTOM && read.hasId)
      AddCustomGui(read.gadget.id, read.gadget.guiType);
  }
  // A title set with SetTitle before loading wins over the layout's.
  if (impl_->title.IsEmpty())
    impl_->title = String(layout->title);
  impl_->layoutId = layout->id;
  impl_->layoutName = layout->name;
  return true;
}

Bool GeDialog::SetTitle(const String& title)
{
  impl_->title = title;
  return true;
}

String GeDialog::GetTitle() const
{
  return impl_->title;
}

Int32 GeDialog::GetLayoutId() const
{
  return impl_->layoutId;
}

String GeDialog::GetLayoutName() const
{
  return String(impl_->layoutName);
}

Bool GeDialog::HasGadget(Int32 id) const
{
  return DialogAccess::Find(*this, id) != nullptr;
}

Bool GeDialog::GetGadgetKind(Int32 id, DIALOGGADGET& kind) const
{
  const Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget)
    return false;
  kind = gadget->kind;
  return true;
}

Bool GeDialog::Enable(Int32 id, Bool enabled)
{
  Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget)
    return false;
  gadget->enabled = enabled;
  return true;
}

Bool GeDialog::IsEnabled(Int32 id) const
{
  const Gadget* gadget = DialogAccess::Find(*this, id);
  // Enable sets only the gadget's own flag, but this also honours every enclosing group.
  return gadget && DialogAccess::Enabled(*this, *gadget);
}

Bool GeDialog::SetBool(Int32 id, Bool value)
{
  Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || !HoldsBool(gadget->kind))
    return false;
  gadget->value = GeData(value);
  return true;
}

Bool GeDialog::GetBool(Int32 id, Bool& value) const
{
  const Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || !HoldsBool(gadget->kind))
    return false;
  value = gadget->value.GetBool();
  return true;
}

// Choices store the value without checking it against their children. Bools store whether it is
// non-zero, so 2 becomes true. Any other kind goes through SetNumber, which refuses non-number
// gadgets.
Bool GeDialog::SetInt32(Int32 id, Int32 value, Int32 min, Int32 max, Int32 step)
{
  Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget)
    return false;
  if (HoldsChoice(gadget->kind))
  {
    gadget->value = GeData(value);
    return true;
  }
  if (HoldsBool(gadget->kind))
  {
    gadget->value = GeData(value != 0);
    return true;
  }
  return SetNumber(gadget, Float(value), Float(min), Float(max), Float(step), FORMAT_INT);
}

Bool GeDialog::GetInt32(Int32 id, Int32& value) const
{
  const Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget)
    return false;
  if (HoldsChoice(gadget->kind) || HoldsBool(gadget->kind))
  {
    value = gadget->value.GetInt32();
    return true;
  }
  if (!IsNumberKind(gadget->kind))
    return false;
  // The value is rounded half away from zero, so 2.5 gives 3 and -2.5 gives -3, and 1e12 is capped
  // to LIMIT_MAX_INT32.
  const Float number = std::round(gadget->value.GetFloat());
  value = Int32(std::clamp(number, Float(LIMIT_MIN_INT32), Float(LIMIT_MAX_INT32)));
  return true;
}

Bool GeDialog::SetFloat(Int32 id, Float value, Float min, Float max, Float step, Int32 format)
{
  return SetNumber(DialogAccess::Find(*this, id), value, min, max, step, format);
}

Bool GeDialog::SetMeter(Int32 id, Float value, Float min, Float max, Float step)
{
  return SetNumber(DialogAccess::Find(*this, id), value, min, max, step, FORMAT_METER);
}

// The value is already in radians; only the range and step are converted. A range of 0 to 360
// becomes 0 to about 6.2832, so a value of 7 is stored as about 6.2832.
Bool GeDialog::SetDegree(Int32 id, Float radians, Float minDegrees, Float maxDegrees, Float stepDegrees)
{
  return SetNumber(DialogAccess::Find(*this, id), radians, DegreesToRadians(minDegrees),
                   DegreesToRadians(maxDegrees), DegreesToRadians(stepDegrees), FORMAT_DEGREE);
}

Bool GeDialog::GetFloat(Int32 id, Float& value) const
{
  const Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || !IsNumberKind(gadget->kind))
    return false;
  value = gadget->value.GetFloat();
  return true;
}

Bool GeDialog::GetNumberRange(Int32 id, Float& min, Float& max, Float& step, Int32& format) const
{
  const Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || !IsNumberKind(gadget->kind))
    return false;
  min = gadget->min;
  max = gadget->max;
  step = gadget->step;
  format = gadget->format;
  return true;
}

// Check boxes, radio buttons and buttons take a text as their label.
Bool GeDialog::SetString(Int32 id, const String& text)
{
  Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || !HoldsText(gadget->kind))
    return false;
  // The kind decides where the text goes: labels for buttons and bool kinds, a Filename for file
  // gadgets, and the value for the rest.
  if (HoldsBool(gadget->kind) || gadget->kind == DIALOGGADGET::BUTTON)
    gadget->text = text;
  else if (gadget->kind == DIALOGGADGET::FILENAME)
    gadget->value = GeData(Filename(text));
  else
    gadget->value = GeData(text);
  return true;
}

Bool GeDialog::GetString(Int32 id, String& text) const
{
  const Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || !HoldsText(gadget->kind))
    return false;
  if (HoldsBool(gadget->kind) || gadget->kind == DIALOGGADGET::BUTTON)
    text = gadget->text;
  else if (gadget->kind == DIALOGGADGET::FILENAME)
    text = gadget->value.GetFilename().GetString();
  else
    text = gadget->value.GetString();
  return true;
}

Bool GeDialog::SetFilename(Int32 id, const Filename& name)
{
  Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || (gadget->kind != DIALOGGADGET::FILENAME && gadget->kind != DIALOGGADGET::EDITTEXT))
    return false;
  // An edit field keeps the name as a plain string, and GetFilename turns it back into a Filename.
  gadget->value = gadget->kind == DIALOGGADGET::FILENAME ? GeData(name) : GeData(name.GetString());
  return true;
}

Bool GeDialog::GetFilename(Int32 id, Filename& name) const
{
  const Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || (gadget->kind != DIALOGGADGET::FILENAME && gadget->kind != DIALOGGADGET::EDITTEXT))
    return false;
  name = gadget->kind == DIALOGGADGET::FILENAME ? gadget->value.GetFilename() : Filename(gadget->value.GetString());
  return true;
}

Bool GeDialog::AddChild(Int32 id, Int32 childId, const String& text)
{
  Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || !HoldsChoice(gadget->kind))
    return false;
  // Children are appended without checking their ids, so a repeated id gives a second entry.
  gadget->children.emplace_back(childId, text);
  return true;
}

Bool GeDialog::FreeChildren(Int32 id)
{
  Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || !HoldsChoice(gadget->kind))
    return false;
  gadget->children.clear();
  return true;
}

Bool GeDialog::GetChildren(Int32 id, std::vector<std::pair<Int32, String>>& children) const
{
  const Gadget* gadget = DialogAccess::Find(*this, id);
  if (!gadget || !HoldsChoice(gadget->kind))
    return false;
  children = gadget->children;
  return true;
}

Bool GeDialog::AttachUserArea(GeUserArea& area, Int32 id, USERAREAFLAGS flags)
{
  Gadget* gadget = DialogAccess::Find(*this, id);
  // An area already attached to any dialog is refused, so it never belongs to two gadgets.
  if (!gadget || gadget->kind != DIALOGGADGET::USERAREA || area.dialog_)
    return false;
  // The replaced area is detached so that it no longer names this dialog.
  if (gadget->userArea)
    gadget->userArea->dialog_ = nullptr;
  gadget->userArea = &area;
  area.dialog_ = this;
  area.gadgetId_ = id;
  area.flags_ = flags;
  return true;
}

BaseCustomGui* GeDialog::AddCustomGui(Int32 id, Int32 guiType)
{
  // Replacing a gadget would leave callers with a pointer to a freed one.
  if (impl_->customGuis.count(id) != 0)
    return nullptr;
  std::unique_ptr<BaseCustomGui> gadget;
  // Hyperlinks and tree views get their own classes, and the tree view gets this dialog; every
  // other type gets a plain BaseCustomGui.
  if (guiType == CUSTOMGUI_HYPER_LINK_STATIC)
    gadget = std::make_unique<HyperLinkCustomGui>();
  else if (guiType == CUSTOMGUI_TREEVIEW)
    gadget = std::make_unique<TreeViewCustomGui>(this);
  else
    gadget = std::make_unique<BaseCustomGui>(guiType);
  BaseCustomGui* added = gadget.get();
  impl_->customGuis.emplace(id, std::move(gadget));
  return added;
}

BaseCustomGui* GeDialog::FindCustomGui(Int32 id, Int32 guiType) const
{
  auto entry = impl_->customGuis.find(id);
  // Both the id and the type must match, so asking for the wrong type gives nullptr.
  if (entry == impl_->customGuis.end() || entry->second->GetGuiType() != guiType)
    return nullptr;
  return entry->second.get();
}

Bool GeDialog::IsOpen() const
{
  return impl_->open;
}

// A plain dialog closed this way always reports false.
Bool GeDialog::Close()
{
  if (!impl_->open)
    return false;
  MarkClosed(false);
  return true;
}

void GeDialog::MarkClosed(Bool result)
{
  impl_->open = false;
  impl_->result = result;
}

Bool GeDialog::ModalResult() const
{
  return impl_->result;
}

// The window, then layout and values; a dialog without them is never shown. A window that
// cannot be had leaves the host's out-of-memory error (the allocator creates it), so the
// plug-in can tell that false from the user's answer. A dialog not shown while that error
// came up lacked memory (the scripted user then stops a script that had steps left).
Bool GeDialog::RunModal()
{
  // A dialog that is already open cannot be run again from inside its own script.
  if (impl_->open)
    return false;
  impl_->result = false;
  // The count is taken before the window, so a rise afterwards shows that memory, not the plug-in,
  // stopped the dialog.
  const Int64 memoryErrors = GetOutOfMemoryErrorCount();
  // Held for the whole run; it tests false when the window could not be had.
  const host::detail::WindowMemory window;
  if (!window || !CreateLayout() || !InitValues())
  {
    if (GetOutOfMemoryErrorCount() != memoryErrors)
      host::detail::NoteDialogLackedMemory();
    return false;
  }
  impl_->open = true;
  // Areas get their size and first draw before the scripted user acts on the dialog.
  DialogAccess::LayOutUserAreas(*this);
  host::detail::RegisterOpenDialog(this);
  // The script finds the dialog by its layout name, or by its title when no layout was loaded.
  const std::string name = impl_->layoutName.empty() ? impl_->title.ToUtf8() : impl_->layoutName;
  // The id goes as text, such as "1000", or empty when no layout was loaded.
  host::detail::RunDialogScript(*this, name, impl_->layoutId != 0 ? std::to_string(impl_->layoutId) : std::string());
  host::detail::UnregisterOpenDialog(this);
  // Whatever Close or MarkClosed left in result during the script is returned.
  impl_->open = false;
  return impl_->result;
}

// ---- Modal dialogs ----

Bool GeModalDialog::Open(Int32, Int32, Int32, Int32)
{
  // The position and size arguments are ignored.
  return RunModal();
}

Bool GeModalDialog::Close(Bool result)
{
  if (!IsOpen())
    return false;
  MarkClosed(result);
  return true;
}

// OK closes with true, so RunModal returns true; Cancel closes with false, and other ids are left
// unhandled.
Bool GeModalDialog::Command(Int32 id, const BaseContainer&)
{
  if (id == IDC_OK)
    return Close(true);
  if (id == IDC_CANCEL)
    return Close(false);
  return false;
}
