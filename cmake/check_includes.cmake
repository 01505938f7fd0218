# Include-direction check, run by CTest as
#   cmake -DRULES=<build>/include_rules.cmake -DSOURCE_DIR=<tree root> -P check_includes.cmake
#
# Every library folder may include headers of its own folder and of the
# libraries it links, directly or through them; its *_test.cpp files and fuzz targets
# (*_fuzz.cpp, test programs too), and the *_test_support.h headers only they include, may also
# include what the folder's test program links (testing/). RULES, written by
# kestal_include_direction_test() from the CMake link dependencies, lists those
# folders; the layer order lives there and nowhere else.
#
# A project include ("folder/name.h") that names a folder outside those, or a
# folder that is no library at all, fails the check with the file, the line and
# the include. The compiler refuses most of these too, since each library
# publishes only its own include root; this check names the culprit directly and
# also sees includes that a build never compiles.
#
# Behind the interfaces: the SQL engine, the components and the application see the cursor and
# the database only through their interfaces (engine/cursor/interface and the database layer's
# interfaces); the local and view kinds sit behind them. The link dependencies cannot say so (the
# interface library links the view library, and a program links the local kinds), so the rule is
# written here. A file of those layers includes no header of the folders below and no local_*
# header of the database layer. Its tests (*_test.cpp, *_fuzz.cpp) may, within what their program links: a
# test sets up data with the local kinds. A test support header reaches them only through the
# fixture helper, which registers the local kinds and makes a local session. The composition root
# (app/main) is a program, not a library, and is not checked here.
cmake_minimum_required(VERSION 3.25)

set(interface_layers_pattern "^(engine/sql|engine/components|app)(/|$)")
set(below_interface_folders engine/cursor/local engine/cursor/view engine/cursor/tables engine/cursor/tree)
set(below_interface_headers_pattern "^engine/core/database/local_[^/]*$")
set(fixture_helper engine/cursor/local/local_kinds.h)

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
    if(name MATCHES "(_test\\.cpp|_fuzz\\.cpp|_test_support\\.h)$")
      set(allowed ${tests_see_${folder}})
    else()
      set(allowed ${sees_${folder}})
    endif()
    set(behind_interfaces OFF)
    if(folder MATCHES "${interface_layers_pattern}" AND NOT name MATCHES "_(test|fuzz)\\.cpp$")
      set(behind_interfaces ON)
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
      elseif(behind_interfaces AND (header_folder IN_LIST below_interface_folders
                                    OR header MATCHES "${below_interface_headers_pattern}"))
        if(NOT (name MATCHES "_test_support\\.h$" AND header STREQUAL fixture_helper))
          message("${folder}/${name}: includes ${header}, which is behind the interfaces ${folder} may see")
          math(EXPR failures "${failures} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) against the layer order in ${checked} files")
endif()
message("include direction: ${checked} files checked, every include goes to the own folder or below")
