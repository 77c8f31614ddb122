# Writes the machine store that the package installs: each bundled server
# registers itself the way it does for a user (kregsvr for a library,
# --regserver for an executable) into a private, empty store, and the paths it
# wrote, those of the build tree, become the installed ones.
#   cmake -DKREGSVR=<kregsvr> -DSERVER_LIBRARIES=|<lib>... -DLOCAL_SERVERS=|<exe>...
#         -DINSTALL_DIR=<installed server folder> -DBUILD_ROOT=<build tree> -DWORK_DIR=<scratch>
#         -DOUTPUT=<ini> -P MachineRegistrations.cmake
string(REPLACE "|" ";" libraries "${SERVER_LIBRARIES}")
string(REPLACE "|" ";" locals "${LOCAL_SERVERS}")
list(REMOVE_ITEM libraries "")
list(REMOVE_ITEM locals "")
if(NOT libraries AND NOT locals)
  message(FATAL_ERROR "No bundled server to register.")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/user" "${WORK_DIR}/machine")
set(store_env XDG_CONFIG_HOME=${WORK_DIR}/user XDG_CONFIG_DIRS=${WORK_DIR}/machine)

function(register)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${store_env} ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Registering failed: ${ARGN}\n${out}${err}")
  endif()
endfunction()
foreach(library IN LISTS libraries)
  register(${KREGSVR} ${library})
endforeach()
foreach(executable IN LISTS locals)
  register(${executable} --regserver)
endforeach()

set(store "${WORK_DIR}/user/kelt-registry/HKEY_CURRENT_USER.ini")
if(NOT EXISTS "${store}")
  message(FATAL_ERROR "The servers wrote no registration.")
endif()
file(READ "${store}" text)
foreach(file IN LISTS libraries locals)
  # The servers write the real path of their own file.
  file(REAL_PATH "${file}" real)
  get_filename_component(name "${file}" NAME)
  string(FIND "${text}" "${real}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The registration does not name ${real}:\n${text}")
  endif()
  string(REPLACE "${real}" "${INSTALL_DIR}/${name}" text "${text}")
endforeach()
foreach(stray "${WORK_DIR}" "${BUILD_ROOT}")
  string(FIND "${text}" "${stray}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "The machine registrations still name the build tree (${stray}):\n${text}")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${text}")
