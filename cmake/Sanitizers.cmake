# SANITIZE=address,undefined or SANITIZE=thread adds the sanitizer to every compile and link.
set(SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined | thread | empty")
# A sanitizer report needs function names, files and lines, which the line tables alone (-g1)
# give; the full debugging information (-g) makes every instrumented compile about a quarter
# slower. Set -g to step through a sanitized build in a debugger.
set(SANITIZE_DEBUG_INFO "-g1" CACHE STRING "Debugging information of sanitized builds: -g1 | -g")
if(SANITIZE)
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer ${SANITIZE_DEBUG_INFO})
  add_link_options(-fsanitize=${SANITIZE})
  if(SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  if(SANITIZE MATCHES "address")
    # Programs that are not position-independent: the instrumented programs carry a hundred
    # megabytes of tables that a position-independent program relocates, page by page, at every
    # start, and the tests start them thousands of times.
    add_link_options(-no-pie)
  endif()
endif()
