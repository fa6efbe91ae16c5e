# Writes the code point ranges that Unicode 8.0 or earlier assigned, read
# from the Unicode Character Database's DerivedAge.txt, as C++ initialisers
# "{0xFIRST, 0xLAST}," one per line. The script object runtime holds the
# newer character data of utf8proc to these ranges.
#
#   cmake -DAGE_FILE=<DerivedAge.txt> -DOUT_FILE=<output> -P derived_age_table.cmake
if(NOT AGE_FILE OR NOT OUT_FILE)
  message(FATAL_ERROR "AGE_FILE and OUT_FILE must be given")
endif()
if(NOT EXISTS "${AGE_FILE}")
  message(FATAL_ERROR "${AGE_FILE} is missing (Debian package unicode-data)")
endif()

file(STRINGS "${AGE_FILE}" lines REGEX "^[0-9A-F]+(\\.\\.[0-9A-F]+)? *; *[0-9]+\\.[0-9]+")
set(body "// Generated from ${AGE_FILE}: code points assigned by Unicode 8.0.\n")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9A-F]+)(\\.\\.([0-9A-F]+))? *; *([0-9]+)\\.([0-9]+)")
    continue()
  endif()
  set(first "${CMAKE_MATCH_1}")
  set(last "${CMAKE_MATCH_3}")
  if(last STREQUAL "")
    set(last "${first}")
  endif()
  math(EXPR age "${CMAKE_MATCH_4} * 100 + ${CMAKE_MATCH_5}")
  if(age GREATER 800)
    continue()
  endif()
  string(APPEND body "{0x${first}, 0x${last}},\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${AGE_FILE} holds no assignment of Unicode 8.0 or earlier")
endif()

# Rewrite only on a change, so a rebuild does not recompile the table's users.
set(old "")
if(EXISTS "${OUT_FILE}")
  file(READ "${OUT_FILE}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUT_FILE}" "${body}")
endif()
