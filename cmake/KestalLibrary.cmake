# kestal_library(<target> [DEPS <targets>...])
#
# Builds the current folder as one static library from its *.cpp files, leaving
# out *_test.cpp (unit tests) and *_fuzz.cpp (fuzz targets). The unit tests of
# the folder become one test program, <target>_tests, whose suites CTest lists
# one by one (kestal_test_suites). A *_fuzz.cpp file defines LLVMFuzzerTestOneInput; each becomes a
# corpus-replay test, and with KESTAL_FUZZ (clang) also a libFuzzer program.
#
# Include roots: sources include project headers by their full path from the
# tree root ("engine/core/values/engine_error.h"), but no library publishes the
# tree root. Each library gets its own root in the build tree,
# include/<target>/<folder>, a symlink to the source folder, and publishes only
# that. So a file can include its own folder and the folders of the libraries
# it links, and nothing else: an include of a higher layer does not compile.
function(kestal_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(fuzzers)
    list(REMOVE_ITEM sources ${fuzzers})
  endif()

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(link_parent ${include_root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${folder} SYMBOLIC)

  if(sources)
    add_library(${target} STATIC ${sources})
    kestal_production_code(${target} ${folder})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    # A folder of headers only (or not started yet).
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
  set_target_properties(${target} PROPERTIES KESTAL_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY KESTAL_LIBRARIES ${target})

  set(program)
  if(KESTAL_TESTS AND KESTAL_MODULE_TESTS AND tests AND NOT fuzzers)
    # A folder within a module: its tests join the module's one test program (kestal_module_tests).
    set(program ${KESTAL_MODULE_TESTS})
    target_sources(${program} PRIVATE ${tests})
    target_link_libraries(${program} PRIVATE ${target})
  elseif(KESTAL_TESTS AND (tests OR fuzzers))
    set(program ${target}_tests)
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} kestal_testing)
    kestal_test_code(${target}_tests)
    foreach(fuzzer ${fuzzers})
      get_filename_component(name ${fuzzer} NAME_WE)
      # Replay the checked-in corpus through the same entry point.
      add_library(${name}_replay OBJECT ${fuzzer})
      target_link_libraries(${name}_replay PRIVATE ${target})
      target_compile_definitions(${name}_replay PRIVATE LLVMFuzzerTestOneInput=${name}_entry)
      target_sources(${target}_tests PRIVATE $<TARGET_OBJECTS:${name}_replay>)
      # Relative to the tree's root, which the test program knows (testing/test_paths.h).
      file(RELATIVE_PATH corpus ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
      target_compile_definitions(${target}_tests PRIVATE KESTAL_CORPUS_${name}="${corpus}")
    endforeach()
    kestal_test_suites(${target}_tests ${folder})
  endif()
  if(program)
    # The program that runs the library's tests, and what those tests link (kestal_test_links).
    set_target_properties(${target} PROPERTIES KESTAL_TEST_PROGRAM ${program}
                                               KESTAL_TEST_LINKS "${target};kestal_testing")
  endif()

  if(KESTAL_FUZZ AND fuzzers AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    foreach(fuzzer ${fuzzers})
      get_filename_component(name ${fuzzer} NAME_WE)
      add_executable(${name} ${fuzzer})
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${name} PRIVATE ${target})
    endforeach()
  endif()
endfunction()

# kestal_module_tests(<library>)
#
# Call in a module's folder after its kestal_library, before adding its folders: the tests of every
# library in those folders are compiled into the module library's test program instead of one
# program per folder. Each test program costs a link and units of its own that read the same
# headers again, and a module gains a folder per kind of window.
macro(kestal_module_tests library)
  if(TARGET ${library}_tests)
    set(KESTAL_MODULE_TESTS ${library}_tests)
  endif()
endmacro()

# kestal_module(<library> DEPS <targets>... [TEST_LINKS <targets>...] FOLDERS <folders>...)
#
# A module of the application, as every module's folder says it: its services without windows,
# the folder's own library <library> over DEPS, whose tests link TEST_LINKS besides; then its
# FOLDERS, one library each (the windows of one kind of record, the registration of them all),
# whose tests all run in the library's test program (kestal_module_tests). A folder without a
# CMakeLists.txt (not started yet) is passed over.
macro(kestal_module library)
  cmake_parse_arguments(KESTAL_MODULE "" "" "DEPS;TEST_LINKS;FOLDERS" ${ARGN})
  kestal_library(${library} DEPS ${KESTAL_MODULE_DEPS})
  kestal_test_links(${library} ${KESTAL_MODULE_TEST_LINKS})
  kestal_module_tests(${library})
  foreach(folder ${KESTAL_MODULE_FOLDERS})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endmacro()

# kestal_test_links(<library> <targets>...)
#
# What the tests of <library> link beyond the library and the testing library, in whichever
# program runs them (a folder's own or its module's). The include-direction check lets the tests
# of <library>, and only they, include these.
function(kestal_test_links library)
  get_target_property(program ${library} KESTAL_TEST_PROGRAM)
  if(program)
    target_link_libraries(${program} PRIVATE ${ARGN})
    set_property(TARGET ${library} APPEND PROPERTY KESTAL_TEST_LINKS ${ARGN})
  endif()
endfunction()

# kestal_test_suites(<program> <label>)
#
# Registers each test suite of a GoogleTest program as one CTest test, run in the program's
# build folder with the given label. The suites are listed when CTest runs, as the program
# stands then. A suite's tests share one process: most of a short test's time is starting a
# sanitizer program (and, for window tests, Qt's offscreen application), paid once a suite
# instead of once a test. Every test still runs, and a failing one is named in the output.
function(kestal_test_suites program label)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${program}_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(program [==[$<TARGET_FILE:${program}>]==])
set(folder [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(label [==[${label}]==])
set(suites [==[${CMAKE_CURRENT_BINARY_DIR}/${program}_suites.cmake]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/KestalTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# kestal_production_code(<target> <folder>)
#
# Every production library, the platform, the engine and the application alike, is compiled
# sixteen units to one. A unit's own code is small beside what it includes (the standard library
# and the lower layers' headers everywhere; Qt, the components and the kit above the engine), so a
# batch reads those once instead of sixteen times. Names at a file's top level, anonymous
# namespaces and static functions included, must therefore differ between the files of one folder,
# and a macro a source defines is undefined at its end.
function(kestal_production_code target folder)
  if(folder MATCHES "^(app|engine|platform)(/|$)")
    kestal_batched(${target} 16)
  endif()
endfunction()

# kestal_batched(<target> <size>)
#
# Marks a target's sources to be compiled <size> to a unit by kestal_batch_sources.
function(kestal_batched target size)
  set_property(TARGET ${target} PROPERTY KESTAL_BATCH_SIZE ${size})
  set_property(GLOBAL APPEND PROPERTY KESTAL_BATCHED ${target})
endfunction()

# kestal_batch_sources()
#
# Call once, after every target has all its sources. Replaces the C++ sources of each batched
# target by units that include them, <size> at a time, in the order the target lists them. A unit
# names its sources by paths relative to itself, not absolute ones as CMake's own unity build
# does: the compiler cache then finds the same unit text and the same preprocessed output in every
# clone, so a second clone on the machine reuses what the first compiled.
function(kestal_batch_sources)
  get_property(targets GLOBAL PROPERTY KESTAL_BATCHED)
  foreach(target ${targets})
    get_target_property(size ${target} KESTAL_BATCH_SIZE)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(kept)
    set(batchable)
    foreach(source ${sources})
      if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cxx|cc)$")
        list(APPEND kept ${source})
        continue()
      endif()
      # A source with definitions of its own stays a unit of its own: in a batch they would
      # reach its neighbours, or be lost.
      get_source_file_property(definitions ${source} DIRECTORY ${source_dir} COMPILE_DEFINITIONS)
      if(definitions)
        list(APPEND kept ${source})
      else()
        get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
        list(APPEND batchable ${source})
      endif()
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
      continue()
    endif()
    set(folder ${binary_dir}/CMakeFiles/${target}.dir/Batches)
    set(units)
    set(first 0)
    set(index 0)
    while(first LESS count)
      list(SUBLIST batchable ${first} ${size} batch)
      set(text "// Written by CMake: ${target}'s sources compiled as one unit.\n")
      foreach(source ${batch})
        file(RELATIVE_PATH relative ${folder} ${source})
        string(APPEND text "#include \"${relative}\"\n")
      endforeach()
      set(unit ${folder}/batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT "${text}")
      list(APPEND units ${unit})
      math(EXPR first "${first} + ${size}")
      math(EXPR index "${index} + 1")
    endwhile()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${units})
  endforeach()
endfunction()

# kestal_moc(<target>)
#
# Qt's meta-object code for the folder's headers, compiled within the target's own batches: one
# source of the target, written here, includes moc's output for every header of the folder. Qt's
# automatic moc would compile that output as a unit of its own, which loads the Qt precompiled
# header once more per library for a few hundred lines. moc itself runs only over a header that
# declares a meta-object class (cmake/moc_header.sh); most headers declare none, and starting moc
# costs a third of a second for the empty file it would write. Test support headers stay out: they
# belong to the test programs, which declare no Q_OBJECT class and run no moc.
function(kestal_moc target)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER headers EXCLUDE REGEX "_test[a-z_]*\\.h$")
  # What moc's preprocessor sees: the target's macros and include folders, as the compiler does.
  set(definitions "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>>")
  set(includes "$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>")
  set(parameters ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc_parameters)
  file(GENERATE OUTPUT ${parameters} CONTENT
"$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},\n-D>\n>$<$<BOOL:${includes}>:-I$<JOIN:${includes},\n-I>\n>-nn\n")
  set(mocs)
  set(text "// Written by CMake: the meta-object code of ${target}'s headers.\n")
  foreach(header ${headers})
    get_filename_component(name ${header} NAME_WE)
    set(moc ${CMAKE_CURRENT_BINARY_DIR}/moc_${name}.cpp)
    add_custom_command(OUTPUT ${moc}
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/moc_header.sh $<TARGET_FILE:Qt6::moc> ${header} ${moc}
              @${parameters}
      DEPENDS ${header} ${PROJECT_SOURCE_DIR}/cmake/moc_header.sh ${parameters} Qt6::moc
      COMMENT "Generating moc_${name}.cpp"
      VERBATIM)
    list(APPEND mocs ${moc})
    # By its name: moc writes beside this file, and an absolute path would differ between clones.
    string(APPEND text "#include \"moc_${name}.cpp\"\n")
  endforeach()
  # moc reads only the headers: run by a target of its own, it need not wait for the libraries
  # that the target links to be built.
  add_custom_target(${target}_moc DEPENDS ${mocs})
  add_dependencies(${target} ${target}_moc)
  set(all ${CMAKE_CURRENT_BINARY_DIR}/${target}_mocs.cpp)
  file(CONFIGURE OUTPUT ${all} CONTENT "${text}")
  target_sources(${target} PRIVATE ${all})
endfunction()

# kestal_test_code(<target>)
#
# Test code is compiled without optimisation in the debug build: a test body is a few calls and a
# few hundred expanded checks, whose code generation is most of a test unit's compile time, while
# the code under test keeps the build's own level. Test units are compiled sixteen to a unit: they
# share the headers and the test framework's templates, which cost more than their own code, so
# names at a test file's top level must differ between the test files of one program (a folder's,
# or a module's and all its folders').
function(kestal_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  kestal_batched(${target} 16)
endfunction()

# Every name `target` links through its own `properties` and the interface links of the
# targets those reach, each once. Imported targets (Qt6::Widgets) and generator expressions
# are named but not walked into.
function(kestal_link_closure target out)
  set(pending)
  foreach(property ${ARGN})
    get_target_property(more ${target} ${property})
    if(more)
      list(APPEND pending ${more})
    endif()
  endforeach()
  kestal_link_closure_of(reached ${pending})
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

# The same, from a list of names instead of a target's properties.
function(kestal_link_closure_of out)
  set(reached)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending dep)
    if(dep IN_LIST reached)
      continue()
    endif()
    list(APPEND reached ${dep})
    if(NOT TARGET ${dep} OR dep MATCHES "::")
      continue()
    endif()
    get_target_property(more ${dep} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND pending ${more})
    endif()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

# Folders of the kestal libraries that `target` links, directly or through
# other targets (an INTERFACE group such as cairn_core counts as its members).
function(kestal_linked_folders target property out)
  get_target_property(links ${target} ${property})
  if(NOT links)
    set(links)
  endif()
  kestal_folders_of(folders ${links})
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Folders of the kestal libraries among the names and everything they link.
function(kestal_folders_of out)
  kestal_link_closure_of(reached ${ARGN})
  set(folders)
  foreach(dep ${reached})
    if(TARGET ${dep} AND NOT dep MATCHES "::")
      get_target_property(folder ${dep} KESTAL_FOLDER)
      if(folder)
        list(APPEND folders ${folder})
      endif()
    endif()
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# kestal_include_direction_test()
#
# Call once, after every library is defined. Writes which folders each library
# folder may include, read from the libraries' own link dependencies, and adds
# the CTest test that checks every source and header against it (see
# cmake/check_includes.cmake).
function(kestal_include_direction_test)
  get_property(libraries GLOBAL PROPERTY KESTAL_LIBRARIES)
  set(rules "# Written by CMake from the link dependencies of the libraries.\n")
  string(APPEND rules "set(kestal_folders)\n")
  foreach(library ${libraries})
    get_target_property(folder ${library} KESTAL_FOLDER)
    kestal_linked_folders(${library} INTERFACE_LINK_LIBRARIES sees)
    set(tests_see ${sees})
    get_target_property(test_links ${library} KESTAL_TEST_LINKS)
    if(test_links)
      kestal_folders_of(tests_see ${test_links})
    endif()
    set(sees ${folder} ${sees})
    set(tests_see ${folder} ${tests_see})
    list(REMOVE_DUPLICATES sees)
    list(REMOVE_DUPLICATES tests_see)
    string(APPEND rules "list(APPEND kestal_folders \"${folder}\")\n")
    string(APPEND rules "set(\"sees_${folder}\" \"${sees}\")\n")
    string(APPEND rules "set(\"tests_see_${folder}\" \"${tests_see}\")\n")
  endforeach()
  set(rules_file ${CMAKE_BINARY_DIR}/include_rules.cmake)
  file(WRITE ${rules_file} "${rules}")
  add_test(NAME include_direction
           COMMAND ${CMAKE_COMMAND} -DRULES=${rules_file} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake)
endfunction()

# True in `out` when `target` links an imported target whose name matches `pattern` ("^Qt6::"),
# directly or through other targets.
function(kestal_links target pattern out)
  kestal_link_closure(${target} reached LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
  list(FILTER reached INCLUDE REGEX "${pattern}")
  if(reached)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# kestal_precompiled_headers(<target>...)
#
# Call once, after every target is defined. Gives each target one of four precompiled header
# sets from cmake/pch: the standard library (std), with Qt (qt), and either with the test
# framework (test, qt_test) for what links it. Each set is compiled once, by the first target
# that takes it, and the others reuse it: every target of a set is compiled with the same flags
# and macros (Qt adds -fPIC to all its users, libraries and programs alike; the top CMakeLists
# keeps Qt's test library from adding macros of each program's own), which is what lets one
# compiled header serve them. The sets hold system headers only, so no include path of ours
# decides what they mean.
#
# A unit still includes what it uses: the include-use test checks every source against what its
# own includes provide, as a build without these headers would.
function(kestal_precompiled_headers)
  if(NOT KESTAL_PCH)
    return()
  endif()
  foreach(target ${ARGN})
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
      continue()
    endif()
    kestal_links(${target} "^Qt6::" qt)
    kestal_links(${target} "^GTest::" test)
    set(set std)
    if(qt)
      set(set qt)
    endif()
    if(test)
      if(qt)
        set(set qt_test)
      else()
        set(set test)
      endif()
    endif()
    get_property(donor GLOBAL PROPERTY KESTAL_PCH_DONOR_${set})
    if(donor)
      target_precompile_headers(${target} REUSE_FROM ${donor})
    else()
      target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${set}.h)
      set_property(GLOBAL PROPERTY KESTAL_PCH_DONOR_${set} ${target})
    endif()
  endforeach()
endfunction()

# kestal_include_use_test()
#
# Call once, after every library is defined. Builds the include-use check (cmake/include_use) and
# adds two CTest tests: every unit of the tree includes what it uses, as a build without the
# precompiled headers would demand; and the check refuses the planted units that do not.
function(kestal_include_use_test)
  add_executable(include_use_check ${PROJECT_SOURCE_DIR}/cmake/include_use/include_use_check.cpp)
  # A tool of the build, not code under test: no sanitizers, optimised, so it reads the tree fast.
  set_target_properties(include_use_check PROPERTIES COMPILE_OPTIONS "-O2" LINK_OPTIONS "")
  set(system ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  foreach(qt Qt6::Core Qt6::Gui Qt6::Widgets Qt6::PrintSupport Qt6::Test)
    if(TARGET ${qt})
      get_target_property(dirs ${qt} INTERFACE_INCLUDE_DIRECTORIES)
      list(APPEND system ${dirs})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES system)
  get_property(libraries GLOBAL PROPERTY KESTAL_LIBRARIES)
  set(folders app/main bench)
  foreach(library ${libraries})
    get_target_property(folder ${library} KESTAL_FOLDER)
    list(APPEND folders ${folder})
  endforeach()
  add_test(NAME include_use
           COMMAND include_use_check --root ${PROJECT_SOURCE_DIR} --system ${system} --folders ${folders})
  add_test(NAME include_use_refuses_planted_units
           COMMAND include_use_check --root ${PROJECT_SOURCE_DIR} --system ${system}
                   --folders cmake/include_use/planted)
  set_tests_properties(include_use_refuses_planted_units PROPERTIES
    PASS_REGULAR_EXPRESSION "uses_call.cpp: uses poll.*uses_label.cpp: uses QLabel.*uses_map.cpp: uses std::map.*uses_test_macro.cpp: uses TEST,.*4 name")
endfunction()
