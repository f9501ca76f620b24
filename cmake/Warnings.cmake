# Compiler warnings for every target, from one place.
option(BRASK_WERROR "Treat warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wformat=2 -Wshadow -Werror=unused-result)
if(BRASK_WERROR)
  add_compile_options(-Werror)
endif()
