# cmake -DSOURCE=tests/browser -DTARGET=<build>/tests/browser -P install_modules.cmake
#
# Installs the browser test's node packages as package-lock.json pins them,
# into the build folder (node_modules never enters the source tree), again
# only when the lock file changed. Without npm, or when npm ci fails on a
# machine without the registry, the test skips and says why; in CI, where
# both are there, a failure here is the suite's failure.
set(ci "$ENV{CI}")
find_program(NPM npm)
if(NOT NPM)
    message(STATUS "npm is not on PATH: the browser test will skip")
    return()
endif()
file(MAKE_DIRECTORY ${TARGET})
file(COPY_FILE ${SOURCE}/package.json ${TARGET}/package.json ONLY_IF_DIFFERENT)
file(COPY_FILE ${SOURCE}/package-lock.json ${TARGET}/package-lock.json ONLY_IF_DIFFERENT)
set(stamp ${TARGET}/node_modules/.installed-lock.json)
if(EXISTS ${stamp})
    file(READ ${stamp} installed)
    file(READ ${SOURCE}/package-lock.json wanted)
    if(installed STREQUAL wanted)
        return()
    endif()
endif()
# No install scripts: puppeteer-core has none to run, and it drives the
# system's Chromium rather than downloading one.
execute_process(COMMAND ${NPM} ci --ignore-scripts --no-audit --no-fund
    WORKING_DIRECTORY ${TARGET} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    if(ci STREQUAL "true")
        message(FATAL_ERROR "npm ci failed (${result}) in ${TARGET}")
    endif()
    message(WARNING "npm ci failed (${result}): the browser test will skip")
    return()
endif()
file(COPY_FILE ${SOURCE}/package-lock.json ${stamp})
