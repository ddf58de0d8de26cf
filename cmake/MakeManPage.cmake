# cmake -DPROGRAM=path -DNAME=vetra|vetra-cli -DSUMMARY=text -DOUT=file.1 -P MakeManPage.cmake
# A manual page made from the program's own --help and --version, so that the two
# never tell different things. vetra-cli's page adds each command's --help.

function(run_program out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as roff that is shown as it is: backslashes escaped, a leading dot or quote
# kept from reading as a request.
function(verbatim out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

run_program(version --version)
string(REGEX REPLACE "^[^ ]+ ([^\n]+).*" "\\1" version "${version}")
run_program(help --help)

# The usage lines are the synopsis; the rest is the description.
string(REGEX MATCH "^Usage: [^\n]*(\n  +[^\n]+)*" usage "${help}")
string(LENGTH "${usage}" usageLength)
string(SUBSTRING "${help}" ${usageLength} -1 body)
string(REGEX REPLACE "^Usage: " "" usage "${usage}")
string(REGEX REPLACE "^\n+" "" body "${body}")

set(page ".TH ${NAME} 1 \"\" \"${NAME} ${version}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${NAME} \\- ${SUMMARY}\n")
verbatim(text "${usage}")
string(APPEND page ".SH SYNOPSIS\n${text}")
verbatim(text "${body}")
string(APPEND page ".SH DESCRIPTION\n${text}")

if(NAME STREQUAL "vetra-cli")
  # The command table of the overview: "  name  summary".
  string(REGEX MATCHALL "\n  [a-z]+  " lines "${help}")
  string(APPEND page ".SH COMMANDS\n")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" command)
    run_program(commandHelp ${command} --help)
    verbatim(text "${commandHelp}")
    string(APPEND page ".SS ${command}\n${text}")
  endforeach()
endif()

string(APPEND page ".SH VERSION\n${NAME} ${version}\n")
string(APPEND page ".SH SEE ALSO\n")
if(NAME STREQUAL "vetra")
  string(APPEND page ".BR vetra\\-cli (1)\n")
else()
  string(APPEND page ".BR vetra (1)\n")
endif()
file(WRITE ${OUT} "${page}")
