# Runs a fuzz program as the start of a fuzzing run does, with GRIMHOLLOW_FUZZ_SEEDS naming a directory: the program
# must fill it with its seeds and end, running no input.
#   cmake -DPROGRAM=<fuzz program> -DDIRECTORY=<scratch directory> [-DEMULATOR=<command|arguments>] -P writes_seeds.cmake
# EMULATOR, its words joined by |, runs a program built for another machine.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${DIRECTORY}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "GRIMHOLLOW_FUZZ_SEEDS=${DIRECTORY}" ${emulator} "${PROGRAM}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB seeds "${DIRECTORY}/*")
file(REMOVE_RECURSE "${DIRECTORY}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ended with ${status}:\n${output}")
endif()
if(output MATCHES "run\n")
    message(FATAL_ERROR "${PROGRAM} ran inputs instead of only writing its seeds:\n${output}")
endif()
if(NOT seeds)
    message(FATAL_ERROR "${PROGRAM} wrote no seeds into ${DIRECTORY}")
endif()
