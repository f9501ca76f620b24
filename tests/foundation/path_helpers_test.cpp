// Path splitting and joining, folder paths and the small text helpers.
#include "foundation/path_helpers.h"
#include "foundation/process_state.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

// The folder keeps its closing slash and the extension its dot, so the parts can be joined again
// without loss. A dot counts only behind the last slash: "/srv/a.b/name" has no extension.
TEST(PathHelpers, SplitPathParts) {
  struct Case {
    const char* label;
    const char* path;
    const char* wantFolder;
    const char* wantName;
    const char* wantExtension;
  };

  const Case cases[] = {
      {"full", "/srv/brask/MSG-IN/MSG00001.TXT", "/srv/brask/MSG-IN/", "MSG00001", ".TXT"},
      {"no folder", "brask.ini", "", "brask", ".ini"},
      {"no extension", "/srv/brask/Quit", "/srv/brask/", "Quit", ""},
      {"dot in folder only", "/srv/a.b/name", "/srv/a.b/", "name", ""},
      {"last dot counts", "/x/archive.tar.gz", "/x/", "archive.tar", ".gz"},
      {"leading dot is extension", "/x/.hidden", "/x/", "", ".hidden"},
      {"folder only", "/srv/brask/", "/srv/brask/", "", ""},
      {"empty", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts with text to show that SplitPath clears the drive, which stays empty for these paths.
    SharedString drive = "unchanged";
    SharedString folder;
    SharedString name;
    SharedString extension;
    SplitPath(c.path, drive, folder, name, extension);
    EXPECT_STREQ(drive.CStr(), "");
    EXPECT_STREQ(folder.CStr(), c.wantFolder);
    EXPECT_STREQ(name.CStr(), c.wantName);
    EXPECT_STREQ(extension.CStr(), c.wantExtension);
    // Joining the parts again gives the path back.
    EXPECT_STREQ(MakePath(drive.CStr(), folder.CStr(), name.CStr(), extension.CStr()).CStr(),
                 c.path);
  }
}

TEST(PathHelpers, SplitPathWideMatchesNarrow) {
  WideString drive;
  WideString folder;
  WideString name;
  WideString extension;
  SplitPathWide(u"/a/b/c.d", drive, folder, name, extension);
  EXPECT_TRUE(folder == WideString(u"/a/b/"));
  EXPECT_TRUE(name == WideString(u"c"));
  EXPECT_TRUE(extension == WideString(u".d"));
  EXPECT_TRUE(FileBaseNameWide(u"/a/b/c.d") == WideString(u"c"));
  EXPECT_TRUE(FileNameOfPathWide(u"/a/b/c.d") == WideString(u"c.d"));
  // The folder lacks its slash and the extension its dot; the wide form adds both, as the narrow
  // one does.
  EXPECT_TRUE(MakePathWide(nullptr, u"/a", u"c", u"d") == WideString(u"/a/c.d"));
}

// Separators are added where they are missing and not doubled where they are present. Without a
// folder no slash goes in front, which would turn a relative name into one below the root.
TEST(PathHelpers, MakePathAddsSeparators) {
  EXPECT_STREQ(MakePath(nullptr, "/srv/brask", "MSG1", "TXT").CStr(), "/srv/brask/MSG1.TXT");
  EXPECT_STREQ(MakePath("", "/srv/brask/", "MSG1", ".TXT").CStr(), "/srv/brask/MSG1.TXT");
  EXPECT_STREQ(MakePath(nullptr, nullptr, "name", nullptr).CStr(), "name");
}

// kMaxPathChars leaves room for the terminating zero, so the longest path has one character less.
// Anything longer is refused whole, not cut: functions that return a path give an empty one, and
// SplitPath leaves the folder and name as they were.
TEST(PathHelpers, PathLengthLimit) {
  const std::string longest(kMaxPathChars - 1, 'a');
  const std::string tooLong(kMaxPathChars, 'a');
  EXPECT_EQ(MakePath(nullptr, nullptr, longest.c_str(), nullptr).Length(), kMaxPathChars - 1);
  EXPECT_TRUE(MakePath(nullptr, nullptr, tooLong.c_str(), nullptr).IsEmpty());
  SharedString drive;
  SharedString folder = "kept";
  SharedString name = "kept";
  SharedString extension = "kept";
  SplitPath(SharedString(("/" + tooLong).c_str()), drive, folder, name, extension);
  EXPECT_STREQ(folder.CStr(), "kept");
  EXPECT_STREQ(name.CStr(), "kept");
  EXPECT_TRUE(FileNameOfPath(SharedString(("/" + tooLong).c_str())).IsEmpty());
}

TEST(PathHelpers, FileNames) {
  EXPECT_STREQ(FileBaseName("/srv/brask/braskgate.svc").CStr(), "braskgate");
  EXPECT_STREQ(FileNameOfPath("/srv/brask/braskgate.svc").CStr(), "braskgate.svc");
  EXPECT_STREQ(FileNameOfPath("plain").CStr(), "plain");
}

TEST(PathHelpers, FolderPath) {
  EXPECT_STREQ(FolderPath("/srv/brask").CStr(), "/srv/brask/");
  EXPECT_STREQ(FolderPath("/srv/brask/").CStr(), "/srv/brask/");
  EXPECT_STREQ(FolderPath("TEMP").CStr(), "TEMP/");
  // An empty or blank folder comes back unchanged, because adding a slash to "" would name the
  // root folder.
  EXPECT_STREQ(FolderPath("").CStr(), "");
  EXPECT_STREQ(FolderPath("   ").CStr(), "   ");
}

TEST(PathHelpers, TextHelpers) {
  const uint8_t bytes[] = {0x00, 0x1f, 0xab, 0xff};
  EXPECT_STREQ(BytesToHex(bytes, 4).CStr(), "001FABFF");
  EXPECT_STREQ(BytesToHex(bytes, 0).CStr(), "");
  // Two decimal places each for the second and third part: 2 * 10000 + 5 * 100 + 1 = 20501.
  EXPECT_EQ(VersionNumber(2, 5, 1), 20501);
  EXPECT_STREQ(HostWithoutPort("mx.example.org:2525").CStr(), "mx.example.org");
  EXPECT_STREQ(HostWithoutPort("mx.example.org").CStr(), "mx.example.org");
  EXPECT_STREQ(HostWithoutPort(":25").CStr(), "");
}

TEST(PathHelpers, ExitProgramEndsWithTheCodeAfterFlushingOutput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // ExitProgram ends the process, so it runs in a child, and the parent checks the exit code and
  // the output through the pipe.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard output into a pipe is fully buffered: the text reaches the pipe only through
    // the flush before the end.
    (void)dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    (void)std::fputs("pending text", stdout);
    // This call must not return, or the child would go on into the half of the test meant for the
    // parent.
    ExitProgram(7);
  }
  // The parent has to close its own write end first. While that stays open, read does not report
  // the end of the data and the loop below would wait forever.
  close(fds[1]);
  std::string output;
  char buffer[64];
  ssize_t got = 0;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
    output.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(output, "pending text");
}

TEST(PathHelpers, SplitTextToList) {
  struct Case {
    const char* label;
    const char* text;
    std::vector<std::string> want;
  };

  // Empty pieces between separators count, but whatever follows the last separator is dropped if
  // it is blank. ",a,,b," therefore gives four pieces and not five.
  const Case cases[] = {
      {"empty pieces kept, blank rest dropped", ",a,,b,", {"", "a", "", "b"}},
      {"one piece", "a", {"a"}},
      {"blank rest dropped", "a,  ", {"a"}},
      {"rest kept with its spaces", "a, b", {"a", " b"}},
      {"blank", "   ", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The old entry must be gone afterwards: SplitTextToList replaces the contents of the list and
    // does not add to them.
    StringArray list = StringArray::FromString("old");
    SplitTextToList(list, c.text, ',');
    ASSERT_EQ(list.Count(), c.want.size());
    // StringArray counts from 1 and the vector from 0, hence the shift by one.
    for (uint32_t i = 1; i <= list.Count(); ++i) {
      EXPECT_EQ(std::string(list.At(i)->CStr()), c.want[i - 1]) << "piece " << i;
    }
  }
}

// The result is at least 1 in these cases: no colon gives 1, and so does an explicit 0. The number
// may have a blank in front and other text behind it, so ": 12x" reads as 12. An empty list gives
// 1 too.
TEST(PathHelpers, FlagsAfterColon) {
  EXPECT_EQ(FlagsAfterColon("relay.example:2"), 2);
  EXPECT_EQ(FlagsAfterColon("relay.example:0"), 1);
  EXPECT_EQ(FlagsAfterColon("relay.example"), 1);
  EXPECT_EQ(FlagsAfterColon("relay.example: 12x"), 12);
  StringArray list;
  EXPECT_EQ(FirstFlagsAfterColon(list), 1);
  list.Append("  ");
  EXPECT_EQ(FirstFlagsAfterColon(list), 1);
  list.Append("b:3");
  EXPECT_EQ(FirstFlagsAfterColon(list), 1) << "the first entry counts, blank or not";
  StringArray second;
  second.Append("a:4");
  second.Append("b:3");
  EXPECT_EQ(FirstFlagsAfterColon(second), 4);
}

TEST(PathHelpers, BytesToKb) {
  struct Case {
    uint32_t count;
    uint32_t want;
  };

  // Kilobytes are rounded down, except that 1 to 1023 bytes count as 1, so that a file with
  // contents does not show as empty. The largest count, 0xFFFFFFFF, gives 4194303 and must not
  // overflow on the way.
  const Case cases[] = {
      {0, 0}, {1, 1}, {1023, 1}, {1024, 1}, {2047, 1}, {2048, 2}, {0xFFFFFFFFu, 0x3FFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(BytesToKb(c.count), c.want);
  }
}

// A fresh folder per test, made the program folder (as BRASK_HOME names it for the programs).
class PathHelpersFiles : public TempHomeTest {
protected:
  // Writes exactly one byte, which the file size check after the move across file systems relies
  // on.
  void Touch(const std::string& name) const { Put(name, "x"); }
};

// A path of exactly length characters in the test folder: folders of 199-character names, then
// a file name ending in ".msg". Folders are made only while the path fits the system's limit.
std::string PathOfLength(const std::filesystem::path& dir, size_t length) {
  std::string path = dir.string();
  while (length - path.size() > 220) {
    path += "/" + std::string(199, 'd');
  }
  path += "/" + std::string(length - path.size() - 5, 'f') + ".msg";
  if (length < static_cast<size_t>(kMaxPathChars)) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  }
  return path;
}

TEST_F(PathHelpersFiles, LongPathsAreBuiltWholeOrRefused) {
  std::filesystem::current_path(dir_); // where a path with empty parts would land

  struct Case {
    const char* label;
    size_t length;
    bool wantFits;
  };

  const Case cases[] = {
      {"259 characters", 259, true},
      {"300 characters", 300, true},
      {"5,000 characters", 5000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = PathOfLength(dir_, c.length);
    const std::string folder = path.substr(0, path.rfind('/'));
    // The expected target swaps the last three characters, "msg", for "TXT" and so has the same
    // length as the source.
    const std::string txt = path.substr(0, path.size() - 3) + "TXT";
    EXPECT_EQ(std::string(
                  MakePath(nullptr, folder.c_str(), path.substr(folder.size() + 1).c_str(), nullptr)
                      .CStr()),
              c.wantFits ? path : "");
    EXPECT_EQ(std::string(FolderPath(SharedString(folder.c_str())).CStr()),
              c.wantFits ? folder + "/" : "");
    SharedString drive;
    SharedString splitFolder = "kept";
    SharedString name;
    SharedString extension;
    SplitPath(SharedString(path.c_str()), drive, splitFolder, name, extension);
    EXPECT_EQ(std::string(splitFolder.CStr()), c.wantFits ? folder + "/" : "kept");
    if (c.wantFits) {
      // Put takes a name relative to the test folder, so that folder and the slash after it are
      // cut off the front.
      Put(path.substr(dir_.string().size() + 1), "message");
    }
    // A refused path must clear this text. That differs from a move that fails for lack of a
    // source file, where the new path is still set.
    SharedString moved = "stale";
    EXPECT_EQ(MoveToTxtExtension(SharedString(path.c_str()), moved), c.wantFits);
    EXPECT_EQ(std::string(moved.CStr()), c.wantFits ? txt : "");
    std::error_code tooLong;
    // The overload with an error code is needed here: for the path of 5,000 characters the system
    // reports an error, and the plain form would throw.
    EXPECT_EQ(std::filesystem::exists(txt, tooLong), c.wantFits);
    EXPECT_FALSE(std::filesystem::exists(dir_ / ".TXT")) << "moved into the current folder";
  }
}

TEST_F(PathHelpersFiles, CreateFolderPathMakesEveryLevel) {
  CreateFolderPath(SharedString(Path("a/b/c").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
  // Existing levels are harmless; the last one can be made private.
  CreateFolderPath(SharedString(Path("a/b/tmp/").c_str()), true);

  struct stat info {};

  ASSERT_EQ(stat(Path("a/b/tmp").c_str(), &info), 0);
  // The mask leaves just the permission bits; 0700 means that the owner alone can enter the
  // folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A blank path has nothing to create; the call just has to return.
  CreateFolderPath(SharedString("   "));
}

TEST_F(PathHelpersFiles, DeleteFileByName) {
  Touch("gone.txt");
  EXPECT_TRUE(DeleteFileByName(Path("gone.txt").c_str()));
  EXPECT_FALSE(std::filesystem::exists(Path("gone.txt")));
  // The file is already gone, so a second delete reports false, as do an empty and a null name.
  EXPECT_FALSE(DeleteFileByName(Path("gone.txt").c_str()));
  EXPECT_FALSE(DeleteFileByName(""));
  EXPECT_FALSE(DeleteFileByName(nullptr));
  EXPECT_FALSE(DeleteFileAt(SharedString()));
}

// AnySignalFile looks without touching anything, while TakeSignalFile removes the file it finds,
// so one signal is taken once. Asking for a signal that is not there leaves the others in place.
TEST_F(PathHelpersFiles, SignalFiles) {
  EXPECT_FALSE(AnySignalFile());
  EXPECT_FALSE(TakeSignalFile("Quit.sig"));
  Touch("other.txt");
  EXPECT_FALSE(AnySignalFile());
  Touch("Stat.sig");
  EXPECT_TRUE(AnySignalFile());
  EXPECT_FALSE(TakeSignalFile("Quit.sig"));
  EXPECT_TRUE(std::filesystem::exists(Path("Stat.sig")));
  EXPECT_TRUE(TakeSignalFile("Stat.sig"));
  EXPECT_FALSE(std::filesystem::exists(Path("Stat.sig")));
  EXPECT_FALSE(AnySignalFile());
  // A folder named like a signal file is no signal.
  std::filesystem::create_directory(Path("Quit.sig"));
  EXPECT_FALSE(AnySignalFile());
  EXPECT_FALSE(TakeSignalFile("Quit.sig"));
}

TEST_F(PathHelpersFiles, ListAndDeleteFiles) {
  Touch("MSG00001.TXT");
  Touch("MSG00002.TXT");
  Touch("MSG00002.INX");
  std::filesystem::create_directory(Path("MSG-IN.TXT"));
  StringArray names;
  ASSERT_TRUE(AddFileNames(names, SharedString(Path("MSG*.TXT").c_str())));
  // The folder MSG-IN.TXT fits the pattern too but is not listed, so two names remain. They are
  // stored without their folder, and IndexOf gives 0 for a name it does not find.
  ASSERT_EQ(names.Count(), 2u);
  EXPECT_NE(names.IndexOf("MSG00001.TXT"), 0u);
  EXPECT_NE(names.IndexOf("MSG00002.TXT"), 0u);
  EXPECT_FALSE(AddFileNames(names, SharedString(Path("missing/*").c_str())));

  // DeleteListedFiles has to cope with an empty entry and with a path that has no file; files not
  // in the list stay.
  StringArray paths;
  paths.Append(SharedString(Path("MSG00001.TXT").c_str()));
  paths.Append(SharedString());
  paths.Append(SharedString(Path("absent.TXT").c_str()));
  DeleteListedFiles(paths);
  EXPECT_FALSE(std::filesystem::exists(Path("MSG00001.TXT")));
  EXPECT_TRUE(std::filesystem::exists(Path("MSG00002.TXT")));
}

TEST_F(PathHelpersFiles, MoveAndCopy) {
  std::ofstream(Path("a.tmp"), std::ios::binary) << "line 1\r\nline 2";
  const SharedString a(Path("a.tmp").c_str());
  const SharedString b(Path("b.tmp").c_str());
  ASSERT_TRUE(CopyFileContents(a, b));
  // Eight bytes for the first line with its CR LF and six for the second make 14, so the copy
  // neither changes line ends nor adds one at the end.
  EXPECT_EQ(std::filesystem::file_size(Path("b.tmp")), 14u);
  // 14 bytes count as 1 KB, since a size above zero is not rounded down to 0; a missing file gives
  // 0.
  EXPECT_EQ(FileSizeKb(b), 1u);
  EXPECT_EQ(FileSizeKb(SharedString(Path("none").c_str())), 0u);
  EXPECT_FALSE(CopyFileContents(SharedString(Path("none").c_str()), b));

  // An existing target is not replaced by the move itself.
  EXPECT_FALSE(MoveFileOrCopy(a, b, false));
  EXPECT_TRUE(std::filesystem::exists(Path("a.tmp")));
  SharedString moved;
  ASSERT_TRUE(MoveToTxtExtension(a, moved));
  EXPECT_STREQ(moved.CStr(), Path("a.TXT").c_str());
  EXPECT_FALSE(std::filesystem::exists(Path("a.tmp")));
  SharedString missing;
  // The move above has already taken the source away, so this one must fail.
  EXPECT_FALSE(MoveToTxtExtension(a, missing));
  EXPECT_STREQ(missing.CStr(), Path("a.TXT").c_str()) << "the new path is set in any case";

  // With copying allowed an existing target is overwritten by the copy.
  ASSERT_TRUE(MoveFileOrCopy(moved, b, true));
  EXPECT_FALSE(std::filesystem::exists(Path("a.TXT")));
  EXPECT_EQ(std::filesystem::file_size(Path("b.tmp")), 14u);
}

TEST_F(PathHelpersFiles, MoveAcrossFileSystemsCopies) {
  struct stat tmpInfo {};

  struct stat shmInfo {};

  // A rename cannot cross file systems, and that is what forces the copy. If both folders were on
  // the same device, a plain rename would succeed and the copy would go untested.
  if (stat("/dev/shm", &shmInfo) != 0 || stat(dir_.c_str(), &tmpInfo) != 0 ||
      shmInfo.st_dev == tmpInfo.st_dev) {
    BRASK_CANNOT_RUN(kMachineLacks) << "no second file system at hand";
  }
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/dev/shm/brask-move-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string other = std::string(pattern) + "/moved.txt";
  Touch("src.txt");
  EXPECT_FALSE(MoveFileOrCopy(SharedString(Path("src.txt").c_str()), other.c_str(), false));
  ASSERT_TRUE(MoveFileOrCopy(SharedString(Path("src.txt").c_str()), other.c_str(), true));
  EXPECT_FALSE(std::filesystem::exists(Path("src.txt")));
  EXPECT_EQ(std::filesystem::file_size(other), 1u);
  // This folder lies outside the test folder, so it is removed here.
  std::filesystem::remove_all(pattern);
}

TEST_F(PathHelpersFiles, CopyFileAfterLinesAndAppend) {
  std::ofstream(Path("body.txt"), std::ios::binary) << "b1\nb2\r\n";
  StringArray lines;
  lines.Append("Received: x");
  lines.Append("");
  ASSERT_TRUE(CopyFileAfterLines(SharedString(Path("body.txt").c_str()),
                                 SharedString(Path("out.txt").c_str()), lines));
  std::ifstream in(Path("out.txt"), std::ios::binary);
  const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each given line gets a CR LF, so the empty one forms the blank line after the header. The
  // body's bare LF becomes CR LF as well.
  EXPECT_EQ(out, "Received: x\r\n\r\nb1\r\nb2\r\n");

  DiskFile target(SharedString(Path("out.txt").c_str()));
  ASSERT_TRUE(target.Open(kFileModeAppend));
  ASSERT_TRUE(AppendFileTo(SharedString(Path("body.txt").c_str()), target));
  EXPECT_FALSE(AppendFileTo(SharedString(Path("none").c_str()), target));
  ASSERT_TRUE(target.Close());
  // AppendFileTo copies bytes as they are: body.txt adds its 7 bytes, where converted line ends
  // would make 8. The failed call in between must add nothing.
  EXPECT_EQ(std::filesystem::file_size(Path("out.txt")), out.size() + 7);
}

TEST_F(PathHelpersFiles, CopyTextLinesUndoesDotStuffing) {
  struct Case {
    const char* label;
    const char* input;
    uint64_t flags;
    const char* want;
  };

  // In stored message text a line with a single dot is the end mark, and a line that starts with a
  // dot carries an extra one. So ".." becomes "." and ".x" becomes "x", and nothing after the lone
  // dot is copied. With the header flag copying ends before the blank line, which is not written
  // either.
  const Case cases[] = {
      {"two dots become one, a lone dot ends", "a\r\n..\r\n.x\r\n.\r\nafter\r\n", 0,
       "a\r\n.\r\nx\r\n"},
      {"header only stops at the blank line", "H: 1\r\n\r\nbody\r\n", kMessageFlagHeaderOnly,
       "H: 1\r\n"},
      {"without the flag the body follows", "H: 1\n\nbody\n", 0, "H: 1\r\n\r\nbody\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(Path("in.txt"), std::ios::binary | std::ios::trunc) << c.input;
    DiskFile source(SharedString(Path("in.txt").c_str()));
    DiskFile target(SharedString(Path("out.txt").c_str()));
    ASSERT_TRUE(source.Open(kFileModeRead));
    // out.txt from the case before is still there at this point, so this mode has to start with an
    // empty file, or old lines would spoil the comparison.
    ASSERT_TRUE(target.Open(kFileModeCreateExclusive));
    EXPECT_TRUE(CopyTextLinesTo(source, target, c.flags));
    // Both files are closed before out.txt is read back, so that text written on closing is
    // compared too.
    ASSERT_TRUE(target.Close());
    ASSERT_TRUE(source.Close());
    std::ifstream in(Path("out.txt"), std::ios::binary);
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(out, c.want);
  }
}

} // namespace
} // namespace brask
