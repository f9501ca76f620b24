// The local account check of AUTH through PAM: the account name forms "domain\user",
// "user@domain" and "user", run against pam_matrix of the PAM wrapper (service "braskgate" in a
// service folder of the test's own) and compared with pamtester under the same stack.
#include "smtpserver/auth_account.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/foundation/cannot_run.h"
#include "tests/foundation/run_command.h"
#include "tests/foundation/temp_home.h"

namespace brask {
namespace {

constexpr const char* kPamMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

class PamLogonTest : public TempHomeTest {
protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    if (!std::filesystem::exists(kPamMatrix)) {
      BRASK_CANNOT_RUN(kNeedsTool) << "libpam-wrapper is not installed";
    }
    const std::string home = dir_.string();
    Put("passdb", "alice:Secret1:braskgate\nbob:p@ss\\word:braskgate\n");
    std::filesystem::create_directory(dir_ / "pam.d");
    const std::string module = std::string(kPamMatrix) + " passdb=" + home + "/passdb\n";
    Put("pam.d/braskgate", "auth required " + module + "account required " + module);
    // The sanitizer runtime refuses libraries opened with RTLD_DEEPBIND; this release of the PAM
    // wrapper reads the switch that turns it off under the uid wrapper's name.
    environment_ = "LD_PRELOAD=libpam_wrapper.so PAM_WRAPPER=1 UID_WRAPPER_DISABLE_DEEPBIND=1 "
                   "PAM_WRAPPER_SERVICE_DIR='" +
                   home + "/pam.d' ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 ";
  }

  // Exit status of one check through the driver.
  int Driver(const std::string& name, const std::string& password) {
    int status = -1;
    RunCommand(environment_ + "'" + BRASK_PAM_LOGON_DRIVER + "' '" + name + "' '" + password +
                   "' 2>/dev/null",
               &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Exit status of pamtester for the plain user name.
  int Pamtester(const std::string& user, const std::string& password) {
    int status = -1;
    RunCommand("printf '%s\\n' '" + password + "' | " + environment_ + "pamtester braskgate '" +
                   user + "' authenticate acct_mgmt >/dev/null 2>&1",
               &status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string environment_;
};

TEST_F(PamLogonTest, AccountNameFormsAgainstPamMatrix) {
  struct Case {
    const char* label;
    const char* name;
    const char* user; // the user PAM is asked about
    const char* password;
    bool want;
  };

  const Case cases[] = {
      {"plain name", "alice", "alice", "Secret1", true},
      {"plain name, wrong password", "alice", "alice", "secret1", false},
      {"domain and backslash", "CORP\\alice", "alice", "Secret1", true},
      {"at sign and domain", "alice@corp.test", "alice", "Secret1", true},
      {"at sign first, then the backslash stays in the domain", "alice@corp\\x", "alice", "Secret1",
       true},
      {"backslash in the password", "bob", "bob", "p@ss\\word", true},
      {"unknown user", "carol", "carol", "Secret1", false},
      {"blank password", "alice", "alice", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Driver(c.name, c.password), c.want ? 0 : 1);
    EXPECT_EQ(Pamtester(c.user, c.password) == 0, c.want);
  }
}

TEST(AccountNameSplit, FormsOfTheName) {
  struct Case {
    const char* label;
    const char* name;
    const char* user;
    const char* domain;
  };

  const Case cases[] = {
      {"plain", "alice", "alice", ""},
      {"backslash", "CORP\\alice", "alice", "CORP"},
      {"at sign", "alice@corp.test", "alice", "corp.test"},
      {"at sign before backslash", "a\\b@c", "a\\b", "c"},
      {"two backslashes", "d\\e\\f", "e\\f", "d"},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SharedString user;
    SharedString domain;
    SplitAccountName(SharedString(c.name), user, domain);
    EXPECT_STREQ(user.CStr(), c.user);
    EXPECT_STREQ(domain.CStr(), c.domain);
  }
}

} // namespace
} // namespace brask
