// The layout of the About box, "ABOUT" (one layout for every language, no prefix): the group box
// 101 around centred lines: the program's title and version, the maker's name and postal address
// (product constants below), the static text 403 holding the maker's web address (setting
// "AdminWebSite") and the static text 402 holding the support address (setting
// "AdminSupportAddress"); then the default button "OK" (1). 403 and 402 are the toolkit's
// generic static texts, which receive pointer and keyboard input, so that link controls can be
// attached to them. GUI thread only.
#pragma once

#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

inline constexpr const char* kAboutTemplateName = "ABOUT";
inline constexpr int32_t kCtlAboutGroup = 101;
inline constexpr int32_t kCtlAboutWebSite = 403;
inline constexpr int32_t kCtlAboutSupport = 402;

// The product constants the box shows.
inline constexpr const char* kAboutProductLine = "Brask Admin v3.49";
inline constexpr const char* kAboutMakerName = "Brask Mail Software";
inline constexpr const char* kAboutMakerAddress = "1 Example Street, 12345 Example City";

// The unprefixed entry of the layout.
std::span<const ResourceTemplate> AboutDialogTemplates();

} // namespace brask
