# Unity groups: the code generation of the inline functions every source uses
# (Qt, JSON, logging, the backend's headers) is a large share of a build's time,
# and a group of sources emits them once. A group holds sources of one folder,
# so the names that a source keeps to itself (an anonymous namespace, a static
# function) need only differ from those of its neighbours in that folder; a
# clash is a compile error.
#   vantrel_unity_groups_by_folder(<target> [MERGE_BACKEND] [MAX_SOURCES <n>])
# MERGE_BACKEND: the backend's feature folders share one group, since they all
#   parse SystemBackend.h (fewer, longer units: for builds on few cores).
# MAX_SOURCES: a folder with more sources is split into groups of at most n, in
#   name order, so that a change recompiles less and many cores stay busy.
# Generated sources (moc, QML caches) are compiled alone. A helper named like a
# neighbour's with other parameters is an overload in the group, which a call
# may pick silently: the names a source keeps to itself stay its own.
get_filename_component(VANTREL_REPO ${CMAKE_CURRENT_LIST_DIR} ABSOLUTE)
function(vantrel_unity_groups_by_folder target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "MERGE_BACKEND" "MAX_SOURCES" "")
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(_grouped "")
  foreach(_src IN LISTS _sources)
    if(NOT _src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${_dir})
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${_abs}" NORMALIZE _generated)
    cmake_path(IS_PREFIX VANTREL_REPO "${_abs}" NORMALIZE _ours)
    if(_generated OR NOT _ours)
      continue()
    endif()
    list(APPEND _grouped ${_abs})
  endforeach()
  list(SORT _grouped)
  # Each source's group: its folder, and with MAX_SOURCES its share of the folder
  # (a folder of n sources in ceil(n / MAX_SOURCES) groups of even size).
  set(_folders "")
  foreach(_abs IN LISTS _grouped)
    get_filename_component(_folder ${_abs} DIRECTORY)
    file(RELATIVE_PATH _folder ${VANTREL_REPO} ${_folder})
    if(_arg_MERGE_BACKEND)
      string(REGEX REPLACE "^backend/.*" "backend" _folder "${_folder}")
    endif()
    string(MAKE_C_IDENTIFIER "${_folder}" _folder)
    list(APPEND _folders ${_folder})
    if(NOT DEFINED _count_${_folder})
      set(_count_${_folder} 0)
    endif()
    math(EXPR _count_${_folder} "${_count_${_folder}} + 1")
  endforeach()
  list(LENGTH _grouped _n)
  if(_n EQUAL 0)
    return()
  endif()
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE ${_last})
    list(GET _grouped ${_i} _abs)
    list(GET _folders ${_i} _folder)
    if(NOT DEFINED _seen_${_folder})
      set(_seen_${_folder} 0)
    endif()
    set(_group ${_folder})
    if(_arg_MAX_SOURCES)
      set(_total ${_count_${_folder}})
      math(EXPR _chunks "(${_total} + ${_arg_MAX_SOURCES} - 1) / ${_arg_MAX_SOURCES}")
      math(EXPR _chunk "${_seen_${_folder}} * ${_chunks} / ${_total}")
      set(_group ${_folder}_${_chunk})
    endif()
    math(EXPR _seen_${_folder} "${_seen_${_folder}} + 1")
    set_source_files_properties(${_abs} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${_group})
  endforeach()
endfunction()
