# Debian's dh_strip for one program: its debug symbols, compressed, into
# DEBUG_ROOT/.build-id/NN/REST.debug (where gdb and debuginfod look them up by the
# program's build ID), and the program stripped as dh_strip strips it into OUT,
# with a link to that file.
#   cmake -DPROGRAM=... -DOUT=... -DDEBUG_ROOT=... -DOBJCOPY=... -DSTRIP=... -DREADELF=...
#         -P SplitDebug.cmake
execute_process(COMMAND ${READELF} --notes ${PROGRAM} OUTPUT_VARIABLE notes
                COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${PROGRAM} has no build ID: link it with --build-id")
endif()
set(debug ${DEBUG_ROOT}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
# An earlier build's symbols belong to another build ID.
file(REMOVE_RECURSE ${DEBUG_ROOT})
get_filename_component(debugFolder ${debug} DIRECTORY)
file(MAKE_DIRECTORY ${debugFolder})
execute_process(COMMAND ${OBJCOPY} --only-keep-debug --compress-debug-sections ${PROGRAM} ${debug}
                COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD ${debug} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND ${STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded
                        -o ${OUT} ${PROGRAM} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJCOPY} --add-gnu-debuglink=${debug} ${OUT} COMMAND_ERROR_IS_FATAL ANY)
