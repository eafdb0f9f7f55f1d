# Runs erp_edit in a fresh folder (MODE embedded or freetds) and checks that
# the server holds what the edits wrote and the log shows how.
file(REMOVE_RECURSE ${FOLDER})
set(args ${FOLDER} ${OBJECTS})
if(MODE STREQUAL "freetds")
  list(APPEND args --freetds)
endif()
execute_process(COMMAND ${EXAMPLE} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "erp_edit (${MODE}) failed (${rc}): ${err}")
endif()
foreach(expected
    "SQLInsert: insert into tHE_SetSubj(acSubject,acName,anUserIns,adTimeIns,anUserChg,adTimeChg) values(:acSubject,:acName,1,GetDate(),1,GetDate())"
    "identity anQId = 3"
    "SQLUpdate: update tHE_SetSubj set acName=:acName,anUserChg=1,adTimeChg=GetDate() where acSubject = :OLD_acSubject"
    "posted qSubjects (committed)"
    "3 | NEWCO | New Company | 1 | set | 1 | set"
    "2 | JNOVAK2 | Jana Novak-Kos | NULL | NULL | 1 | set"
    "1 | ACME | JNOVAK2"
    "JNOVAK2 | Jana Novak | JNOVAK2"
    "pVX_SysSetConInfoRC | 2,1 | 1"
    "PHE_SETSUBJ_01 | JNOVAK>JNOVAK2 | 1"
    "PHR_PRSN_01 | JNOVAK>JNOVAK2 | 1"
    "pVX_SysSetConInfoRC | 2,0 | 0"
    "read back through the dataset: the same text"
    "1 | NEWCO | Delivery terms"
    "PKZ#900Z | 1"
    "TnvStoredProc | NULL | BeforeExecProc | NULL | NULL | Sp. name --> PHE_SETSUBJ_01"
    "fVX_GetPksFieldsAndProc('tHE_SetSubj')")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "erp_edit (${MODE})'s output lacks \"${expected}\"")
  endif()
endforeach()
file(REMOVE_RECURSE ${FOLDER})
