# Unity build: each target compiles its sources in batches of VT_UNITY_BATCH files, one compiler
# run per batch. Most of a file's compile time is reading the Qt headers, which a batch reads
# once; a cold build takes a fraction of the time on a small machine. Files defined at file
# scope in a way that clashes with a neighbour's (same helper name, `using namespace`) are listed
# in cmake/unity-apart.txt and compiled on their own. VT_UNITY=OFF compiles every file apart.
option(VT_UNITY "Compile each target's sources in batches" ON)
set(VT_UNITY_BATCH 16 CACHE STRING "Files per batch of a unity build")
if(VT_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VT_UNITY_BATCH})
  # In a batch every source but the first is, to the compiler, an included file, and a test
  # fixture in an unnamed namespace would warn at every test of it.
  add_compile_options(-Wno-subobject-linkage)
endif()

# Called once every folder is added: marks the listed files in every folder that may compile them.
function(vt_unity_apart)
  if(NOT VT_UNITY)
    return()
  endif()
  file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity-apart.txt lines)
  set(files)
  foreach(l ${lines})
    string(REGEX REPLACE "#.*" "" l "${l}")
    string(STRIP "${l}" l)
    if(l)
      list(APPEND files ${CMAKE_SOURCE_DIR}/${l})
    endif()
  endforeach()
  set(dirs ${CMAKE_SOURCE_DIR})
  set(todo ${CMAKE_SOURCE_DIR})
  while(todo)
    list(POP_FRONT todo d)
    get_property(subs DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    list(APPEND todo ${subs})
  endwhile()
  if(files)
    set_source_files_properties(${files} DIRECTORY ${dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
