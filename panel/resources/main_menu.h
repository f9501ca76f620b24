// The main menu "MENU" of the administration program in its five languages ("ENG_MENU" ..
// "SPA_MENU"): File, Edit, View (with the submenu of the address translations), Options, Signal
// and Help, the same commands in the same places in every language. Each item carries its
// caption from menu_rows.rows, its accelerator text (the same in every language) and, as its
// help text, the status prompt of its command (status_prompts.h).
//
// The Help item of the companion reporting product is captioned with that product's name (the
// setting "AdminReportingProductName") followed by a localized suffix.
//
// GUI thread only.
#pragma once

#include "foundation/message_text.h"
#include "foundation/shared_string.h"
#include "panel/resources/resource_registry.h"

#include <cstdint>
#include <span>

namespace brask {

#include "panel/resources/menu_rows.inc"

inline constexpr const char* kMainMenuName = "MENU";

// The prefixed menu entry "MENU".
std::span<const ResourceTemplate> MainMenuTemplates();

// The text of a product setting (a web address or a product name), blanks trimmed; empty while
// there is no configuration or the key is not registered yet.
SharedString ProductSettingText(const char* keyName);

// The caption of the reporting product's Help item in language: the product's name (every "&"
// doubled, so that it shows as written) followed by the localized suffix.
SharedString ReportingProductMenuCaption(uint32_t language);

} // namespace brask
