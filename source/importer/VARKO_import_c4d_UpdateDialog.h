// The update dialog: shown when the update server offers a newer version. It shows the
// installed and the offered version, the offered version's date, a link to the change log
// and the download address, and a Download button that has the browser open that address.
//
// Only an address that IsSafeBrowserAddress accepts is ever opened: the download address
// comes from the network, and anything else (http, file, javascript, a user part, blanks,
// control or shell characters, ...) is refused with a console line and an error box; the
// dialog then stays open. The address is shown in the dialog before it can be opened. The
// change-log link, made from the server setting, follows the same rule: an address that
// fails it is not offered (a console line says so) and the link stays empty.
//
// Answers of the modal run: true when the download address was opened or the dialog was
// confirmed with OK; false for Cancel, the Cancel button and the window's close box.
#pragma once

#include "VARKO_import_c4d_DlgHeader.h"
#include "c4d.h"

struct UpdateInfo;

// Ids of the dialog resource and its gadgets.
namespace DLGUPDATE
{
constexpr Int32 RESOURCE = 21500;
constexpr Int32 LOGO_AREA = 21501;
constexpr Int32 INSTALLED_VERSION = 21502;
constexpr Int32 OFFERED_VERSION = 21503;
constexpr Int32 DATE = 21504;
constexpr Int32 CHANGE_LOG = 21505;
constexpr Int32 CANCEL = 21506;
constexpr Int32 DOWNLOAD = 21507;
constexpr Int32 DOWNLOAD_ADDRESS = 21508;
constexpr Int32 HEADING = 21509;
}  // namespace DLGUPDATE

class cUpdateDialog : public cModalDialog
{
public:
  explicit cUpdateDialog(UpdateInfo* info);
  ~cUpdateDialog() override = default;  // the logo area frees its own bitmap

  Bool CreateLayout() override;
  Bool InitValues() override;
  Bool Command(Int32 id, const BaseContainer& msg) override;

  UpdateInfo* info = nullptr;  // not owned
  LogoBmp logo;

private:
  // Gives the change-log gadget its link when the address is safe to open.
  void SetChangeLogLink();
  // Opens the download address when it is safe to open and closes the dialog with true;
  // otherwise tells the user why not and leaves the dialog open.
  void OpenDownload();
};
