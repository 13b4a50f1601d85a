# The build's step that puts the shipped config.INI into the program folder,
# run as the build runs it on a program folder of the test's own: a first build
# gets the shipped file, private; a rebuild after the operator set a password
# and an address of their own, and after the shipped file changed, keeps them.
#   cmake -DSTEP=<InstallIfMissing.cmake> -DSHIPPED=<assets/server/config.INI> -P ConfigInstallTest.cmake
execute_process(COMMAND mktemp -d /tmp/config-install-XXXXXX OUTPUT_VARIABLE work
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(shipped "${work}/assets/config.INI")
set(dist "${work}/dist")
set(installed "${dist}/config.INI")
file(MAKE_DIRECTORY "${work}/assets" "${dist}")
file(COPY_FILE "${SHIPPED}" "${shipped}")

function(fail text)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "${text}")
endfunction()

function(build)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${shipped} -DDESTINATION=${installed} -P ${STEP}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
        fail("the install step failed: ${out}")
    endif()
endfunction()

function(expect_mode expected)
    execute_process(COMMAND stat -c %a "${installed}" OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT mode STREQUAL expected)
        fail("config.INI has mode ${mode}, not ${expected}")
    endif()
endfunction()

function(expect_text expected what)
    file(READ "${installed}" text)
    if(NOT text STREQUAL expected)
        fail("${what}; config.INI holds:\n${text}")
    endif()
endfunction()

# A first build: the shipped file, with the shipped password, the owner's alone.
file(READ "${shipped}" shipped_text)
string(FIND "${shipped_text}" "Password=908172" at)
if(at EQUAL -1)
    fail("the shipped config.INI no longer holds Password=908172; this test reads it")
endif()
build()
expect_text("${shipped_text}" "a first build does not put the shipped file")
expect_mode(600)

# The operator's own password and address; then the shipped file changes (a pull).
string(REPLACE "Password=908172" "Password=own-secret" own_text "${shipped_text}")
string(REGEX REPLACE "IPAddr=[^\r\n]*" "IPAddr=192.0.2.7" own_text "${own_text}")
file(WRITE "${installed}" "${own_text}")
file(APPEND "${shipped}" "\n[Server]\nPassword=changed-upstream\n")
file(TOUCH "${shipped}")
build()
expect_text("${own_text}" "a rebuild overwrote the operator's config.INI")
expect_mode(600)

# Whatever it holds and whatever its mode, an existing file is left as it is.
file(WRITE "${installed}" "")
file(CHMOD "${installed}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
build()
expect_text("" "a rebuild replaced an empty config.INI")
expect_mode(640)

# Removed by the operator: the next build puts the shipped file back.
file(REMOVE "${installed}")
file(READ "${shipped}" shipped_text)
build()
expect_text("${shipped_text}" "a build after removal does not put the shipped file")
expect_mode(600)

file(REMOVE_RECURSE "${work}")
