# Builds Kestrow's installer from packaging/Kestrow.wxs with wixl (Debian's wixl package), then
# sets what wixl cannot in its tables with msibuild (Debian's msitools). It installs the exe, the
# health check KestrowCheck.exe that is beside it, the licence, the notices and the
# administrator's guide (text-guide.cmake). Two ways in, one recipe:
#   include()d by the build:
#     kestrow_add_msi(<target> VERSION <a.b.c.d> EXE <Kestrow.exe> OUTPUT <file.msi> [DEPENDS ...])
#   run as a script, as tools/release does around the signed exe:
#     cmake -DVERSION=<a.b.c.d> -DEXE=<Kestrow.exe> -DOUTPUT=<file.msi> -P packaging/msi.cmake
# The package's name and version come from the caller; the shipped one passes the project's.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/text-guide.cmake)

find_program(KESTROW_WIXL wixl)
find_program(KESTROW_MSIBUILD msibuild)
set(KESTROW_MSI_RECIPE ${CMAKE_CURRENT_LIST_FILE})
get_filename_component(KESTROW_MSI_SOURCES ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# Never changes: it is how a newer Kestrow finds an older one to replace.
set(KESTROW_UPGRADE_CODE F08D2499-1AC6-43F3-A625-ED24DC1F2C9C)
# The language of the exes' version information: U.S. English.
set(KESTROW_EXE_LANGUAGE 1033)

# The product code of a version: one per version's first three fields, which are all Windows
# Installer compares, so two packages that agree in them are one product and never installed
# side by side (the second is refused).
function(kestrow_product_code out version)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" compared "${version}")
  string(UUID code NAMESPACE ${KESTROW_UPGRADE_CODE} NAME "Kestrow ${compared}" TYPE SHA1 UPPER)
  set(${out} ${code} PARENT_SCOPE)
endfunction()

# The file version an exe's version information declares, as a.b.c.d: read from its
# VS_FIXEDFILEINFO, which begins with the signature 0xFEEF04BD and a structure version and goes
# on with the version's high and low 32 bits, all little-endian.
function(kestrow_exe_file_version out exe)
  file(READ ${exe} bytes HEX)
  set(from 0)
  while(TRUE)
    string(SUBSTRING "${bytes}" ${from} -1 rest)
    string(FIND "${rest}" "bd04effe" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${exe} declares no file version")
    endif()
    math(EXPR at "${from} + ${found}")
    math(EXPR odd "${at} % 2")
    if(NOT odd)  # on a byte's boundary
      break()
    endif()
    math(EXPR from "${at} + 1")
  endwhile()
  set(fields "")
  foreach(offset 20 16 28 24)  # the high 16 bits of each 32, then the low
    math(EXPR position "${at} + ${offset}")
    string(SUBSTRING "${bytes}" ${position} 4 word)
    string(REGEX REPLACE "^(..)(..)$" "\\2\\1" word "${word}")
    math(EXPR field "0x${word}")
    list(APPEND fields ${field})
  endforeach()
  list(JOIN fields "." version)
  set(${out} ${version} PARENT_SCOPE)
endfunction()

# Makes the package: wixl takes the files to install by names relative to where it runs, so they
# go into a folder of their own first.
function(kestrow_make_msi version exe output)
  foreach(tool KESTROW_WIXL KESTROW_MSIBUILD)
    if(NOT ${tool})
      message(FATAL_ERROR "Packaging needs wixl and msibuild (Debian's wixl and msitools)")
    endif()
  endforeach()
  kestrow_product_code(product_code ${version})
  set(files ${output}.files)
  file(REMOVE_RECURSE ${files} ${output})
  file(MAKE_DIRECTORY ${files})
  file(COPY_FILE ${exe} ${files}/Kestrow.exe)
  # The health check, KestrowCheck.exe, is beside the exe, as the build and a release have them.
  get_filename_component(check ${exe} DIRECTORY)
  set(check ${check}/KestrowCheck.exe)
  file(COPY_FILE ${check} ${files}/KestrowCheck.exe)
  file(COPY_FILE ${KESTROW_MSI_SOURCES}/LICENSE ${files}/LICENSE.txt)
  file(COPY_FILE ${KESTROW_MSI_SOURCES}/THIRD-PARTY-NOTICES ${files}/THIRD-PARTY-NOTICES.txt)
  kestrow_text_guide(${KESTROW_GUIDE_SOURCE} ${files}/DEPLOY.txt)
  file(COPY_FILE ${KESTROW_MSI_SOURCES}/res/Kestrow.ico ${files}/Kestrow.ico)
  execute_process(COMMAND ${KESTROW_WIXL} --arch x86 -o ${output} -D Version=${version}
                          -D ProductCode=${product_code} -D UpgradeCode=${KESTROW_UPGRADE_CODE}
                          ${KESTROW_MSI_SOURCES}/packaging/Kestrow.wxs
    WORKING_DIRECTORY ${files} COMMAND_ERROR_IS_FATAL ANY)
  # wixl leaves an exe's row without a version and gives it a file hash, as if it were a text
  # file: Windows Installer would then decide whether to replace an installed Kestrow.exe by
  # its dates and hash, not by its version. A hash is for unversioned files only.
  set(rows KestrowExe ${exe} KestrowCheckExe ${check})
  set(queries "")
  while(rows)
    list(POP_FRONT rows row file)
    kestrow_exe_file_version(file_version ${file})
    list(APPEND queries
      -q "UPDATE `File` SET `Version` = '${file_version}', `Language` = '${KESTROW_EXE_LANGUAGE}' WHERE `File` = '${row}'"
      -q "DELETE FROM `MsiFileHash` WHERE `File_` = '${row}'")
  endwhile()
  execute_process(COMMAND ${KESTROW_MSIBUILD} ${output} ${queries} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${files})
endfunction()

function(kestrow_add_msi target)
  cmake_parse_arguments(PARSE_ARGV 1 msi "" "VERSION;EXE;OUTPUT" "DEPENDS")
  set(sources packaging/Kestrow.wxs packaging/text-guide.cmake LICENSE THIRD-PARTY-NOTICES
      docs/deploy.md res/Kestrow.ico)
  list(TRANSFORM sources PREPEND ${KESTROW_MSI_SOURCES}/)
  # The exe may be a generator expression ($<TARGET_FILE:Kestrow>): so is its neighbour.
  set(check "$<PATH:REPLACE_FILENAME,${msi_EXE},KestrowCheck.exe>")
  add_custom_command(OUTPUT ${msi_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DVERSION=${msi_VERSION} -DEXE=${msi_EXE} -DOUTPUT=${msi_OUTPUT}
            -P ${KESTROW_MSI_RECIPE}
    DEPENDS ${msi_EXE} ${check} ${sources} ${KESTROW_MSI_RECIPE} ${msi_DEPENDS}
    COMMENT "Packaging Kestrow ${msi_VERSION}: ${msi_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${msi_OUTPUT})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(argument VERSION EXE OUTPUT)
    if(NOT ${argument})
      message(FATAL_ERROR "Give -DVERSION=<a.b.c.d> -DEXE=<Kestrow.exe> -DOUTPUT=<file.msi>")
    endif()
  endforeach()
  get_filename_component(output ${OUTPUT} ABSOLUTE)
  kestrow_make_msi(${VERSION} ${EXE} ${output})
endif()
