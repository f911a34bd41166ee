# The UI module's layers: each an object library whose headers reach only the targets that link
# it. A layer's folders are linked (symbolic links, made at configure time) into an include root
# of its own in the build tree, and only that root is on its users' include path, so that
# "shell/dialogs/toast.h" is found by the shell and what links it, and by nothing below.
#
# Precompiled headers per target (clang only: g++ loads a whole precompiled header per file and
# comes out slower than parsing; see tests/CMakeLists.txt). The models and the layers below them
# get the core set only, so that the header cannot bring QtWidgets in.
set(ORVANTA_PCH_core <QObject> <QPointer> <QString> <QStringList> <QVariant> <QVariantMap> <QList>
  <QByteArray> <QHash> <QTimer> <QJsonObject> <QJsonArray> <QImage> <qcoro/qcorotask.h>
  <nlohmann/json.hpp> <functional> <memory> <optional> <vector> <map>)
set(ORVANTA_PCH_widgets ${ORVANTA_PCH_core} <QWidget> <QLabel> <QPainter> <QBoxLayout>
  <QPushButton> <QLineEdit> <QScrollArea> <QApplication>)

function(orvanta_target_pch target set)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_precompile_headers(${target} PRIVATE ${ORVANTA_PCH_${set}})
  endif()
endfunction()

# orvanta_layer(name FOLDERS folder... LINKS target... PCH core|widgets SOURCES file...)
function(orvanta_layer name)
  cmake_parse_arguments(L "" "PCH" "FOLDERS;LINKS;SOURCES" ${ARGN})
  add_library(${name} OBJECT ${L_SOURCES})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/include/${name})
  foreach(folder IN LISTS L_FOLDERS)
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${L_LINKS})
  orvanta_target_pch(${name} ${L_PCH})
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
