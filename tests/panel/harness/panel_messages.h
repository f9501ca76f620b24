// The panel's message box texts that the tests of several files expect, written once: English,
// as the tests run the program in English unless they switch the language.
#pragma once

namespace brask {

// A required field left blank.
inline constexpr const char* kBlank = "Blank field is not allowed!";
// brask.ini could not be written when a sheet or list was confirmed.
inline constexpr const char* kWriteFailure =
    "Unable to write brask.ini!\nEither the file is write protected or it was changed manually "
    "or through BraskGate.\nRestart BraskPanel and retry the operation.";

} // namespace brask
