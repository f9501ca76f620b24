// Runs the local account check once: argv[1] the account name as AUTH gives it, argv[2] the
// password. Exit code 0 accepted, 1 refused, 2 wrong use.
#include "smtpserver/auth_account.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  return brask::CheckWindowsPassword(brask::SharedString(argv[1]), brask::SharedString(argv[2]))
             ? 0
             : 1;
}
