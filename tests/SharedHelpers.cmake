# Test helpers that several test programs, the window checks and the benchmarks share, each
# compiled once. Included whether or not the test programs are built; their sources are left out
# of the test folders' own programs.

function(orvalo_shared_helper name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  list(TRANSFORM ARG_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ORVALO_SHARED_TEST_SOURCES ${ARG_SOURCES})
  orvalo_speed_up(${name} helper)
endfunction()

# The UPnP peers (minidlna, gmediarender) in network namespaces, and the media-server rig on them.
orvalo_shared_helper(orvalo_upnp_peer_rig SOURCES playback/upnp/UPnPPeerRig.cpp)
orvalo_shared_helper(orvalo_nas_peer_rig SOURCES playback/ui/NASPeerRig.cpp
  DEPS orvalo_upnp_peer_rig orvalo_platform)
# FAT32 and exFAT images mounted as removable volumes.
orvalo_shared_helper(orvalo_removable_image SOURCES storage/RemovableImage.cpp DEPS orvalo_storage_facade)
# Tagged audio files written byte by byte.
orvalo_shared_helper(orvalo_tag_fixtures SOURCES library/metadata/TagFixtures.cpp)

if(ORVALO_BUILD_TESTS)
  # DSD files and signals for the engine and the library tests.
  orvalo_shared_helper(orvalo_dsd_test_support SOURCES engine/DsdTestSupport.cpp engine/DsdSignalTestSupport.cpp
    DEPS GTest::gtest)
  # The modulator and tone analysis are most of the DSD tests' time.
  orvalo_optimised_sources(${PROJECT_SOURCE_DIR}/tests/engine/DsdSignalTestSupport.cpp)
  # The small library of the library list tests, shared with the settings list tests, and the damaged
  # library the carry-over tests and the program's start tests share.
  orvalo_shared_helper(orvalo_library_test_support
    SOURCES library/LibraryTestSupport.cpp library/TablesTestSupport.cpp library/DamagedLibraryFixture.cpp
    DEPS orvalo_library GTest::gtest)
endif()

# The desktop's notification server and screen saver on a private session bus, logind on a
# stand-in system bus, and a session bus that a test ends and starts again.
find_package(sdbus-c++ REQUIRED)
orvalo_shared_helper(orvalo_fake_desktop_bus SOURCES fakes/desktop/FakeDesktopBus.cpp fakes/desktop/PrivateSessionBus.cpp
  fakes/desktop/FakeLogin1.cpp
  DEPS SDBusCpp::sdbus-c++)
# BlueZ's D-Bus interface (devices, serial-port profiles) on a private session bus.
orvalo_shared_helper(orvalo_fake_bluez SOURCES fakes/bluez/FakeBluez.cpp DEPS SDBusCpp::sdbus-c++)
