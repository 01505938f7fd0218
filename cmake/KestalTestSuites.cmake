# Run by CTest, not by the configure step: adds one test per suite of a GoogleTest program.
#
# In: program (the test program), folder (its working folder), label, suites (the list kept
# from the last run). The program lists its suites again only when it is newer than that list.
if(NOT EXISTS "${program}")
  # Not built: a test that cannot start, so the run fails and names the program.
  add_test("${program}" "${program}")
  return()
endif()
if(NOT EXISTS "${suites}" OR "${program}" IS_NEWER_THAN "${suites}")
  execute_process(COMMAND "${program}" --gtest_list_tests WORKING_DIRECTORY "${folder}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} could not list its tests (${result}):\n${listing}${errors}")
  endif()
  # A value printed after a parameterised suite may hold list separators or brackets.
  string(REGEX REPLACE "[][;]" "_" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(script "")
  foreach(line IN LISTS lines)
    # "Suite." or "Instance/Suite.  # TypeParam = ..."; the tests under it are indented.
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND script
             "add_test([==[${suite}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])\n"
             "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${folder}]==]"
             " LABELS [==[${label}]==])\n")
    endif()
  endforeach()
  if(script STREQUAL "")
    message(FATAL_ERROR "${program} listed no test suite:\n${listing}")
  endif()
  file(WRITE "${suites}" "${script}")
endif()
include("${suites}")
