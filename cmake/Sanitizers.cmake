# SANITIZE=address,undefined or SANITIZE=thread adds the sanitizer to every compile and link.
set(SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined | thread | empty")
if(SANITIZE)
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer -g)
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
