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
# -O1 keeps reports readable and the build short. No debug information by
# default: a report's stack still names each function from the symbol table,
# and the instrumented units compile in about a sixth less time without it;
# -DVANTREL_SANITIZER_DEBUG=-g1 gives the file and line of each frame.
set(VANTREL_SANITIZER_DEBUG "-g0" CACHE STRING "Debug information flag of the sanitizer trees")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 ${VANTREL_SANITIZER_DEBUG}")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 ${VANTREL_SANITIZER_DEBUG}")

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

# gold where the tool chain has it (see the file): each test program links the
# sanitized libraries whole.
include(${VANTREL_REPO}/FastLinker.cmake)

# Unity groups (see the file): most of a sanitizer build's time is the
# instrumented code generation of the inline functions every source uses.
include(${VANTREL_REPO}/UnityGroups.cmake)

# vantrel_sanitizer_test_program(<target>): a test program of a sanitizer tree.
# Its sources are glue around the libraries under test, which keep -O1: at -Og
# they stay instrumented just the same, and with their common headers
# precompiled they compile in less than half the time. Their sanitized code
# generation, not the parsing, is most of either tree's build.
# Their sources go in unity groups of a few neighbours as well: instrumented,
# the FIFF tests alone took as long to build as the sanitized core library. In a
# group a source meets the Qt headers its neighbours include: the device
# library's records have a field named "slots", so Qt's keywords stay off, as in
# the application.
function(vantrel_sanitizer_test_program target)
  target_compile_options(${target} PRIVATE -Og)
  target_compile_definitions(${target} PRIVATE QT_NO_SIGNALS_SLOTS_KEYWORDS QT_NO_EMIT)
  target_precompile_headers(${target} PRIVATE ${VANTREL_REPO}/tests/SanitizerTestPrecompiled.h)
  vantrel_unity_groups_by_folder(${target} MAX_SOURCES 8)
  # Each source is an included file of its unit: no warning for fixtures kept in
  # an anonymous namespace.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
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
  vantrel_unity_groups_by_folder(${target} MERGE_BACKEND)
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
