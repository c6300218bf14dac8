# The icon's pictures, rendered from its one drawing at build time: small sizes drawn by hand
# would be a second drawing to keep in step with the first.
find_program(MORVALA_RSVG_CONVERT rsvg-convert REQUIRED)
set(MORVALA_ICON_DRAWING ${PROJECT_SOURCE_DIR}/data/${MORVALA_ID}.svg)

# Renders the drawing as a square PNG of `size` pixels into `output`.
function(morvala_render_icon size output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${MORVALA_RSVG_CONVERT} --width=${size} --height=${size}
                             --output=${output} ${MORVALA_ICON_DRAWING}
                     DEPENDS ${MORVALA_ICON_DRAWING} VERBATIM)
endfunction()
