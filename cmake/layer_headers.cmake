# Include roots per layer, so that a header included the wrong way does not compile.
#
# Each library of src/ gets a directory of its own in the build tree that holds links to its
# headers and nothing else, and exports that directory PUBLIC: "config/record_bytes.h"
# resolves for razereze_config and for what links it, and for nothing else. Links to single
# files rather than to the source directory, so that screen/'s root does not also show
# screen/terminal/.

# razereze_layer_headers(<library> <directory below src/> [<room below it>...])
# A layer whose code lives in rooms (subdirectories) names each room: their headers are
# found as "<directory>/<room>/<name>.h".
function(razereze_layer_headers library directory)
  set(root ${PROJECT_BINARY_DIR}/layer_include/${library})
  file(REMOVE_RECURSE ${root})
  set(sample "")
  foreach(part IN ITEMS "" ${ARGN})
    set(folder ${directory})
    if(part)
      set(folder ${directory}/${part})
    endif()
    # Headers are found, not listed: a header added to the layer appears here at the next
    # build, one that is removed disappears.
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
      if(NOT sample)
        set(sample ${folder}/${name})
      endif()
    endforeach()
  endforeach()
  target_include_directories(${library} PUBLIC ${root})
  # One of them, for the tests that include a layer's header from another layer.
  set_property(GLOBAL PROPERTY RAZEREZE_SAMPLE_HEADER_${library} ${sample})
endfunction()
