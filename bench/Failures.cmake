# A run through a local server that crashes on 1% of its points, against the
# same run without crashes: the lines, the total time, and the cost of one
# server replacement.
if(TARGET keltsweep AND TARGET RecordingCoilLocal)
  add_executable(failure_bench ${CMAKE_CURRENT_LIST_DIR}/FailureBench.cpp)
  target_link_libraries(failure_bench PRIVATE server server_proxy platform_com sweep Qt6::Core)
  target_compile_definitions(failure_bench PRIVATE
    KELTSWEEP="$<TARGET_FILE:keltsweep>"
    RECORDING_COIL_LOCAL="$<TARGET_FILE:RecordingCoilLocal>")
  add_dependencies(failure_bench keltsweep RecordingCoilLocal)
endif()
