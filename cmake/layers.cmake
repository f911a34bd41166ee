# The UI module's layers: each an object library whose headers reach only the targets that link
# it. A layer's folders are linked (symbolic links, made at configure time) into an include root
# of its own in the build tree, and only that root is on its users' include path, so that
# "shell/dialogs/toast.h" is found by the shell and what links it, and by nothing below.
#
# Precompiled headers per target. The models and the layers below them get the core set only, so
# that the header cannot bring QtWidgets in. clang's by default: g++ loads the whole precompiled
# header (some 200 MB a layer) for every file, which saves under a tenth of a file's compile time,
# about what making the headers costs, and holds each layer's files back until its header is made.
# ORVANTA_GCC_PCH turns them on for g++ (ccache then needs -fpch-preprocess, given here, and the
# pch_defines,time_macros sloppiness that scripts/build sets).
set(ORVANTA_PCH_core <QObject> <QPointer> <QString> <QStringList> <QVariant> <QVariantMap> <QList>
  <QByteArray> <QHash> <QTimer> <QJsonObject> <QJsonArray> <qcoro/qcorotask.h>
  <nlohmann/json.hpp> <functional> <memory> <optional> <vector> <map>)
set(ORVANTA_PCH_widgets ${ORVANTA_PCH_core} <QImage> <QWidget> <QLabel> <QPainter> <QBoxLayout>
  <QPushButton> <QLineEdit> <QScrollArea> <QApplication>)

option(ORVANTA_GCC_PCH "Precompiled headers for the UI module's layers with g++ too" OFF)
function(orvanta_target_pch target set)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${target} PRIVATE ${ORVANTA_PCH_${set}})
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND ORVANTA_GCC_PCH)
    target_precompile_headers(${target} PRIVATE ${ORVANTA_PCH_${set}})
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# The clang trees check every compile of the module for coroutines that take a parameter by
# reference (tools/coroutine_parameters.cpp): a finding fails the compile.
function(orvanta_coroutine_check target)
  if(ORVANTA_COROUTINE_CHECK)
    target_compile_options(${target} PRIVATE -fplugin=${ORVANTA_COROUTINE_CHECK})
    add_dependencies(${target} orvanta_coroutine_check)
  endif()
endfunction()

# orvanta_layer(name FOLDERS folder... LINKS target... PCH core|widgets SOURCES file...)
# Each layer is recorded in the global property ORVANTA_MODULE_LAYERS, the module's list of them.
function(orvanta_layer name)
  cmake_parse_arguments(L "" "PCH" "FOLDERS;LINKS;SOURCES" ${ARGN})
  add_library(${name} OBJECT ${L_SOURCES})
  set_property(GLOBAL APPEND PROPERTY ORVANTA_MODULE_LAYERS ${name})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/include/${name})
  foreach(folder IN LISTS L_FOLDERS)
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_LINKS})
  orvanta_target_pch(${name} ${L_PCH})
  orvanta_coroutine_check(${name})
endfunction()

# orvanta_allow_includes(target root...): lets a target include the headers of other layers
# (a root is a layer's name, or "entry" for the entry's own headers).
function(orvanta_allow_includes target)
  foreach(root IN LISTS ARGN)
    if(root STREQUAL "entry")
      set(dir ${CMAKE_CURRENT_BINARY_DIR}/include/entry)
      file(MAKE_DIRECTORY ${dir})
      foreach(header main.h app.h)
        file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${dir}/${header} SYMBOLIC)
      endforeach()
      target_include_directories(${target} PRIVATE ${dir})
    else()
      target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/include/${root})
    endif()
  endforeach()
endfunction()
