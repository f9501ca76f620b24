// errno and resolver codes to socket error numbers.
#include "foundation/platform/socket_error_numbers.h"

#include "foundation/status_codes.h"

#include <netdb.h>

#include <cerrno>

namespace brask {
namespace {

// Translates error codes in two steps that meet in one place: a constant table is searched for
// errno values, and a switch sorts resolver codes, passing on to the table search when the
// resolver blames a system call. Nothing is modified, so concurrent calls need no lock.
struct ErrnoMapping {
  int errnoValue;
  int socketError;
};

// Several errno values share one socket error, so the translation cannot be reversed. The search
// takes the first matching row, and the #if guards leave out rows that would repeat a value where
// two names are the same number, as EAGAIN and EWOULDBLOCK are on Linux.
constexpr ErrnoMapping kErrnoTable[] = {
    {EINTR, kWsaInterrupted},
    {EBADF, kWsaBadFile},
    {EACCES, kWsaAccess},
    {EPERM, kWsaAccess},
    {EFAULT, kWsaFault},
    {EINVAL, kWsaInvalid},
    {EMFILE, kWsaTooManyFiles},
    {ENFILE, kWsaTooManyFiles},
    {EAGAIN, kWsaWouldBlock},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, kWsaWouldBlock},
#endif
    {EINPROGRESS, kWsaInProgress},
    {EALREADY, kWsaAlready},
    {ENOTSOCK, kWsaNotSocket},
    {EDESTADDRREQ, kWsaDestAddressRequired},
    {EMSGSIZE, kWsaMessageSize},
    {EPROTOTYPE, kWsaProtoType},
    {ENOPROTOOPT, kWsaNoProtoOption},
    {EPROTONOSUPPORT, kWsaProtoNotSupported},
    {ESOCKTNOSUPPORT, kWsaSocketTypeNotSupported},
    {EOPNOTSUPP, kWsaOpNotSupported},
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    {ENOTSUP, kWsaOpNotSupported},
#endif
    {EPFNOSUPPORT, kWsaPfNotSupported},
    {EAFNOSUPPORT, kWsaAfNotSupported},
    {EADDRINUSE, kWsaAddressInUse},
    {EADDRNOTAVAIL, kWsaAddressNotAvailable},
    {ENETDOWN, kWsaNetDown},
    {ENETUNREACH, kWsaNetUnreachable},
    {ENETRESET, kWsaNetReset},
    {ECONNABORTED, kWsaConnectionAborted},
    {ECONNRESET, kWsaConnectionReset},
    {EPIPE, kWsaConnectionReset},
    {ENOBUFS, kWsaNoBuffers},
    {ENOMEM, kWsaNoBuffers},
    {EISCONN, kWsaIsConnected},
    {ENOTCONN, kWsaNotConnected},
    {ESHUTDOWN, kWsaShutdown},
    {ETOOMANYREFS, kWsaTooManyRefs},
    {ETIMEDOUT, kWsaTimedOut},
    {ECONNREFUSED, kWsaConnectionRefused},
    {ELOOP, kWsaLoop},
    {ENAMETOOLONG, kWsaNameTooLong},
    {EHOSTDOWN, kWsaHostDown},
    {EHOSTUNREACH, kWsaHostUnreachable},
    {ENOTEMPTY, kWsaNotEmpty},
    {EUSERS, kWsaUsers},
    {EDQUOT, kWsaDiskQuota},
    {ESTALE, kWsaStale},
    {EREMOTE, kWsaRemote},
};

} // namespace

int SocketErrorFromErrno(int errnoValue) {
  // No row holds 0, so without this test success would come out as kWsaUnmappedErrno.
  if (errnoValue == 0) {
    return 0;
  }
  for (const ErrnoMapping& mapping : kErrnoTable) {
    if (mapping.errnoValue == errnoValue) {
      return mapping.socketError;
    }
  }
  return kWsaUnmappedErrno;
}

// errnoValue matters only for EAI_SYSTEM; the caller has to take it from errno before another call
// overwrites it.
int SocketErrorFromResolver(int resolverCode, int errnoValue) {
  switch (resolverCode) {
  case 0:
    return 0;
  case EAI_NONAME:
    return kWsaHostNotFound;
  case EAI_AGAIN:
    return kWsaTryAgain;
  case EAI_FAIL:
    return kWsaNoRecovery;
#ifdef EAI_NODATA
  // These two codes are extensions that the headers may not define, hence the guards. Where they
  // exist, both labels lead to the kWsaNoData return below.
  case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
  case EAI_ADDRFAMILY:
#endif
    return kWsaNoData;
  case EAI_FAMILY:
    return kWsaAfNotSupported;
  case EAI_SOCKTYPE:
    return kWsaSocketTypeNotSupported;
  case EAI_MEMORY:
    return kWsaNoBuffers;
  case EAI_SYSTEM:
    // The real cause is in errno here: EAI_SYSTEM with ECONNREFUSED gives kWsaConnectionRefused.
    return SocketErrorFromErrno(errnoValue);
  default: // EAI_BADFLAGS, EAI_SERVICE, EAI_OVERFLOW and future codes
    return kWsaInvalid;
  }
}

} // namespace brask
