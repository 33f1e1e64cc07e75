# Builds Kestrow's installer with wixl (Debian's wixl package) from packaging/Kestrow.wxs.
#   kestrow_add_msi(<target> VERSION <a.b.c.d> EXE <Kestrow.exe> OUTPUT <file.msi> [DEPENDS ...])
# The package's name and version come from the caller; the shipped one passes the project's.

find_program(KESTROW_WIXL wixl)

# Never changes: it is how a newer Kestrow finds an older one to replace.
set(KESTROW_UPGRADE_CODE F08D2499-1AC6-43F3-A625-ED24DC1F2C9C)

# The product code of a version: one per version's first three fields, which are all Windows
# Installer compares, so two packages that agree in them are one product and never installed
# side by side (the second is refused).
function(kestrow_product_code out version)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" compared "${version}")
  string(UUID code NAMESPACE ${KESTROW_UPGRADE_CODE} NAME "Kestrow ${compared}" TYPE SHA1 UPPER)
  set(${out} ${code} PARENT_SCOPE)
endfunction()

function(kestrow_add_msi target)
  cmake_parse_arguments(PARSE_ARGV 1 msi "" "VERSION;EXE;OUTPUT" "DEPENDS")
  kestrow_product_code(product_code ${msi_VERSION})
  set(wxs ${CMAKE_SOURCE_DIR}/packaging/Kestrow.wxs)
  set(license ${CMAKE_SOURCE_DIR}/LICENSE)
  set(notices ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES)
  set(icon ${CMAKE_SOURCE_DIR}/res/Kestrow.ico)
  # wixl takes the files to install by names relative to where it runs: a folder of their own.
  set(files ${CMAKE_CURRENT_BINARY_DIR}/${target}-files)
  add_custom_command(OUTPUT ${msi_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${files}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${files}
    COMMAND ${CMAKE_COMMAND} -E copy ${msi_EXE} ${files}/Kestrow.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${license} ${files}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${notices} ${files}/THIRD-PARTY-NOTICES.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${icon} ${files}/Kestrow.ico
    COMMAND ${CMAKE_COMMAND} -E chdir ${files} ${KESTROW_WIXL} --arch x86 -o ${msi_OUTPUT}
            -D Version=${msi_VERSION} -D ProductCode=${product_code}
            -D UpgradeCode=${KESTROW_UPGRADE_CODE} ${wxs}
    DEPENDS ${msi_EXE} ${wxs} ${license} ${notices} ${icon} ${msi_DEPENDS}
    COMMENT "Packaging Kestrow ${msi_VERSION}: ${msi_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${msi_OUTPUT})
endfunction()
