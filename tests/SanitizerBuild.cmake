# What the sanitizer builds (tests/tsan, tests/asan) share: libvantrel.so.0 and the
# application's C++ that their tests link, compiled with the sanitizer flags the
# including project set, in a build folder of their own. A two-core machine
# builds both trees while the other tests run, so each compiles no more than
# its tests use, and in few translation units.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()
# -O1 keeps reports readable and the build short.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1")

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# What libvantrel.so.0 and the application's C++ link; no QML engine, no QML module.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Qml Quick OpenGL Charts Concurrent Test)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS program_options)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

get_filename_component(VANTREL_REPO ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Unity groups: the instrumented code generation of the inline functions every
# source uses (Qt, JSON, logging, the backend's headers) is most of a sanitizer
# build's time, and a group of sources emits them once. A group holds the sources
# of one folder, so the names that a source keeps to itself (an anonymous
# namespace, a static function) need only differ from those of its neighbours in
# that folder; a clash is a compile error of this build. The test programs stay
# one unit per source.
function(vantrel_unity_groups_by_folder target)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(_src IN LISTS _sources)
    if(NOT _src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(_abs ${_src} ABSOLUTE BASE_DIR ${_dir})
    get_filename_component(_folder ${_abs} DIRECTORY)
    file(RELATIVE_PATH _folder ${VANTREL_REPO} ${_folder})
    # The backend's feature folders share one group: they all parse SystemBackend.h.
    string(REGEX REPLACE "^backend/.*" "backend" _folder "${_folder}")
    string(MAKE_C_IDENTIFIER "${_folder}" _group)
    set_source_files_properties(${_abs} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${_group})
  endforeach()
endfunction()

# vantrel_sanitizer_test_program(<target>): a test program of a sanitizer tree.
# Its sources are glue around the libraries under test, which keep -O1: at -Og
# they stay instrumented just the same, and with their common headers
# precompiled they compile in less than half the time. Their sanitized code
# generation, not the parsing, is most of either tree's build.
function(vantrel_sanitizer_test_program target)
  target_compile_options(${target} PRIVATE -Og)
  target_precompile_headers(${target} PRIVATE ${VANTREL_REPO}/tests/SanitizerTestPrecompiled.h)
endfunction()

add_subdirectory(${VANTREL_REPO}/filesafe ${CMAKE_CURRENT_BINARY_DIR}/filesafe)
vantrel_unity_groups_by_folder(vantrel_filesafe)
add_subdirectory(${VANTREL_REPO}/vantrel ${CMAKE_CURRENT_BINARY_DIR}/vantrel)
vantrel_unity_groups_by_folder(vantrel)
# The application's classes and the tests' signal recorder need moc.
set(CMAKE_AUTOMOC ON)

# The application's C++ as vantrel_core builds it (qml/ holds C++ types only),
# without what none of the sanitizer tests links: the QML start-up, graphics
# set-up and single-instance lock, the live graph items with their renderers, and
# the helper types only QML uses. The tests pull the rest through SystemBackend
# and AnalysisBackend. A source left out here that a test comes to need is an
# undefined reference when the test program links.
set(VANTREL_SANITIZER_CORE_UNLINKED
  "/app/(main|QmlSetup|GraphicsSetup|SingleInstanceLock)\\.(cpp|h)$"
  "/graphs/(GraphView|GraphViewChannels|GraphViewRenderer|GraphRenderer|ShaderProgram|FFTGraph|FFTGraphRenderer|TopoMapItem|ColormapBar|GraphLabelModel)\\.(cpp|h)$"
  "/qml/(InputValidators|LicenseModel|VantrelSaveDialog)\\.(cpp|h)$")

# vantrel_sanitizer_core(<target> <version tag>): the static library of the
# application's C++ over the sanitized libvantrel.so.0.
function(vantrel_sanitizer_core target tag)
  set(_sources "")
  include(${VANTREL_REPO}/CoreFolders.cmake)
  foreach(_dir IN LISTS VANTREL_CORE_FOLDERS)
    file(GLOB _dir_sources CONFIGURE_DEPENDS ${VANTREL_REPO}/${_dir}/*.cpp ${VANTREL_REPO}/${_dir}/*.h)
    list(APPEND _sources ${_dir_sources})
  endforeach()
  foreach(_unlinked IN LISTS VANTREL_SANITIZER_CORE_UNLINKED)
    list(FILTER _sources EXCLUDE REGEX "${_unlinked}")
  endforeach()
  add_library(${target} STATIC ${_sources})
  vantrel_unity_groups_by_folder(${target})
  target_include_directories(${target} PUBLIC ${VANTREL_REPO})
  target_compile_definitions(${target} PUBLIC
    VANTREL_VERSION_MAJOR=0 VANTREL_VERSION_MINOR=12 VANTREL_VERSION_PATCH=18
    VANTREL_VERSION_TAG="${tag}"
    SPDLOG_FMT_EXTERNAL
    QT_NO_SIGNALS_SLOTS_KEYWORDS QT_NO_EMIT)
  target_link_libraries(${target} PUBLIC
    vantrel vantrel_filesafe Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Qml Qt6::Quick Qt6::OpenGL Qt6::Charts Qt6::Concurrent
    spdlog::spdlog fmt::fmt nlohmann_json::nlohmann_json Eigen3::Eigen Boost::boost Boost::program_options
    PkgConfig::FFTW3)
  target_precompile_headers(${target} PRIVATE ${VANTREL_REPO}/app/CorePrecompiled.h)
endfunction()
