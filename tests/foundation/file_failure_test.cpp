// The file and the reason after the error line of a file code: every failed open, create, write
// and durable write of a thread is noted, the line of a code of the same kind takes the note
// once, in the current language; a successful open, a code of the other kind, a report text and
// another thread leave no stale detail.
#include "foundation/disk_file.h"
#include "foundation/durable_file_writer.h"
#include "foundation/file_failure.h"
#include "foundation/message_text.h"
#include "foundation/process_state.h"
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

class FileFailureTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    ForgetFileFailure();
  }

  void TearDown() override {
    ForgetFileFailure();
    SetCurrentLanguage(kLanguageEnglish);
    TempHomeTest::TearDown();
  }

  // Opens the path in the mode; whether it opened.
  static bool OpenIn(const std::string& path, int mode) {
    DiskFile file{SharedString(path.c_str())};
    return file.Open(mode);
  }
};

TEST_F(FileFailureTest, ErrorLineNamesTheFileAndTheReason) {
  struct Case {
    const char* label;
    std::function<void()> fail; // leaves a failure noted
    int32_t code;
    std::string want;
  };

  Put("held.txt", "x");
  DiskFile holder(SPath("held.txt"));
  ASSERT_TRUE(holder.Open(kFileModeUpdate)); // a writer holds its lock
  const std::string missing = Path("missing.txt");
  const Case cases[] = {
      {"a missing file", [&] { EXPECT_FALSE(OpenIn(missing, kFileModeRead)); }, kStatusOpenFile,
       "Error: Unable to open file [22] (file " + missing + ": No such file or folder)"},
      {"a folder opened as a file", [&] { EXPECT_FALSE(OpenIn(dir_.string(), kFileModeRead)); },
       kStatusOpenMessageToSend,
       "Error: Unable to open file [32] (file " + dir_.string() + ": Is a folder)"},
      {"a file another writer holds",
       [&] { EXPECT_FALSE(OpenIn(Path("held.txt"), kFileModeCreateExclusive)); },
       kStatusSpoolCreateFile,
       "Error: Unable to create file [31] (file " + Path("held.txt") +
           ": Held by another program)"},
      {"a write to a full device",
       [] {
         DiskFile full(SharedString("/dev/full"));
         ASSERT_TRUE(full.Open(kFileModeUpdate));
         EXPECT_EQ(full.Write("message", 7), 0);
       },
       kStatusWriteReceivedData,
       "Error: Unable to write to file [33] (file /dev/full: No space left on the disk)"},
      {"a durable write into a missing folder",
       [&] { EXPECT_FALSE(WriteFileDurably(SPath("none/x.DAT"), "x", 1, 0600, true)); },
       kStatusCreateFile,
       "Error: Unable to create file [20] (file " + Path("none/x.DAT") +
           ": No such file or folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.fail();
    EXPECT_EQ(std::string(ErrorText(c.code).CStr()), c.want);
    // Taken: the next line of the code stands alone.
    EXPECT_EQ(std::string(ErrorText(c.code).CStr()),
              std::string(ErrorTextForReport(c.code).CStr()));
  }
}

TEST_F(FileFailureTest, NoStaleDetail) {
  const std::string missing = Path("missing.txt");
  const std::string plainOpen = "Error: Unable to open file [22]";
  const std::string detailed = plainOpen + " (file " + missing + ": No such file or folder)";

  // A code of the other kind, and the report text, leave the note for its own code.
  ASSERT_FALSE(OpenIn(missing, kFileModeRead));
  EXPECT_STREQ(ErrorText(kStatusWriteReceivedData).CStr(), "Error: Unable to write to file [33]");
  EXPECT_EQ(std::string(ErrorTextForReport(kStatusOpenFile).CStr()), plainOpen);
  EXPECT_EQ(std::string(ErrorText(kStatusOpenFile).CStr()), detailed);

  // A file opened since then clears it.
  Put("there.txt", "x");
  ASSERT_FALSE(OpenIn(missing, kFileModeRead));
  ASSERT_TRUE(OpenIn(Path("there.txt"), kFileModeRead));
  EXPECT_EQ(std::string(ErrorText(kStatusOpenFile).CStr()), plainOpen);

  // Another thread's failure is its own.
  std::thread other([&] { EXPECT_FALSE(OpenIn(missing, kFileModeRead)); });
  other.join();
  EXPECT_EQ(std::string(ErrorText(kStatusOpenFile).CStr()), plainOpen);

  // Codes without a file text never take a note.
  ASSERT_FALSE(OpenIn(missing, kFileModeRead));
  EXPECT_STREQ(ErrorText(kStatusTimeout).CStr(), "Error: Timeout [7]");
  EXPECT_EQ(LastFileFailure().kind, FileFailureKind::kOpen);
}

// A watch keeps that a write of its thread ran out of room after the note has gone: a later
// successful open clears the note, not the watch. A failure for another reason, one before the
// watch began, and one of another thread are none of its business; a watch within another sees
// only its own time, the outer one sees the inner one's.
TEST_F(FileFailureTest, RoomShortageWatchKeepsWhatTheNoteLoses) {
  const auto writeToFullDevice = [] {
    DiskFile full(SharedString("/dev/full"));
    ASSERT_TRUE(full.Open(kFileModeUpdate));
    EXPECT_EQ(full.Write("part", 4), 0);
  };
  Put("there.txt", "x");
  writeToFullDevice(); // before any watch
  const RoomShortageWatch outer;
  EXPECT_FALSE(outer.RanOutOfRoom());
  ASSERT_FALSE(OpenIn(Path("missing.txt"), kFileModeRead)); // not for want of room
  std::thread other(writeToFullDevice);
  other.join();
  EXPECT_FALSE(outer.RanOutOfRoom());
  {
    const RoomShortageWatch inner;
    writeToFullDevice();
    ASSERT_TRUE(LastFileFailureMetFullDisk());
    ASSERT_TRUE(OpenIn(Path("there.txt"), kFileModeRead)); // the copy made after the failure
    EXPECT_FALSE(LastFileFailureMetFullDisk()) << "the note is gone";
    EXPECT_TRUE(inner.RanOutOfRoom());
    const RoomShortageWatch later;
    EXPECT_FALSE(later.RanOutOfRoom());
  }
  EXPECT_TRUE(outer.RanOutOfRoom());
}

TEST_F(FileFailureTest, DetailInEachLanguage) {
  struct Case {
    const char* label;
    uint32_t language;
    std::string want; // Windows-1252 bytes
  };

  const std::string missing = Path("missing.txt");
  const Case cases[] = {
      {"German", kLanguageGerman,
       "Fehler: Datei kann nicht ge\xF6"
       "ffnet werden [22] (Datei " +
           missing + ": Datei oder Ordner nicht vorhanden)"},
      {"French", kLanguageFrench,
       "Erreur: Impossible d'ouvrir le fichier [22] (fichier " + missing +
           " : Fichier ou dossier introuvable)"},
      {"Italian", kLanguageItalian,
       "Errore: Impossibile aprire il file [22] (file " + missing +
           ": File o cartella inesistente)"},
      {"Spanish", kLanguageSpanish,
       "Error: No se puede abrir el archivo [22] (archivo " + missing +
           ": No existe el archivo o la carpeta)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetCurrentLanguage(c.language);
    ASSERT_FALSE(OpenIn(missing, kFileModeRead));
    EXPECT_EQ(std::string(ErrorText(kStatusOpenFile).CStr()), c.want);
  }
}

TEST_F(FileFailureTest, ReasonWithoutATextOfItsOwn) {
  // The system's text and the number: an error the file layer seldom meets.
  EXPECT_STREQ(FileErrorReasonText(ELOOP).CStr(), "Too many levels of symbolic links (40)");
  EXPECT_STREQ(FileErrorReasonText(ENOSPC).CStr(), "No space left on the disk");
  EXPECT_STREQ(FileErrorReasonText(EWOULDBLOCK).CStr(), "Held by another program");
}

} // namespace
} // namespace brask
