# Render the manual page as plain ASCII text, for readers without man:
#   cmake -DGROFF=groff -DPAGE=doc/tovrik.1 -DOUT=tovrik.txt -P RenderManual.cmake
# No overstriking and no escape sequences, so that any editor or the
# console shows it; the characters that ASCII lacks are written as tovrik
# itself writes them: the trade mark sign as "(tm)", an S with a caron as
# "S". Any warning of groff's fails the rendering.
get_filename_component(dir ${OUT} DIRECTORY)
set(prelude ${dir}/tovrik-ascii.tr)
file(WRITE ${prelude} ".char \\(tm (tm)\n.char \\[vS] S\n")
execute_process(
  COMMAND ${GROFF} -man -Tascii -P-cbou -ww ${prelude} ${PAGE}
  OUTPUT_FILE ${OUT}
  ERROR_VARIABLE warnings
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE ${OUT})
  message(FATAL_ERROR "groff could not render ${PAGE}: ${warnings}")
endif()
