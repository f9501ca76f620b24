// The built-in table of the Options sheet's page classes (options_pages.cpp), read by the runner.
#pragma once

#include "panel/sheets/options_sheet.h"

#include <span>

namespace brask {

struct OptionsPageClass {
  const char* baseName;
  OptionsPageFactory factory;
};

std::span<const OptionsPageClass> BuiltinOptionsPageClasses();

} // namespace brask
