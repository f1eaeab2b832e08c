// The picture areas of the plug-in's dialogs and the modal dialog base that owns two of them
// (the logo and the name picture of a dialog's header). The options, instance and update
// dialogs use them.
#pragma once

#include "c4d.h"

// Host colour the pictures are drawn over.
constexpr Int32 LOGO_BACKGROUND_COLOR = COLOR_BG;
// Drawing mode of the pictures: scaled drawing that keeps the picture's alpha.
constexpr Int32 LOGO_DRAW_MODE = BMP_NORMALSCALED | BMP_ALLOWALPHA;
// Size of an area whose picture is not loaded.
constexpr Int32 LOGO_DEFAULT_SIZE = 32;

// A user area that draws one picture of the plug-in's "res" folder centred over the
// background colour. Without a loaded picture it keeps 32 x 32 and draws the empty bitmap.
class LogoBmp : public GeUserArea
{
public:
  LogoBmp();
  ~LogoBmp() override;
  LogoBmp(const LogoBmp&) = delete;
  LogoBmp& operator=(const LogoBmp&) = delete;

  // Loads res/<name> under the plug-in's folder; on success the picture's size becomes the
  // area's wish. False (sizes unchanged) without a bitmap or when the host cannot load it.
  Bool LoadFromRes(const Filename& name);

  Bool GetMinSize(Int32& w, Int32& h) override;
  void Sized(Int32 w, Int32 h) override;
  void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const BaseContainer& msg) override;

  BaseBitmap* bitmap = nullptr;  // owned; null when the host could not allocate it
  Int32 areaWidth = 0;
  Int32 areaHeight = 0;
  Int32 pictureWidth = LOGO_DEFAULT_SIZE;
  Int32 pictureHeight = LOGO_DEFAULT_SIZE;
};

// A modal dialog with a logo and a name picture in its header. Each area frees its own
// bitmap, so the dialog has nothing further to free.
class cDlgHeader : public GeModalDialog
{
public:
  cDlgHeader() = default;
  ~cDlgHeader() override = default;

  LogoBmp logo;
  LogoBmp name;
};
