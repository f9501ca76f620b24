// The arguments of the envelope and transfer commands: the path and the ESMTP parameters of MAIL
// FROM and RCPT TO (RFC 5321 section 4.1.2, RFC 1870, RFC 3461), the parameter list of XBDATA and
// the chunk size of BDAT (RFC 3030). Everything here runs in linear time over the client's text.
#pragma once

#include "foundation/shared_string.h"
#include "mailformat/name_value_list.h"

#include <cstdint>

namespace brask {

// Splits a MAIL FROM or RCPT TO argument. The argument is trimmed; when it begins with "<" the
// path is the text up to the next ">" (without the brackets; the rest of the argument when there
// is no ">"), otherwise the text up to the next blank. The rest is split at blanks into tokens,
// each added to parametersOut (emptied first) as a name, "=" and a value; a token without "="
// gives a name with an empty value.
void ParseEsmtpPathAndParameters(const SharedString& argument, SharedString& pathOut,
                                 NameValueList& parametersOut);

// Splits blank-separated "name=value" tokens into parametersOut (emptied first).
void ParseEsmtpParameterList(const SharedString& text, NameValueList& parametersOut);

// The decimal value of the SIZE parameter: the digits at the start of its value, 0 when the
// parameter is absent or its value does not begin with a digit. A value beyond the 32-bit range
// gives 4294967295, the largest size the server can carry, rather than a wrapped small number.
uint32_t GetSizeParameter(const NameValueList& parameters);

// The chunk size of a BDAT argument (upper-cased and trimmed): the text before the first blank,
// or the whole argument. True only for 1 to 10 decimal digits whose value fits into 32 bits;
// sizeOut is then that value. A size that fails this cannot be skipped: the server does not know
// where the chunk ends.
[[nodiscard]] bool ParseBdatSize(const SharedString& argument, uint32_t& sizeOut);

// How a BDAT argument reads (RFC 3030 section 2: "BDAT" SP chunk-size [SP end-marker], the
// end-marker "LAST").
enum class BdatArgument {
  kValid,      // a size, alone or followed by the word LAST
  kBadSize,    // no valid size (ParseBdatSize): where the chunk ends is not known
  kBadKeyword, // a valid size followed by anything but the word LAST: the chunk can be skipped
};

// Reads a BDAT argument: it is trimmed, its size is read by ParseBdatSize, and whatever follows
// the size's blank (blanks around it trimmed) must be empty or the whole word LAST, ASCII case
// ignored ("NOTLAST", "LASTX" and "LAST X" are not). sizeOut holds the size whenever it is valid;
// lastOut is true for kValid with LAST.
[[nodiscard]] BdatArgument ParseBdatArgument(const SharedString& argument, uint32_t& sizeOut,
                                             bool& lastOut);

} // namespace brask
