// The files that describe a received message to an administrator's program (the approve action
// and the user-defined method): a data file whose lines name the received message file and the
// part files, and the part files themselves (information lines, subject, bodies, addresses,
// display names, attachments). Every file written is put on the caller's delete list; the caller
// deletes them once the program has ended.
//
// The data file: "$TE" and five base-36 digits in the temporary folder, CR LF lines. Line 1 is
// the received message file's path, lines 2 to 10 the paths of the part files in this order
// (data file path + suffix):
//   "-info.txt"            ANSI     the eight information lines
//   "-info-uc.txt"         UTF-16   the subject
//   "-text-plain.txt"      UTF-16   the lines of the text body
//   "-html-plain.txt"      UTF-16   the lines of the HTML body
//   "-env-email.txt"       ANSI     the envelope sender, then every envelope recipient
//   "-msg-email.txt"       ANSI     the first From address (empty when none), then every To
//   "-msg-email-disp.txt " UTF-16   the display names of the same entries, in the same order
//   "-att.txt"             ANSI     the stored file of every part of the message, in list order
//   "-att-disp.txt "       UTF-16   the display names of the same parts
// The two suffixes with a blank after ".txt" keep that blank, in the file name and in the data
// file. A message without parts gets two empty lines instead of the two attachment paths, and
// those two files are not written. UTF-16 files are little-endian with the mark FF FE; every
// line of every file ends with CR LF.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"
#include "mailformat/mail_message.h"
#include "mailformat/spool_message.h"

#include <cstdint>

namespace brask {

// Suffixes of the part files, in the order of the data file's lines 2 to 10.
inline constexpr const char* kPartFileSuffixes[] = {
    "-info.txt",      "-info-uc.txt",   "-text-plain.txt",      "-html-plain.txt",
    "-env-email.txt", "-msg-email.txt", "-msg-email-disp.txt ", "-att.txt",
    "-att-disp.txt ",
};

// Writes the data file and the part files of message (received: its spool entry, for the message
// file's path, the envelope and the peer). The eight information lines are: line1Text, line2Number
// in decimal, line3Text, line4Text, the peer's first address (dotted IPv4, IPv6 as eight groups,
// "255.255.255.255" without an address), the peer's host name, line7Number and line8Number in
// decimal.
//
// A CR or LF inside one item (a subject or display name decoded from an encoded word may hold
// them) becomes a blank, so that every item stays one line and the lines of the address and
// display-name files stay paired.
//
// dataPathOut receives the data file's path; every file created (the data file first) is
// appended to deleteList. Returns 1 when the data file and every part file were written, 0 as
// soon as one of them fails (what was written so far is on deleteList; a part file whose write
// failed is not left behind). Needs a current application context; any thread.
[[nodiscard]] int WriteExternalPartFiles(SharedString& dataPathOut, StringArray& deleteList,
                                         const SpoolMessage& received, const MailMessage& message,
                                         const SharedString& line3Text,
                                         const SharedString& line4Text, int32_t line7Number,
                                         int32_t line8Number, const SharedString& line1Text,
                                         int32_t line2Number);

} // namespace brask
