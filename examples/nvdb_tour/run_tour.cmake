# Runs nvdb_tour in a fresh folder and checks that its traces and its log
# show what the tour did.
file(REMOVE_RECURSE ${FOLDER})
execute_process(COMMAND ${TOUR} ${FOLDER} ${OBJECTS} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nvdb_tour failed (${rc}): ${err}")
endif()
foreach(expected
    "ERP user 1"
    "Before Execute"
    "After ExecProc pVX_SysSetConInfoRC  records: 0"
    "[Hidden Exception]  On Open SQL: select * from tVX_NoSuchTable"
    "translog dbErp  Overlapped StartTransaction, TransactionCount = 1"
    "TnvStoredProc | spConInfo | BeforeExecProc"
    "OnOpen. SQL --> select * from tVX_NoSuchTable")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "nvdb_tour's output lacks \"${expected}\"")
  endif()
endforeach()
file(REMOVE_RECURSE ${FOLDER})
