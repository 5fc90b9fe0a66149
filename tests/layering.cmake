# Fails when a source outside the engine reaches into the engine's internal
# headers, or the panel controls include anything of the engine or the window:
# the include path is the project's root, so the compiler would not stop it.
# Run as: cmake -DROOT=<source dir> -P tests/layering.cmake
set(rules
    "cli|engine/internal/"
    "mainwindow|engine/internal/"
    "app|engine/internal/"
    "controls|engine/"
    "controls|mainwindow/")
set(faults "")
foreach(rule IN LISTS rules)
    string(REPLACE "|" ";" parts "${rule}")
    list(GET parts 0 folder)
    list(GET parts 1 forbidden)
    file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" includes REGEX "^#include \"${forbidden}")
        foreach(line IN LISTS includes)
            file(RELATIVE_PATH name "${ROOT}" "${source}")
            string(APPEND faults "${name}: ${line}\n")
        endforeach()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Includes across the layers:\n${faults}")
endif()
