# moc follows every #include it can resolve on the target's include path (the toolkit's headers
# and the layers') and lists them all in its dependency file: a second or more per target, and
# the run's largest share of processor time after the compiler. No class here needs moc to read
# another header (no Q_INTERFACES, no moc-relevant macro or #if from elsewhere), so moc runs with
# the compiler's predefined macros and no include path: the generated code is the same byte for
# byte, in a fraction of the time. A class that came to need another header's declaration
# (Q_INTERFACES) would make moc fail, not change silently.
get_target_property(orvanta_real_moc Qt6::moc IMPORTED_LOCATION)
if(NOT orvanta_real_moc)
  get_target_property(orvanta_real_moc Qt6::moc LOCATION)
endif()
set(ORVANTA_LEAN_MOC ${CMAKE_BINARY_DIR}/lean-moc)
file(CONFIGURE OUTPUT ${ORVANTA_LEAN_MOC} @ONLY CONTENT [=[#!/bin/sh
# moc without the include path (see cmake/lean_moc.cmake).
for arg; do
  shift
  case "$arg" in
    -I*) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
exec "@orvanta_real_moc@" "$@"
]=])
file(CHMOD ${ORVANTA_LEAN_MOC} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# orvanta_lean_moc(dir): every target under dir that runs moc uses the wrapper.
function(orvanta_lean_moc dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${ORVANTA_LEAN_MOC})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    orvanta_lean_moc(${subdir})
  endforeach()
endfunction()
