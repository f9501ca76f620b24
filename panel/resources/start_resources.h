// The resources the program needs before its start-up has chosen a language: the small start
// menu "2" (File, Exit), the accelerator table "2" and the icon "MAINICON". The registry holds
// them from the beginning. GUI thread only.
#pragma once

#include "panel/resources/resource_registry.h"

#include <span>

namespace brask {

// The unprefixed start entries of the registry.
std::span<const ResourceTemplate> StartResourceTemplates();

} // namespace brask
