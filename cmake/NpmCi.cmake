# Runs `npm ci` in UI_DIR unless node_modules already holds exactly this lock file's tree
# (several build folders share ui/node_modules), then touches STAMP. NPM_CLI, when set, is
# npm's script run with NODE in place of NPM, and NODE_BIN goes first on PATH so the
# packages' own scripts find that node too (cmake/Node.cmake).
set(marker ${UI_DIR}/node_modules/.corvane-lock.json)
set(fresh TRUE)
if(EXISTS ${marker})
  file(READ ${UI_DIR}/package-lock.json wanted)
  file(READ ${marker} installed)
  if(wanted STREQUAL installed)
    set(fresh FALSE)
  endif()
endif()
if(fresh)
  set(npm ${NPM})
  if(NPM_CLI)
    set(npm ${NODE} ${NPM_CLI})
  endif()
  if(NODE_BIN)
    set(ENV{PATH} "${NODE_BIN}:$ENV{PATH}")
  endif()
  execute_process(COMMAND ${npm} ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed (${rc})")
  endif()
  file(COPY_FILE ${UI_DIR}/package-lock.json ${marker})
endif()
file(TOUCH ${STAMP})
