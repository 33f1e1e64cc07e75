# Makes the administrator's guide that a release carries, DEPLOY.txt, from its source,
# docs/deploy.md: a text file that Notepad opens on any Windows, since a kiosk has no Markdown
# viewer. Markdown reads as text already; only its links do not, so a link to a heading of the
# guide becomes the heading's words in quotes, and a link to a web page its words and address. The guide travels
# alone, so a link to another file of the repository, which the reader does not have, stops the
# build. Lines end in CR LF, after a UTF-8 byte-order mark, which older Notepads need to read
# anything beyond ASCII. Two ways in:
#   include()d: kestrow_text_guide(<docs/deploy.md> <DEPLOY.txt>), or
#     kestrow_add_text_guide(<target> OUTPUT <DEPLOY.txt>) for a build target that makes it;
#   run as a script: cmake -DSOURCE=<docs/deploy.md> -DOUTPUT=<DEPLOY.txt> -P text-guide.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

set(KESTROW_TEXT_GUIDE_RECIPE ${CMAKE_CURRENT_LIST_FILE})
get_filename_component(KESTROW_TEXT_GUIDE_SOURCES ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(KESTROW_GUIDE_SOURCE ${KESTROW_TEXT_GUIDE_SOURCES}/docs/deploy.md)

function(kestrow_text_guide source output)
  file(READ ${source} text)
  string(REPLACE "\r" "" text "${text}")
  # Outside the guide: a file of the repository (or a picture), by a relative path. One link at
  # a time, since a CMake list would not keep the brackets of links apart.
  set(outside "")
  set(rest "${text}")
  while(rest MATCHES "\\]\\(([^)]*)\\)")
    set(link "${CMAKE_MATCH_0}")
    set(target "${CMAKE_MATCH_1}")
    if(NOT target MATCHES "^(#|[a-z]+:)")
      list(APPEND outside "${target}")
    endif()
    string(FIND "${rest}" "${link}" at)
    string(LENGTH "${link}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
  endwhile()
  if(outside)
    list(JOIN outside " " outside)
    message(FATAL_ERROR "${source} ships alone, as DEPLOY.txt: it can link only to its own "
                        "headings and to web pages, not to ${outside}")
  endif()
  string(REGEX REPLACE "!?\\[([^]]*)\\]\\(#[^)]*\\)" "\"\\1\"" text "${text}")
  string(REGEX REPLACE "!?\\[([^]]*)\\]\\(([a-z]+:[^) ]*)\\)" "\\1 (\\2)" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  string(ASCII 239 187 191 byte_order_mark)
  file(WRITE ${output} "${byte_order_mark}${text}")
endfunction()

function(kestrow_add_text_guide target)
  cmake_parse_arguments(PARSE_ARGV 1 guide "" "OUTPUT" "")
  add_custom_command(OUTPUT ${guide_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${KESTROW_GUIDE_SOURCE} -DOUTPUT=${guide_OUTPUT}
            -P ${KESTROW_TEXT_GUIDE_RECIPE}
    DEPENDS ${KESTROW_GUIDE_SOURCE} ${KESTROW_TEXT_GUIDE_RECIPE}
    COMMENT "Making the administrator's guide: ${guide_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${guide_OUTPUT})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE OR NOT OUTPUT)
    message(FATAL_ERROR "Give -DSOURCE=<docs/deploy.md> -DOUTPUT=<DEPLOY.txt>")
  endif()
  kestrow_text_guide(${SOURCE} ${OUTPUT})
endif()
