# Installs this build into a fresh prefix, builds package_app against the
# installed package only, makes an embedded SQL Server instance and runs the
# application on it.
file(REMOVE_RECURSE ${FOLDER})

function(run what)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${FOLDER}/prefix)
run("configuring package_app" ${CMAKE_COMMAND} -S ${APP_SOURCE} -B ${FOLDER}/build -G Ninja
  -DCMAKE_PREFIX_PATH=${FOLDER}/prefix
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}"
  "-DCMAKE_CXX_FLAGS=${APP_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${APP_FLAGS}")
run("building package_app" ${CMAKE_COMMAND} --build ${FOLDER}/build)

set(password "Package-App-1")
run("embedded-sql sqlserver-init" ${EMBEDDED_SQL} sqlserver-init ${FOLDER}/instance --sa-password ${password})
set(ENV{NVDB_PASSWORD} ${password})
run("package_app" ${FOLDER}/build/package_app ${FOLDER}/instance)
if(NOT out MATCHES "scalar 42")
  message(FATAL_ERROR "package_app printed:\n${out}")
endif()
message("${out}")
file(REMOVE_RECURSE ${FOLDER})
