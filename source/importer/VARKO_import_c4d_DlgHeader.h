// The modal dialog base of the plug-in's dialogs (it tells how a modal run ended), the picture
// areas of the dialogs and the header base that owns two of them (the logo and the name
// picture of a dialog's header). The options, instance and update dialogs use them.
#pragma once

#include "c4d.h"
#include "pravik_Memory.h"

// How the modal run of a dialog ended.
enum class DIALOGRUN
{
  CONFIRMED,      // the user confirmed it
  CLOSED,         // the user cancelled or closed it
  OUT_OF_MEMORY,  // it could not be made or opened for want of memory: the user was never asked
  NOT_OPENED,     // it could not be made or opened for another reason (its layout is missing)
};

// A modal dialog that tells the user's No from a dialog that never reached the user. The
// host answers a modal run only true or false; it shows the dialog once the dialog's layout
// and values are made, so a false before that is a failure, and a lack of memory is one when
// the host's out-of-memory error came up since the dialog was made (its members' memory
// included) or last run.
class cModalDialog : public GeModalDialog
{
public:
  cModalDialog();
  ~cModalDialog() override = default;

  // Opens the dialog modally at the host's default position and size.
  DIALOGRUN Run();

protected:
  // The InitValues of a dialog answers with this once its values are made, the last step
  // before the host shows it: marks the dialog as shown to the user; true.
  Bool MarkShown();

private:
  HostMemoryWatch memoryWatch;  // since the dialog was made, then since its last run
  Bool shown = false;
};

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
class cDlgHeader : public cModalDialog
{
public:
  cDlgHeader() = default;
  ~cDlgHeader() override = default;

  LogoBmp logo;
  LogoBmp name;
};
