// A new installation set up from the first-run wizard alone: the program's start-up runs the
// wizard on a "brask.ini" that holds only the listener and the start-up checks' switches; the
// wizard's Exchange and Connections pages are filled as an administrator would (postmaster,
// internal server on a free loopback port, DNS routing) and the start-up adds the postmaster's
// domain. braskgate then starts on the file the wizard wrote, and a message sent with swaks to a
// recipient of that domain reaches the internal server (smtp-sink, the postfix load tool fetched
// by scripts/postfix_tools.sh, writing each message into a folder). Everything on loopback.
#include "panel/frame/main_window.h"
#include "panel/resources/sheet_page_templates.h"
#include "panel/sheets/options_sheet.h"
#include "panel/shell/admin_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/config/stand_in_systemctl.h"
#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/integration/panel/panel_server_fixture.h"
#include "tests/net/peer_program.h"
#include "tests/panel/harness/gui_driver.h"
#include "tests/panel/harness/modal_recorder.h"

namespace brask {
namespace {

using std::chrono::milliseconds;

class WizardServerTest : public PanelServerTest {};

// The files in folder.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    files.push_back(entry.path());
  }
  return files;
}

TEST_F(WizardServerTest, TheFileTheWizardWroteCarriesMailToTheInternalServer) {
  if (access("/usr/bin/swaks", X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "swaks is not installed (scripts/deps.sh test)";
  }
  const std::string found = RunCommand("bash " BRASK_SOURCE_DIR "/scripts/postfix_tools.sh");
  const std::string tools = found.substr(0, found.find('\n'));
  if (tools.empty() || access((tools + "/usr/sbin/smtp-sink").c_str(), X_OK) != 0) {
    BRASK_CANNOT_RUN(kNeedsTool) << "smtp-sink cannot be had (scripts/postfix_tools.sh)";
  }
  const int gatePort = FreeLoopbackTcpPort();
  const int insidePort = FreeLoopbackTcpPort();
  ASSERT_NE(gatePort, insidePort);

  // The internal server: smtp-sink writes every message it takes into the folder (as "nobody"
  // when run as root, who must be able to write there).
  const std::filesystem::path inside = ProgramFolder() / "inside";
  std::filesystem::create_directories(inside);
  chmod(Folder().c_str(), 0755);
  chmod(ProgramFolder().c_str(), 0755);
  chmod(inside.c_str(), 0777);
  PeerProgram sink;
  std::vector<std::string> arguments = {"/usr/bin/env",
                                        "LD_LIBRARY_PATH=" + tools + "/usr/lib/postfix",
                                        tools + "/usr/sbin/smtp-sink", "-d", inside.string() + "/"};
  if (geteuid() == 0) {
    arguments.insert(arguments.end(), {"-u", "nobody"});
  }
  arguments.insert(arguments.end(), {"127.0.0.1:" + std::to_string(insidePort), "10"});
  ASSERT_TRUE(sink.Start(arguments, true));
  ASSERT_TRUE(sink.WaitListening(insidePort, 10));

  // A new installation: the listener and the start-up checks' switches, nothing of the wizard.
  std::ofstream(ProgramFolder() / "brask.ini", std::ios::binary)
      << "IniWizard=True\r\nAdminCheckExeVersion=False\r\nInterval=1\r\n"
         "SMTPIPAddress=127.0.0.1\r\nSMTPInboundPort="
      << gatePort
      << "\r\nSMTPMainMachineName=mail.internal.test\r\nDNSCheck=0\r\nCheckDNSQueryMX=0\r\n"
         "CheckDNSQueryMXPublicNS=0\r\nSLSCheck=0\r\nVirusScannerStartupCheck=0\r\n";
  StandInSystemctl systemctl;
  systemctl.Start(Folder() / "svc");
  ReleaseAdminData(); // the fixture's; the start-up makes the program's own
  std::vector<std::string> shown;
  Cwm_MainWnd* window = nullptr;
  {
    ModalDialogRecorder recorder;
    recorder.AnswerMessageBoxes(wxID_OK);
    recorder.LetShow([&](wxDialog& dialog) {
      shown.push_back(wxString(dialog.GetClassInfo()->GetClassName()).utf8_string());
      auto* sheet = dynamic_cast<Cwm_IniPropSheet*>(&dialog);
      if (sheet == nullptr) {
        dialog.EndModal(wxID_CANCEL); // the domain list and the service dialog
        return;
      }
      EXPECT_TRUE(SendText(sheet->GetActivePage(), kCtlStdPostmaster, "postmaster@internal.test"));
      EXPECT_TRUE(SendText(sheet->GetActivePage(), kCtlStdExchHost, "127.0.0.1"));
      EXPECT_TRUE(SendText(sheet->GetActivePage(), kCtlStdExchPort, std::to_string(insidePort)));
      EXPECT_TRUE(SendButton(sheet, kIdWizardNext));
      PumpEventsFor(milliseconds(50));
      EXPECT_TRUE(SendListSelection(sheet->GetActivePage(), kCtlConRouting, 1));
      EXPECT_TRUE(SendText(sheet->GetActivePage(), kCtlConNameServer, "127.0.0.1"));
      EXPECT_TRUE(SendButton(sheet, kIdWizardNext));
      PumpEventsFor(milliseconds(50));
      EXPECT_TRUE(SendButton(sheet, kIdWizardFinish));
    });
    window = StartProgramInProcess(kServerWait);
  }
  systemctl.Stop();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"Cwm_IniPropSheet", "Cwm_DomainListDialogDlg",
                                             "Cwm_SvcDlg"}));
  const std::string written = Bytes("brask.ini");
  const std::vector<std::string> lines = {"Postmaster=postmaster@internal.test",
                                          "ExchHost=127.0.0.1",
                                          "ExchOutboundPort=" + std::to_string(insidePort),
                                          "NameServer=127.0.0.1",
                                          "ExchInboundDomain=internal.test",
                                          "IniWizard=False"};
  for (const std::string& line : lines) {
    EXPECT_NE(written.find(line + "\r\n"), std::string::npos) << line << " in\n" << written;
  }

  // The server on that file; a message from the Internet side for the internal domain.
  server_ = SpawnProgram({BRASK_GATE_PROGRAM}, true);
  ASSERT_GT(server_, 0);
  PeerProgram probe;
  ASSERT_TRUE(probe.WaitListening(gatePort, 60)) << ServerLog();
  int status = -1;
  const std::string transcript =
      RunCommand("swaks --server 127.0.0.1:" + std::to_string(gatePort) +
                     " --local-interface 127.0.1.2 --helo client.test --from alice@example.net"
                     " --to bob@internal.test --header 'Subject: set up by the wizard' 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << transcript;
  ASSERT_TRUE(WaitFor([&] { return !FilesIn(inside).empty(); })) << ServerLog();
  std::string message;
  EXPECT_TRUE(WaitFor([&] {
    message = Bytes(("inside/" + FilesIn(inside).front().filename().string()).c_str());
    return message.find("set up by the wizard") != std::string::npos;
  })) << message;
  EXPECT_NE(message.find("bob@internal.test"), std::string::npos) << message;
  EXPECT_EQ(StopServer(), 0);
}

} // namespace
} // namespace brask
