# The bundled coil server in its own process against the same server
# in-process: the round trip beside a bare socket-pair ping-pong, the sweep per
# point both ways, and keltsweep --local with one and two jobs, in one run.
if(TARGET KeltCoilServer AND TARGET KeltCoilServerExe AND TARGET keltsweep)
  add_executable(local_server_bench ${CMAKE_CURRENT_LIST_DIR}/LocalServerBench.cpp)
  target_link_libraries(local_server_bench PRIVATE sweep server Qt6::Core ${CMAKE_DL_LIBS})
  target_compile_definitions(local_server_bench PRIVATE
    KELTSWEEP="$<TARGET_FILE:keltsweep>"
    KELT_COIL_SERVER="$<TARGET_FILE:KeltCoilServer>"
    KELT_COIL_SERVER_EXE="$<TARGET_FILE:KeltCoilServerExe>")
  add_dependencies(local_server_bench keltsweep KeltCoilServer KeltCoilServerExe)
endif()
