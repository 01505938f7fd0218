# Include-direction check, run by CTest as
#   cmake -DRULES=<build>/include_rules.cmake -DSOURCE_DIR=<tree root> -P check_includes.cmake
#
# Every library folder may include headers of its own folder and of the
# libraries it links, directly or through them; its *_test.cpp files (and the
# *_test_support.h headers only they include) may also
# include what the folder's test program links (testing/). RULES, written by
# kestal_include_direction_test() from the CMake link dependencies, lists those
# folders; the layer order lives there and nowhere else.
#
# A project include ("folder/name.h") that names a folder outside those, or a
# folder that is no library at all, fails the check with the file, the line and
# the include. The compiler refuses most of these too, since each library
# publishes only its own include root; this check names the culprit directly and
# also sees includes that a build never compiles.
cmake_minimum_required(VERSION 3.25)

if(NOT RULES OR NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DRULES=<file> -DSOURCE_DIR=<dir> -P check_includes.cmake")
endif()
include(${RULES})

# The first path segments of every library folder ("engine", "platform", "testing"):
# a quoted include that starts with one of them is a project include.
set(top_folders)
foreach(folder ${kestal_folders})
  string(REGEX REPLACE "/.*" "" top ${folder})
  list(APPEND top_folders ${top})
endforeach()
list(REMOVE_DUPLICATES top_folders)

set(failures 0)
set(checked 0)
foreach(folder ${kestal_folders})
  file(GLOB files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(path ${files})
    get_filename_component(name ${path} NAME)
    if(name MATCHES "(_test\\.cpp|_test_support\\.h)$")
      set(allowed ${tests_see_${folder}})
    else()
      set(allowed ${sees_${folder}})
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      if(NOT line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
        continue()
      endif()
      set(header ${CMAKE_MATCH_1})
      string(REGEX REPLACE "/.*" "" top ${header})
      if(NOT top IN_LIST top_folders)
        continue()  # a system or third-party header
      endif()
      get_filename_component(header_folder ${header} DIRECTORY)
      if(NOT header_folder IN_LIST kestal_folders)
        message("${folder}/${name}: includes ${header}, which is in no library folder")
        math(EXPR failures "${failures} + 1")
      elseif(NOT header_folder IN_LIST allowed)
        message("${folder}/${name}: includes ${header}, but ${folder} does not link ${header_folder}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) against the layer order in ${checked} files")
endif()
message("include direction: ${checked} files checked, every include goes to the own folder or below")
