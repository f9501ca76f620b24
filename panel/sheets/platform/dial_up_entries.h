// The dial-up entries of this machine, for the Dial-up page's list of entries to dial. The server's
// dial-up link layer dials the entries of the phone book "dialup.ini" in the program folder (one
// section "[name]" per entry, with the commands that bring the link up and down); this reads the
// same file the same way and returns the names only. GUI thread.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

namespace brask {

// The most entries listed; a phone book with more lists its first ones (the others can still be
// typed).
inline constexpr uint32_t kMaxDialUpEntries = 1000;

// The entry names of the phone book in programFolder (a folder ending in '/'), in the order of
// the file: the text between '[' and ']' of every line that, without white space around it,
// starts with '[' and ends with ']' and is no longer than the server reads (4096 characters); an
// empty name is left out. Empty when there is no phone book or it cannot be read.
StringArray ListDialUpEntries(const SharedString& programFolder);

} // namespace brask
