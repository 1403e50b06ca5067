# Installs the build into a fresh prefix and checks that the installed program has what it reads
# at run time, and starts. Run by CTest with -DBUILD=<build tree> -DPREFIX=<empty folder>.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
foreach(file
    bin/orvalo
    lib/orvalo/liborvalo_system_decoder.so
    share/applications/orvalo.desktop
    share/icons/hicolor/scalable/apps/orvalo.svg
    share/orvalo/resources/ovmedia.db
    share/orvalo/resources/DAC.plist
    share/orvalo/resources/presetEqualizer.plist
    share/orvalo/resources/strings/en/Localizable.json
    share/orvalo/resources/strings/ja/Localizable.json)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(EXISTS "${PREFIX}/share/orvalo/resources/desktop" OR EXISTS "${PREFIX}/share/orvalo/resources/ovmedia.sql")
  message(FATAL_ERROR "build-only files installed among the resources")
endif()
execute_process(COMMAND "${PREFIX}/bin/orvalo" --help RESULT_VARIABLE started OUTPUT_VARIABLE usage ERROR_VARIABLE usage)
if(NOT started EQUAL 0)
  message(FATAL_ERROR "the installed program did not start: ${started}\n${usage}")
endif()
