# What keeps a cold build short on a two-core machine: the fastest linker Debian has, the sources
# of a target compiled in batches (one translation unit parses and instantiates the shared headers
# once for several files), and no optimisation where it only costs compile time. Precompiled
# headers were measured slower here under the sanitizers (the time goes into code generation) and
# are not used.
#
# Batches can be turned off (ORVALO_UNITY=OFF) to check that every file still compiles alone with
# its own includes.

include(CheckLinkerFlag)

option(ORVALO_UNITY "Compile each target's sources in batches" ON)
set(ORVALO_UNITY_BATCH 8 CACHE STRING "Sources in one batch")

# mold links the sanitized test programs many times faster than ld.bfd.
if(NOT DEFINED ORVALO_LINKER_MOLD)
  check_linker_flag(CXX -fuse-ld=mold ORVALO_LINKER_MOLD)
endif()
if(ORVALO_LINKER_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# orvalo_unoptimised(BASE QT OUT): whether a target of this kind is compiled without optimisation
# under the sanitizers. The screens spend their time in Qt and the developer tools in the
# libraries they drive: unoptimised they compile in far less time and their tests run as fast.
# The cores keep -O1; test programs have their own -O0.
function(orvalo_unoptimised base qt out)
  set(plain FALSE)
  if(ORVALO_SANITIZE AND (base STREQUAL "tool" OR (base STREQUAL "lib" AND qt)))
    set(plain TRUE)
  endif()
  set(${out} ${plain} PARENT_SCOPE)
endfunction()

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

# orvalo_speed_up(TARGET lib|test|tool): once every source and link of the target's folder is
# known, the target is left unoptimised where its kind allows and compiles its sources in batches.
function(orvalo_speed_up target base)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]] CALL orvalo_speed_up_now [[${target}]] [[${base}]])")
endfunction()

function(orvalo_speed_up_now target base)
  orvalo_uses_qt_widgets(${target} qt)
  orvalo_unoptimised(${base} "${qt}" plain)
  if(plain)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(ORVALO_UNITY)
    orvalo_unity_batches(${target})
  endif()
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
  set(index 0)
  set(batch 0)
  set(content "")
  set(batch_files "")
  foreach(path IN LISTS batchable)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR left "${count} - ${index}")
    math(EXPR in_batch "${index} % ${ORVALO_UNITY_BATCH}")
    if(in_batch EQUAL 0 OR left EQUAL 0)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${batch}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}")
      list(APPEND batch_files ${file})
      set(content "")
      math(EXPR batch "${batch} + 1")
    endif()
  endforeach()
  set_source_files_properties(${batchable} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batch_files})
  # The batches name their sources from the top of the project. GCC takes a class of a batched file
  # that derives from a file-local one for a class of a header, and says so.
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
