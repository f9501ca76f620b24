// The statistics list and the signal files of the main window against the real server: the list
// shows the status dump the server writes on "Stat.sig" (opening and "&Refresh", with the real
// one-second waits); "OSMTP.sig", "OQueue.sig" and "AWLPA.sig" dropped by the main window's
// commands are taken by the server's one-second poll and acted on: a waiting message for the
// internal server is tried again at once, the queue display lists it, the auto white list's
// journal is packed.
#include "config/data_files.h"
#include "mailformat/spool_folders.h"
#include "mailformat/spool_message.h"
#include "panel/frame/main_window.h"
#include "panel/grid/log_view.h"
#include "panel/grid/stat_list_dialog.h"
#include "panel/resources/command_ids.h"
#include "panel/resources/stat_list_template.h"
#include "panel/shell/sim_dialog.h"

#include <wx/button.h>
#include <wx/frame.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/integration/panel/panel_server_fixture.h"
#include "tests/panel/harness/gui_driver.h"

namespace brask {
namespace {

using std::chrono::milliseconds;
using Table = std::vector<std::vector<std::string>>;

// The value cell of the row labelled label; "<none>" when no row has it.
std::string ValueOf(const Table& table, const std::string& label) {
  for (const auto& row : table) {
    if (row.size() == 2 && row[0] == label) {
      return row[1];
    }
  }
  return "<none>";
}

// The lines of a status dump as the list splits them: the label before the first colon and the
// value after it, both without the blanks around them.
Table SplitDump(const std::string& bytes) {
  const auto trim = [](const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  };
  Table table;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      end = bytes.size();
    }
    const std::string line = bytes.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      table.push_back({"", trim(line)});
    } else {
      table.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    start = end + 2;
  }
  return table;
}

Cwm_StatListDlg& StatOf(wxDialog& dialog) {
  auto* list = dynamic_cast<Cwm_StatListDlg*>(&dialog);
  EXPECT_NE(list, nullptr);
  return *list;
}

// A loopback TCP port that is bound but never listens, so that every connection to it is
// refused; held until the object goes.
class RefusingPort {
public:
  RefusingPort() : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      number_ = ntohs(address.sin_port);
    }
  }

  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  ~RefusingPort() {
    if (socket_ >= 0) {
      close(socket_);
    }
  }

  // The port, 0 when it could not be bound.
  int Number() const { return number_; }

private:
  int socket_;
  int number_ = 0;
};

class StatisticsAndSignalsTest : public PanelServerTest {
protected:
  void SetUp() override {
    PanelServerTest::SetUp();
    SetStatListSleeper({}); // the program's one-second waits
  }

  // A received message from a@ext.test for bob@example.com, for the internal server.
  void QueueMessageForBob() {
    std::filesystem::create_directories(ProgramFolder() / "MSG-IN");
    std::ofstream(ProgramFolder() / "MSG-IN/MSG0WAIT.TXT", std::ios::binary)
        << "From: a@ext.test\r\nSubject: waiting\r\n\r\nbody\r\n";
    SpoolMessage message;
    message.messageId = "waiting";
    message.messagePath = SharedString(Path("MSG-IN/MSG0WAIT.TXT").c_str());
    message.sender = EnvelopeRecipient(SharedString("a@ext.test"));
    message.recipients.Append(EnvelopeRecipient(SharedString("bob@example.com")));
    ASSERT_TRUE(message.WriteControlFile(kSpoolDirectionReceived));
  }
};

// The rows a dump of this server shows: its version, its two start times, its thread count.
void ExpectServerDump(const Table& rows) {
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Version", ConfDataFile::kVersionText}));
  EXPECT_NE(ValueOf(rows, "Application started").find(" / "), std::string::npos);
  const std::string threads = ValueOf(rows, "Running Threads");
  ASSERT_FALSE(threads.empty());
  EXPECT_TRUE(std::all_of(threads.begin(), threads.end(), [](char c) {
    return c >= '0' && c <= '9';
  })) << threads;
  EXPECT_GE(std::stoi(threads), 1) << "at least the housekeeping thread runs";
}

TEST_F(StatisticsAndSignalsTest, TheListShowsTheServersStatusDump) {
  StartServer();
  ASSERT_TRUE(WaitForServerStart()) << ServerLog();
  ASSERT_FALSE(Exists(kStatisticsFileName));
  Table opened;
  Table refreshed;
  EXPECT_EQ(RunScripted([] { return RunStatListDialog(nullptr); }, {[&](wxDialog& dialog) {
                          TextTableGrid& grid = StatOf(dialog).Grid();
                          opened = GridCells(grid);
                          EXPECT_EQ(opened, SplitDump(Bytes(kStatisticsFileName)))
                              << "the rows of the file the server wrote";
                          // Without the old file the refreshed rows can only come from the
                          // server's new dump.
                          std::filesystem::remove(ProgramFolder() / kStatisticsFileName);
                          EXPECT_TRUE(SendButton(&dialog, kCtlStatRefresh));
                          refreshed = GridCells(grid);
                          EXPECT_EQ(refreshed, SplitDump(Bytes(kStatisticsFileName)));
                          EXPECT_TRUE(SendButton(&dialog, wxID_CANCEL));
                        }}),
            2);
  EXPECT_TRUE(messages_.empty());
  {
    SCOPED_TRACE("opened");
    ExpectServerDump(opened);
  }
  {
    SCOPED_TRACE("refreshed");
    ExpectServerDump(refreshed);
  }
  EXPECT_FALSE(Exists("Stat.sig")) << "the server took both requests";
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(StatisticsAndSignalsTest, SignalFilesOfTheMainWindowAreTakenWithinTwoSeconds) {
  // A message for the internal server, whose port refuses: it waits five minutes for its next
  // attempt after the first.
  RefusingPort port;
  ASSERT_GT(port.Number(), 0);
  QueueMessageForBob();
  // The auto white list's journal with a repeated address: the pack keeps one line per address
  // and moves the old journal to "AdrOWL-O.dat".
  const std::string journal = "a@ext.test\r\nA@EXT.TEST\r\nb@ext.test\r\n";
  std::ofstream(ProgramFolder() / "AdrOWL-A.dat", std::ios::binary) << journal;
  StartServer("ExchOutboundPort=" + std::to_string(port.Number()) +
              "\r\nOutboundAddressWhiteList=True\r\nOutboundAddressWhiteListASCII=True\r\n");
  ASSERT_TRUE(WaitForLog("Error: Connection refused")) << ServerLog();

  Cwm_MainWnd* window = ShowMainWindow();
  ASSERT_NE(window, nullptr);

  struct Case {
    int command;
    const char* file;
    std::function<bool()> acted; // the server's answer to the request
  };

  const Case cases[] = {
      // Delivery now: a second attempt long before the next one is due.
      {kCmdSignalDeliverNow, "OSMTP.sig",
       [&] { return Occurrences(ServerLog(), "Error: Connection refused") >= 2; }},
      // The queue display in the log.
      {kCmdSignalOutboundQueue, "OQueue.sig",
       [&] { return Occurrences(ServerLog(), " Object: exch-") >= 1; }},
      {kCmdSignalPackWhiteList, "AWLPA.sig", [&] { return Exists("AdrOWL-O.dat"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunMenuCommand(*window, c.command, {});
    EXPECT_TRUE(messages_.empty());
    // The server polls once a second and takes one signal file per poll.
    EXPECT_TRUE(PumpEventsUntil([&] { return !Exists(c.file); }, milliseconds(2000)))
        << "still waiting after two seconds";
    EXPECT_TRUE(WaitFor(c.acted)) << ServerLog();
  }
  EXPECT_NE(ServerLog().find("     To: bob@example.com"), std::string::npos) << ServerLog();
  EXPECT_EQ(Bytes("AdrOWL-O.dat"), journal);
  const std::string packed = Bytes("AdrOWL-A.dat");
  EXPECT_EQ(Occurrences(packed, "\r\n"), 2U) << packed;
  EXPECT_EQ(packed.rfind("a@ext.test:", 0), 0U) << packed;
  EXPECT_NE(packed.find("\r\nb@ext.test:"), std::string::npos) << packed;
  EXPECT_EQ(StopServer(), 0);
}

TEST_F(StatisticsAndSignalsTest, SignalMenuReachesTheServerAndTheLiveLogViewShowsItsAnswer) {
  RefusingPort port;
  ASSERT_GT(port.Number(), 0);
  QueueMessageForBob();
  StartServer("ExchOutboundPort=" + std::to_string(port.Number()) + "\r\n");
  ASSERT_TRUE(WaitForLog("Error: Connection refused")) << ServerLog();

  // The main window with its main menu and the live view of the server's log.
  Cwm_MainWnd* window = ShowMainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(LoadWindowMenu(window, "ENG_MENU"), 1);
  window->OpenLogView();
  ASSERT_NE(window->LogViewWindow(), nullptr);
  const auto refusalsShown = [&] {
    SendMenuCommand(*window, kCmdRefresh); // F5 of the View menu
    size_t count = 0;
    for (const auto& row : GridCells(*window->LogViewWindow())) {
      for (const std::string& cell : row) {
        count += cell.find("Connection refused") != std::string::npos ? 1 : 0;
      }
    }
    return count;
  };
  ASSERT_TRUE(WaitFor([&] { return refusalsShown() >= 1; }));
  const size_t before = refusalsShown();

  // Deliver now: the file is taken within two seconds and the new attempt shows in the view
  // long before the next one would be due (five minutes).
  RunMenuCommand(*window, kCmdSignalDeliverNow, {});
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(PumpEventsUntil([&] { return !Exists("OSMTP.sig"); }, milliseconds(2000)));
  EXPECT_TRUE(WaitFor([&] { return refusalsShown() > before; })) << ServerLog();

  // Dump statistics: taken within two seconds, and the server writes its status dump.
  std::filesystem::remove(ProgramFolder() / kStatisticsFileName);
  RunMenuCommand(*window, kCmdSignalStatistics, {});
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(PumpEventsUntil([&] { return !Exists("Stat.sig"); }, milliseconds(2000)));
  EXPECT_TRUE(WaitFor([&] { return Exists(kStatisticsFileName); }));
  ExpectServerDump(SplitDump(Bytes(kStatisticsFileName)));
  EXPECT_EQ(StopServer(), 0);
}

} // namespace
} // namespace brask
