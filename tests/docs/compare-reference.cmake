# Fails when a checked-in reference page differs from what ferrox-docs writes now.
#   cmake -DTOOL=ferrox-docs -DPLUGIN=Ferrox.so -DPAGE=parameters -DCHECKED_IN=docs/parameters.md -DOUT=dir -P ...
set(fresh ${OUT}/${PAGE}.md)
execute_process(COMMAND ${TOOL} ${PAGE} ${PLUGIN} OUTPUT_FILE ${fresh} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ferrox-docs ${PAGE} failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${CHECKED_IN} ${fresh} RESULT_VARIABLE differs)
if(differs)
  execute_process(COMMAND diff -u ${CHECKED_IN} ${fresh})
  message(FATAL_ERROR "${CHECKED_IN} is stale: regenerate it with `cmake --build <build> --target docs_reference` "
                      "and commit it (the plug-in now writes ${fresh}, shown against it above)")
endif()
