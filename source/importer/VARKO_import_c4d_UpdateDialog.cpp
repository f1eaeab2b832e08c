/*
 * Fills and runs the modal update dialog for one check's UpdateInfo. CreateLayout loads the dialog
 * resource and attaches the logo area, and InitValues then fills the gadgets from the info,
 * failing the dialog when the info is null or a gadget cannot be set. Command routes the Cancel
 * and Download buttons, and passes every other id to cModalDialog.
 */
#include "VARKO_import_c4d_UpdateDialog.h"

#include "VARKO_import_c4d_Update.h"
#include "pravik_Console.h"
#include "pravik_Helper.h"
#include "pravik_Util.h"

namespace
{
constexpr const char* LOGO_PICTURE = "Varko_logo.tif";
}  // namespace

cUpdateDialog::cUpdateDialog(UpdateInfo* infoIn) : info(infoIn) {}

Bool cUpdateDialog::CreateLayout()
{
  if (!cModalDialog::CreateLayout())
    return false;
  if (!LoadDialogResource(DLGUPDATE::RESOURCE))
    return false;
  // Without its picture the area keeps its size and draws the empty bitmap.
  logo.LoadFromRes(Filename(LOGO_PICTURE));
  return AttachUserArea(logo, DLGUPDATE::LOGO_AREA, USERAREAFLAGS::COREMESSAGE);
}

Bool cUpdateDialog::InitValues()
{
  if (!cModalDialog::InitValues() || !info)
    return false;
  if (!FindCustomGui(DLGUPDATE::CHANGE_LOG, CUSTOMGUI_HYPER_LINK_STATIC))
    return false;
  // An unsafe change-log address only leaves the link empty; InitValues still goes on to fill the
  // texts.
  SetChangeLogLink();
  const Bool filled = SetString(DLGUPDATE::HEADING, GeLoadString(IDS_UPDATE_OFFERED)) &&
                      SetString(DLGUPDATE::INSTALLED_VERSION, String(VARKO_VERSION_TEXT)) &&
                      SetString(DLGUPDATE::OFFERED_VERSION, info->version) &&
                      SetString(DLGUPDATE::DATE, info->date) && SetString(DLGUPDATE::DOWNLOAD_ADDRESS, info->download);
  return filled && MarkShown();
}

Bool cUpdateDialog::Command(Int32 id, const BaseContainer& msg)
{
  // Command always answers true. Cancel ends the modal run with false, Download closes it only
  // from OpenDownload, and ids such as OK are left to the base class.
  if (id == DLGUPDATE::CANCEL)
    Close(false);
  else if (id == DLGUPDATE::DOWNLOAD)
    OpenDownload();
  else
    cModalDialog::Command(id, msg);
  return true;
}

void cUpdateDialog::SetChangeLogLink()
{
  const String address = ChangeLogAddress();
  if (!IsSafeBrowserAddress(address))
  {
    PrintConsole("Network Version: the change-log address is not a safe https address and is not offered: %s",
                 address.ToUtf8().c_str());
    return;
  }
  SetHyperLink(this, DLGUPDATE::CHANGE_LOG, GeLoadString(IDS_UPDATE_CHANGE_LOG), address);
}

void cUpdateDialog::OpenDownload()
{
  const std::string address = info->download.ToUtf8();
  // The check runs on the String itself; the UTF-8 copy serves only the console lines.
  if (!IsSafeBrowserAddress(info->download))
  {
    PrintConsole("Network Version: the download address is not a safe https address and is not opened: %s",
                 address.c_str());
    ErrorBox(GeLoadString(IDS_UPDATE_UNSAFE_ADDRESS));
    return;
  }
  if (!GeOpenHTML(info->download))
  {
    PrintConsole("Network Version: the browser could not open the download address: %s", address.c_str());
    ErrorBox(GeLoadString(IDS_UPDATE_NO_BROWSER));
    return;
  }
  // Reached only when the address passed the check and the browser took it, so the modal run
  // answers true.
  Close(true);
}
