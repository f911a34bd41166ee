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

# What a target's compile takes from itself and from what it links, as written (generator
# expressions unevaluated): its definitions and options, and those its linked targets pass on.
# Include folders are left out: a precompiled header holds only the toolkit's and the libraries'
# headers, which no layer's include root has.
function(orvanta_compile_signature target out)
  set(seen)
  set(signature)
  foreach(p COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(v ${target} ${p})
    list(APPEND signature "${p}=${v}")
  endforeach()
  get_target_property(queue ${target} LINK_LIBRARIES)
  while(queue)
    list(POP_FRONT queue lib)
    if(lib MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    foreach(p INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(v ${lib} ${p})
      if(v)
        list(APPEND signature "${lib}:${p}=${v}")
      endif()
    endforeach()
    get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND queue ${next})
    endif()
  endwhile()
  list(SORT signature)
  string(SHA1 signature "${signature}")
  set(${out} ${signature} PARENT_SCOPE)
endfunction()

# orvanta_layer_pchs(): gives each layer its precompiled header. Layers whose compiles take the same
# definitions and options and the same set of headers share one (the first such layer makes it),
# so that it is made once instead of once a layer. Call it once every layer's definitions and
# links are set.
function(orvanta_layer_pchs)
  get_property(layers GLOBAL PROPERTY ORVANTA_MODULE_LAYERS)
  foreach(layer IN LISTS layers)
    get_target_property(set ${layer} ORVANTA_PCH_SET)
    orvanta_compile_signature(${layer} signature)
    set(key pch_${set}_${signature})
    if(NOT DEFINED ${key})
      set(${key} ${layer})
      orvanta_target_pch(${layer} ${set})
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR ORVANTA_GCC_PCH)
      target_precompile_headers(${layer} REUSE_FROM ${${key}})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${layer} PRIVATE -fpch-preprocess)
      endif()
    endif()
  endforeach()
endfunction()

# orvanta_layer(name FOLDERS folder... LINKS target... PCH core|widgets SOURCES file...)
# Each layer is recorded in the global property ORVANTA_MODULE_LAYERS, the module's list of them;
# orvanta_layer_pchs() gives it its precompiled header of the named set.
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
  set_target_properties(${name} PROPERTIES ORVANTA_PCH_SET ${L_PCH})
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
