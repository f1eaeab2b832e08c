// The update check: asks the maker's web server for its version file, compares the version
// in it with the plug-in's own (2.62, the number 262) and tells the user: an error box when
// the check failed, an information box when there is no newer version, else the update
// dialog (cUpdateDialog) with the offered version, its date, the change log and the download
// address. The browser is only ever given an address that IsSafeBrowserAddress accepts.
//
// The server's address is a setting: the build's VARKO_UPDATE_SERVER, unless the updater's
// world container (1028635) names another under UPDATE_SETTING_SERVER; its time-outs too,
// which can only shorten the transfer. Every transfer runs on the main thread, so it is
// bounded: at most UPDATE_MAX_TRANSFER_MS in all (name look-up, connect and transfer), at most
// 64 KiB, only http and https, no redirects, and only an answer 200 counts. A check that
// failed in any way never says "up to date". Nothing survives a check: each check downloads
// into a file of its own in the preferences folder (VARKO_importer_for_C4D_version.<random>.ini,
// made through the host's file API), deleted when its UpdateInfo goes; checks running at once
// never touch each other's file.
//
// A check that lacks memory anywhere, from the making of its UpdateInfo on, tells the user so
// (the console and an error box) and answers false: its answer says nothing about the server,
// so the box that sends the user to look at the network is only for a server or network that
// could not be asked.
#pragma once

#include "c4d.h"
#include "pravik_Memory.h"

constexpr Int32 VARKO_VERSION_NUMBER = 262;
constexpr const char* VARKO_VERSION_TEXT = "2.62";

// Settings in the updater's world container.
constexpr Int32 UPDATE_SETTING_SERVER = 1000;           // String: "https://host[:port]"
constexpr Int32 UPDATE_SETTING_CONNECT_TIMEOUT = 1001;  // Int32 milliseconds
constexpr Int32 UPDATE_SETTING_TIMEOUT = 1002;          // Int32 milliseconds for the whole transfer
// The longest the check may hold the main thread, connect and transfer together; the
// settings above can only lower it.
constexpr Int32 UPDATE_MAX_TRANSFER_MS = 10000;
constexpr Int64 UPDATE_MAX_VERSION_FILE_BYTES = 64 * 1024;

// String resources of the check.
constexpr Int32 IDS_UPDATE_FAILED = 21002;
constexpr Int32 IDS_UPDATE_NONE = 21003;
constexpr Int32 IDS_UPDATE_OFFERED = 21004;
constexpr Int32 IDS_UPDATE_CHANGE_LOG = 21005;
constexpr Int32 IDS_UPDATE_UNSAFE_ADDRESS = 21006;
constexpr Int32 IDS_UPDATE_NO_BROWSER = 21007;
constexpr Int32 IDS_UPDATE_NO_MEMORY = 21008;
constexpr Int32 IDS_UPDATE_CHECK_NO_MEMORY = 21009;

// Answers of DownloadVersionInfo.
namespace UPDATEANSWER
{
constexpr Int32 FAILED = 0;
constexpr Int32 SAME = 1;
constexpr Int32 NEWER = 2;
constexpr Int32 OLDER = 3;
}  // namespace UPDATEANSWER

constexpr Int UPDATE_ADDRESS_SIZE = 256;

// One check.
struct UpdateInfo
{
  // Fills the web address of the version file from the server setting and the folder of the
  // local file (the host's preferences folder).
  UpdateInfo();
  // Deletes the local file this check made.
  ~UpdateInfo();
  UpdateInfo(const UpdateInfo&) = delete;
  UpdateInfo& operator=(const UpdateInfo&) = delete;

  // Whether the check lacked memory, from the start of the record's making on.
  HostMemoryWatch memoryWatch;
  String name;
  String version;
  String date;
  String download;  // the download address the update dialog offers
  char webAddress[UPDATE_ADDRESS_SIZE] = {};  // empty when the setting gives no usable address
  Filename localFolder;                        // the host's preferences folder; empty without one
  Filename localFile;                          // this check's own download; empty until it is named
};

// Runs the check and tells the user. False when the update dialog's modal run answers false,
// when the dialog cannot be made or opened, and when the check lacked memory since the info
// was made (for want of memory the user is told so).
Bool CheckForUpdate(UpdateInfo& info);
// 0 failure, 1 the server offers this version, 2 a newer one, 3 an older one.
Int32 DownloadVersionInfo(UpdateInfo& info);
// Downloads the address into the local file (through the host's file API); true for a
// complete transfer answered with 200.
Bool DownloadFile(const Filename& localFile, const char* webAddress);
// The version text as the number of the plug-in's versions (2.62 -> 262), clamped to Int32;
// false for a text that is no finite number.
Bool VersionNumber(const String& version, Int32& number);
// True for an address the browser may be given: it parses (libcurl's URL parser) as https
// with "//" and a non-empty host, has no user or password part, and is made only of ASCII
// letters, digits and - . _ ~ : / ? # [ ] @ ! & * + , = % (so no blank, control character,
// quote, backquote, ; | $ ( ) < > \ ^ { } or character beyond ASCII).
Bool IsSafeBrowserAddress(const String& address);

// The time-outs of one transfer in milliseconds, from the settings: the whole transfer at most
// UPDATE_MAX_TRANSFER_MS, the connect at most the whole.
struct UpdateTimeouts
{
  Int32 connectMs = UPDATE_MAX_TRANSFER_MS;
  Int32 totalMs = UPDATE_MAX_TRANSFER_MS;
};
UpdateTimeouts UpdateTransferTimeouts();

// The maker's change-log page on the update server the settings name; empty when the
// address does not fit.
String ChangeLogAddress();

// The update command of the plug-in's menu.
class cCommandUpdater : public CommandData
{
public:
  Bool Execute(BaseDocument* document, GeDialog* parentManager) override;
};
