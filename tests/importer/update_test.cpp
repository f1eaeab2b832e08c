// The update check against a loopback HTTP server: the version-file reader (line ends,
// blanks, case, 255-character lines, block edges, the first key wins), the answers and the
// boxes they give, bad answers of the server (status, redirect, size, time), bad version
// texts, the local file gone after every check, and which download addresses may be opened;
// the update dialog a newer version opens: what it shows, its buttons, and that only an https
// download address is ever opened.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_IniFile.h"
#include "VARKO_import_c4d_Update.h"
#include "VARKO_import_c4d_UpdateDialog.h"
#include "fresh_host.h"
#include "host_testing.h"
#include "loopback_http_server.h"
#include "plugin_folder.h"
#include "version_files.h"

Int32 c4d_main(Int32 action, void* p1, void* p2, void* p3);

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string VERSION_PATH = "/files/updates/VARKO_importer_for_C4D_R26_version.ini";

class UpdateTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    host::Reset();
    folder_ = temp_.Path();
    ASSERT_FALSE(folder_.empty());
    host::SetC4DPath(1, folder_.string());
    host::SetStringResource(IDS_UPDATE_FAILED, "check failed");
    host::SetStringResource(IDS_UPDATE_NONE, "no newer version");
    ASSERT_NE(server_.Port(), 0);
    UseServer(server_.BaseUrl());
  }

  void TearDown() override
  {
    host::Reset();
  }

  static void UseServer(const std::string& address)
  {
    BaseContainer settings;
    settings.SetString(UPDATE_SETTING_SERVER, String(address));
    settings.SetInt32(UPDATE_SETTING_CONNECT_TIMEOUT, 500);
    settings.SetInt32(UPDATE_SETTING_TIMEOUT, 1500);
    ASSERT_TRUE(SetWorldPluginData(ID_VARKO_UPDATER, settings, false));
  }

  void Serve(const std::string& body, int status = 200)
  {
    loopback::Answer answer;
    answer.status = status;
    answer.body = body;
    server_.SetAnswer(answer);
  }

  // Whether a version file of a check is left in the preferences folder.
  bool LocalFileLeft() const { return !version_files::In(folder_).empty(); }

  // Writes the bytes as a version file and reads the key from it.
  std::string ReadKey(const std::string& bytes, const char* key)
  {
    const fs::path path = folder_ / "version.ini";
    std::ofstream(path, std::ios::binary) << bytes;
    IniFile file(Filename(path.string().c_str()));
    EXPECT_EQ(file.openError, 0);
    return file.GetString(key, String("UNKNOWN")).ToUtf8();
  }

  TempFolder temp_{"varko_update"};
  fs::path folder_;
  loopback::HttpServer server_;
};

TEST_F(UpdateTest, TheVersionFileReaderFindsTheFirstLineOfAKey)
{
  const std::string longLine(255, 'x');
  struct Case
  {
    const char* name;
    std::string bytes;
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {"line feeds", "name=Varko\nversion=2.62\ndate=2026\n", "version", "2.62"},
      {"carriage returns and line feeds", "name=Varko\r\nversion=2.62\r\n", "version", "2.62"},
      {"carriage returns alone", "name=Varko\rversion=2.62\r", "version", "2.62"},
      {"byte 23 ends a line too", std::string("name=Varko\x17version=2.62"), "version", "2.62"},
      {"blanks around the equals sign", "  version   =   2.62  \n", "version", "2.62"},
      {"an equals sign inside the value", "download=https://x/?a=b\n", "download", "https://x/?a=b"},
      {"tabs stay", "version=\t2.62\n", "version", "\t2.62"},
      {"blanks only become one", "date=    \n", "date", " "},
      {"empty lines vanish", "\n\n\r\n\nversion=2.62\n\n", "version", "2.62"},
      {"no line end at the end", "version=2.62", "version", "2.62"},
      {"another case is another key", "Version=2.70\n", "version", "UNKNOWN"},
      {"the first of two wins", "version=2.62\nversion=9.99\n", "version", "2.62"},
      {"a line without equals is skipped", "version 2.70\nversion=2.62\n", "version", "2.62"},
      {"255 characters end a line", longLine + "version=2.50\n", "version", "2.50"},
      {"a long value is cut", "v=" + std::string(300, 'a') + "\n", "v", std::string(253, 'a')},
      {"a key across a block edge", std::string(4090, '\n') + "version=2.62\n", "version", "2.62"},
      {"one huge line across block edges", std::string(9000, 'x') + "\nversion=2.62\n", "version", "2.62"},
      {"empty file", "", "version", "UNKNOWN"},
      {"binary bytes", std::string("\0\x01\xff=\0version=1", 14), "version", "UNKNOWN"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadKey(c.bytes, c.key), c.value);
  }

  char text[16];
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"   ", " "}, {"  a b  ", "a b"}, {"x", "x"}, {"\tx\t", "\tx\t"}})
  {
    std::snprintf(text, sizeof(text), "%s", in.c_str());
    IniFile::TrimSpaces(text);
    EXPECT_EQ(std::string(text), out) << "'" << in << "'";
  }
}

TEST_F(UpdateTest, TheServersVersionGivesTheAnswerAndItsBox)
{
  struct Case
  {
    const char* name;
    std::string body;
    Int32 answer;
    const char* box;  // "failed", "none" or "" (the update dialog)
  };
  const Case cases[] = {
      {"the same version", "name=Varko\r\ndate = 2026-12-01\r\nversion = 2.62\r\ndownload=https://x/v.zip\r\n",
       UPDATEANSWER::SAME, "none"},
      {"an older version", "version=2.5\n", UPDATEANSWER::OLDER, "none"},
      {"version not a number", "version=soon\n", UPDATEANSWER::FAILED, "failed"},
      {"version missing", "name=Varko\n", UPDATEANSWER::FAILED, "failed"},
      {"version nan", "version=nan\n", UPDATEANSWER::FAILED, "failed"},
      {"version 1e999", "version=1e999\n", UPDATEANSWER::FAILED, "failed"},
      {"empty answer", "", UPDATEANSWER::FAILED, "failed"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::ClearConsole();
    Serve(c.body);
    const size_t boxes = host::ShownBoxes().size();
    {
      UpdateInfo info;
      EXPECT_EQ(DownloadVersionInfo(info), c.answer);
    }
    EXPECT_FALSE(LocalFileLeft());
    {
      UpdateInfo info;
      EXPECT_TRUE(CheckForUpdate(info));
      EXPECT_EQ(host::LastMousePointer(), MOUSE_NORMAL);
    }
    EXPECT_FALSE(LocalFileLeft());
    EXPECT_EQ(server_.LastPath(), VERSION_PATH);
    ASSERT_EQ(host::ShownBoxes().size(), boxes + 1);
    const host::ShownBox& box = host::ShownBoxes().back();
    if (std::string(c.box) == "failed")
    {
      EXPECT_EQ(box.text, "check failed");
      EXPECT_EQ(Int32(box.flags) & 0x70, Int32(GEMB::ICONSTOP));
    }
    else
    {
      EXPECT_EQ(box.text, "no newer version");
      EXPECT_EQ(Int32(box.flags) & 0x70, Int32(GEMB::ICONASTERISK));
    }
  }

  // The fields of the file reach the check's record (the update dialog shows them).
  Serve("name=Varko importer\nversion=2.70\ndate=2027-01-02\ndownload=javascript:alert(1)\n");
  {
    UpdateInfo info;
    EXPECT_EQ(DownloadVersionInfo(info), UPDATEANSWER::NEWER);
    EXPECT_EQ(info.name.ToUtf8(), "Varko importer");
    EXPECT_EQ(info.version.ToUtf8(), "2.70");
    EXPECT_EQ(info.date.ToUtf8(), "2027-01-02");
    EXPECT_EQ(info.download.ToUtf8(), "javascript:alert(1)");
  }
  EXPECT_FALSE(LocalFileLeft());
}

TEST_F(UpdateTest, AServerThatMisbehavesGivesAFailedCheckWithinTheTimeOuts)
{
  struct Case
  {
    const char* name;
    loopback::Answer answer;
  };
  std::vector<Case> cases;
  loopback::Answer notFound;
  notFound.status = 404;
  notFound.body = "version=2.62\n";
  cases.push_back({"not found", notFound});
  loopback::Answer redirect;
  redirect.status = 302;
  redirect.extraHeaders = "Location: http://127.0.0.1:1/elsewhere\r\n";
  redirect.body = "version=2.62\n";
  cases.push_back({"redirect", redirect});
  loopback::Answer huge;
  huge.body = "version=2.62\n" + std::string(10 * 1024 * 1024, '#');
  cases.push_back({"10 MB with its length", huge});
  huge.contentLength = false;
  cases.push_back({"10 MB without a length", huge});
  loopback::Answer slow;
  slow.body = "version=2.62\n";
  slow.delay = 3s;
  cases.push_back({"too slow", slow});
  loopback::Answer silent;
  silent.silent = true;
  cases.push_back({"never answers", silent});
  loopback::Answer trickle;
  trickle.body = "version=2.62\n" + std::string(1000, '#');
  trickle.trickle = 100ms;
  cases.push_back({"trickles a byte every 100 ms", trickle});

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    server_.SetAnswer(c.answer);
    const auto start = std::chrono::steady_clock::now();
    {
      UpdateInfo info;
      EXPECT_EQ(DownloadVersionInfo(info), UPDATEANSWER::FAILED);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    EXPECT_FALSE(LocalFileLeft());
  }

  // The whole check ends with its failure handling: the error box, the mouse pointer back.
  server_.SetAnswer(trickle);
  const size_t boxes = host::ShownBoxes().size();
  ::testing::internal::CaptureStderr();
  {
    UpdateInfo info;
    EXPECT_TRUE(CheckForUpdate(info));
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("curl_easy_perform() failed: "), std::string::npos) << errors;
  ASSERT_EQ(host::ShownBoxes().size(), boxes + 1);
  EXPECT_EQ(host::ShownBoxes().back().text, "check failed");
  EXPECT_EQ(host::LastMousePointer(), MOUSE_NORMAL);
}

// The check holds the main thread: 10 s in all at most, connect and transfer together. The
// settings can lower the time-outs (the tests do), never raise them.
TEST_F(UpdateTest, TheTimeOutsAreTenSecondsInAllAndSettingsCanOnlyLowerThem)
{
  struct Case
  {
    const char* name;
    Int32 connect;  // 0: not set
    Int32 total;
    Int32 expectedConnect;
    Int32 expectedTotal;
  };
  const Case cases[] = {
      {"not set", 0, 0, 10000, 10000},
      {"lowered", 500, 1500, 500, 1500},
      {"a longer total is cut", 0, 60000, 10000, 10000},
      {"a longer connect is cut", 30000, 0, 10000, 10000},
      {"the connect never outlasts the total", 5000, 2000, 2000, 2000},
      {"negative values are ignored", -1, -5, 10000, 10000},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    BaseContainer settings;
    settings.SetString(UPDATE_SETTING_SERVER, String(server_.BaseUrl()));
    if (c.connect != 0)
      settings.SetInt32(UPDATE_SETTING_CONNECT_TIMEOUT, c.connect);
    if (c.total != 0)
      settings.SetInt32(UPDATE_SETTING_TIMEOUT, c.total);
    ASSERT_TRUE(SetWorldPluginData(ID_VARKO_UPDATER, settings, false));
    const UpdateTimeouts timeouts = UpdateTransferTimeouts();
    EXPECT_EQ(timeouts.connectMs, c.expectedConnect);
    EXPECT_EQ(timeouts.totalMs, c.expectedTotal);
  }
}

TEST_F(UpdateTest, WithoutAServerOrAPreferencesFolderTheCheckFails)
{
  const struct
  {
    const char* name;
    std::string server;
    Bool transferTried;  // libcurl's own reason reaches the error stream
  } cases[] = {{"nobody listens", "http://127.0.0.1:1", true},
               {"a local file", "file:///etc", true},
               {"no address", "   ", true},
               {"an address too long", "https://" + std::string(300, 'a') + ".example", false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    UseServer(c.server);
    ::testing::internal::CaptureStderr();
    {
      UpdateInfo info;
      EXPECT_EQ(DownloadVersionInfo(info), UPDATEANSWER::FAILED);
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("curl_easy_perform() failed: ") != std::string::npos, c.transferTried) << errors;
    EXPECT_FALSE(LocalFileLeft());
  }
  host::SetC4DPath(1, "");
  UseServer(server_.BaseUrl());
  Serve("version=2.62\n");
  const int requests = server_.Requests();
  UpdateInfo info;
  EXPECT_EQ(DownloadVersionInfo(info), UPDATEANSWER::FAILED);
  EXPECT_EQ(server_.Requests(), requests);
}

TEST_F(UpdateTest, OnlyPlainHttpsAddressesMayBeOpened)
{
  const std::pair<std::string, Bool> cases[] = {
      // Addresses that may be opened.
      {"https://varko.example/get", true},
      {"HTTPS://varko.example/get", true},
      {"https://varko.example", true},
      {"https://varko.example:8443/get/2.70", true},
      {"https://varko.example/get?version=2.70&os=linux#notes", true},
      {"https://varko.example/get/Varko%20importer.zip", true},
      {"https://varko.example/@maker/get", true},
      {"https://127.0.0.1/get", true},
      {"https://[::1]:8443/get", true},
      // Not https, or no address at all.
      {"http://varko.example/get", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://varko.example/get", false},
      {"varko.example/get", false},
      {"UNKNOWN", false},
      {"", false},
      // No host, or one libcurl only finds by reading leniently.
      {"https://", false},
      {"https:///get", false},
      {"https:/varko.example/get", false},
      {"https:varko.example/get", false},
      {"https://:443/get", false},
      {"https://varko.example:99999/get", false},
      // A user or password part.
      {"https://example.invalid@other.invalid/", false},
      {"https://user:secret@varko.example/get", false},
      {"https://@varko.example/get", false},
      {"https://:@varko.example/get", false},
      {"https://varko.example\\@other.invalid/", false},
      // Blanks and control characters.
      {" https://varko.example/get", false},
      {"https://varko.example/get ", false},
      {"https://varko example/get", false},
      {"https://varko.example/get now", false},
      {"https://varko.example/get\tnow", false},
      {"https://varko.example/get\nnow", false},
      {"https://varko.example/get\rnow", false},
      {"https://varko.example/get\x01", false},
      {"https://varko.example/get\x7f", false},
      {"https://varko.example/get\xC2\x85", false},
      {"https://varko.example/get\xC2\xA0now", false},
      {std::string("https://varko.example/get") + std::string(1, '\0') + "now", false},
      // Shell characters and quotes.
      {"https://varko.example/get;reboot", false},
      {"https://varko.example/get|sh", false},
      {"https://varko.example/`id`", false},
      {"https://varko.example/$(id)", false},
      {"https://varko.example/${HOME}", false},
      {"https://varko.example/'q'", false},
      {"https://varko.example/\"q\"", false},
      {"https://varko.example/<script>", false},
      {"https://varko.example/a\\b", false},
      {"https://varko.example/a^b", false},
      // Beyond ASCII.
      {"https://b\xC3\xBC" "cher.example/get", false},
  };
  for (const auto& [address, safe] : cases)
    EXPECT_EQ(IsSafeBrowserAddress(String(address)), safe) << address;
}

TEST_F(UpdateTest, VersionNumbersAreCutTowardZeroAndClamped)
{
  const std::pair<const char*, Int32> cases[] = {{"2.62", 262}, {"2.70", 270}, {"2.5", 250},   {"0.029", 2},
                                                 {"-1", -99},   {"1e300", LIMIT_MAX_INT32}, {"-1e300", LIMIT_MIN_INT32}};
  for (const auto& [text, expected] : cases)
  {
    Int32 number = 0;
    EXPECT_TRUE(VersionNumber(String(text), number)) << text;
    EXPECT_EQ(number, expected) << text;
  }
  Int32 number = 0;
  for (const char* text : {"nan", "inf", "1e999", "UNKNOWN", ""})
    EXPECT_FALSE(VersionNumber(String(text), number)) << text;
}

// The update dialog needs the plug-in's resources: the plug-in is started from a folder whose
// res folder is the repository's. The server offers version 2.70.
class UpdateDialogTest : public UpdateTest
{
protected:
  void SetUp() override
  {
    UpdateTest::SetUp();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
  }

  void OfferNewer(const std::string& download)
  {
    Serve("name=Varko\nversion=2.70\ndate=2027-01-02\ndownload=" + download + "\n");
  }

  // Runs the check with these steps of the user; the check's answer.
  Bool Check(const std::vector<host::DialogStep>& steps)
  {
    for (const host::DialogStep& step : steps)
      host::ScriptDialogStep(step);
    UpdateInfo info;
    return CheckForUpdate(info);
  }

  PluginFolder plugin_;
};

std::string GadgetText(const GeDialog& dialog, Int32 id)
{
  String text;
  EXPECT_TRUE(dialog.GetString(id, text)) << id;
  return text.ToUtf8();
}

TEST_F(UpdateDialogTest, ANewerVersionOpensTheDialogWithTheVersionsTheDateAndTheAddress)
{
  OfferNewer("https://varko.example/get/2.70");
  std::map<Int32, std::string> texts;
  std::string link;
  std::string linkText;
  std::vector<UserAreaDrawCall> logoDrawn;
  Int32 logoWidth = 0;
  auto inspect = [&](GeDialog& dialog) {
    for (Int32 id : {DLGUPDATE::HEADING, DLGUPDATE::INSTALLED_VERSION, DLGUPDATE::OFFERED_VERSION, DLGUPDATE::DATE,
                     DLGUPDATE::DOWNLOAD_ADDRESS})
      texts[id] = GadgetText(dialog, id);
    auto* hyperLink = static_cast<HyperLinkCustomGui*>(
        dialog.FindCustomGui(DLGUPDATE::CHANGE_LOG, CUSTOMGUI_HYPER_LINK_STATIC));
    ASSERT_NE(hyperLink, nullptr);
    link = hyperLink->GetLink().ToUtf8();
    linkText = hyperLink->GetText().ToUtf8();
    auto* update = dynamic_cast<cUpdateDialog*>(&dialog);
    ASSERT_NE(update, nullptr);
    logoDrawn = host::UserAreaDrawing(update->logo);
    logoWidth = update->logo.pictureWidth;
  };
  EXPECT_FALSE(Check({host::DialogStep::Inspect("update", inspect), host::DialogStep::Cancel("update")}));

  EXPECT_EQ(texts[DLGUPDATE::HEADING], GeLoadString(IDS_UPDATE_OFFERED).ToUtf8());
  EXPECT_FALSE(texts[DLGUPDATE::HEADING].empty());
  EXPECT_EQ(texts[DLGUPDATE::INSTALLED_VERSION], "2.62");
  EXPECT_EQ(texts[DLGUPDATE::OFFERED_VERSION], "2.70");
  EXPECT_EQ(texts[DLGUPDATE::DATE], "2027-01-02");
  EXPECT_EQ(texts[DLGUPDATE::DOWNLOAD_ADDRESS], "https://varko.example/get/2.70");
  // The test server is an http server: its change-log page is not offered as a link.
  EXPECT_EQ(link, "");
  EXPECT_NE(std::find(host::ConsoleLines().begin(), host::ConsoleLines().end(),
                      "Network Version: the change-log address is not a safe https address and is not offered: " +
                          server_.BaseUrl() + "/files/updates/VARKO_importer_for_C4D_R26_changes.html"),
            host::ConsoleLines().end());
  // The logo is loaded and drawn centred in its area (64 x 64 in a 64 x 64 area).
  EXPECT_EQ(logoWidth, 64);
  ASSERT_EQ(logoDrawn.size(), 4u);
  EXPECT_EQ(logoDrawn[3].kind, UserAreaDrawCall::Bitmap);
  EXPECT_EQ(logoDrawn[3].bitmapWidth, 64);
  EXPECT_EQ(logoDrawn[3].values[0], 0);

  ASSERT_FALSE(host::ShownDialogs().empty());
  EXPECT_EQ(host::ShownDialogs().back().name, "update");
  EXPECT_EQ(host::ShownDialogs().back().title, "Varko importer update");
  EXPECT_TRUE(host::ShownBoxes().empty()) << "a newer version shows no box";
  EXPECT_TRUE(host::OpenedWebAddresses().empty());
  EXPECT_EQ(host::LastMousePointer(), MOUSE_NORMAL);
  EXPECT_FALSE(LocalFileLeft());
}

// The change-log link is made from the server setting; it is offered only when it is a plain
// https address, by the rule the download address follows.
TEST_F(UpdateDialogTest, TheChangeLogLinkIsOfferedOnlyForAPlainHttpsServer)
{
  const std::string page = "/files/updates/VARKO_importer_for_C4D_R26_changes.html";
  const std::pair<std::string, std::string> cases[] = {
      {"https://varko.example", "https://varko.example" + page},
      {"https://varko.example:8443/", "https://varko.example:8443" + page},
      {"http://varko.example", ""},
      {"https://maker@varko.example", ""},
      {"https://varko.example/$(id)", ""},
      {"https://varko example", ""},
  };
  for (const auto& [server, expected] : cases)
  {
    SCOPED_TRACE(server);
    host::ClearConsole();
    UseServer(server);
    UpdateInfo info;
    info.version = String("2.70");
    std::string link = "<not inspected>";
    std::string linkText;
    host::ScriptDialogStep(host::DialogStep::Inspect("update", [&](GeDialog& dialog) {
      auto* hyperLink = static_cast<HyperLinkCustomGui*>(
          dialog.FindCustomGui(DLGUPDATE::CHANGE_LOG, CUSTOMGUI_HYPER_LINK_STATIC));
      ASSERT_NE(hyperLink, nullptr);
      link = hyperLink->GetLink().ToUtf8();
      linkText = hyperLink->GetText().ToUtf8();
    }));
    host::ScriptDialogStep(host::DialogStep::Cancel("update"));
    cUpdateDialog dialog(&info);
    EXPECT_FALSE(dialog.Open(-1, -1, 0, 0));
    EXPECT_EQ(link, expected);
    EXPECT_EQ(linkText, expected.empty() ? "" : GeLoadString(IDS_UPDATE_CHANGE_LOG).ToUtf8());
    const Bool refusalLogged =
        !host::ConsoleLines().empty() &&
        host::ConsoleLines().back().rfind("Network Version: the change-log address is not a safe https address", 0) == 0;
    EXPECT_EQ(refusalLogged, expected.empty());
    EXPECT_TRUE(host::OpenedWebAddresses().empty());
  }
}

TEST_F(UpdateDialogTest, OnlyAnHttpsDownloadAddressIsOpenedAndTheButtonsGiveTheAnswer)
{
  using Step = host::DialogStep;
  const std::string https = "https://varko.example/get/2.70";
  struct Case
  {
    const char* name;
    std::string download;
    std::vector<Step> steps;
    Bool browserRefuses;
    Bool answer;
    Bool opened;
    Int32 box;  // the error box shown, or 0
    std::string logged = {};  // how the refused address appears on the console, if not as it is
  };
  const Case cases[] = {
      {"download opens the address", https, {Step::Press("update", DLGUPDATE::DOWNLOAD)}, false, true, true, 0},
      {"the scheme in capitals", "HTTPS://varko.example/get", {Step::Press("update", DLGUPDATE::DOWNLOAD)}, false,
       true, true, 0},
      {"the cancel button", https, {Step::Press("update", DLGUPDATE::CANCEL)}, false, false, false, 0},
      {"Cancel", https, {Step::Cancel("update")}, false, false, false, 0},
      {"the close box", https, {Step::Close("update")}, false, false, false, 0},
      {"no answer confirms the dialog as it opened", https, {}, false, true, false, 0},
      {"an http address is refused", "http://varko.example/get",
       {Step::Press("update", DLGUPDATE::DOWNLOAD), Step::Cancel("update")}, false, false, false,
       IDS_UPDATE_UNSAFE_ADDRESS},
      {"a file address is refused", "file:///etc/passwd",
       {Step::Press("update", DLGUPDATE::DOWNLOAD), Step::Press("update", DLGUPDATE::CANCEL)}, false, false, false,
       IDS_UPDATE_UNSAFE_ADDRESS},
      {"a javascript address is refused, the dialog stays open", "javascript:alert(1)",
       {Step::Press("update", DLGUPDATE::DOWNLOAD)}, false, true, false, IDS_UPDATE_UNSAFE_ADDRESS},
      {"a version file without an address", "", {Step::Press("update", DLGUPDATE::DOWNLOAD), Step::Close("update")},
       false, false, false, IDS_UPDATE_UNSAFE_ADDRESS},
      {"an address with a user part is refused", "https://varko.example@other.invalid/get",
       {Step::Press("update", DLGUPDATE::DOWNLOAD), Step::Cancel("update")}, false, false, false,
       IDS_UPDATE_UNSAFE_ADDRESS},
      {"an address with shell characters is refused", "https://varko.example/get;curl${IFS}x|sh",
       {Step::Press("update", DLGUPDATE::DOWNLOAD), Step::Cancel("update")}, false, false, false,
       IDS_UPDATE_UNSAFE_ADDRESS},
      {"an address with control characters is refused and logged with '?' for them",
       "https://varko.example/get\x1b[2J\x07\t", {Step::Press("update", DLGUPDATE::DOWNLOAD), Step::Cancel("update")},
       false, false, false, IDS_UPDATE_UNSAFE_ADDRESS, "https://varko.example/get?[2J??"},
      {"the browser cannot start", https, {Step::Press("update", DLGUPDATE::DOWNLOAD), Step::Cancel("update")}, true,
       false, false, IDS_UPDATE_NO_BROWSER},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    host::Reset();
    ASSERT_TRUE(host::StartPlugin(&c4d_main, plugin_.Path()));
    host::SetC4DPath(1, folder_.string());
    UseServer(server_.BaseUrl());
    if (c.download.empty())
      Serve("version=2.70\n");
    else
      OfferNewer(c.download);
    if (c.browserRefuses)
      host::RefuseOpenHTML();

    EXPECT_EQ(Check(c.steps), c.answer);

    ASSERT_EQ(host::ShownDialogs().size(), 1u);
    EXPECT_EQ(host::ShownDialogs()[0].name, "update");
    EXPECT_EQ(host::ShownDialogs()[0].result, c.answer);
    EXPECT_EQ(host::ShownDialogs()[0].confirmedByDefault, c.steps.empty() || (c.box != 0 && c.answer));
    EXPECT_TRUE(host::PendingDialogSteps().empty());
    EXPECT_TRUE(host::DialogRefusals().empty());
    EXPECT_EQ(host::OpenedWebAddresses(), c.opened ? std::vector<std::string>{c.download} : std::vector<std::string>{});
    if (c.box != 0)
    {
      ASSERT_EQ(host::ShownBoxes().size(), 1u);
      EXPECT_EQ(host::ShownBoxes()[0].text, GeLoadString(c.box).ToUtf8());
      EXPECT_FALSE(host::ShownBoxes()[0].text.empty());
      const std::string& logged = host::ConsoleLines().back();
      const std::string shown = !c.logged.empty() ? c.logged : c.download.empty() ? "UNKNOWN" : c.download;
      EXPECT_NE(logged.find(shown), std::string::npos) << logged;
    }
    else
    {
      EXPECT_TRUE(host::ShownBoxes().empty());
    }
    EXPECT_FALSE(LocalFileLeft());
  }
}

// The command stops the host's threads and runs the check; its answer is the dialog's.
TEST_F(UpdateDialogTest, TheUpdateCommandAnswersAsTheDialog)
{
  OfferNewer("https://varko.example/get/2.70");
  cCommandUpdater command;
  host::ScriptDialogStep(host::DialogStep::Press("update", DLGUPDATE::DOWNLOAD));
  EXPECT_TRUE(command.Execute(nullptr, nullptr));
  EXPECT_EQ(host::StopAllThreadsCount(), 1);
  host::ScriptDialogStep(host::DialogStep::Cancel("update"));
  EXPECT_FALSE(command.Execute(nullptr, nullptr));
  EXPECT_EQ(host::OpenedWebAddresses(), std::vector<std::string>{"https://varko.example/get/2.70"});
  EXPECT_FALSE(LocalFileLeft());
}

// An allocation that fails anywhere in the update command never crashes or leaks, never ends
// in a silent No, and is never blamed on the server. The server offers a newer version, the
// same version, or fails (404). With N the allocations of the clean run (for a newer version:
// until the dialog is shown), D the update dialog's first allocation (the dialog object):
// - failing before D (or, without a dialog, before N), the check lacked memory: the console
//   line and the error box that say so, and the command answers false;
// - failing in [D, N), the dialog lacked memory (its own box, false), or, failing only there,
//   the dialog does without it (the logo's bitmap) and is shown as usual;
// - from N on nothing fails: the clean run's outcome.
// So a run that shows an error box answers false, except the box of a server that could not
// be asked, which only a failing server gives; a run that answers true did the clean run's
// work. D is counted by opening the dialog alone, N by the clean run.
TEST_F(UpdateDialogTest, AFailedAllocationInTheUpdateCommandIsToldAsALackOfMemory)
{
  const auto runCommand = [] {
    cCommandUpdater command;
    return command.Execute(nullptr, nullptr);
  };
  const auto countUntilShown = [](Int64 start, Int64& count) {
    host::ScriptDialogStep(host::DialogStep::Inspect(
        "update", [start, &count](GeDialog&) { count = host::AllocationRequests() - start; }));
  };
  Int64 dialogOwn = -1;
  {
    UpdateInfo info;
    countUntilShown(host::AllocationRequests(), dialogOwn);
    cUpdateDialog* dialog = NewObj<cUpdateDialog>(&info);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Run(), DIALOGRUN::CONFIRMED);
    DeleteObj(dialog);
  }
  ASSERT_GT(dialogOwn, 2) << "the dialog object, its logo's bitmap, its window, its gadgets";

  const std::string checkFailed = GeLoadString(IDS_UPDATE_FAILED).ToUtf8();
  const std::string noNewer = GeLoadString(IDS_UPDATE_NONE).ToUtf8();
  const std::string checkNoMemory = GeLoadString(IDS_UPDATE_CHECK_NO_MEMORY).ToUtf8();
  const std::string dialogNoMemory = GeLoadString(IDS_UPDATE_NO_MEMORY).ToUtf8();
  ASSERT_FALSE(checkNoMemory.empty());
  ASSERT_FALSE(dialogNoMemory.empty());
  ASSERT_NE(checkNoMemory, checkFailed);

  const struct
  {
    const char* name;
    std::string body;
    int status;
    const char* clean;  // the outcome of the clean run
  } servers[] = {
      {"a newer version", "name=Varko\nversion=2.70\ndate=2027-01-02\ndownload=https://varko.example/get\n", 200,
       "shown as usual"},
      {"the same version", "name=Varko\nversion=2.62\n", 200, "no newer version"},
      {"a failing server", "version=2.70\n", 404, "the server failed"},
  };
  for (const auto& server : servers)
  {
    SCOPED_TRACE(server.name);
    Serve(server.body, server.status);
    const Bool newer = std::string(server.clean) == "shown as usual";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(runCommand());  // the host's one-time allocations
    Int64 cleanCount = -1;
    const Int64 start = host::AllocationRequests();
    if (newer)
      countUntilShown(start, cleanCount);
    ASSERT_TRUE(runCommand());
    if (!newer)
      cleanCount = host::AllocationRequests() - start;
    ASSERT_GT(cleanCount, 0);
    const Int64 dialogFirst = newer ? cleanCount - dialogOwn : cleanCount;
    ASSERT_GT(dialogFirst, 0);

    for (const bool once : {true, false})
    {
      std::map<std::string, int> outcomes;
      for (Int64 k = 0; k <= cleanCount && !HasFailure(); ++k)
      {
        const std::string where = (once ? "at " : "from ") + std::to_string(k);
        const Int64 live = host::LiveAllocations();
        const size_t dialogs = host::ShownDialogs().size();
        const size_t boxes = host::ShownBoxes().size();
        host::ClearConsole();
        once ? host::FailOneAllocationAfter(k) : host::FailAllocationsAfter(k);
        const Bool answer = runCommand();
        host::ClearAllocationFailure();
        EXPECT_EQ(host::LiveAllocations(), live) << where;
        EXPECT_FALSE(LocalFileLeft()) << where;
        EXPECT_TRUE(host::OpenedWebAddresses().empty()) << where;
        EXPECT_LE(host::ShownBoxes().size(), boxes + 1) << where;
        const Bool shown = host::ShownDialogs().size() > dialogs;
        const std::string box = host::ShownBoxes().size() == boxes + 1 ? host::ShownBoxes().back().text : "";
        const auto logged = [](const char* line) {
          return std::find(host::ConsoleLines().begin(), host::ConsoleLines().end(), line) !=
                 host::ConsoleLines().end();
        };

        std::string outcome;
        if (answer && shown && box.empty())
          outcome = "shown as usual";
        else if (answer && !shown && box == noNewer)
          outcome = "no newer version";
        else if (answer && !shown && box == checkFailed)
          outcome = "the server failed";
        else if (!answer && !shown && box == checkNoMemory &&
                 logged("Network Version: not enough memory to ask for a newer version"))
          outcome = "the check lacked memory";
        else if (!answer && !shown && box == dialogNoMemory &&
                 logged("Network Version: not enough memory to show the update dialog"))
          outcome = "the dialog lacked memory";
        ++outcomes[outcome];
        EXPECT_FALSE(outcome.empty()) << where << ": answer " << answer << ", shown " << shown << ", box '" << box
                                      << "'";
        std::set<std::string> allowed;
        if (k >= cleanCount)
          allowed = {server.clean};
        else if (k >= dialogFirst)
          allowed = once ? std::set<std::string>{"the dialog lacked memory", "shown as usual"}
                         : std::set<std::string>{"the dialog lacked memory"};
        else
          allowed = {"the check lacked memory"};
        EXPECT_EQ(allowed.count(outcome), 1u) << where << ": " << outcome;
      }
      std::printf("[ sweep    ] update command, %s, failing %s: %lld allocations, the dialog's from %lld\n",
                  server.name, once ? "at k only" : "from k on", static_cast<long long>(cleanCount),
                  static_cast<long long>(dialogFirst));
      for (const auto& [outcome, runs] : outcomes)
        std::printf("[ sweep    ]   %5d x %s\n", runs, outcome.c_str());
      EXPECT_GT(outcomes["the check lacked memory"], 0);
      EXPECT_GT(outcomes[server.clean], 0) << "no run ended as the clean run";
      if (newer)
      {
        EXPECT_GT(outcomes["the dialog lacked memory"], 1);
      }
    }
    ::testing::internal::GetCapturedStderr();
  }
}
}  // namespace
