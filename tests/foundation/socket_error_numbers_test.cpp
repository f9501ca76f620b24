// Tests of the errno and resolver mapping to socket error numbers, and that every number the
// mapping produces has an error text of its own.
#include "foundation/message_text.h"
#include "foundation/platform/socket_error_numbers.h"
#include "foundation/status_codes.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

namespace brask {
namespace {

// Runs errno values and resolver codes through the two mapping functions and compares the results
// with socket error numbers written out as literals. The last test ties the errno mapping to the
// error texts: it walks errno 1 to 199 and looks up the text row of each number that comes back
// mapped.
TEST(SocketErrorNumbers, ErrnoValues) {
  struct Case {
    const char* label;
    int errnoValue;
    int want;
  };

  // Two errnos may share a number: EPIPE gives 10054 just as ECONNRESET does. EDOM serves as an
  // errno without a mapping.
  const Case cases[] = {
      {"success", 0, 0},
      {"interrupted", EINTR, 10004},
      {"would block", EAGAIN, 10035},
      {"connect in progress", EINPROGRESS, 10036},
      {"address in use", EADDRINUSE, 10048},
      {"network unreachable", ENETUNREACH, 10051},
      {"reset", ECONNRESET, 10054},
      {"broken pipe is a reset", EPIPE, 10054},
      {"timed out", ETIMEDOUT, 10060},
      {"refused", ECONNREFUSED, 10061},
      {"no route", EHOSTUNREACH, 10065},
      {"out of memory", ENOMEM, 10055},
      {"unknown errno", EDOM, kWsaUnmappedErrno},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SocketErrorFromErrno(c.errnoValue), c.want);
  }
}

TEST(SocketErrorNumbers, ResolverCodes) {
  struct Case {
    const char* label;
    int code;
    int errnoValue;
    int want;
  };

  // The errno argument matters in the EAI_SYSTEM row, where ETIMEDOUT gives 10060 as it does in
  // ErrnoValues.
  const Case cases[] = {
      {"success", 0, 0, 0},
      {"no such name", EAI_NONAME, 0, 11001},
      {"try again", EAI_AGAIN, 0, 11002},
      {"permanent failure", EAI_FAIL, 0, 11003},
      {"no address of the family", EAI_NODATA, 0, 11004},
      {"system error uses errno", EAI_SYSTEM, ETIMEDOUT, 10060},
      {"bad flags", EAI_BADFLAGS, 0, 10022},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SocketErrorFromResolver(c.code, c.errnoValue), c.want);
  }
}

TEST(SocketErrorNumbers, EveryMappedNumberHasAText) {
  for (int e = 1; e < 200; ++e) {
    int number = SocketErrorFromErrno(e);
    // The fallback number is passed over, so a missing text for kWsaUnmappedErrno would not fail
    // here.
    if (number != kWsaUnmappedErrno) {
      SCOPED_TRACE(e);
      EXPECT_NE(FindErrorRow(number), nullptr) << number;
    }
  }
}

} // namespace
} // namespace brask
