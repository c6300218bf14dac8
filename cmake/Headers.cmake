# morvala_headers(TARGET SCOPE PATH...): gives TARGET an include folder of its own in which only
# the PATHs (files or folders of the source tree) are found, under their own names. Each layer
# exposes just its own headers this way, so that an include pointing up a layer does not build.
function(morvala_headers target scope)
  set(root ${PROJECT_BINARY_DIR}/headers/${target})
  foreach(path IN LISTS ARGN)
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
