# Writes the UI module's dynamic list: the data it defines that several modules may each have a
# copy of (inline variables, static members of templates, statics of inline functions and their
# guards), which the dynamic linker must make one object in the process. Every other symbol the
# module defines is bound to its own definition when it is linked (the list is given with
# --dynamic-list), so that loading it does not look them up.
#   cmake -DNM=<nm> -DOUT=<file> -DOBJECTS=<object;...> -P module_data_list.cmake
# Precompiled headers come among a target's objects with clang.
list(FILTER OBJECTS INCLUDE REGEX "\\.o(bj)?$")
execute_process(COMMAND ${NM} --defined-only --extern-only ${OBJECTS}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read the module's objects")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
set(names "")
foreach(line IN LISTS symbols)
  # "<value> <type> <name>": u a unique object, V or v a weak object. The classes' type
  # information and vtables (_ZTI, _ZTS, _ZTV, _ZTT, _ZTC) are left out: a second copy of them
  # elsewhere is still the same type.
  if(line MATCHES "^[0-9a-fA-F]* [uVv] ([^ ]+)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^_ZT[ISVTC]")
      list(APPEND names "${name}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name IN LISTS names)
  string(APPEND text "  ${name};\n")
endforeach()
string(APPEND text "};\n")
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
