# SPDX-License-Identifier: MIT
# cmake "-DFILES=FILE;..." "-DPRESETS=PRESET;..." -DSTAGE=STAGE -P built.cmake:
# the files that a stage's checks run are there, or the check fails saying
# which presets to build first.
foreach(file IN LISTS FILES)
    if(NOT EXISTS ${file})
        list(JOIN PRESETS ", " presets)
        message(FATAL_ERROR "no ${file}: build the presets ${presets} first "
                            "(tests/run-all ${STAGE} builds them and runs these checks)")
    endif()
endforeach()
list(JOIN FILES ", " files)
message("built: ${files}")
