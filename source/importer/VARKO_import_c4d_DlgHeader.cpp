#include "VARKO_import_c4d_DlgHeader.h"

// ---- Modal runs ----

cModalDialog::cModalDialog() = default;

DIALOGRUN cModalDialog::Run()
{
  shown = false;
  const Bool confirmed = Open();
  const Bool lackedMemory = memoryWatch.LackedMemory();
  memoryWatch.Restart();
  if (confirmed)
    return DIALOGRUN::CONFIRMED;
  // Once shown, whatever lacked memory while the user worked in it, the user closed it.
  if (shown)
    return DIALOGRUN::CLOSED;
  return lackedMemory ? DIALOGRUN::OUT_OF_MEMORY : DIALOGRUN::NOT_OPENED;
}

Bool cModalDialog::MarkShown()
{
  shown = true;
  return true;
}

// ---- Picture areas ----

LogoBmp::LogoBmp() : bitmap(BaseBitmap::Alloc()) {}

LogoBmp::~LogoBmp()
{
  BaseBitmap::Free(bitmap);
}

Bool LogoBmp::LoadFromRes(const Filename& name)
{
  if (!bitmap)
    return false;
  const Filename path = GeGetPluginPath() + Filename("res") + name;
  if (bitmap->Init(path) != IMAGERESULT::OK)
    return false;
  pictureWidth = bitmap->GetBw();
  pictureHeight = bitmap->GetBh();
  return true;
}

Bool LogoBmp::GetMinSize(Int32& w, Int32& h)
{
  w = pictureWidth;
  h = pictureHeight;
  return true;
}

void LogoBmp::Sized(Int32 w, Int32 h)
{
  areaWidth = w;
  areaHeight = h;
}

// The picture at its own size, centred; the halves truncate toward zero, so a picture wider
// than its area starts left of it by half the difference.
void LogoBmp::DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer&)
{
  OffScreenOn();
  if (!bitmap)
    return;
  DrawSetPen(LOGO_BACKGROUND_COLOR);
  DrawRectangle(x1, y1, x2, y2);
  const Int32 x = (areaWidth - pictureWidth) / 2;
  const Int32 y = (areaHeight - pictureHeight) / 2;
  DrawBitmap(bitmap, x, y, pictureWidth, pictureHeight, 0, 0, pictureWidth, pictureHeight, LOGO_DRAW_MODE);
}
