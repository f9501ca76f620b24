// A file made of comment lines followed by the whole content of another file: how the stored
// signer certificates are written (the lines describing the certificate, then its PEM text).
//
// The new file is written through a DurableFileWriter, so a reader never sees a half-written
// file and two writers of the same name leave one complete version. Any thread.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

namespace brask {

// Whether WriteFileWithHeaderLines may replace a file that exists under the new name.
enum class HeaderFileExisting {
  Replace, // the new content replaces it
  Keep,    // nothing is written when the name is taken, even by a file created meanwhile
};

// Writes the file newPath: every item of lines followed by CR LF, then every byte of the file
// sourcePath. Returns true when the source could be read to its end and the new content is on
// disk under newPath; false otherwise (a blank path, an unreadable source, a failed write, or with
// HeaderFileExisting::Keep a name that is taken), and then newPath is as it was before.
[[nodiscard]] bool
WriteFileWithHeaderLines(const SharedString& newPath, const SharedString& sourcePath,
                         const StringArray& lines,
                         HeaderFileExisting existing = HeaderFileExisting::Replace);

} // namespace brask
