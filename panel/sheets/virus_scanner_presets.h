// The built-in presets of the on-demand virus scanner: for each scanner product the name the
// On-Demand Scan page lists, its program name and its argument template, in which "<FILE>"
// stands for the file the server asks the scanner to check. The product names are one text for
// every language; "Custom", the item without a preset, is in the current language.
//
// The program names are the products' own file names without a folder; the server looks a
// relative name up in its program folder (its current folder), so an administrator either puts
// the program there or picks "Custom" and gives a full path.
//
// Any thread.
#pragma once

#include "foundation/ptr_array.h"
#include "foundation/shared_string.h"

#include <cstdint>

namespace brask {

// The number of list items: "Custom" (0) and the presets 1 to 14.
inline constexpr int32_t kVirusScannerPresetCount = 15;

// Appends "Custom" (in the current language) and the fourteen preset names in preset order to
// names.
void ListVirusScannerPresets(StringArray& names);
// For a preset of 1 to 14 replaces executableInOut and argumentsInOut with the preset's program
// name and argument template; for any other number (0, "Custom", included) leaves both as they
// are.
void GetVirusScannerPreset(int32_t preset, SharedString& executableInOut,
                           SharedString& argumentsInOut);

} // namespace brask
