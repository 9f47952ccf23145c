# Run by cpack after it wrote the packages (CPACK_POST_BUILD_SCRIPTS): gives
# the .deb Debian's handling of its shared library, as debhelper would.
#  - The ldconfig trigger (DEBIAN/triggers: activate-noawait ldconfig) in
#    place of the postinst and postrm that cpack writes to call ldconfig.
#  - DEBIAN/symbols, from packaging/debian/symbols: every symbol the engine
#    library exports with the version that brought it. The library must
#    export exactly the symbols that file lists: a symbol gone breaks the
#    programs linked against it (a new soname), a new one is added to the
#    file with the version that brings it.
# The .deb is unpacked with dpkg-deb -R and built again with dpkg-deb -b.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(root ${package}.d)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND dpkg-deb -R ${package} ${root} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${root}/DEBIAN/postinst ${root}/DEBIAN/postrm)
  file(WRITE ${root}/DEBIAN/triggers "activate-noawait ldconfig\n")

  # The exported symbols against the symbols file's list.
  file(GLOB libraries ${root}/usr/lib/*/liblayerengine.so.*.*.* ${root}/usr/lib/liblayerengine.so.*.*.*)
  execute_process(COMMAND objdump -T ${libraries} OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  # The defined functions: "ADDRESS g    DF .text<TAB>SIZE  Base  NAME".
  string(REGEX MATCHALL "\n[0-9a-f]+ g +DF \\.text\t[0-9a-f]+ +Base +[^\n]+" rows "${table}")
  set(exported "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "[^ ]+$" name "${row}")
    list(APPEND exported ${name})
  endforeach()
  file(STRINGS ${CPACK_LAYER_SYMBOLS_FILE} listed_rows REGEX "^ ")
  set(listed "")
  foreach(row IN LISTS listed_rows)
    string(REGEX REPLACE "^ ([^@]+)@.*$" "\\1" name "${row}")
    list(APPEND listed ${name})
  endforeach()
  set(gone ${listed})
  list(REMOVE_ITEM gone ${exported})
  set(new ${exported})
  list(REMOVE_ITEM new ${listed})
  if(gone OR new OR NOT exported)
    message(FATAL_ERROR "The engine library's exports differ from ${CPACK_LAYER_SYMBOLS_FILE}: "
      "not exported any more: ${gone}; new: ${new}")
  endif()
  file(COPY_FILE ${CPACK_LAYER_SYMBOLS_FILE} ${root}/DEBIAN/symbols)
  file(CHMOD ${root}/DEBIAN/triggers ${root}/DEBIAN/symbols
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  file(REMOVE ${package})
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b ${root} ${package}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${root})
endforeach()
