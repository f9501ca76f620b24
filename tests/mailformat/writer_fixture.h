// The fixture of the message writer's tests: a fresh program folder with the spool folder
// "MSG-OUT" and a folder of part files, an application context with a fixed random seed and a
// fixed clock (so boundaries and the Received line repeat from run to run), the record that
// every test message starts from, and the read-back of written files by python3's email package
// (tests/fixtures/mailformat/writer/read_back.py).
#pragma once

#include "config/app_context.h"
#include "foundation/date_time.h"
#include "mailformat/mail_message.h"
#include "mailformat/mime_writer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/config/test_home.h"
#include "tests/foundation/run_command.h"
#include "wide_lines.h"

namespace brask {

inline constexpr const char* kMailer = "braskgate 1.0";
inline constexpr const char* kMachine = "gw.example.org";

inline void SetLines(WideStringArray& linesOut, const std::vector<std::u16string>& lines) {
  linesOut.Clear();
  linesOut.AppendAll(WideLines(lines));
}

class WriterMessageTest : public ::testing::Test {
protected:
  void SetUp() override {
    unsetenv("TEMP"); // NOLINT(concurrency-mt-unsafe): no other thread runs
    context_ = CreateAppContext();
    ASSERT_NE(context_, nullptr);
    context_->SetRandomSeed(4711);
    std::filesystem::create_directory(home_.Path("MSG-OUT"));
    std::filesystem::create_directory(home_.Path("parts"));
  }

  void TearDown() override { DeleteAppContext(); }

  // A part file with these bytes; returns its path.
  SharedString PartFile(const std::string& name, const std::string& bytes) {
    home_.Write("parts/" + name, bytes);
    return SharedString(home_.Path("parts/" + name).c_str());
  }

  MimePartInfo Part(int32_t kind, const std::u16string& name, const std::string& bytes) {
    MimePartInfo part = MimePartInfo::FromNameAndPath(W(name), PartFile(Utf8(W(name)), bytes));
    part.kind = kind;
    return part;
  }

  // A record with the fields every golden message shares.
  static MailMessage BaseMessage() {
    MailMessage message;
    message.from.Append(MailAddress(W(u"Jane Doe"), "jane@example.org"));
    message.to.Append(MailAddress("bob@example.com"));
    message.subject = W(u"Quarterly report");
    message.messageId = "20260302090507.4711@example.org";
    message.date = CalendarDate::Of(2026, 3, 2);
    message.time = TimeOfDay::Of(9, 5, 7);
    SetLines(message.textLines, {u"Hello Bob,", u"", u"the figures are attached."});
    return message;
  }

  // Writes BaseMessage as changed by build into "MSG-OUT"; WriteMessageFile's result.
  static int WriteBuilt(const std::function<void(MailMessage&)>& build, uint64_t options,
                        SharedString& pathOut) {
    MailMessage message = BaseMessage();
    build(message);
    MimeWriter writer;
    return WriteMessageFile(writer, message, kMailer, kMachine, pathOut, "MSG-OUT", &options);
  }

  // What read_back.py finds in each file, in one run; with structure its --structure form.
  std::vector<std::string> ReadBack(const std::vector<std::string>& paths, bool structure = false) {
    std::string command =
        "python3 " + std::string(BRASK_FIXTURES) + "/mailformat/writer/read_back.py";
    if (structure) {
      command += " --structure";
    }
    for (const std::string& path : paths) {
      command += " " + path;
    }
    int status = -1;
    const std::string out = RunCommand(command, &status);
    EXPECT_EQ(status, 0) << "read_back.py failed";
    std::vector<std::string> descriptions;
    for (size_t start = 0, end;; start = end + 5) {
      end = out.find("====\n", start);
      descriptions.push_back(out.substr(start, end == std::string::npos ? end : end - start));
      if (end == std::string::npos) {
        return descriptions;
      }
    }
  }

  // The names of the files in a folder (none when it does not exist).
  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TestHome home_;
  // The Received line and the boundaries' counters follow the clock.
  FixedClock clock_{CalendarDate::Of(2026, 3, 2), TimeOfDay::Of(9, 5, 7), 3600};
  ClockOverride clockOverride_{clock_};
  AppContext* context_ = nullptr;
};

} // namespace brask
