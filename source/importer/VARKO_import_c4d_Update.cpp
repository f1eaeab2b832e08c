#include "VARKO_import_c4d_Update.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <curl/curl.h>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_IniFile.h"
#include "VARKO_import_c4d_UpdateDialog.h"
#include "pravik_Console.h"
#include "pravik_Owned.h"
#include "pravik_String.h"
#include "pravik_Util.h"

#ifndef VARKO_UPDATE_SERVER
#define VARKO_UPDATE_SERVER "https://update.varko.example"
#endif

namespace
{
constexpr const char* VERSION_FILE_PATH = "/files/updates/VARKO_importer_for_C4D_R%d_version.ini";
constexpr const char* CHANGE_LOG_PATH = "/files/updates/VARKO_importer_for_C4D_R%d_changes.html";
constexpr Int32 HOST_RELEASE = 26;
constexpr Int32 PREFERENCES_PATH_KIND = 1;
// Each check downloads into a file of its own in the preferences folder,
// VARKO_importer_for_C4D_version.<16 random hexadecimal digits>.ini, so that checks running at
// once with one preferences folder never write, read or remove each other's file.
constexpr const char* LOCAL_FILE_PREFIX = "VARKO_importer_for_C4D_version.";
constexpr const char* LOCAL_FILE_SUFFIX = ".ini";
constexpr const char* UNKNOWN = "UNKNOWN";
constexpr long HTTP_OK = 200;

constexpr const char* SAFE_SCHEME = "https";
constexpr const char* ADDRESS_PUNCTUATION = "-._~:/?#[]@!&*+,=%";

struct UpdateSettings
{
  String server;
  UpdateTimeouts timeouts;
};

UpdateSettings ReadSettings()
{
  UpdateSettings settings;
  settings.server = String(VARKO_UPDATE_SERVER);
  const BaseContainer* stored = GetWorldPluginData(ID_VARKO_UPDATER);
  if (!stored)
    return settings;
  const String server = stored->GetString(UPDATE_SETTING_SERVER);
  if (server.IsPopulated())
    settings.server = server;
  // A stored time-out can shorten the transfer, never make it hold the host longer.
  const Int32 total = stored->GetInt32(UPDATE_SETTING_TIMEOUT);
  if (total > 0 && total < settings.timeouts.totalMs)
    settings.timeouts.totalMs = total;
  const Int32 connect = stored->GetInt32(UPDATE_SETTING_CONNECT_TIMEOUT);
  if (connect > 0 && connect < settings.timeouts.connectMs)
    settings.timeouts.connectMs = connect;
  if (settings.timeouts.connectMs > settings.timeouts.totalMs)
    settings.timeouts.connectMs = settings.timeouts.totalMs;
  return settings;
}

// The server address without a trailing "/" followed by the path (formatted with the host
// release); empty when it does not fit.
void ComposeAddress(const String& server, const char* pathFormat, char (&address)[UPDATE_ADDRESS_SIZE])
{
  address[0] = 0;
  std::string base = server.ToUtf8();
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  char path[UPDATE_ADDRESS_SIZE];
  std::snprintf(path, sizeof(path), pathFormat, HOST_RELEASE);
  const int written = std::snprintf(address, sizeof(address), "%s%s", base.c_str(), path);
  if (base.empty() || written < 0 || size_t(written) >= sizeof(address))
    address[0] = 0;
}

// Where a transfer writes, and how much it may write.
struct DownloadTarget
{
  BaseFile* file = nullptr;
  Int64 written = 0;
};

size_t WriteReceived(char* data, size_t size, size_t count, void* user)
{
  auto* target = static_cast<DownloadTarget*>(user);
  const size_t bytes = size * count;
  // Answering less than was given ends the transfer with an error.
  if (Int64(bytes) > UPDATE_MAX_VERSION_FILE_BYTES - target->written)
    return 0;
  if (!target->file->WriteBytes(data, Int(bytes)))
    return 0;
  target->written += Int64(bytes);
  return bytes;
}

Bool SetTransferOptions(CURL* curl, const char* webAddress, DownloadTarget& target, const UpdateTimeouts& timeouts)
{
  return curl_easy_setopt(curl, CURLOPT_URL, webAddress) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteReceived) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeouts.connectMs)) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeouts.totalMs)) == CURLE_OK &&
         // A name look-up still running at the time-out is left to end on its own thread
         // instead of being waited for.
         curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(UPDATE_MAX_VERSION_FILE_BYTES)) == CURLE_OK;
}

Bool IsAddressCharacter(Utf32Char c)
{
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  return c > 0 && c < 0x80 && std::strchr(ADDRESS_PUNCTUATION, int(c)) != nullptr;
}

// libcurl reads "https:/host" and "https:///host" as https://host; a browser may read them
// otherwise, so the host must follow the scheme after exactly two slashes.
Bool HostFollowsTwoSlashes(const std::string& address)
{
  const size_t colon = address.find(':');
  return colon != std::string::npos && address.compare(colon + 1, 2, "//") == 0 && address.size() > colon + 3 &&
         address[colon + 3] != '/';
}

Bool HasPart(CURLU* url, CURLUPart part)
{
  char* value = nullptr;
  const Bool has = curl_url_get(url, part, &value, 0) == CURLUE_OK;
  curl_free(value);
  return has;
}

// The text of one part of a parsed address; empty when the address has no such part.
std::string PartText(CURLU* url, CURLUPart part)
{
  char* value = nullptr;
  std::string text;
  if (curl_url_get(url, part, &value, 0) == CURLUE_OK && value)
    text = value;
  curl_free(value);
  return text;
}

Bool ParsesAsPlainHttps(const std::string& address)
{
  CURLU* url = curl_url();
  if (!url)
    return false;
  const Bool safe = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
                    PartText(url, CURLUPART_SCHEME) == SAFE_SCHEME && !PartText(url, CURLUPART_HOST).empty() &&
                    !HasPart(url, CURLUPART_USER) && !HasPart(url, CURLUPART_PASSWORD);
  curl_url_cleanup(url);
  return safe;
}
}  // namespace

// ---- UpdateInfo ----

UpdateInfo::UpdateInfo()
{
  ComposeAddress(ReadSettings().server, VERSION_FILE_PATH, webAddress);
  localFolder = GeGetC4DPath(PREFERENCES_PATH_KIND);
}

UpdateInfo::~UpdateInfo()
{
  if (localFile.IsPopulated())
    GeFKill(localFile);
}

// ---- The check ----

namespace
{
// libcurl's global start, held for one download. curl_easy_init would make the start itself
// and tell a start that failed only as a missing handle; made here, its answer is checked. The
// start is counted (and safe on any thread with this libcurl), so each holder ends its own.
class CurlGlobalStart
{
public:
  CurlGlobalStart() : started_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CurlGlobalStart()
  {
    if (started_)
      curl_global_cleanup();
  }
  CurlGlobalStart(const CurlGlobalStart&) = delete;
  CurlGlobalStart& operator=(const CurlGlobalStart&) = delete;
  Bool Started() const { return started_; }

private:
  Bool started_;
};
}  // namespace

// The local file is written through the host's file API, so the host removes it when a signal
// ends the run before the check removed it (~UpdateInfo).
Bool DownloadFile(const Filename& localFile, const char* webAddress)
{
  if (localFile.IsEmpty() || !webAddress || !*webAddress)
    return false;
  // libcurl's start (its TLS library's among it) and a handle fail only for want of memory:
  // the host's error, so the check tells it as such and not as a server that could not be asked.
  const CurlGlobalStart curlStart;
  CURL* curl = curlStart.Started() ? curl_easy_init() : nullptr;
  if (!curl)
  {
    CreateOutOfMemoryError();
    return false;
  }
  DownloadTarget target;
  target.file = BaseFile::Alloc();
  if (!target.file || !OpenFileWrite(target.file, localFile))
  {
    BaseFile::Free(target.file);
    curl_easy_cleanup(curl);
    return false;
  }
  CURLcode result = SetTransferOptions(curl, webAddress, target, UpdateTransferTimeouts()) ? curl_easy_perform(curl)
                                                                                         : CURLE_FAILED_INIT;
  long status = 0;
  if (result == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  const Bool closed = target.file->Close();
  BaseFile::Free(target.file);
  // libcurl takes its memory from the C runtime; its lack of memory is the host's error too,
  // so that the check tells it as such and not as a server that could not be asked.
  if (result == CURLE_OUT_OF_MEMORY)
    CreateOutOfMemoryError();
  if (result != CURLE_OK)
  {
    std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
    return false;
  }
  if (status != HTTP_OK)
  {
    std::fprintf(stderr, "curl_easy_perform() failed: the server answered %ld\n", status);
    return false;
  }
  return closed;
}

Bool VersionNumber(const String& version, Int32& number)
{
  Bool error = false;
  const Float value = version.ParseToFloat(&error);
  if (error || !std::isfinite(value))
    return false;
  const Float scaled = value * 100.0 + 0.0001;
  if (scaled >= Float(LIMIT_MAX_INT32))
    number = LIMIT_MAX_INT32;
  else if (scaled <= Float(LIMIT_MIN_INT32))
    number = LIMIT_MIN_INT32;
  else
    number = Int32(scaled);
  return true;
}

Bool IsSafeBrowserAddress(const String& address)
{
  if (address.IsEmpty())
    return false;
  for (Int32 index = 0; index < address.GetLength(); ++index)
  {
    if (!IsAddressCharacter(address[index]))
      return false;
  }
  const std::string text = address.ToUtf8();
  return HostFollowsTwoSlashes(text) && ParsesAsPlainHttps(text);
}

UpdateTimeouts UpdateTransferTimeouts()
{
  return ReadSettings().timeouts;
}

Int32 DownloadVersionInfo(UpdateInfo& info)
{
  // A record made without memory may hold the default server in place of the setting's.
  if (info.localFolder.IsEmpty() || info.memoryWatch.LackedMemory())
    return UPDATEANSWER::FAILED;
  // A check asked again drops its earlier download; it only ever removes its own file.
  if (info.localFile.IsPopulated())
    GeFKill(info.localFile);
  info.localFile = FreeFileName(info.localFolder, LOCAL_FILE_PREFIX, LOCAL_FILE_SUFFIX);
  if (info.localFile.IsEmpty() || !DownloadFile(info.localFile, info.webAddress))
    return UPDATEANSWER::FAILED;
  IniFile versionFile(info.localFile);
  if (versionFile.openError != 0)
  {
    versionFile.Close();
    return UPDATEANSWER::FAILED;
  }
  info.name = versionFile.GetString("name", String(UNKNOWN));
  info.version = versionFile.GetString("version", String(UNKNOWN));
  info.date = versionFile.GetString("date", String(UNKNOWN));
  info.download = versionFile.GetString("download", String(UNKNOWN));
  versionFile.Close();

  Int32 offered = 0;
  if (!VersionNumber(info.version, offered))
  {
    PrintConsole("Network Version: not a version number: %s", info.version.ToUtf8().c_str());
    return UPDATEANSWER::FAILED;
  }
  if (offered == VARKO_VERSION_NUMBER)
  {
    PrintConsole("Network Version: You already have the newest version");
    return UPDATEANSWER::SAME;
  }
  if (offered > VARKO_VERSION_NUMBER)
  {
    PrintConsole("Network Version: You are running an OLD version, Updating...");
    return UPDATEANSWER::NEWER;
  }
  PrintConsole("Network Version: Bigger! Interesting");
  return UPDATEANSWER::OLDER;
}

String ChangeLogAddress()
{
  char address[UPDATE_ADDRESS_SIZE];
  ComposeAddress(ReadSettings().server, CHANGE_LOG_PATH, address);
  return String(address);
}

namespace
{
// A newer version that cannot be shown for want of memory is no answer of the user's: the
// console and an error box say why nothing was shown.
Bool ReportDialogLackedMemory()
{
  PrintConsole("Network Version: not enough memory to show the update dialog");
  ErrorBox(GeLoadString(IDS_UPDATE_NO_MEMORY));
  return false;
}

// The modal run of the update dialog: true when the user confirmed it; false when the user
// cancelled or closed it, and when it could not be made or opened (the console says why).
Bool ShowUpdateDialog(UpdateInfo& info)
{
  DIALOGRUN run = DIALOGRUN::NOT_OPENED;
  {
    const OwnedObj<cUpdateDialog> dialog(NewObj<cUpdateDialog>(&info));
    if (!dialog)
      return ReportDialogLackedMemory();
    run = dialog->Run();
  }
  switch (run)
  {
    case DIALOGRUN::CONFIRMED: return true;
    case DIALOGRUN::CLOSED: return false;
    case DIALOGRUN::OUT_OF_MEMORY: return ReportDialogLackedMemory();
    case DIALOGRUN::NOT_OPENED: break;
  }
  PrintConsole("Network Version: the update dialog could not be opened");
  return false;
}

// A check that lacked memory (its settings, its file names, the version file, the transfer)
// has no answer of the server's to give: the console and an error box say why.
Bool ReportCheckLackedMemory()
{
  PrintConsole("Network Version: not enough memory to ask for a newer version");
  ErrorBox(GeLoadString(IDS_UPDATE_CHECK_NO_MEMORY));
  return false;
}
}  // namespace

Bool CheckForUpdate(UpdateInfo& info)
{
  GeShowMouse(MOUSE_BUSY);
  const Int32 answer = DownloadVersionInfo(info);
  GeShowMouse(MOUSE_NORMAL);
  if (info.memoryWatch.LackedMemory())
    return ReportCheckLackedMemory();
  switch (answer)
  {
    case UPDATEANSWER::FAILED: ErrorBox(GeLoadString(IDS_UPDATE_FAILED)); return true;
    case UPDATEANSWER::SAME:
    case UPDATEANSWER::OLDER: InfoBox(GeLoadString(IDS_UPDATE_NONE)); return true;
    case UPDATEANSWER::NEWER: return ShowUpdateDialog(info);
    default: return true;
  }
}

Bool cCommandUpdater::Execute(BaseDocument*, GeDialog*)
{
  StopAllThreads();
  // A standard container or String that runs out of memory throws; the exception ends the
  // check here, told as a lack of memory, and never reaches the host.
  try
  {
    UpdateInfo info;
    return CheckForUpdate(info);
  }
  catch (const std::bad_alloc&)
  {
    CreateOutOfMemoryError();
  }
  return ReportCheckLackedMemory();
}
