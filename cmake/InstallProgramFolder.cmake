# Install step of the program folder (included by gateway/CMakeLists.txt's install(CODE)), run by
# `cmake --install` with CMAKE_INSTALL_PREFIX (its --prefix) and DESTDIR as usual. Given:
#   BRASK_INSTALL_FOLDER  the program folder, relative to the prefix (or absolute)
#   BRASK_DEFAULT_INI     the ready default "brask.ini" of the source tree
#   BRASK_UNIT_TOOL       brask_unit_file of the build
#   BRASK_SERVICE_NAME    the service name the unit is written for
# Puts "brask.ini" into the folder (mode 0600, asking for the first-run wizard) only when the
# folder has none, and writes the unit of the service that starts the installed server, named
# after the service.
if(IS_ABSOLUTE "${BRASK_INSTALL_FOLDER}")
  set(brask_folder "${BRASK_INSTALL_FOLDER}")
else()
  set(brask_folder "${CMAKE_INSTALL_PREFIX}/${BRASK_INSTALL_FOLDER}")
endif()
# What is written goes below DESTDIR; what the files name is the folder itself.
set(brask_target "$ENV{DESTDIR}${brask_folder}")

if(EXISTS "${brask_target}/brask.ini")
  message(STATUS "Kept: ${brask_target}/brask.ini")
else()
  # The ready file is a finished set-up for this machine's loopback peers; a new installation's
  # site settings are still to be made, so its copy asks the administration program for the
  # first-run wizard. The copy is made beside the target (sed keeps the file's CR LF line ends,
  # which CMake's strings do not), gets mode 0600, and then takes the name.
  message(STATUS "Installing: ${brask_target}/brask.ini")
  file(MAKE_DIRECTORY "${brask_target}")
  set(brask_ini_temp "${brask_target}/.brask.ini.install")
  execute_process(COMMAND sed -e "s/^IniWizard=False\r$/IniWizard=True\r/" "${BRASK_DEFAULT_INI}"
                  OUTPUT_FILE "${brask_ini_temp}" RESULT_VARIABLE brask_result)
  file(SIZE "${BRASK_DEFAULT_INI}" brask_ready_size)
  file(SIZE "${brask_ini_temp}" brask_copy_size)
  math(EXPR brask_ready_size "${brask_ready_size} - 1") # "True" is a byte shorter than "False"
  if(NOT brask_result EQUAL 0 OR NOT brask_copy_size EQUAL brask_ready_size)
    file(REMOVE "${brask_ini_temp}")
    message(FATAL_ERROR "${BRASK_DEFAULT_INI} has no line IniWizard=False")
  endif()
  file(CHMOD "${brask_ini_temp}" PERMISSIONS OWNER_READ OWNER_WRITE)
  file(RENAME "${brask_ini_temp}" "${brask_target}/brask.ini")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${brask_target}/brask.ini")
endif()

if(NOT EXISTS "${BRASK_UNIT_TOOL}")
  message(FATAL_ERROR "${BRASK_UNIT_TOOL} is missing: build the project before installing it")
endif()
execute_process(COMMAND "${BRASK_UNIT_TOOL}" "${brask_folder}/braskgate" "${BRASK_SERVICE_NAME}"
                OUTPUT_VARIABLE brask_unit RESULT_VARIABLE brask_result)
if(NOT brask_result EQUAL 0)
  message(FATAL_ERROR "${BRASK_UNIT_TOOL} failed (${brask_result}) for ${brask_folder}/braskgate")
endif()
set(brask_unit_file "${brask_target}/${BRASK_SERVICE_NAME}.service")
message(STATUS "Installing: ${brask_unit_file}")
file(WRITE "${brask_unit_file}" "${brask_unit}")
file(CHMOD "${brask_unit_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${brask_unit_file}")
