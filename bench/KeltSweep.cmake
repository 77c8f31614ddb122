# keltsweep against the server calls alone, one and two jobs, in-process and
# local servers, and its peak memory at 10^4 and 10^6 points.
if(TARGET keltsweep AND TARGET KeltCoilServer AND TARGET KeltCoilServerExe)
  add_executable(keltsweep_bench ${CMAKE_CURRENT_LIST_DIR}/KeltSweepBench.cpp)
  target_link_libraries(keltsweep_bench PRIVATE server platform_com sweep Qt6::Core ${CMAKE_DL_LIBS})
  target_compile_definitions(keltsweep_bench PRIVATE
    KELTSWEEP="$<TARGET_FILE:keltsweep>"
    KELT_COIL_SERVER="$<TARGET_FILE:KeltCoilServer>"
    KELT_COIL_SERVER_EXE="$<TARGET_FILE:KeltCoilServerExe>")
  add_dependencies(keltsweep_bench keltsweep KeltCoilServer KeltCoilServerExe)
endif()
