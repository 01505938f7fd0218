# Format check, run by CTest as
#   cmake -DCLANG_FORMAT=<clang-format> -DSOURCE_DIR=<tree root> -P check_format.cmake
#
# Runs clang-format with the root .clang-format over every *.h and *.cpp of the
# tree (build folders and hidden folders left out) and fails on the first
# difference, listing each file and line that would change.
# To mend: clang-format -i <file>...
cmake_minimum_required(VERSION 3.25)

if(NOT CLANG_FORMAT OR NOT SOURCE_DIR)
  message(FATAL_ERROR "clang-format was not found (scripts/deps.sh installs it); "
                      "usage: cmake -DCLANG_FORMAT=<program> -DSOURCE_DIR=<dir> -P check_format.cmake")
endif()

file(GLOB_RECURSE candidates RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(files)
foreach(file ${candidates})
  if(NOT file MATCHES "^(build/|\\.)" AND NOT file MATCHES "/\\.")
    list(APPEND files ${file})
  endif()
endforeach()
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "files above differ from the root .clang-format; mend with clang-format -i")
endif()
message("format: ${count} files match the root .clang-format")
