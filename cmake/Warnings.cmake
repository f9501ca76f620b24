# Compiler warnings for every target, from one place.
option(BRASK_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wformat=2 -Wshadow -Werror=unused-result)
if(BRASK_WERROR)
  add_compile_options(-Werror)
endif()

# GCC 12 reports -Wrestrict false positives inside std::string at -O2/-O3 (fixed in GCC 13).
# At -O2 it also reports std::string copies that it inlined into code it then judges unreachable
# as out-of-bounds or oversized writes; those stay warnings, shown but not failing the optimised
# build, since AddressSanitizer checks every such write at run time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-error=stringop-overflow -Wno-error=array-bounds)
endif()
