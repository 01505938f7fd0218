# Dataset-handler check, run by CTest beside the include check as
#   cmake -DSOURCE_DIR=<tree root> -P check_handlers.cmake
#
# A dataset, a data source and a field each have one slot per event. The window kit takes those
# slots over (app/kit/core/dataset_events.h, the entry and list windows, field presentation) and
# publishes events that many handlers share; a module that assigned a slot itself would silently
# drop the kit's handler or another module's. So no source under app/ outside app/kit assigns a
# dataset's, a data source's or a field's handler: a line like
#   table.BeforePost = ...;   header->OnNewRecord = ...;   source.OnDataChange = ...;
#   field.OnValidate = ...;   FieldByName("X").OnChange = ...;
# fails the check with the file and the line, and so does a handler set through a setter:
#   invoices->SetOnFilterRecord(...);
# (a record test is added to the kit's events, DataSetEvents::AddRecordTest). The platform layer and the engine own their slots
# and are not checked. Comments are not code: lines whose text starts with // are skipped.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<dir> -P check_handlers.cmake")
endif()

set(slots "(Before|After)(Open|Close|Insert|Edit|Post|Cancel|Delete|Scroll|Refresh)")
set(events "On(CalcFields|NewRecord|EditError|PostError|DeleteError|DataChange|StateChange|UpdateData|Validate|SetText|GetText)")
set(assignment "[ \t]*=([^=]|$)")
set(patterns
    "(\\.|->)${slots}${assignment}"
    "(\\.|->)${events}${assignment}"
    "FieldByName\\([^)]*\\)(\\.|->)OnChange${assignment}"
    "(\\.|->)SetOn(FilterRecord)[ \t]*\\(")

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp)
set(failures 0)
set(checked 0)
foreach(file ${files})
  if(file MATCHES "^app/kit/")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  # One list item per line: the characters a CMake list splits on or groups by stand in for
  # themselves first.
  file(READ ${SOURCE_DIR}/${file} content)
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REPLACE "[" "<open>" content "${content}")
  string(REPLACE "]" "<close>" content "${content}")
  string(REPLACE "\\" "<backslash>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    foreach(pattern ${patterns})
      if(line MATCHES "${pattern}")
        string(REPLACE "<semicolon>" ";" shown "${line}")
        string(REPLACE "<open>" "[" shown "${shown}")
        string(REPLACE "<close>" "]" shown "${shown}")
        string(REPLACE "<backslash>" "\\" shown "${shown}")
        string(STRIP "${shown}" shown)
        message("${file}:${number}: assigns a dataset handler; add to the kit's events instead: ${shown}")
        math(EXPR failures "${failures} + 1")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} dataset handler assignment(s) outside the window kit in ${checked} files")
endif()
message("dataset handlers: ${checked} files checked, none assigns a dataset handler outside the window kit")
