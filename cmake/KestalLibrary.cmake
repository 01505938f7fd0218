# kestal_library(<target> [DEPS <targets>...])
#
# Builds the current folder as one static library from its *.cpp files, leaving
# out *_test.cpp (unit tests) and *_fuzz.cpp (fuzz targets). The unit tests of
# the folder become one test program, <target>_tests, whose cases CTest lists
# one by one. A *_fuzz.cpp file defines LLVMFuzzerTestOneInput; each becomes a
# corpus-replay test, and with KESTAL_FUZZ (clang) also a libFuzzer program.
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
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    # A folder of headers only (or not started yet).
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()

  if(KESTAL_TESTS AND (tests OR fuzzers))
    add_executable(${target}_tests ${tests})
    target_link_libraries(${target}_tests PRIVATE ${target} kestal_testing)
    foreach(fuzzer ${fuzzers})
      get_filename_component(name ${fuzzer} NAME_WE)
      # Replay the checked-in corpus through the same entry point.
      add_library(${name}_replay OBJECT ${fuzzer})
      target_link_libraries(${name}_replay PRIVATE ${target})
      target_compile_definitions(${name}_replay PRIVATE LLVMFuzzerTestOneInput=${name}_entry)
      target_sources(${target}_tests PRIVATE $<TARGET_OBJECTS:${name}_replay>)
      set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
      target_compile_definitions(${target}_tests PRIVATE KESTAL_CORPUS_${name}="${corpus}")
    endforeach()
    gtest_discover_tests(${target}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${folder})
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
