# Puts the user manual PDF at OUT for the assembler to embed, or an empty file when the build
# carries no manual. OUT is rewritten only when its contents change, so an unchanged manual
# re-assembles nothing. Run as: cmake -DSOURCE=... -DEMBED=ON|OFF -DOUT=... -P embed_manual.cmake
if(EMBED AND EXISTS "${SOURCE}")
  file(COPY_FILE "${SOURCE}" "${OUT}" ONLY_IF_DIFFERENT)
  return()
endif()
if(EMBED)
  message(STATUS "User manual ${SOURCE} not found (scripts/build-manual.py makes it): "
                 "this build carries none")
endif()
set(size 1)
if(EXISTS "${OUT}")
  file(SIZE "${OUT}" size)
endif()
if(NOT size EQUAL 0)
  file(WRITE "${OUT}" "")
endif()
