# Checks, from the linker's map, that a shipped exe (Kestrow.exe, KestrowCheck.exe) carries code
# only from libraries that THIRD-PARTY-NOTICES accounts for: cmake -DMAP=<exe.map> -P ...
# A library that is not listed here is new in the exe: say in THIRD-PARTY-NOTICES what it is and
# what its licence asks for, then list it.
set(accounted_for
  # Kestrow's own code
  objects.a libkestrow_forms.a libkestrow_launcher.a libkestrow_check_logic.a
  # GCC's run time: the GCC Runtime Library Exception asks for no notice
  libstdc++.a libsupc++.a libgcc.a libgcc_eh.a crtbegin.o crtend.o
  # the MinGW-w64 run time and its import libraries for Windows' DLLs
  crt2u.o libmingw32.a libmingwex.a libmsvcrt.a libmoldname.a
  libkernel32.a libuser32.a libgdi32.a libcomctl32.a libadvapi32.a libshell32.a libole32.a
  libuuid.a libwintrust.a libcrypt32.a libmsi.a)

get_filename_component(exe ${MAP} NAME_WE)
set(exe ${exe}.exe)
file(STRINGS ${MAP} lines)
set(linked "")
set(in_members FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Archive member included")
    set(in_members TRUE)
  elseif(line MATCHES "^(Discarded input sections|Allocating common symbols|Memory Configuration)")
    set(in_members FALSE)
  elseif(in_members AND line MATCHES "^([^ ].*)\\(")
    get_filename_component(archive "${CMAKE_MATCH_1}" NAME)
    list(APPEND linked ${archive})
  elseif(line MATCHES "^LOAD (.*\\.o)$")
    get_filename_component(object "${CMAKE_MATCH_1}" NAME)
    list(APPEND linked ${object})
  endif()
endforeach()
list(REMOVE_DUPLICATES linked)
if(NOT linked)
  message(FATAL_ERROR "${MAP} names no linked libraries")
endif()

set(unaccounted ${linked})
list(REMOVE_ITEM unaccounted ${accounted_for})
if(unaccounted)
  message(FATAL_ERROR "${exe} carries code from ${unaccounted}, which "
                      "THIRD-PARTY-NOTICES does not account for")
endif()
message(STATUS "${exe} carries code from: ${linked}")
