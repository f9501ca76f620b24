// The S/MIME folder layout under "SMIMEPath" and the CA file of "SMIMECACert".
#include "mailformat/smime_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "wide_lines.h"

namespace brask {
namespace {

// Checks how the S/MIME folders and files are derived from the settings. Each test builds a
// SmimePaths from a base path, a CA setting and the program folder, then compares the resulting
// strings with expected ones. The files a row refers to are put on disk first, because a CA file
// that does not exist yields an empty path.
class SmimePathsTest : public TempFolderTest {};

TEST_F(SmimePathsTest, FoldersAndCaFile) {
  const std::string home = Path("");
  // The innermost folder is named like a CA file, so the "folder.pem" row can tell an existing
  // folder from an existing file.
  std::filesystem::create_directories(Path("base/CERT/folder.pem"));
  Put("base/CERT/ca.pem", "x");
  Put("direct.pem", "x");

  struct Case {
    const char* label;
    std::string smimePath;
    std::string caSetting;
    std::string wantCertFolder;
    std::string wantCaFile;
  };

  // A bare CA file name is looked up in the certificate folder: "ca.pem" becomes base/CERT/ca.pem,
  // while "none.pem" is not there and gives an empty string.
  const Case cases[] = {
      {"blank base is the program folder", "  ", "", home + "CERT/", ""},
      {"base without its slash", Path("base"), "ca.pem", Path("base") + "/CERT/",
       Path("base") + "/CERT/ca.pem"},
      {"base with its slash", Path("base") + "/", "ca.pem", Path("base") + "/CERT/",
       Path("base") + "/CERT/ca.pem"},
      {"CA file named directly", Path("base"), Path("direct.pem"), Path("base") + "/CERT/",
       Path("direct.pem")},
      {"CA file nowhere", Path("base"), "none.pem", Path("base") + "/CERT/", ""},
      {"a folder is no CA file", Path("base"), "folder.pem", Path("base") + "/CERT/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SmimePaths paths = SmimePaths::Build(SharedString(c.smimePath.c_str()),
                                         SharedString(c.caSetting.c_str()), SPath(""));
    EXPECT_EQ(Str(paths.certFolder), c.wantCertFolder);
    EXPECT_EQ(Str(paths.cacheFolder), c.wantCertFolder + "CRL/");
    EXPECT_EQ(Str(paths.keyFolder), c.wantCertFolder + "PRIV/");
    EXPECT_EQ(Str(paths.publicFolder), c.wantCertFolder + "PUB/");
    EXPECT_EQ(Str(paths.caFile), c.wantCaFile);
  }
}

TEST_F(SmimePathsTest, PublicCertificateFileOfAnAddress) {
  SmimePaths paths = SmimePaths::Build(SPath("base"), SharedString(), SPath(""));
  const std::string pub = Path("base") + "/CERT/PUB/";

  struct Case {
    const char* label;
    const char* address;
    std::string want;
  };

  // The address becomes part of a file name, so path separators and control characters in it must
  // give an empty path, not a cleaned-up one.
  const Case cases[] = {
      {"address", "Anna.Berg@example.test", pub + "db-Anna.Berg@example.test.pem"},
      {"climbs out of the folder", "x/../../brask.ini@example.test", ""},
      {"backslash", "a\\b@example.test", ""},
      {"line break", "a\nb@example.test", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Str(paths.PublicCertificatePath(SharedString(c.address))), c.want);
  }
}

} // namespace
} // namespace brask
