# Batch ("unity") builds: a target's .cpp files compiled a batch at a time, each batch one
# translation unit that includes its files. The toolkit's and the library headers that every
# file includes are then parsed, and their templates instantiated, once a batch instead of once
# a file, which is most of what a cold build spends. The batch files include their sources by
# paths relative to themselves, so that another clone of the project (CI's) builds the same text
# and hits the compiler cache.
#
# Files that must stay on their own (system headers with macros that clash with the code's own
# names) carry the source property SKIP_UNITY_BUILD_INCLUSION.
option(ORVANTA_UNITY "Compile the UI module in batches" ON)
set(ORVANTA_UNITY_BATCH 16 CACHE STRING "Files per batch when ORVANTA_UNITY is on")

function(orvanta_unity target)
  if(NOT ORVANTA_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(batch)
  set(batches 0)
  set(count 0)
  list(LENGTH sources total)
  set(done 0)
  foreach(source IN LISTS sources)
    math(EXPR done "${done} + 1")
    if(source MATCHES "\\.cpp$")
      get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
      if(NOT skip)
        list(APPEND batch ${source})
        math(EXPR count "${count} + 1")
      endif()
    endif()
    if(count GREATER_EQUAL ORVANTA_UNITY_BATCH OR (done EQUAL total AND count GREATER 0))
      set(file ${out_dir}/${target}_${batches}.cpp)
      set(content "// Generated: one translation unit for these files.\n")
      foreach(member IN LISTS batch)
        cmake_path(ABSOLUTE_PATH member BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
          NORMALIZE OUTPUT_VARIABLE absolute)
        file(RELATIVE_PATH relative ${out_dir} ${absolute})
        string(APPEND content "#include \"${relative}\"\n")
      endforeach()
      file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
      set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
      # GCC warns about a coroutine's frame holding a file-local type once the file is no longer
      # the main file of its translation unit; the frame has internal linkage all the same.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
      endif()
      target_sources(${target} PRIVATE ${file})
      math(EXPR batches "${batches} + 1")
      set(batch)
      set(count 0)
    endif()
  endforeach()
endfunction()
