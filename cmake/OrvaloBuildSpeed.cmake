# What keeps a cold build short on a two-core machine: the fastest linker Debian has, the sources
# of a target compiled in batches (one translation unit parses and instantiates the shared headers
# once for several files), precompiled standard, Qt and GoogleTest headers (a test batch spent a
# third of its time parsing them), and no optimisation where it only costs compile time.
#
# Batches and precompiled headers can be turned off (ORVALO_UNITY=OFF ORVALO_PCH=OFF) to check that
# every file still compiles alone with its own includes.

include(CheckLinkerFlag)

option(ORVALO_UNITY "Compile each target's sources in batches" ON)
# Sixteen sources a batch: the compiler spent a seventh less time than with eight (each batch emits
# the inline and template code its files share once), at under a gigabyte a compiler.
set(ORVALO_UNITY_BATCH 16 CACHE STRING "Sources in one batch")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  option(ORVALO_PCH "Precompile the standard, Qt and GoogleTest headers" ON)
else()
  set(ORVALO_PCH OFF)
endif()
if(ORVALO_PCH)
  # A precompiled header serves only objects with its position independence, thread support and
  # optimisation: every object is position independent and compiled with thread support, so that
  # two headers (optimised or not) serve them all.
  add_compile_options(-fPIC -pthread)
endif()

# mold links the sanitized test programs many times faster than ld.bfd.
if(NOT DEFINED ORVALO_LINKER_MOLD)
  check_linker_flag(CXX -fuse-ld=mold ORVALO_LINKER_MOLD)
endif()
if(ORVALO_LINKER_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Thin archives: a static library names its objects instead of copying them, since every object
# stays in the build folder; copying a gigabyte of sanitized objects into archives took a minute
# of a two-core build.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# orvalo_unoptimised(TARGET BASE QT OUT): whether a target of this kind is compiled without
# optimisation under the sanitizers. At -O0 a sanitized object compiles in half the time; only
# the libraries whose own computing the tests wait for (ORVALO_HOT_LIBRARIES) keep -O1: the others,
# the screens, the developer tools, the window checks, the fakes and the test helpers ran their
# tests in the same CPU time unoptimised. Test programs have their own -O0 (tests/ and tools/ set
# it for every target of theirs).
function(orvalo_unoptimised target base qt out)
  set(plain FALSE)
  get_target_property(dir ${target} SOURCE_DIR)
  cmake_path(IS_PREFIX ORVALO_HARNESS_TESTS_DIR ${dir} NORMALIZE in_tests)
  cmake_path(IS_PREFIX ORVALO_HARNESS_TOOLS_DIR ${dir} NORMALIZE in_tools)
  if(ORVALO_SANITIZE AND (base STREQUAL "tool" OR base STREQUAL "helper" OR in_tests OR in_tools
                          OR (base STREQUAL "lib" AND (qt OR NOT target IN_LIST ORVALO_HOT_LIBRARIES))))
    set(plain TRUE)
  endif()
  set(${out} ${plain} PARENT_SCOPE)
endfunction()
set(ORVALO_HARNESS_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
# The libraries whose own work the tests wait for (decoding and signal processing, the
# transmitter's coder): they keep -O1 under the sanitizers.
set(ORVALO_HOT_LIBRARIES orvalo_engine orvalo_earphones)
set(ORVALO_HARNESS_TOOLS_DIR ${PROJECT_SOURCE_DIR}/tools)

# orvalo_uses_qt_widgets(TARGET OUT): whether the target's compilation sees Qt Widgets through
# what it links (a private dependency of a static library is only linked, so it does not count).
function(orvalo_uses_qt_widgets target out)
  set(seen "")
  set(pending ${target})
  set(found FALSE)
  list(LENGTH pending left)
  while(left GREATER 0 AND NOT found)
    list(POP_FRONT pending current)
    math(EXPR left "${left} - 1")
    if(current STREQUAL "Qt6::Widgets")
      set(found TRUE)
      break()
    endif()
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND current STREQUAL target)
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    if(links)
      foreach(link IN LISTS links)
        if(NOT link MATCHES "^\\$<")
          list(APPEND pending ${link})
          math(EXPR left "${left} + 1")
        endif()
      endforeach()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# orvalo_optimised_sources(FILE ...): sources of the current folder whose loops take most of their
# tests' time (the test helpers' signal generators and transforms, the keyed archives of long
# lists): they keep -O1 under the sanitizers in a target otherwise unoptimised, unbatched, each with
# the optimised precompiled header of its target's kind (orvalo_use_pch).
function(orvalo_optimised_sources)
  if(ORVALO_SANITIZE)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O1 ORVALO_OPTIMISED ON)
  endif()
endfunction()

# orvalo_speed_up(TARGET lib|helper|test|tool): once every source and link of the target's folder is
# known, the target is left unoptimised where its kind allows and compiles its sources in batches.
function(orvalo_speed_up target base)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]] CALL orvalo_speed_up_now [[${target}]] [[${base}]])")
endfunction()

function(orvalo_speed_up_now target base)
  orvalo_uses_qt_widgets(${target} qt)
  orvalo_unoptimised(${target} ${base} "${qt}" plain)
  if(plain)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(ORVALO_UNITY)
    orvalo_unity_batches(${target})
  endif()
  if(ORVALO_PCH)
    if(ORVALO_SANITIZE AND (plain OR base STREQUAL "test"))
      set(key o0)
    else()
      set(key o1)
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(base STREQUAL "test" OR "GTest::gtest" IN_LIST links)
      set(test TRUE)
    else()
      set(test FALSE)
    endif()
    if(qt AND test)
      string(APPEND key -qttest)
    elseif(qt)
      string(APPEND key -qt)
    elseif(test)
      string(APPEND key -test)
    else()
      string(APPEND key -std)
    endif()
    orvalo_use_pch(${target} ${key})
  endif()
endfunction()

# orvalo_use_pch(TARGET KEY): the target's C++ objects start from precompiled header KEY
# (o0|o1 - std|qt|test|qttest), made by orvalo_precompile_headers.
function(orvalo_use_pch target key)
  set(pch ${PROJECT_BINARY_DIR}/pch/${key}.pch)
  set_property(GLOBAL APPEND PROPERTY ORVALO_PCH_KEYS ${key})
  add_dependencies(${target} orvalo_pch_${key})
  get_target_property(sources ${target} SOURCES)
  set(optimised_sources "")
  if(key MATCHES "^o0-")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$")
        get_source_file_property(optimised ${source} ORVALO_OPTIMISED)
        if(optimised)
          list(APPEND optimised_sources ${source})
        endif()
      endif()
    endforeach()
  endif()
  if(NOT optimised_sources)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-include-pch>" "$<$<COMPILE_LANGUAGE:CXX>:${pch}>")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$")
        set_property(SOURCE ${source} APPEND PROPERTY OBJECT_DEPENDS ${pch})
      endif()
    endforeach()
    return()
  endif()
  # An -O0 header does not serve an -O1 object, and the compiler cache takes no command that names
  # two headers: each source of such a target names the one header that serves it.
  string(REGEX REPLACE "^o0-" "o1-" optimised_key ${key})
  set(optimised_pch ${PROJECT_BINARY_DIR}/pch/${optimised_key}.pch)
  set_property(GLOBAL APPEND PROPERTY ORVALO_PCH_KEYS ${optimised_key})
  add_dependencies(${target} orvalo_pch_${optimised_key})
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      if(source IN_LIST optimised_sources)
        set(used ${optimised_pch})
      else()
        set(used ${pch})
      endif()
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -include-pch ${used})
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${used})
    endif()
  endforeach()
endfunction()

# orvalo_precompile_headers(): makes the precompiled headers the targets asked for. The header is
# read from standard input in the root folder and written to standard output, so that it names no
# folder of the clone: every clone makes the same bytes, and the compiler cache, which hashes the
# header into each object's key, serves one clone's objects to another.
function(orvalo_precompile_headers)
  if(NOT ORVALO_PCH)
    return()
  endif()
  get_property(keys GLOBAL PROPERTY ORVALO_PCH_KEYS)
  if(NOT keys)
    return()
  endif()
  list(REMOVE_DUPLICATES keys)
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
  orvalo_find_python()
  set(qt_flags "")
  set(qt_dirs "")
  foreach(qt Qt6::Platform Qt6::Core Qt6::Gui Qt6::Widgets)
    if(TARGET ${qt})
      get_target_property(dirs ${qt} INTERFACE_INCLUDE_DIRECTORIES)
      foreach(dir IN LISTS dirs)
        if(dir AND NOT dir IN_LIST qt_dirs)
          list(APPEND qt_dirs ${dir})
          list(APPEND qt_flags -isystem ${dir})
        endif()
      endforeach()
    endif()
  endforeach()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  list(APPEND flags ${ORVALO_CODEGEN_FLAGS} -std=c++${CMAKE_CXX_STANDARD} -fPIC -pthread
    -fpch-instantiate-templates -Xclang -fno-pch-timestamp)
  if(NOT config STREQUAL "DEBUG")
    list(APPEND flags -DQT_NO_DEBUG)
  endif()
  set(dir ${PROJECT_SOURCE_DIR}/cmake/pch)
  foreach(key IN LISTS keys)
    string(REPLACE "-" ";" parts ${key})
    list(GET parts 0 opt)
    list(GET parts 1 kind)
    set(key_flags ${flags})
    if(opt STREQUAL "o0")
      list(APPEND key_flags -O0)
    endif()
    set(headers ${dir}/std.h)
    if(kind MATCHES "qt")
      list(APPEND headers ${dir}/qt.h)
      list(APPEND key_flags ${qt_flags})
    endif()
    if(kind MATCHES "test")
      list(APPEND headers ${dir}/test.h)
      # GoogleTest's own definitions, so that the objects' command lines do not define them anew.
      foreach(gtest GTest::gtest GTest::GTest)
        if(TARGET ${gtest})
          get_target_property(options ${gtest} INTERFACE_COMPILE_OPTIONS)
          foreach(option IN LISTS options)
            if(option MATCHES "^-D")
              list(APPEND key_flags ${option})
            endif()
          endforeach()
          break()
        endif()
      endforeach()
    endif()
    set(pch ${PROJECT_BINARY_DIR}/pch/${key}.pch)
    list(JOIN key_flags " " key_flags)
    list(JOIN headers " " header_list)
    set(script ${PROJECT_BINARY_DIR}/pch/${key}.sh)
    if(ORVALO_PYTHON3)
      # Through a cache of its own: the compiler cache takes no header read from standard input.
      file(CONFIGURE OUTPUT ${script} CONTENT
        "exec '${ORVALO_PYTHON3}' '${PROJECT_SOURCE_DIR}/cmake/pch-cache.py' ${pch} ${CMAKE_CXX_COMPILER} ${key_flags} -- ${header_list}\n")
    else()
      file(CONFIGURE OUTPUT ${script} CONTENT
        "cd / && cat ${header_list} | ${CMAKE_CXX_COMPILER} ${key_flags} -x c++-header - -o - > ${pch}.part && mv ${pch}.part ${pch}\n")
    endif()
    add_custom_command(OUTPUT ${pch}
      COMMAND sh ${script}
      DEPENDS ${headers} ${script}
      COMMENT "Precompiling the ${key} headers"
      VERBATIM)
    add_custom_target(orvalo_pch_${key} DEPENDS ${pch})
  endforeach()
endfunction()

# orvalo_compile_alone(FILE ...): sources of the current folder kept out of the batches, because
# names of their own would meet another file's in one batch.
function(orvalo_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES ORVALO_COMPILE_ALONE ON)
endfunction()

# The batches are files of #include lines naming each source by its path in the project, so a
# batch reads the same in every clone and the compiler cache serves one clone's objects to another.
# Left out: sources with Qt meta-objects of their own (moc reads only the file it is given) and
# sources with compile settings of their own.
# orvalo_file_level_names(PATH OUT): what a source file declares at its top level that a neighbour
# in a batch could overload, as NAME|ORIGIN: free functions defined at the start of a line (member
# definitions aside; the origin is the file) and names brought in by using-declarations (the origin
# is the name they bring: two files that bring in the same entity do not meet). GoogleTest's
# printers are overloads by design. A file with a using-directive of a namespace of ours gets the
# entry @directive.
function(orvalo_file_level_names path out)
  file(STRINGS ${path} lines REGEX "^(using [A-Za-z_][A-Za-z0-9_:]*::[A-Za-z_][A-Za-z0-9_]*;|using namespace |[A-Za-z_][^;(=]*[ *&][A-Za-z_][A-Za-z0-9_]*\\()")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^using namespace ")
      if(NOT line MATCHES "^using namespace std")
        list(APPEND names "@directive")
      endif()
    elseif(line MATCHES "^using ([A-Za-z_][A-Za-z0-9_:]*::([A-Za-z_][A-Za-z0-9_]*));")
      list(APPEND names "${CMAKE_MATCH_2}|${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[A-Za-z_][^;(=]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\\(")
      set(name ${CMAKE_MATCH_1})
      string(FIND "${line}" "::${name}(" member)
      if(member EQUAL -1 AND NOT name STREQUAL "PrintTo" AND NOT line MATCHES "^(return|else|typedef|namespace|using) ")
        list(APPEND names "${name}|${path}")
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(orvalo_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  set(batchable "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} inside)
    if(NOT inside)
      continue()
    endif()
    get_source_file_property(definitions ${path} COMPILE_DEFINITIONS)
    get_source_file_property(options ${path} COMPILE_OPTIONS)
    get_source_file_property(alone ${path} ORVALO_COMPILE_ALONE)
    if(definitions OR options OR alone)
      continue()
    endif()
    file(STRINGS ${path} meta REGEX "Q_OBJECT|Q_GADGET|\\.moc\"")
    if(meta)
      continue()
    endif()
    list(APPEND batchable ${path})
  endforeach()
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  list(SORT batchable)
  # Each file goes to the first batch with room that has none of its names: a free function or
  # using-declaration of a name that another file of the batch has could quietly take that file's
  # overload in one translation unit (by a better conversion), which no compiler reports.
  set(batches 0)
  foreach(path IN LISTS batchable)
    orvalo_file_level_names(${path} names)
    set(chosen -1)
    set(index 0)
    while(index LESS batches AND chosen EQUAL -1)
      if(batch_${index}_count LESS ORVALO_UNITY_BATCH)
        set(meets FALSE)
        foreach(entry IN LISTS names)
          string(REGEX REPLACE "\\|.*" "" name "${entry}")
          if(name IN_LIST batch_${index}_bare AND NOT entry IN_LIST batch_${index}_names)
            set(meets TRUE)
            break()
          endif()
        endforeach()
        if(NOT meets)
          set(chosen ${index})
        endif()
      endif()
      math(EXPR index "${index} + 1")
    endwhile()
    if(chosen EQUAL -1)
      set(chosen ${batches})
      math(EXPR batches "${batches} + 1")
      set(batch_${chosen}_count 0)
      set(batch_${chosen}_names "")
      set(batch_${chosen}_content "")
      set(batch_${chosen}_tail "")
      set(batch_${chosen}_bare "")
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    # A using-directive reaches every file after it in the batch: those files come last.
    if("@directive" IN_LIST names)
      string(APPEND batch_${chosen}_tail "#include \"${relative}\"\n")
    else()
      string(APPEND batch_${chosen}_content "#include \"${relative}\"\n")
    endif()
    list(APPEND batch_${chosen}_names ${names})
    foreach(entry IN LISTS names)
      string(REGEX REPLACE "\\|.*" "" name "${entry}")
      list(APPEND batch_${chosen}_bare ${name})
    endforeach()
    math(EXPR batch_${chosen}_count "${batch_${chosen}_count} + 1")
  endforeach()
  set(batch_files "")
  set(index 0)
  while(index LESS batches)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp)
    file(CONFIGURE OUTPUT ${file} CONTENT "${batch_${index}_content}${batch_${index}_tail}")
    list(APPEND batch_files ${file})
    math(EXPR index "${index} + 1")
  endwhile()
  set_source_files_properties(${batchable} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batch_files})
  # The batches name their sources from the top of the project. GCC takes a class of a batched file
  # that derives from a file-local one for a class of a header, and says so.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# The system's own Python first: a version manager's shim on the PATH costs half a second a run.
macro(orvalo_find_python)
  find_program(ORVALO_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT ORVALO_PYTHON3)
    find_program(ORVALO_PYTHON3 python3)
  endif()
endmacro()

# orvalo_cache_moc(): every target with AUTOMOC runs moc through cmake/moc-cache.py, which keeps
# its output under a key of moc, its arguments and every file it read (a fresh clone otherwise ran
# moc again on every Qt header, seconds of a core each). Without Python, moc runs as it is.
function(orvalo_cache_moc)
  orvalo_find_python()
  find_package(Qt6 QUIET COMPONENTS Core)
  if(NOT ORVALO_PYTHON3 OR NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  if(NOT moc)
    return()
  endif()
  set(wrapper ${PROJECT_BINARY_DIR}/moc-cache/moc)
  file(CONFIGURE OUTPUT ${wrapper} CONTENT
    "#!/bin/sh\nexec '${ORVALO_PYTHON3}' '${PROJECT_SOURCE_DIR}/cmake/moc-cache.py' '${moc}' '${PROJECT_SOURCE_DIR}' '${PROJECT_BINARY_DIR}' \"$@\"\n")
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  orvalo_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
endfunction()

# orvalo_targets_below(DIR OUT): the targets defined in DIR and every folder below it, folder by
# folder in the order they were added.
function(orvalo_targets_below top out)
  set(all "")
  set(pending ${top})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND all ${targets})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# orvalo_link_qt_test(TARGET): links Qt's test library without the folders of the build and the
# source it would define for every object (QFINDTESTDATA's, which no test uses): a definition that
# names the clone's folder gives every object of the target a key of its own in the compiler cache.
function(orvalo_link_qt_test target)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  get_target_property(definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${definitions}")
  target_link_libraries(${target} PRIVATE Qt6::Test)
endfunction()

# orvalo_build_path(TARGET NAME VALUE): the constant `extern const char NAME[]` holding VALUE (a
# folder of this clone or build; generator expressions allowed), defined for the target in a
# small generated source of its own. Named in a source's compile definitions, such a folder made
# that object miss the compiler cache in every other clone.
function(orvalo_build_path target name value)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/build_paths/${name}.cpp)
  file(GENERATE OUTPUT ${file} CONTENT "extern const char ${name}[];\nconst char ${name}[] = \"${value}\";\n")
  target_sources(${target} PRIVATE ${file})
  set_source_files_properties(${file} PROPERTIES ORVALO_COMPILE_ALONE ON)
endfunction()
